#ifndef MORV_ERRORTAIL_H
#define MORV_ERRORTAIL_H

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "tstrings.h"

// The end of what a runtime wrote to its error stream: the launcher keeps it
// while it passes the stream on, so that a failed start can say why. Only
// the last keptBytes are held, however much passes. Thread-safe: one thread
// adds while another may read.
class ErrorTail {
public:
  static constexpr std::size_t keptBytes = 16 * 1024;
  static constexpr std::size_t shownLines = 20;
  static constexpr std::size_t shownCharacters = 4000;

  void add(const char *bytes, std::size_t size);

  // Its last lines: at most shownLines of them and shownCharacters in all
  // (a longer single line keeps its end), decoded from UTF-8 with U+FFFD
  // for what is not, CR and trailing blank lines left out.
  tstring lastLines() const;

private:
  mutable std::mutex mutex;
  std::string kept;
};

// What the user is told of a runtime that ended with `exitCode`: "<program>
// ended with exit code <code>." followed by the last lines of its error
// stream, or by a note that it wrote nothing there. Codes beyond 255 are
// also shown in hexadecimal, as Windows status codes are known.
tstring failedStartReport(const tstring &program, std::uint32_t exitCode, const tstring &lastLines);

#endif
