#ifndef MORV_STDERRCAPTURE_H
#define MORV_STDERRCAPTURE_H

#include <thread>

#include "ErrorTail.h"
#include "OwnedFd.h"

// This process's standard error (where the JVM that runs in it writes)
// through a pipe that a thread of its own reads: file descriptor 2 becomes
// the pipe, and everything is passed on to where descriptor 2 went before,
// while its end is kept (ErrorTail). Passing it on costs one copy of the
// bytes; nothing waits for the reader.
class StderrCapture {
public:
  // Raises when the pipe or the thread cannot be had.
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture &) = delete;
  StderrCapture &operator=(const StderrCapture &) = delete;

  // Puts descriptor 2 back, reads what has arrived and ends the thread
  // (processes the JVM started may still hold the pipe: nothing waits for
  // them). Later calls do nothing.
  void finish();

  tstring lastLines() const { return tail.lastLines(); }

private:
  void run();
  void passOn(const char *bytes, std::size_t size);

  OwnedFd readEnd;
  OwnedFd original;
  OwnedFd stop;
  ErrorTail tail;
  std::thread reader;
};

#endif
