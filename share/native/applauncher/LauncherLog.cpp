/*
 * Builds the per-user launcher log path and appends time-stamped entries to it, rotating the file
 * before it grows too large; tellUser echoes a message to standard error before logging it.
 */
#include "LauncherLog.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "ErrorHandling.h"
#include "FileUtils.h"
#include "LaunchPlatform.h"
#include "Log.h"

LauncherLog LauncherLog::forApplication(const tstring &appName) {
  const tstring stateDir = userStateDirectory();
  // Either part missing yields a log with an empty path, which append ignores.
  if (stateDir.empty() || appName.empty()) {
    return LauncherLog(tstring());
  }
  return LauncherLog(
      FileUtils::combinePath(FileUtils::combinePath(stateDir, appName), L"launcher.log"));
}

void LauncherLog::append(const tstring &text) const {
  if (thePath.empty()) {
    return;
  }
  const LogTime t = logplatform::localTime();
  // Each entry is "[YYYY-MM-DD hh:mm:ss] " plus the text in UTF-8, followed by two line ends, so
  // entries are separated by a blank line.
  const std::string entry =
      tstrings::encodeUtf8(tstrings::printfFormat(L"[%04u-%02u-%02u %02u:%02u:%02u] ",
                                                  unsigned(t.year), unsigned(t.month),
                                                  unsigned(t.day), unsigned(t.hour),
                                                  unsigned(t.minute), unsigned(t.second)) +
                           text) +
      "\n\n";
  reportAndContinue(CURRENT_SOURCE_POS, [this, &entry] {
    const std::filesystem::path file = toFileSystemPath(thePath);
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    // A missing file sets ec and skips rotation; otherwise, for example, 250 KiB on disk plus a 10
    // KiB entry exceeds 256 KiB, so the file becomes launcher.log.1 first. Errors of remove and
    // rename are ignored.
    if (!ec && size + entry.size() > maxBytes) {
      std::filesystem::path older = file;
      older += ".1";
      std::filesystem::remove(older, ec);
      std::filesystem::rename(file, older, ec);
    }
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out.write(entry.data(), static_cast<std::streamsize>(entry.size()));
    out.close();
    if (!out) {
      TRACE_LOG("Cannot append to " << thePath);
    }
  });
}

void tellUser(const LauncherLog &log, const tstring &text) {
  const std::string line = tstrings::encodeUtf8(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  log.append(text);
}
