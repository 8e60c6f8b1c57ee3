/*
 * Tests the Dll wrapper and OwnedModule against real modules. kernel32.dll is used for lookup by
 * name, lookup in the system directory and the error texts. module_probe.dll, found beside the
 * test program, is used for reference counting. Each counting test first asserts that the probe is
 * not loaded. After each copy, move, destruction or reset it asks GetModuleHandleW whether the
 * module is still mapped, so a leaked or early-dropped reference shows as the wrong result.
 */
#include <gtest/gtest.h>

#include "WinApi.h"

#include "Dll.h"
#include "FileUtils.h"
#include "OwnedHandle.h"
#include "WinSysInfo.h"

namespace {

tstring probePath() {
  // The probe is looked up beside the running test executable, so the tests work wherever the
  // build puts them.
  return FileUtils::combinePath(FileUtils::dirname(SysInfo::getProcessModulePath()),
                                L"module_probe.dll");
}

TEST(WinDllTest, LoadBySearchOrderAndFromTheSystemDirectory) {
  const Dll byName(L"kernel32.dll");
  // Loaded by bare name, path() keeps the name as given rather than a resolved full path.
  EXPECT_EQ(L"kernel32.dll", byName.path());
  EXPECT_NE(nullptr, byName.getFunction("GetTickCount", true));

  const Dll system(L"kernel32.dll", Dll::SystemDir);
  // With Dll::SystemDir the path is built from the system directory, joined by a single backslash.
  EXPECT_EQ(SysInfo::getSystemDir() + L"\\kernel32.dll", system.path());

  typedef int(WINAPI * LstrlenW)(LPCWSTR);
  const DllFunction<LstrlenW> lstrlen(system, L"lstrlenW");
  // The DllFunction converts to the typed function pointer, so the export is called directly:
  // "hello" has 5 characters.
  EXPECT_EQ(5, static_cast<LstrlenW>(lstrlen)(L"hello"));
}

TEST(WinDllTest, MissingLibraryAndFunction) {
  try {
    Dll missing(L"no-such-library-1234.dll");
    FAIL() << "no raise";
  } catch (const VnError<SysError> &e) {
    // plainMessage() must begin with the call and the library name exactly as given, followed by
    // the system error text.
    EXPECT_EQ(0u, std::string(e.plainMessage())
                      .find("LoadLibraryW(no-such-library-1234.dll) failed. System error [126]("))
        << e.plainMessage();
    // what() adds a location ending in the raising function, which plainMessage() leaves out.
    EXPECT_NE(std::string::npos, std::string(e.what()).find(" at loadLibrary(): LoadLibraryW("));
  }
  try {
    const Dll missing(L"no-such-library-1234.dll", Dll::SystemDir);
    FAIL() << "no raise";
  } catch (const VnError<SysError> &e) {
    // With SystemDir the failed call names the full system-directory path, not the bare name.
    const std::string expected = "LoadLibraryW(" + tstrings::encodeUtf8(SysInfo::getSystemDir()) +
                                 "\\no-such-library-1234.dll) failed.";
    EXPECT_EQ(0u, std::string(e.plainMessage()).find(expected)) << e.plainMessage();
  }
  // A probe only beside the test program is not found in the system
  // directory.
  EXPECT_THROW(Dll(L"module_probe.dll", Dll::SystemDir), VnError<SysError>);

  const Dll kernel(L"kernel32.dll");
  // With false, a missing export yields null rather than a raised error.
  EXPECT_EQ(nullptr, kernel.getFunction("NoSuchFunction", false));
  try {
    DllFunction<void (*)()> f(kernel, L"NoSuchFunction");
    FAIL() << "no raise";
  } catch (const VnError<SysError> &e) {
    EXPECT_EQ(0u,
              std::string(e.plainMessage())
                  .find("GetProcAddress(kernel32.dll, NoSuchFunction) failed. System error [127]("))
        << e.plainMessage();
  }
}

TEST(WinDllTest, TheLibraryStaysLoadedUntilTheLastCopyIsGone) {
  const tstring path = probePath();
  // Must start unloaded, or the later null checks could not tell whether this test's references
  // were dropped.
  ASSERT_EQ(nullptr, GetModuleHandleW(path.c_str()));
  {
    Dll *original = new Dll(path);
    Dll copy(*original);
    // Deleting the original first shows that the copy holds its own reference.
    delete original;
    EXPECT_NE(nullptr, GetModuleHandleW(path.c_str()));
    {
      DllFunction<int (*)(wchar_t *, int)> f(copy, L"probeModulePath");
      EXPECT_NE(nullptr, f.get());
    }
    EXPECT_NE(nullptr, GetModuleHandleW(path.c_str()));
  }
  // Once the last copy is gone, the probe must be unmapped.
  EXPECT_EQ(nullptr, GetModuleHandleW(path.c_str()));

  // A function object keeps the library loaded after its Dll is gone.
  DllFunction<int (*)(wchar_t *, int)> *f = nullptr;
  {
    const Dll lib(path);
    f = new DllFunction<int (*)(wchar_t *, int)>(lib, L"probeModulePath");
  }
  EXPECT_NE(nullptr, GetModuleHandleW(path.c_str()));
  wchar_t buffer[1024];
  // The call goes through the export while no Dll object exists, so the function object's own
  // reference is what keeps the code mapped.
  EXPECT_GT(static_cast<int (*)(wchar_t *, int)>(*f)(buffer, 1024), 0);
  delete f;
  EXPECT_EQ(nullptr, GetModuleHandleW(path.c_str()));

  // A move hands the reference on: the moved-from Dll releases nothing.
  {
    Dll first(path);
    Dll second(std::move(first));
    { const Dll gone(std::move(first)); }
    EXPECT_NE(nullptr, GetModuleHandleW(path.c_str()));
    EXPECT_EQ(path, second.path());
    Dll third(L"kernel32.dll");
    // Move assignment releases third's own kernel32 reference and takes over second's probe
    // reference.
    third = std::move(second);
    EXPECT_NE(nullptr, GetModuleHandleW(path.c_str()));
    EXPECT_NE(nullptr, third.getFunction("probeModulePath", true));
  }
  EXPECT_EQ(nullptr, GetModuleHandleW(path.c_str()));
}

TEST(WinDllTest, OwnedModuleDropsItsReference) {
  const tstring path = probePath();
  ASSERT_EQ(nullptr, GetModuleHandleW(path.c_str()));
  {
    // Two LoadLibraryW calls give two references, so dropping one must leave the module mapped.
    OwnedModule first(LoadLibraryW(path.c_str()));
    ASSERT_TRUE(first);
    OwnedModule second(LoadLibraryW(path.c_str()));
    first.reset();
    EXPECT_NE(nullptr, GetModuleHandleW(path.c_str())) << "one reference is left";
    OwnedModule moved(std::move(second));
    // A moved-from OwnedModule tests false. Only `moved` still holds a reference when the scope
    // ends.
    EXPECT_FALSE(second);
  }
  EXPECT_EQ(nullptr, GetModuleHandleW(path.c_str()));
}

} // namespace
