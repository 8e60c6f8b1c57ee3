/*
 * Loads a grammar library with dlopen, takes its tree_sitter_<name> function from dlsym, and keeps
 * the handle until close() or the destructor gives it back with dlclose. isMapped() opens the path
 * again with RTLD_NOLOAD, which succeeds only while the library is still loaded.
 */
#include <dlfcn.h>

#include "GrammarLoader.h"

namespace bridge_test {

LoadedGrammar::LoadedGrammar(const std::string &path, const std::string &name) : path_(path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    return;
  }
  using Function = const TSLanguage *(*)();
  auto function = reinterpret_cast<Function>(dlsym(handle_, ("tree_sitter_" + name).c_str()));
  if (function != nullptr) {
    language_ = function();
  }
}

LoadedGrammar::~LoadedGrammar() { close(); }

void LoadedGrammar::close() {
  if (handle_ != nullptr) {
    dlclose(handle_);
    handle_ = nullptr;
  }
}

bool LoadedGrammar::isMapped() const {
  // RTLD_NOLOAD returns a handle only for a library already in the process, and that handle holds
  // its own reference.
  void *probe = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (probe == nullptr) {
    return false;
  }
  // Gives back the reference the probe took, so asking does not keep the library loaded.
  dlclose(probe);
  return true;
}

} // namespace bridge_test
