#ifndef MORV_INSTANCERELAY_H
#define MORV_INSTANCERELAY_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "InstancePlace.h"
#include "InstanceProtocol.h"

// The instance's side of the hand-off, in the process that has the instance
// role. It takes the requests of later starts on the public endpoint and
// relays them to the editor's code, which connects to the private endpoint
// when it is ready (LaunchRequests.listen), and relays the editor's answers
// back.
//
// Threads: one accepts starts, one accepts the editor's connections and
// reads its answers, and one serves each start (reads its request, waits
// for the editor, writes the replies). They share the pending requests
// under one mutex.
class InstanceRelay {
public:
  // A request that has waited `readyLimit` for the editor to listen is
  // declined: its start then runs an editor of its own.
  InstanceRelay(std::unique_ptr<InstanceServer> server, std::unique_ptr<EditorEndpoint> editor,
                std::chrono::milliseconds readyLimit);
  // Stops the relay.
  ~InstanceRelay();
  InstanceRelay(const InstanceRelay &) = delete;
  InstanceRelay &operator=(const InstanceRelay &) = delete;

  // What the editor's code connects to.
  tstring editorEndpointName() const;

  // Only the process `processId` may connect as the editor (by default
  // this process).
  void admitEditorProcess(std::uint32_t processId);

  void start();

  // Ends the relay: the requests the editor has are abandoned as by an
  // editor that ended, the ones still waiting are dropped unanswered, so
  // that their starts try again. Returns once every thread has ended;
  // later calls do nothing.
  void stop();

private:
  struct Pending;

  void acceptStarts();
  void serveStart(InstanceChannel &start);
  void acceptEditors();
  void serveEditor(const EditorEndpoint::Link &link);
  void abandonForwarded(std::uint64_t link, instanceprotocol::AbandonReason reason);

  const std::unique_ptr<InstanceServer> server;
  const std::unique_ptr<EditorEndpoint> editor;
  const std::chrono::milliseconds readyLimit;

  std::thread startAcceptor;
  std::thread editorAcceptor;

  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;
  bool stopping = false;
  // The channel to the editor that listens now; null while none does.
  std::shared_ptr<InstanceChannel> editorRequests;
  std::shared_ptr<InstanceChannel> editorAnswers;
  // Counts the editor's connections; a request belongs to the one it was
  // forwarded on.
  std::uint64_t linkCount = 0;
  std::uint32_t nextId = 1;
  // Forwarded to the editor, not yet answered, by id.
  std::map<std::uint32_t, std::shared_ptr<Pending>> forwarded;
  // Starts whose requests are still being read, for stop() to interrupt.
  std::set<InstanceChannel *> reading;
  int activeStarts = 0;

  // One frame at a time to the editor.
  std::mutex editorWrite;
};

#endif
