/*
 * Loads a DLL, either by full path or by name within the system directory, and looks up its
 * exported functions. The module handle is held in a shared_ptr that calls FreeLibrary when its
 * last copy goes, so copies of a Dll share one load and the module stays loaded while any copy
 * exists.
 */
#include "Dll.h"

#include "WinApi.h"

#include "FileUtils.h"
#include "WinSysInfo.h"

namespace {

void freeLibrary(void *module) { FreeLibrary(static_cast<HMODULE>(module)); }

// One reference to the module, owned by the result.
std::shared_ptr<void> loadLibrary(const tstring &path) {
  HMODULE module = LoadLibraryW(path.c_str());
  if (!module) {
    RAISE_SYS_ERROR(&LoadLibraryW, "LoadLibraryW(" << path << ") failed");
  }
  // Should the owner's allocation fail, shared_ptr frees the module itself.
  return std::shared_ptr<void>(module, &freeLibrary);
}

} // namespace

Dll::Dll(const tstring &path) : thePath(path), module(loadLibrary(thePath)) {}

Dll::Dll(const tstring &name, SystemDirTag)
    : thePath(FileUtils::combinePath(SysInfo::getSystemDir(), name)), module(loadLibrary(thePath)) {
}

void *Dll::getFunction(const std::string &name, bool throwIfNotFound) const {
  FARPROC address = GetProcAddress(static_cast<HMODULE>(module.get()), name.c_str());
  // With throwIfNotFound false, a missing export comes back as null for the caller to test.
  if (!address && throwIfNotFound) {
    RAISE_SYS_ERROR(&GetProcAddress, "GetProcAddress(" << thePath << ", " << name << ") failed");
  }
  return reinterpret_cast<void *>(address);
}
