/*
 * Tests the buffer that keeps the end of a child's error stream, the report built from it, and the
 * launcher's log file. Chunks go to ErrorTail::add in any split, and lastLines returns the
 * retained trailing lines as wide text: CR-LF becomes LF, whitespace-only input gives nothing, a
 * trailing blank line is not kept, long lines keep their end and invalid UTF-8 becomes U+FFFD.
 * failedStartReport wording is pinned for codes with and without quoted lines. LauncherLog must
 * stamp each entry, move a full file aside to ".1" and quietly do nothing without a path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ErrorTail.h"
#include "LauncherLog.h"
#include "TestSupport.h"

using testsupport::TempDir;

namespace {

// Returns empty when times is zero or negative.
std::string repeat(const std::string &text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) {
    out += text;
  }
  return out;
}

TEST(ErrorTail, KeepsTheLastLinesOfWhatPassedInBoundedAmounts) {
  std::string many;
  std::wstring last20;
  for (int i = 1; i <= 30; ++i) {
    many += "line " + std::to_string(i) + "\r\n";
    if (i > 10) {
      last20 += (i > 11 ? L"\n" : L"") + std::wstring(L"line ") + std::to_wstring(i);
    }
  }
  // In the long-line case, 5000 'x' plus "END" is 5003 characters, and the expected 3997 'x' plus
  // "END" is 4000, so only a line's last 4000 characters survive. In the UTF-8 case, the lone byte
  // and the cut-off two-byte sequence give one and two U+FFFD characters, while the complete
  // sequence decodes.
  const struct {
    const char *name;
    std::vector<std::string> chunks;
    tstring expected;
  } cases[] = {
      {"nothing", {}, L""},
      {"only blank lines", {"\n \n\t\r\n"}, L""},
      {"lines cut anywhere",
       {"Error: Could not fi", "nd or load main class x\r", "\nCaused by: y\n\n"},
       L"Error: Could not find or load main class x\nCaused by: y"},
      {"no line end at the end", {"a\nb"}, L"a\nb"},
      {"the last twenty lines", {many}, last20},
      {"a long line keeps its end",
       {repeat("x", 5000) + "END\n"},
       std::wstring(3997, L'x') + L"END"},
      {"bytes that are not UTF-8",
       {"M\xFCller \xE2\x82\xAC \xE2\x82\n"},
       L"M\uFFFDller \u20AC \uFFFD\uFFFD"},
      {"only the last bytes are kept", {repeat("old\n", 10000), "new\n"}, std::wstring()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ErrorTail tail;
    for (const std::string &chunk : c.chunks) {
      tail.add(chunk.data(), chunk.size());
    }
    // This case's exact text is long, so its table entry is empty and it is checked here by its
    // end and its line count instead.
    if (std::string(c.name) == "only the last bytes are kept") {
      // 16 KiB of 4-byte lines ends with 19 "old" lines and "new".
      const tstring text = tail.lastLines();
      EXPECT_EQ(text.substr(text.size() - 7), L"old\nnew");
      // Nineteen LFs mean twenty lines, the same cap as in the thirty-line case.
      EXPECT_EQ(std::count(text.begin(), text.end(), L'\n'), 19);
      continue;
    }
    EXPECT_EQ(tail.lastLines(), c.expected);
  }
  // A chunk larger than what is kept.
  ErrorTail big;
  // A single add larger than the retained window must still leave the newest bytes, including the
  // last line that has no line end.
  const std::string huge = repeat("y", 100000) + "\nlast";
  big.add(huge.data(), huge.size());
  EXPECT_EQ(big.lastLines().substr(big.lastLines().size() - 5), L"\nlast");
}

TEST(ErrorTail, TheReportSaysTheCodeAndQuotesTheLines) {
  EXPECT_EQ(failedStartReport(L"morv", 1, L"Error: x\nCaused by: y"),
            L"morv ended with exit code 1. The last lines of its error stream:\n\nError: x\nCaused "
            L"by: y");
  EXPECT_EQ(failedStartReport(L"morv", 255, L""),
            L"morv ended with exit code 255 and wrote nothing to its error stream.");
  // The code 0xC0000005 is printed unsigned in decimal, followed by its hexadecimal form in
  // parentheses, which the reports for 1 and 255 do not have.
  EXPECT_EQ(failedStartReport(L"editor", 0xC0000005, L""),
            L"editor ended with exit code 3221225477 (0xC0000005) and wrote nothing to its error "
            L"stream.");
}

TEST(LauncherLog, AppendsTimeStampedEntriesAndKeepsTheFileBounded) {
  TempDir dir;
  const tstring path = testsupport::toT(dir.path() / "app" / "launcher.log");
  // The path lies under an "app" folder that the test itself does not create.
  const LauncherLog log(path);
  log.append(L"first\nsecond line");
  const std::string written = testsupport::readFile(testsupport::toFs(path));
  // "[yyyy-mm-dd hh:mm:ss] " before the text, a blank line after it.
  ASSERT_EQ(written.size(), 22u + 17u + 2u) << written;
  // The prefix is 22 bytes: '[', 19 characters of time, then "] " at offsets 20 and 21. The
  // entry's own LF is kept as written, and "\n\n" follows it.
  EXPECT_EQ(written[0], '[');
  EXPECT_EQ(written.substr(20, 2), "] ");
  EXPECT_EQ(written.substr(22), "first\nsecond line\n\n");

  const tstring entry(1000, L'e');
  for (int i = 0; i < 600; ++i) {
    log.append(entry);
  }
  const auto size = std::filesystem::file_size(testsupport::toFs(path));
  const auto older = std::filesystem::file_size(testsupport::toFs(path + L".1"));
  EXPECT_LE(size, LauncherLog::maxBytes);
  EXPECT_LE(older, LauncherLog::maxBytes);
  // The moved-aside file lies within 2000 bytes of the limit, so a file is rotated only once the
  // next entry of about 1000 characters would push it over.
  EXPECT_GT(older, LauncherLog::maxBytes - 2000);
  // Only one older generation exists: a later rotation replaces ".1" instead of shifting it to
  // ".1.1".
  EXPECT_FALSE(std::filesystem::exists(testsupport::toFs(path + L".1.1")));

  // No directory to write to: nothing happens, nothing is raised.
  LauncherLog(tstring()).append(L"lost");
}

} // namespace
