/*
 * Answers SysInfo's questions about the running process from /proc and the dynamic loader. The
 * arguments come from /proc/self/cmdline, and the executable comes from the /proc/self/exe link.
 * The module holding this code is found with dladdr and dladdr1, and the environment is read and
 * written with getenv and setenv. Names and values cross as UTF-8 bytes and are decoded to
 * tstring.
 */
#include "SysInfo.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "ErrorHandling.h"
#include "FileUtils.h"

namespace {

std::string readLink(const char *link) {
  // Starts at 256 bytes and doubles until readlink returns less than the buffer holds. readlink
  // writes no terminator, so the returned count sets the length.
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = readlink(link, buffer.data(), buffer.size());
    if (n < 0) {
      RAISE_SYS_ERROR(&readlink, "readlink(" << link << ") failed");
    }
    // A result that fills the buffer may have been cut.
    if (static_cast<std::size_t>(n) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(n));
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string envName(const tstring &name) { return tstrings::encodeUtf8(name); }

} // namespace

namespace SysInfo {

tstring_array getCommandArgs(ArgsMode mode) {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  if (!in) {
    RAISE_ERROR("Cannot read /proc/self/cmdline");
  }
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Each argument is followed by a zero byte, the last one included.
  tstring_array args;
  std::string::size_type start = 0;
  // Stops after the last zero byte, so no empty argument is added at the end. "a\0b\0" gives "a"
  // and "b", while "a\0\0b\0" keeps an empty argument between them.
  while (start < all.size()) {
    std::string::size_type end = all.find('\0', start);
    if (end == std::string::npos) {
      end = all.size();
    }
    args.push_back(tstrings::decodeUtf8(all.substr(start, end - start)));
    start = end + 1;
  }
  if (mode == ArgsMode::WithoutProgramName && !args.empty()) {
    args.erase(args.begin());
  }
  return args;
}

tstring getProcessModulePath() { return tstrings::decodeUtf8(readLink("/proc/self/exe")); }

void *getCurrentModuleHandle() {
  Dl_info info;
  // The load base of the object that contains this function serves as the module handle.
  if (!dladdr(reinterpret_cast<const void *>(&getCurrentModuleHandle), &info) || !info.dli_fbase) {
    RAISE_ERROR("dladdr() failed");
  }
  return info.dli_fbase;
}

tstring getCurrentModulePath() {
  Dl_info info;
  link_map *map = nullptr;
  if (!dladdr1(reinterpret_cast<const void *>(&getCurrentModulePath), &info,
               reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP) ||
      !map) {
    RAISE_ERROR("dladdr() failed");
  }
  // The program itself has an empty name in the link map (dladdr would
  // give argv[0], which may be relative or made up).
  if (!map->l_name || !map->l_name[0]) {
    return getProcessModulePath();
  }
  return tstrings::decodeUtf8(map->l_name);
}

tstring getEnvVariable(const tstring &name) {
  // Only an unset variable raises; one that is set but empty gives an empty string.
  const char *value = std::getenv(envName(name).c_str());
  if (!value) {
    RAISE_ERROR(tstrings::MessageBuilder()
                << "GetEnvironmentVariable(" << name << ") failed. Variable not set");
  }
  return tstrings::decodeUtf8(value);
}

tstring getEnvVariable(const nothrow_t &, const tstring &name, const tstring &defaultValue) {
  // Any exception from encoding or decoding also falls back to the default.
  try {
    const char *value = std::getenv(envName(name).c_str());
    return value ? tstrings::decodeUtf8(value) : defaultValue;
  } catch (...) {
    return defaultValue;
  }
}

bool isEnvVariableSet(const tstring &name) { return std::getenv(envName(name).c_str()) != nullptr; }

void setEnvVariable(const tstring &name, const tstring &value) {
  // The overwrite flag 1 replaces a value that is already set.
  if (setenv(envName(name).c_str(), tstrings::encodeUtf8(value).c_str(), 1) != 0) {
    RAISE_SYS_ERROR(&setenv, "SetEnvironmentVariable(" << name << ", " << value << ") failed");
  }
}

} // namespace SysInfo
