#include "InstancePlace.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ErrorHandling.h"
#include "FileUtils.h"
#include "LinuxPaths.h"
#include "Log.h"
#include "OwnedFd.h"
#include "SingleInstance.h"

// The public endpoint of an image is a Unix-domain socket in a directory
// that only the user can enter: $XDG_RUNTIME_DIR/morv-launcher, or
// $TMPDIR/morv-launcher-<uid> (/tmp when TMPDIR is unset), created with mode
// 0700 and refused unless it is a directory of the user's own with exactly
// that mode. Nobody else can then create, replace or connect to a socket in
// it (root aside, which the peer checks below still catch). Beside the
// socket, <key>.lock is the instance role: an exclusive flock, which the
// system drops when the holder ends however it ends; a socket file left by
// an instance that was killed is replaced by the next holder. <key>.editor is
// the private endpoint the editor's code connects to. Both sides check the
// other's credentials (SO_PEERCRED): a start talks only to a server of its
// own user whose program lies in the same image directory, the instance
// takes requests only from its own user, and the editor's endpoint only from
// its own process.

namespace {

// Wakes, for good, every poll() that includes it: written once, never read.
class Interrupter {
public:
  Interrupter() : fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!fd) {
      RAISE_SYS_ERROR(&eventfd, "eventfd() failed");
    }
  }
  int get() const { return fd.get(); }
  void fire() const {
    const std::uint64_t one = 1;
    // Fails only when the counter would overflow: it has fired anyway.
    const ssize_t written = ::write(fd.get(), &one, sizeof(one));
    static_cast<void>(written);
  }

private:
  OwnedFd fd;
};

enum class Wait { Ready, Interrupted, TimedOut };

// Waits until `fd` has one of `events` (or an error, which the next call on
// it reports), the interrupter fires or the deadline passes.
Wait waitFor(int fd, short events, const Interrupter &stop, Deadline deadline) {
  for (;;) {
    int timeout = -1;
    if (deadline != never()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      timeout =
          left.count() < 0 ? 0 : static_cast<int>(std::min<long long>(left.count() + 1, 1 << 30));
    }
    pollfd fds[2] = {{fd, events, 0}, {stop.get(), POLLIN, 0}};
    const int n = poll(fds, 2, timeout);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Wait::Interrupted;
    }
    if (fds[1].revents != 0) {
      return Wait::Interrupted;
    }
    if (n == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        return Wait::TimedOut;
      }
      continue;
    }
    return Wait::Ready;
  }
}

// A connected, non-blocking socket.
class UnixChannel : public InstanceChannel {
public:
  explicit UnixChannel(OwnedFd socket) : socket(std::move(socket)) {}

  ReadResult read(char *buffer, std::size_t size, Deadline deadline) override {
    std::size_t got = 0;
    while (got < size) {
      switch (waitFor(socket.get(), POLLIN, stop, deadline)) {
      case Wait::Ready:
        break;
      case Wait::Interrupted:
        return ReadResult::Closed;
      case Wait::TimedOut:
        return ReadResult::TimedOut;
      }
      const ssize_t n = ::recv(socket.get(), buffer + got, size - got, 0);
      if (n > 0) {
        got += static_cast<std::size_t>(n);
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        return ReadResult::Closed;
      }
    }
    return ReadResult::Ok;
  }

  bool write(const char *data, std::size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      // No SIGPIPE for a peer that went away: the call reports it.
      const ssize_t n = ::send(socket.get(), data + done, size - done, MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        if (waitFor(socket.get(), POLLOUT, stop, never()) != Wait::Ready) {
          return false;
        }
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return false;
      }
    }
    return true;
  }

  bool hasInput() override {
    int available = 0;
    return ioctl(socket.get(), FIONREAD, &available) == 0 && available > 0;
  }

  void interrupt() override { stop.fire(); }

private:
  OwnedFd socket;
  Interrupter stop;
};

bool peerCredentials(int fd, ucred &cred) {
  socklen_t size = sizeof(cred);
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && size == sizeof(cred);
}

// The directory of the program that process `pid` runs; empty when it
// cannot be read.
std::string programDirOf(pid_t pid) {
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char buffer[4096];
  const ssize_t n = readlink(link.c_str(), buffer, sizeof(buffer));
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof(buffer)) {
    return std::string();
  }
  std::string program(buffer, static_cast<std::size_t>(n));
  // A program file replaced while it runs (an update) is still the same
  // image's.
  const std::string deleted = " (deleted)";
  if (program.size() > deleted.size() &&
      program.compare(program.size() - deleted.size(), deleted.size(), deleted) == 0) {
    program.resize(program.size() - deleted.size());
  }
  const std::string::size_type slash = program.find_last_of('/');
  return slash == std::string::npos ? std::string() : program.substr(0, slash == 0 ? 1 : slash);
}

sockaddr_un socketAddress(const std::string &path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The length was checked when the place was opened.
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// A socket listening at `path`, which it replaces; only the user may
// connect to it.
OwnedFd listenAt(const std::string &path) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    RAISE_SYS_ERROR(&unlink, "unlink(" << path << ") failed");
  }
  OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) {
    RAISE_SYS_ERROR(&::socket, "socket(AF_UNIX) failed");
  }
  const sockaddr_un address = socketAddress(path);
  if (bind(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
    RAISE_SYS_ERROR(&bind, "bind(" << path << ") failed");
  }
  if (chmod(path.c_str(), 0600) != 0) {
    RAISE_SYS_ERROR(&chmod, "chmod(" << path << ") failed");
  }
  if (listen(fd.get(), 64) != 0) {
    RAISE_SYS_ERROR(&listen, "listen(" << path << ") failed");
  }
  return fd;
}

// The next connection on `listener` whose peer `admit` accepts; an invalid
// descriptor once `stop` fires.
template <class Admit> OwnedFd acceptAdmitted(int listener, const Interrupter &stop, Admit admit) {
  for (;;) {
    if (waitFor(listener, POLLIN, stop, never()) != Wait::Ready) {
      return OwnedFd();
    }
    OwnedFd fd(accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!fd) {
      if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
        // Out of descriptors, say: the next try may do better.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      continue;
    }
    ucred cred{};
    if (peerCredentials(fd.get(), cred) && admit(cred)) {
      return fd;
    }
    TRACE_LOG("Dropped a connection of uid " << cred.uid << ", pid " << cred.pid);
  }
}

class LinuxInstanceServer : public InstanceServer {
public:
  LinuxInstanceServer(OwnedFd lock, OwnedFd listener)
      : lock(std::move(lock)), listener(std::move(listener)) {}

  std::unique_ptr<InstanceChannel> accept() override {
    OwnedFd fd = acceptAdmitted(listener.get(), stop,
                                [](const ucred &cred) { return cred.uid == geteuid(); });
    if (!fd) {
      return nullptr;
    }
    return std::unique_ptr<InstanceChannel>(new UnixChannel(std::move(fd)));
  }

  void interrupt() override { stop.fire(); }

private:
  // Held, not used: the flock is the role.
  OwnedFd lock;
  OwnedFd listener;
  Interrupter stop;
};

class LinuxEditorEndpoint : public EditorEndpoint {
public:
  explicit LinuxEditorEndpoint(const std::string &path)
      : path(path), listener(listenAt(path)), admitted(getpid()) {}

  tstring name() const override { return L"unix:" + tstrings::decodeUtf8(path); }

  void admitProcess(std::uint32_t processId) override { admitted = static_cast<pid_t>(processId); }

  std::optional<Link> accept() override {
    OwnedFd fd = acceptAdmitted(listener.get(), stop, [this](const ucred &cred) {
      return cred.uid == geteuid() && cred.pid == admitted.load();
    });
    if (!fd) {
      return std::nullopt;
    }
    const std::shared_ptr<InstanceChannel> channel(new UnixChannel(std::move(fd)));
    return Link{channel, channel};
  }

  void interrupt() override { stop.fire(); }

private:
  const std::string path;
  OwnedFd listener;
  std::atomic<pid_t> admitted;
  Interrupter stop;
};

class LinuxInstancePlace : public InstancePlace {
public:
  LinuxInstancePlace(const std::string &dir, const std::string &key, const std::string &imageRoot)
      : lockPath(dir + "/" + key + ".lock"), socketPath(dir + "/" + key + ".sock"),
        editorPath(dir + "/" + key + ".editor"), imageRoot(imageRoot) {}

  Connection connect() override {
    Connection result;
    OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
      RAISE_SYS_ERROR(&::socket, "socket(AF_UNIX) failed");
    }
    const sockaddr_un address = socketAddress(socketPath);
    int rc;
    do {
      rc = ::connect(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof(address));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      // No socket, or one that nobody listens on any more.
      return result;
    }
    ucred cred{};
    if (!peerCredentials(fd.get(), cred)) {
      result.status = Connection::Untrusted;
      result.why = L"the server's credentials cannot be read";
      return result;
    }
    if (cred.uid != geteuid()) {
      result.status = Connection::Untrusted;
      result.why = tstrings::MessageBuilder()
                   << "it is served by uid " << cred.uid << ", not by uid " << geteuid();
      return result;
    }
    const std::string serverDir = programDirOf(cred.pid);
    if (serverDir != imageRoot) {
      result.status = Connection::Untrusted;
      result.why = tstrings::MessageBuilder()
                   << "it is served by process " << cred.pid << ", whose program is not in "
                   << tstrings::decodeUtf8(imageRoot);
      return result;
    }
    const int flags = fcntl(fd.get(), F_GETFL);
    if (flags < 0 || fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
      RAISE_SYS_ERROR(&fcntl, "fcntl(O_NONBLOCK) failed");
    }
    result.status = Connection::Connected;
    result.channel.reset(new UnixChannel(std::move(fd)));
    return result;
  }

  Claim claim() override {
    Claim result;
    OwnedFd lock(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock) {
      RAISE_SYS_ERROR(&open, "open(" << lockPath << ") failed");
    }
    if (flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK || errno == EINTR) {
        return result;
      }
      RAISE_SYS_ERROR(&flock, "flock(" << lockPath << ") failed");
    }
    result.status = Claim::Claimed;
    result.server.reset(new LinuxInstanceServer(std::move(lock), listenAt(socketPath)));
    return result;
  }

  std::unique_ptr<EditorEndpoint> createEditorEndpoint() override {
    return std::unique_ptr<EditorEndpoint>(new LinuxEditorEndpoint(editorPath));
  }

  tstring describe() const override { return tstrings::decodeUtf8(socketPath); }

private:
  const std::string lockPath;
  const std::string socketPath;
  const std::string editorPath;
  const std::string imageRoot;
};

std::string envOrEmpty(const char *name) {
  const char *value = std::getenv(name);
  return value ? value : "";
}

// The directory of this user's instance endpoints, created when missing.
std::string privateDirectory() {
  const uid_t uid = geteuid();
  std::string dir;
  const std::string runtimeDir = envOrEmpty("XDG_RUNTIME_DIR");
  if (!runtimeDir.empty() && runtimeDir[0] == '/') {
    dir = runtimeDir + "/morv-launcher";
  } else {
    std::string temp = envOrEmpty("TMPDIR");
    if (temp.empty() || temp[0] != '/') {
      temp = "/tmp";
    }
    dir = temp + "/morv-launcher-" + std::to_string(uid);
  }
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    RAISE_SYS_ERROR(&mkdir, "mkdir(" << dir << ") failed");
  }
  // Not through a symbolic link: the directory itself must be the user's.
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0) {
    RAISE_SYS_ERROR(&lstat, "lstat(" << dir << ") failed");
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 07777) != 0700) {
    RAISE_ERROR(tstrings::MessageBuilder()
                << tstrings::decodeUtf8(dir)
                << " is not a directory of this user that only this user can enter (mode 0700)");
  }
  return dir;
}

} // namespace

instanceprotocol::Request requestOfThisStart(const tstring_array &args) {
  instanceprotocol::Request request;
  request.encoding = instanceprotocol::TextEncoding::PlatformBytes;
  char *cwd = getcwd(nullptr, 0);
  if (!cwd) {
    RAISE_SYS_ERROR(&getcwd, "getcwd() failed");
  }
  request.workingDirectory = cwd;
  std::free(cwd);
  for (const tstring &arg : args) {
    // The Linux layer decodes bytes that are not UTF-8 so that they
    // encode back to the same bytes.
    request.arguments.push_back(linuxpaths::toNative(arg));
  }
  return request;
}

std::unique_ptr<InstancePlace> openInstancePlace(const tstring &imageRoot) {
  const std::string root = linuxpaths::toNative(imageRoot);
  const std::string dir = privateDirectory();
  // The same image of the same user on the same display.
  std::string identity = root;
  identity += '\0';
  identity += std::to_string(geteuid());
  identity += '\0';
  identity += envOrEmpty("DISPLAY");
  identity += '\0';
  identity += envOrEmpty("WAYLAND_DISPLAY");
  const std::string key = singleinstance::placeKey(identity);
  const std::string longest = dir + "/" + key + ".editor";
  if (longest.size() >= sizeof(sockaddr_un::sun_path)) {
    RAISE_ERROR(tstrings::MessageBuilder()
                << tstrings::decodeUtf8(dir) << " is too long a path for a socket");
  }
  return std::unique_ptr<InstancePlace>(new LinuxInstancePlace(dir, key, root));
}
