#include "RunExecutorWithMsgLoop.h"

#include <cstdlib>
#include <memory>

#include "ErrorHandling.h"
#include "Executor.h"
#include "Log.h"
#include "OwnedHandle.h"

std::uint32_t RunExecutorWithMsgLoop::apply(const Executor &executor) {
  // On the heap: when the message loop fails, the worker may still use
  // the runner after the error has left this frame, so it is then left
  // to the end of the process.
  std::unique_ptr<RunExecutorWithMsgLoop> runner(new RunExecutorWithMsgLoop(executor));

  DWORD threadId = 0;
  OwnedHandle thread(CreateThread(nullptr, 0, threadStart, runner.get(), 0, &threadId));
  if (!thread) {
    RAISE_SYS_ERROR(&CreateThread, "CreateThread() failed");
  }

  for (;;) {
    MSG msg;
    const BOOL rc = GetMessageW(&msg, runner->window, 0, 0);
    if (rc == 0) {
      break;
    }
    if (rc == -1) {
      // unique_ptr::release() makes no system call: the last error survives.
      runner.release();
      RAISE_SYS_ERROR(&GetMessageW, "GetMessage() failed");
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }

  if (WaitForSingleObject(thread.get(), INFINITE) == WAIT_FAILED) {
    runner.release();
    RAISE_SYS_ERROR(&WaitForSingleObject, "WaitForSingleObject() failed");
  }

  // The thread's end orders the worker's writes of exitCode and failure
  // before these reads.
  const std::uint32_t exitCode = runner->exitCode;
  TRACE_LOG("Executor worker thread terminated. Exit code=" << exitCode);
  if (runner->failure) {
    // The child could not be run: reported from here like every other
    // failure of the launch, on standard error and in the dialog,
    // instead of only as a record of the worker thread.
    std::rethrow_exception(runner->failure);
  }
  return exitCode;
}

RunExecutorWithMsgLoop::RunExecutorWithMsgLoop(const Executor &executor)
    : executor(&executor), exitCode(1), window(nullptr), failure(nullptr) {
  // A message-only window of a predefined class: nothing to register,
  // and the class's own procedure handles whatever is dispatched.
  window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
  if (!window) {
    RAISE_SYS_ERROR(&CreateWindowExW, "CreateWindowEx() failed");
  }
}

void RunExecutorWithMsgLoop::run() {
  try {
    exitCode = executor->execAndWaitForExit();
  } catch (...) {
    // Handed to the main thread, which reports it once the loop ends.
    failure = std::current_exception();
  }

  // The raise names this function, not the lambda it runs in.
  const SourcePos here = CURRENT_SOURCE_POS;
  const bool posted = reportAndReturn(here, false, [this, &here] {
    if (!PostMessageW(window, WM_QUIT, 0, 0)) {
      RAISE_SYS_ERROR_AT(here, &PostMessageW, "PostMessage(WM_QUIT) failed");
    }
    return true;
  });
  if (!posted) {
    // The main thread would wait for WM_QUIT for ever.
    std::exit(1);
  }
}

DWORD WINAPI RunExecutorWithMsgLoop::threadStart(LPVOID param) {
  static_cast<RunExecutorWithMsgLoop *>(param)->run();
  return 0;
}
