#ifndef MORV_CHILDERRORCAPTURE_H
#define MORV_CHILDERRORCAPTURE_H

#include "WinApi.h"

#include <thread>

#include "ErrorTail.h"
#include "OwnedHandle.h"

// The standard error of a restarted child, through a pipe that this process
// reads on a thread of its own: everything is passed on to this process's
// standard error, where the child's would have gone, and its end is kept
// (ErrorTail). Passing it on costs one copy of the bytes; nothing waits for
// the reader.
class ChildErrorCapture {
public:
  // Raises when the pipe or the thread cannot be had.
  ChildErrorCapture();
  ~ChildErrorCapture();
  ChildErrorCapture(const ChildErrorCapture &) = delete;
  ChildErrorCapture &operator=(const ChildErrorCapture &) = delete;

  // The pipe's inheritable write end, for the child's STARTUPINFO.
  HANDLE childEnd() const { return writeEnd.get(); }

  // Reads what has arrived and ends the thread, once the child has ended
  // (processes it started may still hold the pipe: nothing waits for
  // them). Later calls do nothing.
  void finish();

  tstring lastLines() const { return tail.lastLines(); }

private:
  void run();
  void passOn(const char *bytes, DWORD size);

  OwnedHandle readEnd;
  OwnedHandle writeEnd;
  OwnedHandle stop;
  OwnedHandle io;
  // This process's standard error; not owned, may be null.
  HANDLE forward;
  ErrorTail tail;
  std::thread reader;
};

#endif
