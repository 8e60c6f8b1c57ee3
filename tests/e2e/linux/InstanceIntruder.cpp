// Another user, for the single-instance tests that run as root:
//   instance_intruder exec <uid> <program> [arguments...]
//       runs the program as user and group <uid>, without supplementary groups
//   instance_intruder inject <uid> <socket> <argument>
//       as that user, connects to an instance's socket, sends a well-formed
//       request with the one argument, and prints what became of it:
//       "refused <errno>" (connect failed), "dropped" (closed without a
//       reply), "replied" or "silent" (nothing within 10 seconds)
// Exits 0 unless it could not do what it was asked (then 2).

#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool becomeUser(const char *uidText) {
  const uid_t uid = static_cast<uid_t>(std::strtoul(uidText, nullptr, 10));
  return setgroups(0, nullptr) == 0 && setgid(uid) == 0 && setuid(uid) == 0 && getuid() == uid;
}

void putU32(std::string &out, unsigned long value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out += static_cast<char>((value >> shift) & 0xFF);
  }
}

// A request of the launcher's instance protocol, written out by hand: the
// working directory "/" and one argument, as bytes.
std::string requestFrame(const std::string &argument) {
  std::string body(1, '\x03');
  body += '\x02';
  putU32(body, 1);
  putU32(body, 1);
  body += '/';
  putU32(body, argument.size());
  body += argument;
  std::string frame;
  putU32(frame, body.size());
  return frame + body;
}

int inject(const char *path, const std::string &argument) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path, sizeof(address.sun_path) - 1);
  if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
    std::printf("refused %s\n", std::strerror(errno));
    return 0;
  }
  const std::string frame = requestFrame(argument);
  if (send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) {
    std::printf("dropped\n");
    return 0;
  }
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 10000) != 1) {
    std::printf("silent\n");
    return 0;
  }
  char byte;
  std::printf(recv(fd, &byte, 1, 0) > 0 ? "replied\n" : "dropped\n");
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "exec" && argc >= 4) {
    if (!becomeUser(argv[2])) {
      std::fprintf(stderr, "instance_intruder: cannot become uid %s: %s\n", argv[2],
                   std::strerror(errno));
      return 2;
    }
    execv(argv[3], argv + 3);
    std::fprintf(stderr, "instance_intruder: cannot run %s: %s\n", argv[3], std::strerror(errno));
    return 2;
  }
  if (mode == "inject" && argc == 5) {
    if (!becomeUser(argv[2])) {
      std::fprintf(stderr, "instance_intruder: cannot become uid %s: %s\n", argv[2],
                   std::strerror(errno));
      return 2;
    }
    return inject(argv[3], argv[4]);
  }
  std::fprintf(stderr, "usage: instance_intruder exec <uid> <program> [arguments...]\n"
                       "       instance_intruder inject <uid> <socket> <argument>\n");
  return 2;
}
