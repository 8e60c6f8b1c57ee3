#ifndef MORV_LAUNCHERLOG_H
#define MORV_LAUNCHERLOG_H

#include <cstdint>

#include "tstrings.h"

// What the launcher tells the user about an application where nobody may
// read its standard error (a GUI launcher started from the file manager):
// appended to launcher.log in the application's per-user state directory.
// Bounded: an entry that would take the file beyond maxBytes moves it to
// launcher.log.1 first (replacing the older copy), so that the two together
// stay below twice that size.
class LauncherLog {
public:
  static constexpr std::uintmax_t maxBytes = 256 * 1024;

  // The log of the application `appName` (its package name, or the
  // launcher's name) under the platform's per-user state directory; a log
  // that writes nothing when there is no such directory.
  static LauncherLog forApplication(const tstring &appName);

  // The log at `path`; an empty path writes nothing.
  explicit LauncherLog(const tstring &path) : thePath(path) {}

  // Appends a time-stamped entry with `text`, creating the directory when
  // needed. An entry that cannot be written is lost with a TRACE record;
  // never raises.
  void append(const tstring &text) const;

  const tstring &path() const { return thePath; }

private:
  tstring thePath;
};

// Writes `text` and a line end to standard error, and appends it to `log`.
void tellUser(const LauncherLog &log, const tstring &text);

#endif
