#ifndef MORV_DLL_H
#define MORV_DLL_H

#include <memory>
#include <string>
#include <utility>

#include "ErrorHandling.h"
#include "tstrings.h"

// An owned reference to a loaded shared library. Copies share that
// reference, which goes when the last of them is destroyed, so a copy and
// the Dll it was made from can be destroyed in any order; copying and moving
// never fail. A moved-from Dll holds nothing and may only be destroyed or
// assigned to.
class Dll {
public:
  // Selects the constructor that loads from the system directory.
  struct SystemDirTag {
    explicit SystemDirTag() = default;
  };
  static constexpr SystemDirTag SystemDir{};

  // Loads `path` with the platform's default search order.
  explicit Dll(const tstring &path);
  // Loads `name` from the system directory only (System32 on 64-bit
  // Windows), so that no directory of the search order can supply another
  // file of that name; path() is then the combined path. Windows only: the
  // Linux layer, whose loader has no one system directory, does not define it.
  Dll(const tstring &name, SystemDirTag);

  const tstring &path() const { return thePath; }
  // The address of `name`, or null (or a raise) when it is not exported.
  void *getFunction(const std::string &name, bool throwIfNotFound) const;

private:
  tstring thePath;
  // The platform's module handle; the deleter drops the reference.
  std::shared_ptr<void> module;
};

// A function looked up in a library, keeping the library loaded while it lives.
template <class F> class DllFunction {
public:
  // Raises when `dll` does not export `name`.
  DllFunction(Dll dll, const tstring &name)
      : lib(std::move(dll)), funcPtr(nullptr), funcName(tstrings::encodeUtf8(name)) {
    funcPtr = lib.getFunction(funcName, true);
  }

  operator F() const {
    if (!funcPtr) {
      RAISE_ERROR(tstrings::MessageBuilder(funcName)
                  << "() function is not available in " << lib.path());
    }
    return reinterpret_cast<F>(funcPtr);
  }

  void *get() const { return funcPtr; }

private:
  Dll lib;
  void *funcPtr;
  std::string funcName;
};

#endif
