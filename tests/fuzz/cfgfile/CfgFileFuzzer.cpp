// Feeds arbitrary bytes to the configuration file's reader and parser, in
// memory, and expands the macros of whatever it parsed. Lines that are not
// UTF-8 are decoded, not dropped: every line must come back as its own bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>

#include "CfgFile.h"
#include "Log.h"
#include "TextFile.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  static NopLogAppender quiet;
  LogRouter::instance().setAppender(&quiet);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // Each line, however malformed, decodes to a text that encodes back to
  // the same bytes (byte for byte here), and never to nothing.
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  std::string::size_type start = 0;
  while (start < bytes.size()) {
    std::string::size_type end = bytes.find('\n', start);
    if (end == std::string::npos) {
      end = bytes.size();
    }
    const std::string line = bytes.substr(start, end - start);
    const tstring text = textfile::decodeLine(line, L"fuzz.cfg", 1);
    if (text.empty() != line.empty() || tstrings::encodeUtf8(text) != line) {
      std::abort();
    }
    if (tstrings::isValidUtf8(line) && text != tstrings::decodeUtf8(line)) {
      std::abort();
    }
    start = end + 1;
  }

  try {
    std::istringstream input(bytes);
    const CfgFile cfg = CfgFile::parse(CfgFile::readLines(input, L"fuzz.cfg"), L"fuzz.cfg");
    const CfgFile::Macros macros = {
        {L"APPDIR", L"C:\\app\\$BINDIR"},
        {L"BINDIR", L"C:\\bin\\${APPDIR}"},
        {L"ROOTDIR", L"C:\\"},
    };
    const CfgFile expanded = cfg.expandMacros(macros);
    for (const auto &section : expanded.getSections()) {
      for (const auto &property : section.second) {
        if (property.second.empty()) {
          // A property is present only with at least one value.
          std::abort();
        }
        CfgFile::booleanValue(property);
        CfgFile::pathListValue(property);
      }
    }
  } catch (const std::runtime_error &) {
    // "Error parsing" is the expected answer to many inputs.
  }
  return 0;
}
