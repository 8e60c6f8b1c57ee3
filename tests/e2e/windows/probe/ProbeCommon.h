/*
 * Helpers shared by the probe launcher library and the probe modules. They read environment
 * variables, hex-encode text as UTF-8, publish a record file in one piece, and append event lines
 * to the file named by MORV_PROBE_EVENTS. Every helper quietly does nothing when a file cannot be
 * opened, so a probe never fails its host process.
 */
#ifndef MORV_PROBECOMMON_H
#define MORV_PROBECOMMON_H

#include <windows.h>

#include <cstdio>
#include <string>

namespace probe {

inline std::wstring env(const wchar_t *name) {
  // The first call, with no buffer, returns the size needed including the terminating NUL. The
  // second returns the length without it, so the resize trims the NUL. For "abc" n is 4 and the
  // value ends with 3 units. An unset variable and an empty one both give an empty string.
  const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) {
    return std::wstring();
  }
  std::wstring value(n, L'\0');
  value.resize(GetEnvironmentVariableW(name, &value[0], n));
  return value;
}

inline std::string hexUtf8(const std::wstring &text) {
  std::string utf8;
  if (!text.empty()) {
    const int size = static_cast<int>(text.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    utf8.resize(static_cast<size_t>(n));
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, &utf8[0], n, nullptr, nullptr);
  }
  static const char digits[] = "0123456789abcdef";
  // The leading "x" keeps an empty text a non-empty word in a "<key> <value>" line. For example,
  // "é" becomes "xc3a9".
  std::string hex = "x";
  for (const unsigned char c : utf8) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// Written under a temporary name and renamed, so a reader polling for the
// file never sees half of it.
inline void writeWhole(const std::wstring &path, const std::string &data) {
  const std::wstring partial = path + L".part";
  if (FILE *f = _wfopen(partial.c_str(), L"wb")) {
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    // The rename replaces an older record, so a reader sees either the previous whole file or the
    // new one.
    MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
}

// Plain Win32 file calls: this also runs inside DllMain.
inline void appendEvent(const char *event) {
  const std::wstring path = env(L"MORV_PROBE_EVENTS");
  if (path.empty()) {
    return;
  }
  // FILE_APPEND_DATA puts every write at the end. The share flags let the test read the file and
  // other probe modules append while this handle is open.
  HANDLE f = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    return;
  }
  const std::string line = std::string(event) + "\n";
  DWORD written = 0;
  WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(f);
}

} // namespace probe

#endif
