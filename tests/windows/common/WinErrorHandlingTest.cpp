/*
 * Tests the error-text helpers against the platform's own message texts. describeSystemError must
 * give FormatMessageW's text with only the trailing period and line end removed. systemErrorText
 * wraps that as "system error <code> (<text>)", and SysError composes message, label, code and
 * that wrapped text into what(). The tests also check that RAISE_SYS_ERROR captures the last error
 * before evaluating its message and stamps the source line. Further tests cover module lookup by
 * address and the C runtime's errno text.
 */
#include <gtest/gtest.h>

#include "WinApi.h"

#include <cerrno>

#include "ErrorHandling.h"
#include "OwnedHandle.h"

namespace {

// The platform's raw text for a code, as FormatMessageW gives it.
tstring rawDescription(DWORD code) {
  // Holds the buffer FormatMessageW allocates itself, which is why put() is cast to wchar_t*
  // rather than passing a buffer.
  OwnedLocal<wchar_t *> text;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
      nullptr, code, 0, reinterpret_cast<wchar_t *>(text.put()), 0, nullptr);
  // On failure FormatMessageW returns 0 and leaves the pointer null, so the result is an empty
  // string.
  return tstring(text ? text.get() : L"", n);
}

TEST(WinErrorHandlingTest, DescriptionsAreTrimmedPlatformTexts) {
  for (DWORD code : {DWORD(ERROR_FILE_NOT_FOUND), DWORD(ERROR_ACCESS_DENIED),
                     DWORD(ERROR_ENVVAR_NOT_FOUND), DWORD(ERROR_MOD_NOT_FOUND)}) {
    SCOPED_TRACE(code);
    const tstring raw = rawDescription(code);
    ASSERT_FALSE(raw.empty());
    const tstring d = describeSystemError(code, nullptr);
    ASSERT_FALSE(d.empty());
    // The period must be gone and no blank may remain at the end.
    EXPECT_NE(L'.', d.back());
    EXPECT_GT(d.back(), L' ');
    for (wchar_t c : d) {
      // No control character may survive, including any CR or LF from the platform text.
      EXPECT_GE(c, L' ');
    }
    // Only the trailing period and line end went away.
    EXPECT_EQ(0u, raw.find(d));
    // A module without message table falls back to the system's texts.
    EXPECT_EQ(d, describeSystemError(code, GetModuleHandleW(nullptr)));
    // For code 5 the expected text is "system error 5 (" + d + ")".
    EXPECT_EQ(L"system error " + std::to_wstring(code) + L" (" + d + L")",
              systemErrorText(code, nullptr));
  }
  // The code gets no text from the system or from kernel32, so both lookups fall back to the fixed
  // string.
  EXPECT_EQ(L"No description available", describeSystemError(0x2000FFFFu, nullptr));
  EXPECT_EQ(L"No description available",
            describeSystemError(0x2000FFFFu, GetModuleHandleW(L"kernel32.dll")));
}

TEST(WinErrorHandlingTest, SysErrorTexts) {
  const std::string accessDenied =
      tstrings::encodeUtf8(describeSystemError(ERROR_ACCESS_DENIED, nullptr));
  // Each case gives the message, the address used to find a module, the code, the label (null for
  // the default) and the full expected what().
  const struct {
    const char *message;
    const void *function;
    DWORD code;
    const char *label;
    std::string text;
  } cases[] = {
      // With a function in a loaded module.
      {"Open failed", reinterpret_cast<const void *>(&GetFileAttributesW), ERROR_ACCESS_DENIED,
       "System error", "Open failed. System error [5](system error 5 (" + accessDenied + "))"},
      {"Open failed:", reinterpret_cast<const void *>(&GetFileAttributesW), ERROR_ACCESS_DENIED,
       "System error", "Open failed: System error [5](system error 5 (" + accessDenied + "))"},
      // Without a module: still the system's description.
      {"Open failed", nullptr, ERROR_ACCESS_DENIED, "System error",
       "Open failed. System error [5](system error 5 (" + accessDenied + "))"},
      {"", nullptr, 0x2000FFFFu, "System error",
       "System error [536936447](system error 536936447 (No description available))"},
      {"x", nullptr, 5, nullptr, "x. Some error [5](system error 5 (" + accessDenied + "))"},
  };
  for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    const SysError e(tstrings::MessageBuilder() << cases[i].message, cases[i].function,
                     cases[i].code, cases[i].label);
    EXPECT_EQ(cases[i].text, e.what()) << "case " << i;
  }
}

// The message is built after the code is read: a call made while building
// it (here one that fails on its own) does not change the code raised.
TEST(WinErrorHandlingTest, RaiseSysErrorReadsTheLastErrorBeforeTheMessage) {
  // Sets the last error as a side effect while the message is being built, so it would overwrite a
  // code read afterwards.
  const auto failAgain = [](DWORD code) {
    SetLastError(code);
    return "again";
  };
  const struct {
    DWORD before;
    DWORD during;
  } cases[] = {{ERROR_ACCESS_DENIED, ERROR_FILE_NOT_FOUND}, {ERROR_FILE_NOT_FOUND, 0}};
  for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    // 212 + 3 is the line of RAISE_SYS_ERROR below, which the location prefix of what() must name.
    const int line = __LINE__ + 3;
    try {
      SetLastError(cases[i].before);
      RAISE_SYS_ERROR(&GetFileAttributesW, "Open " << failAgain(cases[i].during) << " failed");
      FAIL() << "no raise, case " << i;
    } catch (const VnError<SysError> &e) {
      const SysError expected(tstrings::MessageBuilder() << "Open again failed",
                              reinterpret_cast<const void *>(&GetFileAttributesW), cases[i].before);
      // The expected text uses the code from before the message was built, not the one failAgain
      // set.
      EXPECT_EQ(std::string(expected.what()), e.plainMessage()) << "case " << i;
      const std::string located = "WinErrorHandlingTest.cpp(" + std::to_string(line) + ") at ";
      EXPECT_EQ(0u, std::string(e.what()).find(located)) << e.what();
    }
  }
}

TEST(WinErrorHandlingTest, FindModuleOfAddress) {
  EXPECT_EQ(GetModuleHandleW(L"kernel32.dll"),
            findModuleOfAddress(reinterpret_cast<const void *>(&GetFileAttributesW)));
  // An address in the test program resolves to the executable's own handle.
  EXPECT_EQ(GetModuleHandleW(nullptr),
            findModuleOfAddress(reinterpret_cast<const void *>(&rawDescription)));
  // A low address inside no loaded module gives null.
  EXPECT_EQ(nullptr,
            findModuleOfAddress(reinterpret_cast<const void *>(static_cast<std::uintptr_t>(0x10))));
}

TEST(WinErrorHandlingTest, CrtErrorTextOfErrno) {
  errno = ENOENT;
  EXPECT_EQ("No such file or directory", crtErrorText());
  errno = 0;
  // Even with errno 0 the helper returns some text rather than an empty string.
  EXPECT_FALSE(crtErrorText().empty());
}

} // namespace
