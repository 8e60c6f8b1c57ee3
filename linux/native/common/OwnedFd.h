#ifndef MORV_OWNEDFD_H
#define MORV_OWNEDFD_H

#include <unistd.h>

// Owns one file descriptor and closes it when destroyed or reset. -1 is
// "nothing held" (0 is a descriptor like any other). Movable, never
// copyable.
class OwnedFd {
public:
  OwnedFd() noexcept = default;
  explicit OwnedFd(int fd) noexcept : fd(fd) {}
  OwnedFd(OwnedFd &&other) noexcept : fd(other.release()) {}
  OwnedFd &operator=(OwnedFd &&other) noexcept {
    if (this != &other) {
      reset(other.release());
    }
    return *this;
  }
  OwnedFd(const OwnedFd &) = delete;
  OwnedFd &operator=(const OwnedFd &) = delete;
  ~OwnedFd() { reset(); }

  int get() const noexcept { return fd; }
  explicit operator bool() const noexcept { return fd >= 0; }

  int release() noexcept {
    const int held = fd;
    fd = -1;
    return held;
  }

  void reset(int other = -1) noexcept {
    if (fd >= 0 && fd != other) {
      ::close(fd);
    }
    fd = other;
  }

private:
  int fd = -1;
};

#endif
