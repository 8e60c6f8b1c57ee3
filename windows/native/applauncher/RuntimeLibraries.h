#ifndef MORV_RUNTIMELIBRARIES_H
#define MORV_RUNTIMELIBRARIES_H

#include <optional>

#include "Dll.h"
#include "tstrings.h"

class Jvm;

// One runtime library loaded and held, so that it and the libraries it
// imports are found where the runtime keeps them: through AddDllDirectory
// where the system has it, otherwise through PATH with the library's
// directory added for the time of the load.
class PreloadedDll {
public:
  // Raises what the PATH strategy raised when both fail.
  explicit PreloadedDll(const tstring &path);
  PreloadedDll(const PreloadedDll &) = delete;
  PreloadedDll &operator=(const PreloadedDll &) = delete;

private:
  Dll dll;
};

// The runtime's libraries that the JVM start in this process needs loaded
// beforehand, held while this object lives. Construction makes the directory
// of the runtime's launcher library the DLL directory (it stays so for the
// life of the process) and loads that library; with a splash screen option
// also the splash screen library, for whose load the JVM library is held
// only briefly. Destruction releases the splash screen library, then the
// launcher library.
class RuntimeLibraries {
public:
  explicit RuntimeLibraries(const Jvm &jvm);
  RuntimeLibraries(const RuntimeLibraries &) = delete;
  RuntimeLibraries &operator=(const RuntimeLibraries &) = delete;

private:
  // The directory of the runtime's launcher library.
  tstring dllDir;
  PreloadedDll jliDll;
  std::optional<PreloadedDll> splashDll;
};

#endif
