#include "StderrCapture.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "ErrorHandling.h"

namespace {

const int kPipeBytes = 1 << 20;

// How long the reader lets writes gather before it moves them on. A runtime
// writes its error stream line by line, each line a system call: a reader
// that woke for every one would cost more than the writes themselves.
const int kGatherMillis = 2;

} // namespace

StderrCapture::StderrCapture() : stop(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!stop) {
    RAISE_SYS_ERROR(&eventfd, "eventfd() failed");
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    RAISE_SYS_ERROR(&pipe2, "pipe2() failed");
  }
  readEnd.reset(fds[0]);
  const OwnedFd writeEnd(fds[1]);
  original.reset(fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
  if (!original) {
    RAISE_SYS_ERROR(&fcntl, "fcntl(F_DUPFD_CLOEXEC) failed");
  }
  if (fcntl(readEnd.get(), F_SETFL, O_NONBLOCK) != 0) {
    RAISE_SYS_ERROR(&fcntl, "fcntl(O_NONBLOCK) failed");
  }
  // Room for what the writers write while the reader waits (see run());
  // a system that allows less keeps its default.
  fcntl(readEnd.get(), F_SETPIPE_SZ, kPipeBytes);
  reader = std::thread([this] { run(); });
  std::fflush(stderr);
  // Descriptor 2 without close-on-exec, as before: what the JVM starts
  // writes there too.
  if (dup2(writeEnd.get(), STDERR_FILENO) < 0) {
    const std::uint32_t code = lastSysErrorCode();
    finish();
    RAISE_SYS_ERROR_CODE(&dup2, code, "dup2() failed");
  }
}

StderrCapture::~StderrCapture() { finish(); }

void StderrCapture::finish() {
  if (!reader.joinable()) {
    return;
  }
  std::fflush(stderr);
  dup2(original.get(), STDERR_FILENO);
  const std::uint64_t one = 1;
  const ssize_t written = ::write(stop.get(), &one, sizeof(one));
  static_cast<void>(written);
  reader.join();
}

void StderrCapture::passOn(const char *bytes, std::size_t size) {
  tail.add(bytes, size);
  while (size > 0) {
    const ssize_t n = ::write(original.get(), bytes, size);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      // Nowhere to go: the end is kept all the same.
      return;
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

void StderrCapture::run() {
  char buffer[64 * 1024];
  bool stopping = false;
  for (;;) {
    if (!stopping) {
      pollfd fds[2] = {{readEnd.get(), POLLIN, 0}, {stop.get(), POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR) {
        return;
      }
      stopping = fds[1].revents != 0;
    }
    // Everything that has arrived, without waiting for more.
    for (;;) {
      const ssize_t n = ::read(readEnd.get(), buffer, sizeof(buffer));
      if (n > 0) {
        passOn(buffer, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0) {
        // All writers gone.
        return;
      }
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    if (stopping) {
      return;
    }
    poll(nullptr, 0, kGatherMillis);
  }
}
