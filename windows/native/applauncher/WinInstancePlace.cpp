#include "InstancePlace.h"

#include "WinApi.h"

#include <ntsecapi.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "ErrorHandling.h"
#include "FileUtils.h"
#include "Log.h"
#include "OwnedHandle.h"
#include "SingleInstance.h"

// The public endpoint of an image is the named pipe
// \\.\pipe\morv-instance-<key>, where the key is a hash of the image
// directory, the session and the user's SID; the instance role is the mutex
// Local\morv-instance-<key> in the session's namespace, owned by the
// instance's main thread, which the system releases when that process ends
// however it ends. Pipes and mutex admit only the user (a DACL with one
// entry). Pipe names are the same for every session of the machine, so
// another user could create ours first: the instance creates its first pipe
// with FILE_FLAG_FIRST_PIPE_INSTANCE (after checking that no pipe of the
// name exists while it holds the role), and a start talks to a pipe only
// when its server process runs as the same user, in the same session, from
// the same image directory; the instance in turn takes requests only from
// processes of its user and session. The editor's private endpoint is a pair
// of pipes with a random name, which only the editor's process may connect
// to.

namespace {

std::uint32_t sessionOf(DWORD processId) {
  DWORD session = 0;
  if (!ProcessIdToSessionId(processId, &session)) {
    RAISE_SYS_ERROR(&ProcessIdToSessionId, "ProcessIdToSessionId(" << processId << ") failed");
  }
  return session;
}

// The user SID of a process's token, as bytes; empty when it cannot be read.
std::vector<BYTE> userSidOf(HANDLE process) {
  OwnedHandle token;
  if (!OpenProcessToken(process, TOKEN_QUERY, token.put())) {
    return {};
  }
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
    return {};
  }
  const PSID sid = reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid;
  const BYTE *bytes = static_cast<const BYTE *>(sid);
  return std::vector<BYTE>(bytes, bytes + GetLengthSid(sid));
}

tstring sidText(const std::vector<BYTE> &sid) {
  LPWSTR text = nullptr;
  if (sid.empty() || !ConvertSidToStringSidW(const_cast<BYTE *>(sid.data()), &text)) {
    RAISE_SYS_ERROR(&ConvertSidToStringSidW, "ConvertSidToStringSid failed");
  }
  const OwnedLocal<LPWSTR> owned(text);
  return tstring(text);
}

tstring longPath(const tstring &path) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n =
        GetLongPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      return path;
    }
    if (n < buffer.size()) {
      return tstring(buffer.data(), n);
    }
    buffer.resize(n);
  }
}

bool samePath(const tstring &a, const tstring &b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The directory of the program that process `processId` runs; empty when
// it cannot be read.
tstring programDirOf(HANDLE process) {
  std::vector<wchar_t> buffer(32768);
  DWORD size = static_cast<DWORD>(buffer.size());
  if (!QueryFullProcessImageNameW(process, 0, buffer.data(), &size)) {
    return tstring();
  }
  return FileUtils::dirname(longPath(tstring(buffer.data(), size)));
}

// Who this process is: its user and session.
struct Identity {
  std::vector<BYTE> userSid;
  std::uint32_t session;

  static const Identity &current() {
    static const Identity identity{userSidOf(GetCurrentProcess()),
                                   sessionOf(GetCurrentProcessId())};
    return identity;
  }

  // Why process `processId` is not of this user and session; empty when it is.
  tstring differenceOf(DWORD processId) const {
    const OwnedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process) {
      return tstrings::MessageBuilder() << "process " << processId << " cannot be looked at";
    }
    const std::vector<BYTE> sid = userSidOf(process.get());
    if (sid.empty() || sid != userSid) {
      return tstrings::MessageBuilder() << "process " << processId << " runs as another user";
    }
    DWORD itsSession = 0;
    if (!ProcessIdToSessionId(processId, &itsSession) || itsSession != session) {
      return tstrings::MessageBuilder() << "process " << processId << " runs in another session";
    }
    return tstring();
  }
};

// A security descriptor whose DACL allows the current user everything and
// everyone else nothing, in the form the create functions take.
class UserOnly {
public:
  UserOnly()
      : sid(Identity::current().userSid),
        acl(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + sid.size()) {
    if (sid.empty()) {
      RAISE_ERROR("The user of this process cannot be read from its token");
    }
    PACL dacl = reinterpret_cast<PACL>(acl.data());
    if (!InitializeAcl(dacl, static_cast<DWORD>(acl.size()), ACL_REVISION) ||
        !AddAccessAllowedAce(dacl, ACL_REVISION, GENERIC_ALL, sid.data())) {
      RAISE_SYS_ERROR(&AddAccessAllowedAce, "Building the DACL of the instance endpoints failed");
    }
    if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, dacl, FALSE)) {
      RAISE_SYS_ERROR(&SetSecurityDescriptorDacl,
                      "Building the security descriptor of the instance endpoints failed");
    }
    attributes.nLength = sizeof(attributes);
    attributes.lpSecurityDescriptor = &descriptor;
    attributes.bInheritHandle = FALSE;
  }
  UserOnly(const UserOnly &) = delete;
  UserOnly &operator=(const UserOnly &) = delete;

  SECURITY_ATTRIBUTES *get() { return &attributes; }

private:
  std::vector<BYTE> sid;
  std::vector<BYTE> acl;
  SECURITY_DESCRIPTOR descriptor{};
  SECURITY_ATTRIBUTES attributes{};
};

OwnedHandle newEvent() {
  OwnedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) {
    RAISE_SYS_ERROR(&CreateEventW, "CreateEvent failed");
  }
  return event;
}

enum class Wait { Done, Interrupted, TimedOut };

// Waits for the overlapped operation `ov` on `handle` to complete, the
// event `stop` or the deadline; an operation that does not complete is
// cancelled, and its end waited for, before this returns.
Wait finish(HANDLE handle, OVERLAPPED &ov, HANDLE stop, Deadline deadline, DWORD &transferred) {
  DWORD timeout = INFINITE;
  if (deadline != never()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    timeout = left.count() <= 0
                  ? 0
                  : static_cast<DWORD>(std::min<long long>(left.count() + 1, 0x7FFFFFFF));
  }
  const HANDLE events[] = {ov.hEvent, stop};
  const DWORD woken = WaitForMultipleObjects(2, events, FALSE, timeout);
  if (woken == WAIT_OBJECT_0) {
    return GetOverlappedResult(handle, &ov, &transferred, FALSE) ? Wait::Done : Wait::Interrupted;
  }
  CancelIoEx(handle, &ov);
  const BOOL completed = GetOverlappedResult(handle, &ov, &transferred, TRUE);
  if (completed) {
    // It completed while it was being cancelled.
    return Wait::Done;
  }
  return woken == WAIT_TIMEOUT ? Wait::TimedOut : Wait::Interrupted;
}

// A connected pipe handle opened for overlapped I/O, either end.
class PipeChannel : public InstanceChannel {
public:
  explicit PipeChannel(OwnedHandle pipe)
      : pipe(std::move(pipe)), stop(newEvent()), io(newEvent()) {}

  ReadResult read(char *buffer, std::size_t size, Deadline deadline) override {
    std::size_t got = 0;
    while (got < size) {
      OVERLAPPED ov{};
      ov.hEvent = io.get();
      ResetEvent(io.get());
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - got, 1 << 20));
      DWORD n = 0;
      if (!ReadFile(pipe.get(), buffer + got, chunk, &n, &ov)) {
        if (GetLastError() != ERROR_IO_PENDING) {
          return ReadResult::Closed;
        }
        switch (finish(pipe.get(), ov, stop.get(), deadline, n)) {
        case Wait::Done:
          break;
        case Wait::Interrupted:
          return ReadResult::Closed;
        case Wait::TimedOut:
          return ReadResult::TimedOut;
        }
      } else if (!GetOverlappedResult(pipe.get(), &ov, &n, FALSE)) {
        return ReadResult::Closed;
      }
      if (WaitForSingleObject(stop.get(), 0) == WAIT_OBJECT_0) {
        return ReadResult::Closed;
      }
      got += n;
    }
    return ReadResult::Ok;
  }

  bool write(const char *data, std::size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      OVERLAPPED ov{};
      ov.hEvent = io.get();
      ResetEvent(io.get());
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1 << 20));
      DWORD n = 0;
      if (!WriteFile(pipe.get(), data + done, chunk, &n, &ov)) {
        if (GetLastError() != ERROR_IO_PENDING ||
            finish(pipe.get(), ov, stop.get(), never(), n) != Wait::Done) {
          return false;
        }
      } else if (!GetOverlappedResult(pipe.get(), &ov, &n, FALSE)) {
        return false;
      }
      done += n;
    }
    return true;
  }

  bool hasInput() override {
    DWORD available = 0;
    return PeekNamedPipe(pipe.get(), nullptr, 0, nullptr, &available, nullptr) && available > 0;
  }

  void interrupt() override { SetEvent(stop.get()); }

private:
  OwnedHandle pipe;
  OwnedHandle stop;
  OwnedHandle io;
};

const DWORD kPipeBuffer = 64 * 1024;

// A new instance of the pipe `name`, for overlapped I/O, that admits only
// the user; INVALID_HANDLE_VALUE (as null) when it cannot be created.
OwnedHandle createPipe(const tstring &name, bool first, UserOnly &security) {
  const DWORD openMode =
      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  const HANDLE pipe =
      CreateNamedPipeW(name.c_str(), openMode,
                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                       PIPE_UNLIMITED_INSTANCES, kPipeBuffer, kPipeBuffer, 0, security.get());
  return OwnedHandle(pipe == INVALID_HANDLE_VALUE ? nullptr : pipe);
}

// Starts waiting for a client on `pipe`: false when one is connected
// already, true when the wait is pending on `ov`.
bool beginConnect(HANDLE pipe, OVERLAPPED &ov, const tstring &name) {
  ResetEvent(ov.hEvent);
  if (ConnectNamedPipe(pipe, &ov)) {
    return false;
  }
  switch (GetLastError()) {
  case ERROR_PIPE_CONNECTED:
    return false;
  case ERROR_IO_PENDING:
    return true;
  default:
    RAISE_SYS_ERROR(&ConnectNamedPipe, "ConnectNamedPipe(" << name << ") failed");
  }
}

class WinInstanceServer : public InstanceServer {
public:
  WinInstanceServer(OwnedHandle mutex, const tstring &pipeName, OwnedHandle first)
      : mutex(std::move(mutex)), pipeName(pipeName), listening(std::move(first)), stop(newEvent()) {
  }

  ~WinInstanceServer() override {
    // Released only by the thread that claimed it; the handle goes in any case.
    ReleaseMutex(mutex.get());
  }

  std::unique_ptr<InstanceChannel> accept() override {
    for (;;) {
      if (!listening) {
        listening = createPipe(pipeName, false, security);
        if (!listening) {
          RAISE_SYS_ERROR(&CreateNamedPipeW, "CreateNamedPipe(" << pipeName << ") failed");
        }
      }
      const OwnedHandle connected = newEvent();
      OVERLAPPED ov{};
      ov.hEvent = connected.get();
      if (beginConnect(listening.get(), ov, pipeName)) {
        DWORD ignored = 0;
        if (finish(listening.get(), ov, stop.get(), never(), ignored) != Wait::Done) {
          return nullptr;
        }
      }
      OwnedHandle client(listening.release());
      ULONG clientProcess = 0;
      tstring why = L"its process cannot be told";
      if (GetNamedPipeClientProcessId(client.get(), &clientProcess)) {
        why = Identity::current().differenceOf(clientProcess);
      }
      if (why.empty()) {
        return std::unique_ptr<InstanceChannel>(new PipeChannel(std::move(client)));
      }
      TRACE_LOG("Dropped a start: " << why);
    }
  }

  void interrupt() override { SetEvent(stop.get()); }

private:
  OwnedHandle mutex;
  const tstring pipeName;
  UserOnly security;
  // The pipe instance that waits for the next start.
  OwnedHandle listening;
  OwnedHandle stop;
};

tstring randomHex(std::size_t bytes) {
  std::vector<UCHAR> random(bytes);
  if (!RtlGenRandom(random.data(), static_cast<ULONG>(random.size()))) {
    RAISE_ERROR("RtlGenRandom failed");
  }
  static const wchar_t digits[] = L"0123456789abcdef";
  tstring text;
  for (const UCHAR b : random) {
    text += digits[b >> 4];
    text += digits[b & 0xF];
  }
  return text;
}

class WinEditorEndpoint : public EditorEndpoint {
public:
  WinEditorEndpoint()
      : base(L"\\\\.\\pipe\\morv-editor-" + randomHex(16)), names{base + L".requests",
                                                                  base + L".answers"},
        admitted(GetCurrentProcessId()), stop(newEvent()) {
    // The editor's code opens the pipes once, without waiting for them: they
    // exist before their name is handed out (on the direct path the runtime
    // starts while the relay's thread may not have run yet).
    for (int i = 0; i < 2; ++i) {
      waiting[i] = createPipe(names[i], false, security);
      if (!waiting[i]) {
        RAISE_SYS_ERROR(&CreateNamedPipeW, "CreateNamedPipe(" << names[i] << ") failed");
      }
    }
  }

  tstring name() const override { return L"pipes:" + base; }

  void admitProcess(std::uint32_t processId) override { admitted = processId; }

  std::optional<Link> accept() override {
    // The editor opens both pipes, in any order; each must be its process's.
    const OwnedHandle events[2] = {newEvent(), newEvent()};
    OwnedHandle pipes[2];
    OVERLAPPED ov[2] = {};
    bool pending[2] = {false, false};
    bool admittedClient[2] = {false, false};
    for (;;) {
      for (int i = 0; i < 2; ++i) {
        if (pipes[i]) {
          continue;
        }
        pipes[i] = waiting[i] ? std::move(waiting[i]) : createPipe(names[i], false, security);
        if (!pipes[i]) {
          RAISE_SYS_ERROR(&CreateNamedPipeW, "CreateNamedPipe(" << names[i] << ") failed");
        }
        ov[i] = OVERLAPPED{};
        ov[i].hEvent = events[i].get();
        pending[i] = beginConnect(pipes[i].get(), ov[i], names[i]);
        if (!pending[i]) {
          SetEvent(events[i].get());
        }
      }
      if (admittedClient[0] && admittedClient[1]) {
        // The next pair waits already, for an editor that listens again;
        // if it cannot be made now, the next call makes it.
        for (int k = 0; k < 2; ++k) {
          waiting[k] = createPipe(names[k], false, security);
        }
        return Link{std::make_shared<PipeChannel>(std::move(pipes[0])),
                    std::make_shared<PipeChannel>(std::move(pipes[1]))};
      }
      const HANDLE waitOn[] = {events[0].get(), events[1].get(), stop.get()};
      const DWORD woken = WaitForMultipleObjects(3, waitOn, FALSE, INFINITE);
      if (woken != WAIT_OBJECT_0 && woken != WAIT_OBJECT_0 + 1) {
        for (int i = 0; i < 2; ++i) {
          if (pending[i]) {
            CancelIoEx(pipes[i].get(), &ov[i]);
            DWORD ignored = 0;
            GetOverlappedResult(pipes[i].get(), &ov[i], &ignored, TRUE);
          }
        }
        return std::nullopt;
      }
      const int i = static_cast<int>(woken - WAIT_OBJECT_0);
      ResetEvent(events[i].get());
      DWORD ignored = 0;
      const bool connected =
          !pending[i] || GetOverlappedResult(pipes[i].get(), &ov[i], &ignored, FALSE);
      pending[i] = false;
      ULONG client = 0;
      if (connected && GetNamedPipeClientProcessId(pipes[i].get(), &client) &&
          client == admitted.load()) {
        admittedClient[i] = true;
        continue;
      }
      TRACE_LOG("Dropped a connection to the editor's endpoint of process " << client);
      // A new instance of the pipe waits for the editor.
      pipes[i].reset();
    }
  }

  void interrupt() override { SetEvent(stop.get()); }

private:
  const tstring base;
  const tstring names[2];
  UserOnly security;
  // Instances of the two pipes that no call of accept() holds yet.
  OwnedHandle waiting[2];
  std::atomic<std::uint32_t> admitted;
  OwnedHandle stop;
};

class WinInstancePlace : public InstancePlace {
public:
  WinInstancePlace(const tstring &imageRoot, const std::string &key)
      : imageRoot(longPath(imageRoot)),
        pipeName(L"\\\\.\\pipe\\morv-instance-" + tstrings::decodeUtf8(key)),
        mutexName(L"Local\\morv-instance-" + tstrings::decodeUtf8(key)) {}

  Connection connect() override {
    Connection result;
    OwnedHandle pipe;
    for (int attempt = 0; attempt < 2 && !pipe; ++attempt) {
      // Identification only: a server of the pipe cannot act as this
      // user with what it learns from the connection.
      const HANDLE h = CreateFileW(
          pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
          FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        pipe.reset(h);
        break;
      }
      const DWORD error = GetLastError();
      if (error == ERROR_ACCESS_DENIED) {
        result.status = Connection::Untrusted;
        result.why = L"its pipe does not admit this user";
        return result;
      }
      if (error != ERROR_PIPE_BUSY || !WaitNamedPipeW(pipeName.c_str(), 200)) {
        return result;
      }
    }
    if (!pipe) {
      return result;
    }
    ULONG server = 0;
    if (!GetNamedPipeServerProcessId(pipe.get(), &server)) {
      result.status = Connection::Untrusted;
      result.why = L"its server process cannot be told";
      return result;
    }
    result.why = Identity::current().differenceOf(server);
    if (result.why.empty()) {
      const OwnedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, server));
      const tstring serverDir = process ? programDirOf(process.get()) : tstring();
      if (!samePath(serverDir, imageRoot)) {
        result.why = tstrings::MessageBuilder() << "it is served by process " << server
                                                << ", whose program is not in " << imageRoot;
      }
    }
    if (!result.why.empty()) {
      result.status = Connection::Untrusted;
      return result;
    }
    result.status = Connection::Connected;
    result.channel.reset(new PipeChannel(std::move(pipe)));
    return result;
  }

  Claim claim() override {
    Claim result;
    UserOnly security;
    OwnedHandle mutex(CreateMutexW(security.get(), TRUE, mutexName.c_str()));
    if (!mutex) {
      if (GetLastError() == ERROR_ACCESS_DENIED) {
        result.status = Claim::Squatted;
        result.why = mutexName + L" is held by another user";
        return result;
      }
      RAISE_SYS_ERROR(&CreateMutexW, "CreateMutex(" << mutexName << ") failed");
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
      // Made by another process: ours only when that process let go
      // of it, or ended while it had it.
      const DWORD state = WaitForSingleObject(mutex.get(), 0);
      if (state != WAIT_OBJECT_0 && state != WAIT_ABANDONED) {
        return result;
      }
    }
    // With the role held, a pipe of the name can only be someone else's.
    if (WaitNamedPipeW(pipeName.c_str(), 1) || GetLastError() != ERROR_FILE_NOT_FOUND) {
      ReleaseMutex(mutex.get());
      result.status = Claim::Squatted;
      result.why = L"another process serves its pipe";
      return result;
    }
    OwnedHandle first = createPipe(pipeName, true, security);
    if (!first) {
      const DWORD error = GetLastError();
      ReleaseMutex(mutex.get());
      if (error == ERROR_ACCESS_DENIED) {
        result.status = Claim::Squatted;
        result.why = L"another process serves its pipe";
        return result;
      }
      RAISE_SYS_ERROR_CODE(&CreateNamedPipeW, error, "CreateNamedPipe(" << pipeName << ") failed");
    }
    result.status = Claim::Claimed;
    result.server.reset(new WinInstanceServer(std::move(mutex), pipeName, std::move(first)));
    return result;
  }

  std::unique_ptr<EditorEndpoint> createEditorEndpoint() override {
    return std::unique_ptr<EditorEndpoint>(new WinEditorEndpoint());
  }

  tstring describe() const override { return pipeName; }

private:
  const tstring imageRoot;
  const tstring pipeName;
  const tstring mutexName;
};

} // namespace

instanceprotocol::Request requestOfThisStart(const tstring_array &args) {
  instanceprotocol::Request request;
  request.encoding = instanceprotocol::TextEncoding::Utf16Le;
  const auto utf16le = [](const tstring &text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (const wchar_t c : text) {
      bytes += static_cast<char>(c & 0xFF);
      bytes += static_cast<char>((c >> 8) & 0xFF);
    }
    return bytes;
  };
  std::vector<wchar_t> cwd(MAX_PATH);
  for (;;) {
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data());
    if (n == 0) {
      RAISE_SYS_ERROR(&GetCurrentDirectoryW, "GetCurrentDirectory failed");
    }
    if (n < cwd.size()) {
      request.workingDirectory = utf16le(tstring(cwd.data(), n));
      break;
    }
    cwd.resize(n);
  }
  for (const tstring &arg : args) {
    request.arguments.push_back(utf16le(arg));
  }
  return request;
}

std::unique_ptr<InstancePlace> openInstancePlace(const tstring &imageRoot) {
  const Identity &identity = Identity::current();
  // The same image (paths compare without regard to case), the same
  // session, the same user.
  const std::string key = singleinstance::placeKey(
      tstrings::encodeUtf8(tstrings::lowercase(longPath(imageRoot)) + L'\n' +
                           std::to_wstring(identity.session) + L'\n' + sidText(identity.userSid)));
  return std::unique_ptr<InstancePlace>(new WinInstancePlace(imageRoot, key));
}
