// A stand-in for the Java runtime's launcher library, for tests of the
// launcher. Its JLI_Launch starts no JVM: it records what it was given and
// returns or exits with a chosen code. Built as jli.dll (Windows) and
// libjli.so (Linux).
//
// Environment variables it reads:
//   MORV_TEST_JLI_RECORD     file to append the record of each call to; no
//                            record is written when it is not set
//   MORV_TEST_JLI_QUERY_ENV  ';'-separated names of environment variables
//                            whose values at the time of the call are recorded
//   MORV_TEST_JLI_RESULT     decimal value JLI_Launch returns (default 0)
//   MORV_TEST_JLI_EXIT       when set, the process ends with this decimal exit
//                            code right after the record is written (and
//                            after it acted as an editor), and JLI_Launch
//                            never returns
//   MORV_TEST_JLI_STDOUT,    text written to standard output and standard
//   MORV_TEST_JLI_STDERR     error, as an editor's output, right after the
//                            record
//   MORV_TEST_JLI_SLEEP      milliseconds to run on after that, as an editor
//                            that stays open; Ctrl+C then ends the process
//                            with 130 a second later, as it ends a JVM after
//                            its shutdown hooks
//
// On Windows it can also act as a running editor of a single-instance
// image, as the Java library morv.launcher does: with MORV_TEST_JLI_LISTEN
// naming a file, it looks for -Dmorv.launcher.endpoint=pipes:<base> among its
// arguments, opens <base>.requests and <base>.answers, greets the launcher,
// appends "listening" to the file, and then takes requests, appending for
// each a line "request <cwd> <args...>", every text as the hexadecimal
// digits of its UTF-16LE bytes ("-" for an empty one). Without the argument
// it appends "not listening" and goes on. More variables:
//   MORV_TEST_JLI_LISTEN_DELAY  milliseconds to wait before it connects
//   MORV_TEST_JLI_REQUESTS      how many requests it takes (default 1)
//   MORV_TEST_JLI_COMPLETE      each request's exit code (default 0); "never"
//                               leaves them open, "close" closes the listener
//                               (and waits for the launcher to let go)
//
// The record is a sequence of entries, each one either
//   <key> <length> <bytes>\n   exactly <length> bytes of value, or
//   <key> -\n                  for a null text.
// A call starts with "call" (the process id) and then holds, in this order:
// "argc", one "arg" per argument, "argv-end" ("null" or "non-null": the entry
// after the last argument), "jargc", "jargv", "appclassc", "appclassv"
// ("null" or "non-null"), "fullversion", "dotversion", "pname", "lname"
// (the texts), "javaargs", "cpwildcard", "javaw" (the byte value of each
// flag), "ergo", and for every queried variable "env" with "<NAME>=<value>"
// or "env-unset" with "<NAME>". Numbers are decimal. JliRecord.h reads it.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#  include <fcntl.h>
#  include <io.h>
#  include <windows.h>
#  define MORV_TEST_EXPORT extern "C" __declspec(dllexport)
#else
#  include <unistd.h>
#  define MORV_TEST_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

#ifdef _WIN32
std::string toUtf8(const std::wstring &text) {
  if (text.empty()) {
    return std::string();
  }
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr,
                      nullptr);
  return out;
}

std::wstring fromUtf8(const std::string &text) {
  if (text.empty()) {
    return std::wstring();
  }
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

// The launcher sets variables with SetEnvironmentVariableW, which the C
// runtime's copy of the environment in this library does not see.
bool readEnv(const std::string &name, std::string &value) {
  const std::wstring wideName = fromUtf8(name);
  SetLastError(0);
  DWORD n = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (n == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
      return false;
    }
    value.clear();
    return true;
  }
  std::wstring buffer(n, L'\0');
  n = GetEnvironmentVariableW(wideName.c_str(), &buffer[0], n);
  buffer.resize(n);
  value = toUtf8(buffer);
  return true;
}

std::FILE *openRecord(const std::string &path) { return _wfopen(fromUtf8(path).c_str(), L"ab"); }

long long processId() { return static_cast<long long>(GetCurrentProcessId()); }
#else
bool readEnv(const std::string &name, std::string &value) {
  const char *v = std::getenv(name.c_str());
  if (!v) {
    return false;
  }
  value = v;
  return true;
}

std::FILE *openRecord(const std::string &path) { return std::fopen(path.c_str(), "ab"); }

long long processId() { return static_cast<long long>(getpid()); }
#endif

void putEntry(std::string &out, const char *key, const std::string &value) {
  out += key;
  out += ' ';
  out += std::to_string(value.size());
  out += ' ';
  out += value;
  out += '\n';
}

void putText(std::string &out, const char *key, const char *value) {
  if (!value) {
    out += key;
    out += " -\n";
    return;
  }
  putEntry(out, key, value);
}

void putNumber(std::string &out, const char *key, long long value) {
  putEntry(out, key, std::to_string(value));
}

void putPresence(std::string &out, const char *key, const void *value) {
  putEntry(out, key, value ? "non-null" : "null");
}

// The launcher's argument array may start at any byte address.
const char *loadPointer(char **array, int index) {
  const char *value;
  std::memcpy(&value, reinterpret_cast<const char *>(array) + index * sizeof(char *), sizeof value);
  return value;
}

unsigned char byteOf(const bool &flag) {
  unsigned char byte;
  std::memcpy(&byte, &flag, 1);
  return byte;
}

void writeStream(std::FILE *stream, const char *variable) {
  std::string text;
  if (readEnv(variable, text)) {
#ifdef _WIN32
    // The bytes as given, as the JVM writes them: no line end is
    // translated.
    _setmode(_fileno(stream), _O_BINARY);
#endif
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
  }
}

long long numberFromEnv(const char *variable, long long fallback) {
  std::string text;
  return readEnv(variable, text) && !text.empty() ? std::atoll(text.c_str()) : fallback;
}

#ifdef _WIN32
// A JVM runs its shutdown hooks before it ends: whoever waits for it must
// outlast that.
BOOL WINAPI endAsTheJvmDoes(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    Sleep(1000);
    ExitProcess(130);
  }
  return FALSE;
}

void appendLine(const std::string &path, const std::string &line) {
  if (std::FILE *file = openRecord(path)) {
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
}

bool readAll(HANDLE pipe, char *buffer, size_t size) {
  while (size > 0) {
    DWORD n = 0;
    if (!ReadFile(pipe, buffer, static_cast<DWORD>(size), &n, nullptr) || n == 0) {
      return false;
    }
    buffer += n;
    size -= n;
  }
  return true;
}

void putU32(std::string &out, unsigned long value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out += static_cast<char>((value >> shift) & 0xFF);
  }
}

unsigned long getU32(const std::string &in, size_t at) {
  unsigned long value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(in[at + static_cast<size_t>(i)]);
  }
  return value;
}

bool writeFrame(HANDLE pipe, const std::string &body) {
  std::string frame;
  putU32(frame, body.size());
  frame += body;
  DWORD n = 0;
  return WriteFile(pipe, frame.data(), static_cast<DWORD>(frame.size()), &n, nullptr) &&
         n == frame.size();
}

bool readFrame(HANDLE pipe, std::string &body) {
  char header[4];
  if (!readAll(pipe, header, 4)) {
    return false;
  }
  body.assign(getU32(std::string(header, 4), 0), '\0');
  return body.empty() || readAll(pipe, &body[0], body.size());
}

std::string hex(const std::string &bytes) {
  if (bytes.empty()) {
    return "-";
  }
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out += digits[static_cast<unsigned char>(c) >> 4];
    out += digits[static_cast<unsigned char>(c) & 0xF];
  }
  return out;
}

// The forwarded request in `body` as a record line, and its id.
std::string requestLine(const std::string &body, unsigned long &id) {
  id = getU32(body, 1);
  const unsigned long count = getU32(body, 6);
  size_t at = 10;
  std::string line = "request";
  for (unsigned long i = 0; i <= count && at + 4 <= body.size(); ++i) {
    const unsigned long size = getU32(body, at);
    line += " " + hex(body.substr(at + 4, size));
    at += 4 + size;
  }
  return line;
}

// Acts as the editor's code that listens through morv.launcher.
void actAsEditor(const std::string &record, int argc, char **argv) {
  const std::string option = "-Dmorv.launcher.endpoint=pipes:";
  std::string base;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = loadPointer(argv, i);
    if (arg.compare(0, option.size(), option) == 0) {
      base = arg.substr(option.size());
    }
  }
  if (base.empty()) {
    appendLine(record, "not listening");
    return;
  }
  Sleep(static_cast<DWORD>(numberFromEnv("MORV_TEST_JLI_LISTEN_DELAY", 0)));
  const auto open = [](const std::string &name) {
    return CreateFileW(fromUtf8(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                       OPEN_EXISTING, 0, nullptr);
  };
  const HANDLE requests = open(base + ".requests");
  const HANDLE answers = open(base + ".answers");
  std::string body;
  const std::string hello = {'\x01', '\x01', '\0', '\0', '\0'};
  if (requests == INVALID_HANDLE_VALUE || answers == INVALID_HANDLE_VALUE ||
      !writeFrame(answers, hello) || !readFrame(requests, body) ||
      body != std::string("\x02\x01\0\0\0", 5)) {
    appendLine(record, "refused");
    return;
  }
  appendLine(record, "listening");
  std::string complete = "0";
  readEnv("MORV_TEST_JLI_COMPLETE", complete);
  const long long count = numberFromEnv("MORV_TEST_JLI_REQUESTS", 1);
  for (long long taken = 0; taken < count && readFrame(requests, body); ++taken) {
    unsigned long id = 0;
    appendLine(record, requestLine(body, id));
    if (complete != "never" && complete != "close") {
      std::string answer(1, '\x05');
      putU32(answer, id);
      putU32(answer, static_cast<unsigned long>(std::atol(complete.c_str())));
      writeFrame(answers, answer);
    }
  }
  if (complete == "close") {
    writeFrame(answers, std::string(1, '\x08'));
    // The launcher lets go of a closing listener.
    while (readFrame(requests, body)) {
    }
  }
  CloseHandle(answers);
  CloseHandle(requests);
}
#endif

} // namespace

MORV_TEST_EXPORT int JLI_Launch(int argc, char **argv, int jargc, const char **jargv, int appclassc,
                                const char **appclassv, const char *fullversion,
                                const char *dotversion, const char *pname, const char *lname,
                                bool javaargs, bool cpwildcard, bool javaw, int ergo) {
  std::string recordPath;
  if (readEnv("MORV_TEST_JLI_RECORD", recordPath) && !recordPath.empty()) {
    std::string out;
    putNumber(out, "call", processId());
    putNumber(out, "argc", argc);
    for (int i = 0; i < argc && argv; ++i) {
      putText(out, "arg", loadPointer(argv, i));
    }
    putPresence(out, "argv-end", argv ? loadPointer(argv, argc < 0 ? 0 : argc) : nullptr);
    putNumber(out, "jargc", jargc);
    putPresence(out, "jargv", jargv);
    putNumber(out, "appclassc", appclassc);
    putPresence(out, "appclassv", appclassv);
    putText(out, "fullversion", fullversion);
    putText(out, "dotversion", dotversion);
    putText(out, "pname", pname);
    putText(out, "lname", lname);
    putNumber(out, "javaargs", byteOf(javaargs));
    putNumber(out, "cpwildcard", byteOf(cpwildcard));
    putNumber(out, "javaw", byteOf(javaw));
    putNumber(out, "ergo", ergo);

    std::string query;
    if (readEnv("MORV_TEST_JLI_QUERY_ENV", query)) {
      size_t start = 0;
      while (start <= query.size()) {
        size_t end = query.find(';', start);
        if (end == std::string::npos) {
          end = query.size();
        }
        const std::string name = query.substr(start, end - start);
        if (!name.empty()) {
          std::string value;
          if (readEnv(name, value)) {
            putEntry(out, "env", name + "=" + value);
          } else {
            putEntry(out, "env-unset", name);
          }
        }
        start = end + 1;
      }
    }

    if (std::FILE *file = openRecord(recordPath)) {
      std::fwrite(out.data(), 1, out.size(), file);
      std::fclose(file);
    }
  }

  writeStream(stdout, "MORV_TEST_JLI_STDOUT");
  writeStream(stderr, "MORV_TEST_JLI_STDERR");
#ifdef _WIN32
  std::string listenRecord;
  if (readEnv("MORV_TEST_JLI_LISTEN", listenRecord)) {
    actAsEditor(listenRecord, argc, argv);
  }
  const long long sleep = numberFromEnv("MORV_TEST_JLI_SLEEP", 0);
  if (sleep > 0) {
    SetConsoleCtrlHandler(endAsTheJvmDoes, TRUE);
    Sleep(static_cast<DWORD>(sleep));
  }
#else
  const long long sleep = numberFromEnv("MORV_TEST_JLI_SLEEP", 0);
  if (sleep > 0) {
    usleep(static_cast<useconds_t>(sleep * 1000));
  }
#endif

  std::string code;
  if (readEnv("MORV_TEST_JLI_EXIT", code)) {
    std::exit(std::atoi(code.c_str()));
  }
  if (readEnv("MORV_TEST_JLI_RESULT", code)) {
    return std::atoi(code.c_str());
  }
  return 0;
}
