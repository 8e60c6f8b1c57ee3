#include "ChildErrorCapture.h"

#include <atomic>

#include "ErrorHandling.h"

namespace {

// Room for what the child writes while the reader waits (see run()).
const DWORD kPipeBytes = 1 << 20;

// How long the reader lets writes gather before it moves them on. A runtime
// writes its error stream line by line, each line a system call: a reader
// that woke for every one would cost more than the writes themselves.
const DWORD kGatherMillis = 2;

OwnedHandle newEvent() {
  OwnedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) {
    RAISE_SYS_ERROR(&CreateEventW, "CreateEvent failed");
  }
  return event;
}

} // namespace

ChildErrorCapture::ChildErrorCapture()
    : stop(newEvent()), io(newEvent()), forward(GetStdHandle(STD_ERROR_HANDLE)) {
  // A named pipe, because only those read with overlapped I/O, which
  // finish() can cut short; the child's end is an ordinary handle.
  static std::atomic<unsigned> count{0};
  const tstring name = tstrings::MessageBuilder()
                       << "\\\\.\\pipe\\morv-stderr-" << GetCurrentProcessId() << "-" << count++;
  const HANDLE server = CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, kPipeBytes, 0, nullptr);
  if (server == INVALID_HANDLE_VALUE) {
    RAISE_SYS_ERROR(&CreateNamedPipeW, "CreateNamedPipe(" << name << ") failed");
  }
  readEnd.reset(server);
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE client =
      CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, 0, nullptr);
  if (client == INVALID_HANDLE_VALUE) {
    RAISE_SYS_ERROR(&CreateFileW, "CreateFile(" << name << ") failed");
  }
  writeEnd.reset(client);
  if (forward == INVALID_HANDLE_VALUE) {
    forward = nullptr;
  }
  reader = std::thread([this] { run(); });
}

ChildErrorCapture::~ChildErrorCapture() { finish(); }

void ChildErrorCapture::finish() {
  if (!reader.joinable()) {
    return;
  }
  SetEvent(stop.get());
  reader.join();
  writeEnd.reset();
}

void ChildErrorCapture::passOn(const char *bytes, DWORD size) {
  tail.add(bytes, size);
  while (forward && size > 0) {
    DWORD written = 0;
    if (!WriteFile(forward, bytes, size, &written, nullptr) || written == 0) {
      // Nowhere to go (a GUI process has no standard error as a rule):
      // the end is kept all the same.
      forward = nullptr;
      return;
    }
    bytes += written;
    size -= written;
  }
}

void ChildErrorCapture::run() {
  char buffer[64 * 1024];
  bool stopping = false;
  for (;;) {
    if (stopping) {
      // The end: only what has arrived is read.
      DWORD available = 0;
      if (!PeekNamedPipe(readEnd.get(), nullptr, 0, nullptr, &available, nullptr) ||
          available == 0) {
        return;
      }
    }
    OVERLAPPED ov{};
    ov.hEvent = io.get();
    ResetEvent(io.get());
    DWORD n = 0;
    if (!ReadFile(readEnd.get(), buffer, sizeof(buffer), &n, &ov)) {
      if (GetLastError() != ERROR_IO_PENDING) {
        // All writers gone.
        return;
      }
      const HANDLE events[] = {io.get(), stop.get()};
      if (WaitForMultipleObjects(stopping ? 1 : 2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
        stopping = true;
        CancelIoEx(readEnd.get(), &ov);
      }
      if (!GetOverlappedResult(readEnd.get(), &ov, &n, TRUE) &&
          GetLastError() != ERROR_OPERATION_ABORTED) {
        return;
      }
    } else if (!GetOverlappedResult(readEnd.get(), &ov, &n, FALSE)) {
      return;
    }
    passOn(buffer, n);
    if (!stopping) {
      WaitForSingleObject(stop.get(), kGatherMillis);
    }
  }
}
