/*
 * Produces the flattened launch data through the LaunchDataApi table and starts the JVM from it:
 * environment variables are decoded from UTF-16 and set in this process, then the arguments go to
 * JLI_Launch.
 */
#include "LaunchData.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "LaunchPlatform.h"
#include "tstrings.h"

namespace {

// Copies the bytes instead of dereferencing, so `at` need not be aligned for T.
template <class T> T load(const void *at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// The UTF-16 text at `at`, which may lie at any byte address.
std::u16string loadUtf16(const void *at) {
  const char *p = static_cast<const char *>(at);
  std::u16string text;
  for (;; p += sizeof(char16_t)) {
    const char16_t unit = load<char16_t>(p);
    if (unit == 0) {
      return text;
    }
    text.push_back(unit);
  }
}

} // namespace

extern "C" {

JvmlLauncherData *createLaunchDataBuffer(LaunchDataApi *api, LaunchDataHandle handle,
                                         std::int32_t *sizeOut) {
  if (!handle || !api) {
    return nullptr;
  }
  void *block = nullptr;
  JvmlLauncherData *result = nullptr;
  const std::int32_t size = api->getJvmlLauncherDataSize(handle);
  // A size below one allocates nothing and yields null; the handle is still closed below.
  if (size >= 1) {
    block = std::malloc(static_cast<size_t>(size));
    if (!block) {
      debugPrint("%s", std::strerror(errno));
    } else {
      result = api->initJvmlLauncherData(handle, block, size);
      if (result && sizeOut) {
        *sizeOut = size;
      }
    }
  }
  // Closed on every path past the argument check, whether the block was filled or not.
  api->closeHandle(handle);
  // Freed only when initialisation failed or nothing was allocated; otherwise the caller receives
  // the result.
  if (!result) {
    std::free(block);
  }
  return result;
}

int startJvmFromLaunchData(const JvmlLauncherData *data, JLI_LaunchFunc jliLaunch) {
  if (!data || !jliLaunch) {
    return -1;
  }
  debugPrint("jli lib: [%s]", data->libraryPath);
  for (std::int32_t i = 0; i < data->argCount; ++i) {
    debugPrint("jli arg[%d]: [%s]", static_cast<int>(i),
               load<const char *>(reinterpret_cast<const char *>(data->args) + i * sizeof(char *)));
  }

  // All variables are decoded first, then traced, then set; one the platform refuses is only
  // traced and the launch goes on.
  if (data->envCount > 0) {
    std::vector<std::u16string> names;
    std::vector<std::u16string> values;
    for (std::int32_t i = 0; i < data->envCount; ++i) {
      const char *namesAt = reinterpret_cast<const char *>(data->envNames);
      const char *valuesAt = reinterpret_cast<const char *>(data->envValues);
      names.push_back(loadUtf16(load<const void *>(namesAt + i * sizeof(void *))));
      values.push_back(loadUtf16(load<const void *>(valuesAt + i * sizeof(void *))));
    }
    for (size_t i = 0; i < names.size(); ++i) {
      debugPrint("env var[%d]: %s=[%s]", static_cast<int>(i),
                 tstrings::encodeUtf8(tstrings::fromUtf16(names[i])).c_str(),
                 tstrings::encodeUtf8(tstrings::fromUtf16(values[i])).c_str());
    }
    for (size_t i = 0; i < names.size(); ++i) {
      if (!setLaunchEnvVariable(names[i], values[i])) {
        debugPrint("SetEnvironmentVariable(%d) failed", static_cast<int>(i));
      }
    }
  }

  // Only the block's arguments are passed, with no extra Java arguments or application classes,
  // "java" as both names and every flag off; JLI_Launch's result is returned as is.
  return jliLaunch(data->argCount, data->args, 0, nullptr, 0, nullptr, "", "", "java", "java",
                   false, false, false, 0);
}

void debugPrint(const char *format, ...) {
  const char *debug = std::getenv("VARNO_DEBUG");
  // Case-sensitive: "TRUE" or "1" writes nothing.
  if (!debug || std::strcmp(debug, "true") != 0) {
    return;
  }
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputs("\n", stderr);
}

} // extern "C"
