#include "InstanceRelay.h"

#include <string>

#include "ErrorHandling.h"
#include "Log.h"

using namespace instanceprotocol;

namespace {

// A start connects and writes its request at once; one that does not within
// this time is dropped, and so is an editor that does not say hello.
const std::chrono::milliseconds kRequestTime(10000);

// More starts at one moment than anyone can click: the rest are dropped
// unanswered and try again.
const int kMaxActiveStarts = 64;

// How long stop() lets the editor's thread read the answers that arrived.
const std::chrono::milliseconds kDrainTime(1000);

} // namespace

struct InstanceRelay::Pending {
  enum class State {
    Queued,
    // Being written to the editor, or written: the editor may have it.
    Forwarded,
    Completed,
    Abandoned,
  };
  std::uint32_t id = 0;
  State state = State::Queued;
  std::uint64_t link = 0;
  std::int32_t exitCode = 0;
  AbandonReason reason = AbandonReason::EditorEnded;
};

InstanceRelay::InstanceRelay(std::unique_ptr<InstanceServer> server,
                             std::unique_ptr<EditorEndpoint> editor,
                             std::chrono::milliseconds readyLimit)
    : server(std::move(server)), editor(std::move(editor)), readyLimit(readyLimit) {}

InstanceRelay::~InstanceRelay() { stop(); }

tstring InstanceRelay::editorEndpointName() const { return editor->name(); }

void InstanceRelay::admitEditorProcess(std::uint32_t processId) { editor->admitProcess(processId); }

void InstanceRelay::start() {
  std::lock_guard<std::mutex> lock(mutex);
  if (started || stopping) {
    return;
  }
  started = true;
  // Thread bodies let nothing escape: a failure there ends that thread's
  // part of the relay, logged, and leaves the editor running.
  startAcceptor =
      std::thread([this] { reportAndContinue(CURRENT_SOURCE_POS, [this] { acceptStarts(); }); });
  editorAcceptor =
      std::thread([this] { reportAndContinue(CURRENT_SOURCE_POS, [this] { acceptEditors(); }); });
}

void InstanceRelay::stop() {
  std::shared_ptr<InstanceChannel> answers;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (stopping) {
      return;
    }
    stopping = true;
    for (InstanceChannel *channel : reading) {
      channel->interrupt();
    }
    answers = editorAnswers;
    changed.notify_all();
  }
  if (answers) {
    // The editor may have answered just before it ended (or before the
    // JVM ended this process): its thread reads what has arrived before
    // the connection goes, so that those starts get their codes.
    for (int waited = 0; waited < kDrainTime.count() && answers->hasInput(); waited += 5) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (editorRequests) {
      // Its thread abandons what the editor did not answer.
      editorRequests->interrupt();
      editorAnswers->interrupt();
    }
  }
  server->interrupt();
  editor->interrupt();
  if (startAcceptor.joinable()) {
    startAcceptor.join();
  }
  if (editorAcceptor.joinable()) {
    editorAcceptor.join();
  }
  std::unique_lock<std::mutex> lock(mutex);
  changed.wait(lock, [this] { return activeStarts == 0; });
}

void InstanceRelay::acceptStarts() {
  while (std::unique_ptr<InstanceChannel> start = server->accept()) {
    std::lock_guard<std::mutex> lock(mutex);
    if (stopping) {
      return;
    }
    if (activeStarts >= kMaxActiveStarts) {
      continue;
    }
    ++activeStarts;
    // Detached: stop() waits for the count to come back to zero, so no
    // start thread outlives the relay.
    std::thread([this, channel = std::shared_ptr<InstanceChannel>(std::move(start))]() mutable {
      reportAndContinue(CURRENT_SOURCE_POS, [this, &channel] { serveStart(*channel); });
      channel.reset();
      std::lock_guard<std::mutex> done(mutex);
      --activeStarts;
      changed.notify_all();
    }).detach();
  }
}

void InstanceRelay::serveStart(InstanceChannel &start) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (stopping) {
      return;
    }
    reading.insert(&start);
  }
  std::string body;
  const instanceio::FrameResult read = instanceio::readFrame(start, body, after(kRequestTime));
  {
    std::lock_guard<std::mutex> lock(mutex);
    reading.erase(&start);
  }
  if (read != instanceio::FrameResult::Ok) {
    TRACE_LOG("Dropped a start that sent no request");
    return;
  }
  std::string why;
  const std::optional<Request> request = parseRequest(body, why);
  if (!request) {
    TRACE_LOG("Refused a request: " << why);
    return;
  }

  const Deadline readyDeadline = after(readyLimit);
  const std::shared_ptr<Pending> pending = std::make_shared<Pending>();
  std::unique_lock<std::mutex> lock(mutex);
  pending->id = nextId++;
  const std::string forwardBody = forwardedRequestBody(pending->id, *request);
  // The editor connection a write failed on; the request waits for a later one.
  std::uint64_t brokenLink = 0;
  while (pending->state == Pending::State::Queued) {
    changed.wait_until(lock, readyDeadline, [this, &brokenLink] {
      return stopping || (editorRequests != nullptr && linkCount != brokenLink);
    });
    if (stopping) {
      return;
    }
    if (!editorRequests || linkCount == brokenLink) {
      lock.unlock();
      TRACE_LOG("Request " << pending->id << " declined: the application did not listen in time");
      instanceio::writeFrame(start, declinedBody());
      return;
    }
    // Registered before it is written: the editor may answer before
    // this thread runs again.
    const std::shared_ptr<InstanceChannel> channel = editorRequests;
    pending->state = Pending::State::Forwarded;
    pending->link = linkCount;
    forwarded[pending->id] = pending;
    lock.unlock();
    bool written;
    {
      std::lock_guard<std::mutex> writing(editorWrite);
      written = instanceio::writeFrame(*channel, forwardBody);
    }
    lock.lock();
    if (!written && pending->state == Pending::State::Forwarded && forwarded.erase(pending->id)) {
      // The editor's connection broke before it got anything: the
      // request waits for the next one.
      pending->state = Pending::State::Queued;
      brokenLink = pending->link;
    }
  }
  TRACE_LOG("Request " << pending->id << " forwarded to the application");

  lock.unlock();
  instanceio::writeFrame(start, acceptedBody());
  lock.lock();
  changed.wait(lock, [&pending] { return pending->state != Pending::State::Forwarded; });
  const std::string reply = pending->state == Pending::State::Completed
                                ? completedBody(pending->exitCode)
                                : abandonedBody(pending->reason);
  lock.unlock();
  instanceio::writeFrame(start, reply);
}

void InstanceRelay::acceptEditors() {
  while (std::optional<EditorEndpoint::Link> link = editor->accept()) {
    serveEditor(*link);
    std::lock_guard<std::mutex> lock(mutex);
    if (stopping) {
      return;
    }
  }
}

void InstanceRelay::serveEditor(const EditorEndpoint::Link &link) {
  std::string body;
  if (instanceio::readFrame(*link.answers, body, after(kRequestTime)) !=
      instanceio::FrameResult::Ok) {
    return;
  }
  const std::optional<EditorMessage> hello = parseEditorMessage(body);
  if (!hello || hello->kind != Kind::Hello || hello->version != version) {
    TRACE_LOG("Refused the application's connection: no hello of protocol version " << version);
    return;
  }
  if (!instanceio::writeFrame(*link.requests, welcomeBody())) {
    return;
  }

  std::uint64_t thisLink;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (stopping) {
      return;
    }
    editorRequests = link.requests;
    editorAnswers = link.answers;
    thisLink = ++linkCount;
    changed.notify_all();
  }
  TRACE_LOG("The application listens for launch requests");

  AbandonReason reason = AbandonReason::EditorEnded;
  for (;;) {
    if (instanceio::readFrame(*link.answers, body, never()) != instanceio::FrameResult::Ok) {
      break;
    }
    const std::optional<EditorMessage> message = parseEditorMessage(body);
    if (!message || message->kind == Kind::Hello) {
      // Not the protocol: nothing it says can be trusted any more.
      break;
    }
    if (message->kind == Kind::Closing) {
      reason = AbandonReason::ListenerClosed;
      break;
    }
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = forwarded.find(message->id);
    if (it != forwarded.end() && it->second->link == thisLink) {
      it->second->state = Pending::State::Completed;
      it->second->exitCode = message->exitCode;
      forwarded.erase(it);
      changed.notify_all();
    }
  }
  TRACE_LOG("The application stopped listening");
  abandonForwarded(thisLink, reason);
}

void InstanceRelay::abandonForwarded(std::uint64_t link, AbandonReason reason) {
  std::lock_guard<std::mutex> lock(mutex);
  if (linkCount == link) {
    editorRequests.reset();
    editorAnswers.reset();
  }
  for (auto it = forwarded.begin(); it != forwarded.end();) {
    if (it->second->link == link) {
      it->second->state = Pending::State::Abandoned;
      it->second->reason = reason;
      it = forwarded.erase(it);
    } else {
      ++it;
    }
  }
  changed.notify_all();
}
