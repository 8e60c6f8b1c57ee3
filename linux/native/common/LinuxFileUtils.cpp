/*
 * Provides the Linux path helpers that FileUtils declares: '/' and ':' as separators, an
 * absolute-path test, an existence check through stat, and a conversion to an absolute path.
 * toAbsolutePath turns the path into bytes and puts the current directory from getcwd in front of
 * a relative path. normalise then removes empty, "." and ".." parts by text alone. An empty path
 * gives the current directory itself.
 */
#include "FileUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "ErrorHandling.h"
#include "LinuxPaths.h"

namespace {

std::string currentDirectory() {
  // Null buffer: glibc allocates the text; we free it.
  char *cwd = getcwd(nullptr, 0);
  if (!cwd) {
    RAISE_SYS_ERROR(&getcwd, "getcwd() failed");
  }
  std::string result(cwd);
  std::free(cwd);
  // The returned text is checked even after getcwd succeeds, so callers never receive an empty
  // directory.
  if (result.empty()) {
    RAISE_ERROR("getcwd() returned empty string");
  }
  return result;
}

// Like the Windows full-path function: resolved against the current
// directory and with "." and ".." removed by text, not by the file system,
// so the path need not exist.
std::string normalise(const std::string &absolute) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  // The test is <= so the part after the last '/' is read too. For example, "/a/./b/../c" keeps a,
  // then b, drops b at "..", keeps c, and gives "/a/c"; a ".." at the root is dropped, so "/.."
  // gives "/".
  while (start <= absolute.size()) {
    std::string::size_type end = absolute.find('/', start);
    if (end == std::string::npos) {
      end = absolute.size();
    }
    const std::string part = absolute.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) {
        parts.pop_back();
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result;
  for (const std::string &part : parts) {
    result += '/';
    result += part;
  }
  // When every part was removed, the result is the root.
  return result.empty() ? "/" : result;
}

} // namespace

namespace FileUtils {

const wchar_t pathSeparator = L'/';
const wchar_t pathListSeparator = L':';

bool isAbsolutePath(const tstring &path) { return !path.empty() && path[0] == L'/'; }

bool pathExists(const tstring &path) {
  struct stat st;
  // An empty path is false without calling stat. stat follows symbolic links, so a link whose
  // target is gone counts as absent.
  return !path.empty() && stat(linuxpaths::toNative(path).c_str(), &st) == 0;
}

tstring toAbsolutePath(const tstring &path) {
  if (path.empty()) {
    return tstrings::decodeUtf8(currentDirectory());
  }
  std::string native = linuxpaths::toNative(path);
  // A non-empty path whose encoding is empty could not be turned into bytes, and this is reported
  // as an error rather than resolved as the current directory.
  if (native.empty()) {
    RAISE_ERROR(tstrings::MessageBuilder()
                << "toAbsolutePath(" << path << ") failed: not representable as UTF-8");
  }
  if (native[0] != '/') {
    native = currentDirectory() + "/" + native;
  }
  return tstrings::decodeUtf8(normalise(native));
}

} // namespace FileUtils
