// The relay of a single-instance image and the flow of a start, in one
// process, over the Linux endpoints in a runtime directory of the test's
// own: later starts are threads that call handOffOrClaim, and the editor is
// played by the test, which speaks the protocol as the Java library does.
// Built twice: with the suite's sanitizers, and with ThreadSanitizer.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Environment.h"
#include "ErrorHandling.h"
#include "FileUtils.h"
#include "InstanceProtocol.h"
#include "InstanceRelay.h"
#include "SingleInstance.h"
#include "SysInfo.h"
#include "TempDir.h"

using namespace instanceprotocol;
using singleinstance::HandOff;
using std::chrono::milliseconds;

namespace {

std::uint32_t getU32(const std::string &in, size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(in[at + static_cast<size_t>(i)]);
  }
  return value;
}

// The editor's code, as the Java library speaks to the relay.
class TestEditor {
public:
  explicit TestEditor(const tstring &endpoint) {
    const std::string path = tstrings::encodeUtf8(endpoint.substr(5));
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
      throw std::runtime_error("cannot connect to " + path);
    }
    timeval wait{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    send(helloBody());
  }
  ~TestEditor() { close(fd); }

  // False when the relay refused the connection.
  bool welcomed() {
    std::string body;
    return receive(body) && body == welcomeBody();
  }

  struct Taken {
    std::uint32_t id;
    std::vector<std::string> arguments;
  };

  // The next request; throws when the relay let go instead.
  Taken take() {
    std::string body;
    if (!receive(body) || body.empty() || body[0] != static_cast<char>(Kind::Request)) {
      throw std::runtime_error("no request came");
    }
    Taken taken{getU32(body, 1), {}};
    std::string why;
    const std::optional<Request> request =
        parseRequest(std::string(1, body[0]) + body.substr(5), why);
    if (!request) {
      throw std::runtime_error("a request that does not parse: " + why);
    }
    taken.arguments = request->arguments;
    return taken;
  }

  void complete(std::uint32_t id, std::int32_t code) { send(editorCompletedBody(id, code)); }
  void closeListener() { send(closingBody()); }

  // True once the relay has let go of the connection.
  bool letGo() {
    std::string body;
    return !receive(body);
  }

private:
  void send(const std::string &body) {
    const std::string bytes = frame(body);
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }

  bool receive(std::string &body) {
    char header[4];
    if (!readAll(header, 4)) {
      return false;
    }
    body.assign(getU32(std::string(header, 4), 0), '\0');
    return body.empty() || readAll(&body[0], body.size());
  }

  bool readAll(char *buffer, size_t size) {
    while (size > 0) {
      const ssize_t n = recv(fd, buffer, size, 0);
      if (n <= 0) {
        return false;
      }
      buffer += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  int fd;
};

// What one start made of its attempt.
struct Outcome {
  HandOff::Outcome outcome = HandOff::Alone;
  std::int32_t exitCode = 0;
  std::string failure;
  std::string report;
};

class InstanceRelayTest : public ::testing::Test {
protected:
  void SetUp() override {
    runtimeDir.reset(new testsupport::TempDir("relay"));
    environment.set("XDG_RUNTIME_DIR", runtimeDir->path().string());
    imageRoot = FileUtils::dirname(SysInfo::getProcessModulePath());
  }

  std::unique_ptr<InstancePlace> place() const { return openInstancePlace(imageRoot); }

  // Makes this process the instance: its relay, started.
  std::unique_ptr<InstanceRelay> becomeInstance(milliseconds readyLimit = milliseconds(10000)) {
    std::unique_ptr<InstancePlace> p = place();
    InstancePlace::Claim claim = p->claim();
    EXPECT_EQ(claim.status, InstancePlace::Claim::Claimed);
    std::unique_ptr<InstanceRelay> relay(
        new InstanceRelay(std::move(claim.server), p->createEditorEndpoint(), readyLimit));
    relay->start();
    return relay;
  }

  // A later start with `args`, on a thread of its own.
  std::future<Outcome> start(const std::vector<std::string> &args,
                             milliseconds limit = milliseconds(10000)) {
    return std::async(std::launch::async, [this, args, limit] {
      Outcome result;
      try {
        Request request{TextEncoding::PlatformBytes, "/", args};
        HandOff handOff = singleinstance::handOffOrClaim(*place(), request, limit);
        result.outcome = handOff.outcome;
        result.exitCode = handOff.exitCode;
        result.report = tstrings::encodeUtf8(handOff.report);
      } catch (const VnErrorBase &e) {
        result.failure = e.plainMessage();
      }
      return result;
    });
  }

  std::unique_ptr<testsupport::TempDir> runtimeDir;
  testsupport::ScopedEnv environment;
  tstring imageRoot;
};

TEST_F(InstanceRelayTest, ConcurrentStartsEachGetTheirOwnAnswerInWhateverOrderItComes) {
  const std::unique_ptr<InstanceRelay> relay = becomeInstance();
  TestEditor editor(relay->editorEndpointName());
  ASSERT_TRUE(editor.welcomed());
  const int count = 12;
  std::vector<std::future<Outcome>> starts;
  for (int i = 0; i < count; ++i) {
    starts.push_back(start({"code", std::to_string(i)}));
  }
  std::vector<TestEditor::Taken> taken;
  for (int i = 0; i < count; ++i) {
    taken.push_back(editor.take());
  }
  // Answered last first: each start must get its own request's code.
  for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
    editor.complete(it->id, 100 + std::stoi(it->arguments.at(1)));
  }
  for (int i = 0; i < count; ++i) {
    const Outcome o = starts[static_cast<size_t>(i)].get();
    EXPECT_EQ(o.outcome, HandOff::Completed) << "start " << i << ": " << o.failure << o.report;
    EXPECT_EQ(o.exitCode, 100 + i) << "start " << i;
  }
  relay->stop();
}

TEST_F(InstanceRelayTest, StartsBeforeTheEditorListensWaitForIt) {
  const std::unique_ptr<InstanceRelay> relay = becomeInstance();
  std::future<Outcome> early = start({"early"});
  std::this_thread::sleep_for(milliseconds(300));
  TestEditor editor(relay->editorEndpointName());
  ASSERT_TRUE(editor.welcomed());
  const TestEditor::Taken taken = editor.take();
  EXPECT_EQ(taken.arguments, std::vector<std::string>{"early"});
  editor.complete(taken.id, 4);
  EXPECT_EQ(early.get().exitCode, 4);
}

TEST_F(InstanceRelayTest, AStartThatWaitsLongerThanTheLimitIsDeclined) {
  const std::unique_ptr<InstanceRelay> relay = becomeInstance(milliseconds(200));
  const Outcome o = start({"late"}, milliseconds(200)).get();
  EXPECT_EQ(o.outcome, HandOff::Alone);
  EXPECT_NE(o.report.find("was not ready for requests within 0 seconds"), std::string::npos)
      << o.report;
  // The editor that comes later never sees it.
  TestEditor editor(relay->editorEndpointName());
  ASSERT_TRUE(editor.welcomed());
  std::future<Outcome> next = start({"next"});
  const TestEditor::Taken taken = editor.take();
  EXPECT_EQ(taken.arguments, std::vector<std::string>{"next"});
  editor.complete(taken.id, 0);
  EXPECT_EQ(next.get().outcome, HandOff::Completed);
}

TEST_F(InstanceRelayTest, AClosingListenerAbandonsWhatItTookAndTheNextTakesTheRest) {
  const std::unique_ptr<InstanceRelay> relay = becomeInstance();
  {
    TestEditor first(relay->editorEndpointName());
    ASSERT_TRUE(first.welcomed());
    std::future<Outcome> taken = start({"taken"});
    first.take();
    first.closeListener();
    EXPECT_EQ(
        taken.get().failure,
        "The running application took the request but closed its listener without completing it");
    EXPECT_TRUE(first.letGo());
  }
  // Between listeners a start waits for the next one.
  std::future<Outcome> waiting = start({"waiting"});
  std::this_thread::sleep_for(milliseconds(200));
  TestEditor second(relay->editorEndpointName());
  ASSERT_TRUE(second.welcomed());
  const TestEditor::Taken t = second.take();
  EXPECT_EQ(t.arguments, std::vector<std::string>{"waiting"});
  // An answer for no request of this listener changes nothing.
  second.complete(t.id + 1000, 9);
  second.complete(t.id, 2);
  EXPECT_EQ(waiting.get().exitCode, 2);
}

TEST_F(InstanceRelayTest, StopAbandonsWhatTheEditorHasAndLetsTheRestTryAgain) {
  std::unique_ptr<InstanceRelay> relay = becomeInstance();
  TestEditor editor(relay->editorEndpointName());
  ASSERT_TRUE(editor.welcomed());
  std::future<Outcome> taken = start({"taken"});
  editor.take();
  relay->stop();
  EXPECT_EQ(taken.get().failure,
            "The running application took the request but ended without completing it");
  EXPECT_TRUE(editor.letGo());
  // Gone with its relay, the instance leaves the role to the next start.
  relay.reset();
  const Outcome next = start({"next"}, milliseconds(500)).get();
  EXPECT_EQ(next.outcome, HandOff::Instance) << next.report << next.failure;
}

TEST_F(InstanceRelayTest, OnlyTheAdmittedProcessMayListen) {
  const std::unique_ptr<InstanceRelay> relay = becomeInstance();
  relay->admitEditorProcess(static_cast<std::uint32_t>(getpid()) + 100000);
  TestEditor stranger(relay->editorEndpointName());
  EXPECT_FALSE(stranger.welcomed());
  relay->admitEditorProcess(static_cast<std::uint32_t>(getpid()));
  TestEditor editor(relay->editorEndpointName());
  EXPECT_TRUE(editor.welcomed());
}

} // namespace
