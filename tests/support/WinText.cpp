/*
 * Converts between UTF-8 and UTF-16 with the Windows conversion calls, each in two passes: the
 * first measures the output length and the second fills a buffer of exactly that size.
 */
#include "WinText.h"

#include <windows.h>

namespace testsupport {

std::string utf8(const std::wstring &text) {
  // A zero-length input makes the conversion call fail, so empty text returns early.
  if (text.empty()) {
    return std::string();
  }
  // An explicit length means no terminator is counted and embedded NULs are converted too.
  const int size = static_cast<int>(text.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, &out[0], n, nullptr, nullptr);
  return out;
}

std::wstring utf16(const std::string &text) {
  if (text.empty()) {
    return std::wstring();
  }
  const int size = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, &out[0], n);
  return out;
}

} // namespace testsupport
