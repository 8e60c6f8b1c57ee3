/*
 * Tests the SysInfo helpers against direct platform calls. Environment values are read at lengths
 * on both sides of the first read's buffer, and an unset variable must raise with the expected
 * error code and text. Other tests check that the system directory is returned without a trailing
 * separator, and that the program and current-module paths agree in the test executable. The last
 * test copies the probe library into a directory deeper than 300 characters, so that the module
 * path lookup must grow its buffer.
 */
#include <gtest/gtest.h>

#include "WinApi.h"

#include "Dll.h"
#include "ErrorHandling.h"
#include "FileUtils.h"
#include "WinSysInfo.h"

namespace {

tstring rawSystemDir() {
  wchar_t buffer[MAX_PATH];
  const UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
  // On success GetSystemDirectoryW returns the length without the terminator, so the string holds
  // exactly the path.
  return tstring(buffer, n);
}

TEST(WinSysInfoTest, EnvironmentValuesAroundTheFirstBuffer) {
  // The first read has room for 9 characters and the terminator.
  for (std::size_t n : {0, 1, 8, 9, 10, 11, 300, 5000}) {
    // A separate name per length keeps one case's variable from masking another's.
    const tstring name = L"MORV_TEST_LEN_" + std::to_wstring(n);
    tstring value;
    for (std::size_t i = 0; i < n; ++i) {
      // The value cycles through the letters a to z; length 300, for example, runs the alphabet 11
      // times and then 14 letters.
      value += static_cast<wchar_t>(L'a' + i % 26);
    }
    ASSERT_TRUE(SetEnvironmentVariableW(name.c_str(), value.c_str()));
    EXPECT_EQ(value, SysInfo::getEnvVariable(name)) << "length " << n;
    // A set variable wins over the default, even though the default is shorter than the value.
    EXPECT_EQ(value, SysInfo::getEnvVariable(nothrow, name, L"dflt")) << "length " << n;
    EXPECT_TRUE(SysInfo::isEnvVariableSet(name)) << "length " << n;
    // Removes the variable again so later cases and tests see a clean environment.
    SetEnvironmentVariableW(name.c_str(), nullptr);
  }
}

TEST(WinSysInfoTest, MissingVariableRaisesError203) {
  const tstring name = L"MORV_TEST_MISSING";
  // Unset beforehand in case an earlier run or the outer environment left the variable set.
  SetEnvironmentVariableW(name.c_str(), nullptr);
  EXPECT_FALSE(SysInfo::isEnvVariableSet(name));
  try {
    SysInfo::getEnvVariable(name);
    FAIL() << "no raise";
  } catch (const VnError<SysError> &e) {
    const std::string description = tstrings::encodeUtf8(
        systemErrorText(ERROR_ENVVAR_NOT_FOUND, GetModuleHandleW(L"kernel32.dll")));
    EXPECT_EQ(
        "GetEnvironmentVariable(MORV_TEST_MISSING) failed. Variable not set. System error [203](" +
            description + ")",
        std::string(e.plainMessage()));
    EXPECT_EQ(0u, description.find("system error 203 ("));
  }
  // The nothrow overload returns the default instead of raising.
  EXPECT_EQ(L"x", SysInfo::getEnvVariable(nothrow, name, L"x"));
}

TEST(WinSysInfoTest, SetEnvVariableFailureNamesVariableAndValue) {
  // An empty name is refused by the platform.
  try {
    SysInfo::setEnvVariable(L"", L"v");
    FAIL() << "no raise";
  } catch (const VnError<SysError> &e) {
    // The empty name shows as nothing before the comma, and the value is named after it.
    EXPECT_EQ(
        0u,
        std::string(e.plainMessage()).find("SetEnvironmentVariable(, v) failed. System error ["))
        << e.plainMessage();
  }
}

TEST(WinSysInfoTest, SystemDirHasNoTrailingSeparator) {
  const tstring dir = SysInfo::getSystemDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_NE(L'\\', dir.back());
  EXPECT_NE(L'/', dir.back());
  // The raw platform value, minus any trailing separators, must equal what SysInfo returns.
  EXPECT_EQ(FileUtils::removeTrailingSeparators(rawSystemDir()), dir);
  EXPECT_TRUE(FileUtils::pathExists(FileUtils::combinePath(dir, L"kernel32.dll")));
}

TEST(WinSysInfoTest, ProgramPathIsAbsolute) {
  const tstring path = SysInfo::getProcessModulePath();
  // A drive letter followed by ':' marks an absolute path; at() raises if the path is shorter than
  // two characters.
  EXPECT_EQ(L':', path.at(1));
  EXPECT_TRUE(tstrings::hasSuffix(path, L"\\win_common_tests.exe", tstrings::CaseMode::IgnoreCase))
      << path;
  // The test code is linked into the executable, so the current module is the process module
  // itself.
  EXPECT_EQ(path, SysInfo::getCurrentModulePath());
  EXPECT_EQ(GetModuleHandleW(nullptr), SysInfo::getCurrentModuleHandle());
}

// A module path of more than 260 characters needs the doubled buffer.
TEST(WinSysInfoTest, ModulePathLongerThanTheFirstBuffer) {
  const tstring probe = FileUtils::combinePath(FileUtils::dirname(SysInfo::getProcessModulePath()),
                                               L"module_probe.dll");
  tstring dir = FileUtils::combinePath(FileUtils::dirname(probe), L"long-module-path");
  // Failures are ignored, so directories left over from an earlier run are reused.
  CreateDirectoryW(dir.c_str(), nullptr);
  while (dir.size() < 300) {
    // Each step adds 40 characters, so the loop stops at the first length of 300 or more.
    FileUtils::appendPath(dir, tstring(40, L'd'));
    CreateDirectoryW(dir.c_str(), nullptr);
  }
  const tstring copy = FileUtils::combinePath(dir, L"module_probe.dll");
  // FALSE allows overwriting a copy left by an earlier run.
  ASSERT_TRUE(CopyFileW(probe.c_str(), copy.c_str(), FALSE)) << GetLastError();
  ASSERT_GT(copy.size(), 300u);
  {
    Dll lib(copy);
    typedef int (*Probe)(wchar_t *, int);
    // The probe has its own copy of the support library, so it reports the path of the copy rather
    // than of the test program.
    const Probe probeModulePath = DllFunction<Probe>(lib, L"probeModulePath");
    std::vector<wchar_t> buffer(2048);
    const int n = probeModulePath(buffer.data(), static_cast<int>(buffer.size()));
    ASSERT_GT(n, 0);
    // The comparison ignores case, since the module path the platform reports may differ from the
    // one built here only in letter case.
    EXPECT_TRUE(tstrings::isEqual(copy, tstring(buffer.data(), n), tstrings::CaseMode::IgnoreCase))
        << tstring(buffer.data(), n);
  }
  // Deleted after the Dll leaves scope, since a mapped module cannot be deleted. The directory
  // chain stays for the next run.
  DeleteFileW(copy.c_str());
}

} // namespace
