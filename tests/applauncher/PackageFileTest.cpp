/*
 * Tests PackageFile::loadFromAppDir, which reads the first line of the ".package" file in an
 * application directory as the package name. The cases show CR LF and LF both end the line, a
 * UTF-8 byte-order mark is skipped, blanks are kept, and text that is not valid UTF-8 is read in
 * the legacy encoding with a warning. A missing file gives an empty name and no log records at
 * all, while a directory in its place raises an error that names the path and the function. Each
 * successful read logs a TRACE record for the read and, unless the file is empty, one giving the
 * name.
 */
#include <gtest/gtest.h>

#include "ErrorHandling.h"
#include "FileUtils.h"
#include "PackageFile.h"
#include "TestSupport.h"

using testsupport::CapturedLog;
using testsupport::TempDir;

namespace {

// "demo\xFF" as the system's legacy decoding reads it: code page 1252 on
// Windows (the system locale's under Wine), byte for byte on Linux.
#ifdef _WIN32
const tstring legacyDemo = L"demo\u00FF";
#else
// The unit 0xDCFF carries the raw byte 0xFF, so the byte survives in the name.
const tstring legacyDemo = L"demo\xDCFF";
#endif

// Each case writes its text as .package and compares the name, the trace records and the warnings.
TEST(PackageFile, ReadsTheFirstLine) {
  struct Case {
    const char *name;
    std::string text;
    tstring expected;
  };
  const Case cases[] = {
      {"CR LF and more lines", "demo-app\r\nsecond\r\n", L"demo-app"},
      {"no line end", "demo-app", L"demo-app"},
      {"LF", "demo-app\nx", L"demo-app"},
      {"begins with an empty line", "\ndemo-app\n", L""},
      {"empty file", "", L""},
      {"blanks are kept", " demo-app \n", L" demo-app "},
      {"non-ASCII", "d\xC3\xA9mo\n", L"d\u00E9mo"},
      {"not UTF-8: the legacy encoding", "demo\xFF\n", legacyDemo},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "demo-app\r\n",
       L"demo-app"},
      {"byte-order mark only", "\xEF\xBB\xBF\n", L""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory per case, so no case sees another's file.
    TempDir dir;
    dir.write(".package", c.text);
    CapturedLog log;
    EXPECT_EQ(PackageFile::loadFromAppDir(testsupport::toT(dir.path())).getPackageName(),
              c.expected);
    const tstring path = FileUtils::combinePath(testsupport::toT(dir.path()), L".package");
    // An empty file has no first line, so no name to report.
    std::vector<tstring> traces = {L"Read \"" + path + L"\" package file"};
    // A file that begins with an empty line still reports a name, the empty one, as "[]".
    if (!c.text.empty()) {
      traces.push_back(L"Package name is [" + c.expected + L"]");
    }
    EXPECT_EQ(log.messages(L"TRACE"), traces);
    // Every trace record is attributed to loadFromAppDir.
    EXPECT_EQ(log.functions(L"TRACE"),
              std::vector<tstring>(traces.size(), L"PackageFile::loadFromAppDir"));
    std::vector<tstring> warnings;
    // Only the invalid UTF-8 case produces the warning.
    if (c.expected == legacyDemo) {
      warnings.push_back(L"Line 1 of \"" + path +
                         L"\" file is not valid UTF-8; read in the system's legacy encoding");
    }
    EXPECT_EQ(log.messages(L"WARNING"), warnings);
  }
}

// Not even the read trace is written when the file is absent.
TEST(PackageFile, MissingFileGivesAnEmptyName) {
  TempDir dir;
  CapturedLog log;
  EXPECT_EQ(PackageFile::loadFromAppDir(testsupport::toT(dir.path())).getPackageName(), L"");
  EXPECT_TRUE(log.records.empty());
}

TEST(PackageFile, DirectoryCannotBeOpened) {
  TempDir dir;
  // Writing a file inside ".package" makes ".package" itself a directory.
  dir.write(".package/inner", "x");
  try {
    PackageFile::loadFromAppDir(testsupport::toT(dir.path()));
    ADD_FAILURE() << "no error raised";
  } catch (const std::runtime_error &e) {
    // The error is both a std::runtime_error and a VnErrorBase.
    const VnErrorBase *vn = dynamic_cast<const VnErrorBase *>(&e);
    ASSERT_NE(vn, nullptr);
    const std::string prefix =
        "Error opening \"" +
        tstrings::encodeUtf8(FileUtils::combinePath(testsupport::toT(dir.path()), L".package")) +
        "\" file: ";
    // Only the prefix is compared; the system's reason after it varies.
    EXPECT_EQ(std::string(vn->plainMessage()).compare(0, prefix.size(), prefix), 0)
        << vn->plainMessage();
    // what() carries the function name in front of the message.
    EXPECT_NE(std::string(e.what()).find("PackageFile::loadFromAppDir(): "), std::string::npos)
        << e.what();
  }
}

} // namespace
