#ifndef MORV_RUNEXECUTORWITHMSGLOOP_H
#define MORV_RUNEXECUTORWITHMSGLOOP_H

#include "WinApi.h"

#include <cstdint>
#include <exception>

class Executor;

// Runs an Executor on a worker thread while the calling thread pumps window
// messages, so that a GUI launcher that only waits for its child stays
// responsive to the shell.
class RunExecutorWithMsgLoop {
public:
  // The child's exit code. Raises what kept the child from running, and
  // when the window, the worker thread, the message retrieval or the wait
  // fails.
  static std::uint32_t apply(const Executor &executor);

  RunExecutorWithMsgLoop(const RunExecutorWithMsgLoop &) = delete;
  RunExecutorWithMsgLoop &operator=(const RunExecutorWithMsgLoop &) = delete;

private:
  // Creates the message-only window that the loop waits on.
  explicit RunExecutorWithMsgLoop(const Executor &executor);

  // The worker thread's body; never raises.
  void run();
  static DWORD WINAPI threadStart(LPVOID param);

  const Executor *executor;
  std::uint32_t exitCode;
  HWND window;
  // What kept the child from running, if anything; written by the worker.
  std::exception_ptr failure;
};

#endif
