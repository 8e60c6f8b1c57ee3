#include "Dll.h"

#include <dlfcn.h>

#include "LinuxPaths.h"

// dlerror() is the only description the loader gives; it is cleared by
// reading it, so it is read once, right after the failing call, before the
// message (streamed into a tstrings::MessageBuilder) is built.
#define RAISE_LOADER_ERROR(msg)                                                                    \
  do {                                                                                             \
    const char *morvLoaderError_ = dlerror();                                                      \
    const std::string morvDescription_ = morvLoaderError_ ? morvLoaderError_ : "";                 \
    RAISE_ERROR(joinMessages((tstrings::MessageBuilder() << msg).utf8(), morvDescription_));       \
  } while (false)

namespace {

void closeLibrary(void *handle) { dlclose(handle); }

// One reference to the library, owned by the result.
std::shared_ptr<void> loadLibrary(const tstring &path) {
  void *handle = dlopen(linuxpaths::toNative(path).c_str(), RTLD_NOW);
  if (!handle) {
    RAISE_LOADER_ERROR("dlopen(" << path << ") failed");
  }
  // Should the owner's allocation fail, shared_ptr closes the library itself.
  return std::shared_ptr<void>(handle, &closeLibrary);
}

} // namespace

Dll::Dll(const tstring &path) : thePath(path), module(loadLibrary(thePath)) {}

void *Dll::getFunction(const std::string &name, bool throwIfNotFound) const {
  dlerror();
  void *address = dlsym(module.get(), name.c_str());
  if (!address && throwIfNotFound) {
    RAISE_LOADER_ERROR("dlsym(" << thePath << ", " << name << ") failed");
  }
  return address;
}
