#include "RuntimeLibraries.h"

#include "WinApi.h"

#include <exception>

#include "ErrorHandling.h"
#include "FileUtils.h"
#include "JvmLauncher.h"
#include "Log.h"
#include "OwnedHandle.h"
#include "SysInfo.h"
#include "Toolbox.h"

namespace {

Dll loadDllWithAddDllDirectory(const tstring &path) {
  TRACE_SCOPE();
  const tstring dir = FileUtils::dirname(path);

  typedef DLL_DIRECTORY_COOKIE(WINAPI * AddDllDirectoryFunc)(PCWSTR);
  // Looked up at run time: kernel32 gained it only with an update of Windows 7.
  const DllFunction<AddDllDirectoryFunc> addDllDirectory(Dll(L"kernel32.dll", Dll::SystemDir),
                                                         L"AddDllDirectory");
  const AddDllDirectoryFunc addDllDirectoryFunc = addDllDirectory;
  if (!addDllDirectoryFunc(dir.c_str())) {
    RAISE_SYS_ERROR(addDllDirectory.get(), "AddDllDirectory(" << dir << ") failed");
  }
  TRACE_LOG("AddDllDirectory(" << dir << "): OK");

  // This load resolves the library's own imports from the added directory;
  // the Dll below then only takes a second reference to the loaded module.
  const OwnedModule loaded(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS));
  TRACE_LOG("LoadLibraryEx(" << path << ", LOAD_LIBRARY_SEARCH_DEFAULT_DIRS): " << loaded.get());
  return Dll(path);
}

Dll loadDllWithAlteredPATH(const tstring &path) {
  TRACE_SCOPE();
  const tstring oldPath = SysInfo::getEnvVariable(L"PATH");
  // At the end, so that nothing found earlier in PATH changes meaning.
  const tstring newPath = oldPath + L";" + FileUtils::dirname(path);
  SysInfo::setEnvVariable(L"PATH", newPath);
  TRACE_LOG("New value of PATH: " << newPath);
  const AtEndOfScope restorePath([&oldPath]() { SysInfo::setEnvVariable(L"PATH", oldPath); });
  return Dll(path);
}

Dll loadPreloaded(const tstring &path) {
  try {
    return loadDllWithAddDllDirectory(path);
  } catch (const std::exception &) {
    // Dropped on purpose: the altered PATH is the fallback, and its
    // error is the one worth reporting.
  }
  return loadDllWithAlteredPATH(path);
}

tstring getServerJvmPath(const Jvm &jvm) {
  return FileUtils::combinePath(
      FileUtils::combinePath(FileUtils::dirname(jvm.getPath()), L"server"), L"jvm.dll");
}

// The launcher library's directory, made the DLL directory first.
tstring setDllDirectory(const Jvm &jvm) {
  const tstring dllDir = FileUtils::dirname(jvm.getPath());
  SetDllDirectoryW(dllDir.c_str());
  TRACE_LOG("SetDllDirectory to: " << dllDir);
  return dllDir;
}

} // namespace

PreloadedDll::PreloadedDll(const tstring &path) : dll(loadPreloaded(path)) {}

RuntimeLibraries::RuntimeLibraries(const Jvm &jvm)
    : dllDir(setDllDirectory(jvm)), jliDll(jvm.getPath()) {
  if (jvm.hasSplashOption()) {
    // The splash screen library needs the JVM library only while it loads.
    const PreloadedDll jvmDll(getServerJvmPath(jvm));
    splashDll.emplace(FileUtils::combinePath(dllDir, L"splashscreen.dll"));
  }
}
