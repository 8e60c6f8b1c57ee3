#include "ErrorTail.h"

#include <vector>

void ErrorTail::add(const char *bytes, std::size_t size) {
  std::lock_guard<std::mutex> lock(mutex);
  if (size >= keptBytes) {
    kept.assign(bytes + size - keptBytes, keptBytes);
    return;
  }
  kept.append(bytes, size);
  // Trimmed only when twice the amount is held: a stream of short writes
  // then moves each byte about once, not once per write.
  if (kept.size() > 2 * keptBytes) {
    kept.erase(0, kept.size() - keptBytes);
  }
}

namespace {

// `text` decoded from UTF-8, every byte that does not start a well-formed
// sequence replaced: a runtime's output may be in any encoding, or cut in
// the middle of a character.
tstring decodeLossy(const std::string &text) {
  std::u16string units;
  for (std::size_t pos = 0; pos < text.size();) {
    std::uint32_t codePoint = 0;
    const std::size_t n = tstrings::decodeUtf8Sequence(text, pos, codePoint);
    if (n == 0) {
      codePoint = 0xFFFD;
      ++pos;
    } else {
      pos += n;
    }
    if (codePoint >= 0x10000) {
      units += static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
    } else {
      units += static_cast<char16_t>(codePoint);
    }
  }
  return tstrings::fromUtf16(units);
}

} // namespace

tstring ErrorTail::lastLines() const {
  std::string bytes;
  {
    std::lock_guard<std::mutex> lock(mutex);
    bytes = kept.size() > keptBytes ? kept.substr(kept.size() - keptBytes) : kept;
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) {
      end = bytes.size();
    }
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    lines.push_back(line);
    start = end + 1;
  }
  while (!lines.empty() && lines.back().find_first_not_of(" \t\r") == std::string::npos) {
    lines.pop_back();
  }
  if (lines.size() > shownLines) {
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(shownLines));
  }
  tstring text;
  for (const std::string &line : lines) {
    if (!text.empty()) {
      text += L'\n';
    }
    text += decodeLossy(line);
  }
  if (text.size() > shownCharacters) {
    text.erase(0, text.size() - shownCharacters);
  }
  return text;
}

tstring failedStartReport(const tstring &program, std::uint32_t exitCode,
                          const tstring &lastLines) {
  tstrings::MessageBuilder report;
  report << program << " ended with exit code " << exitCode;
  if (exitCode > 255) {
    report << tstrings::printfFormat(L" (0x%08X)", static_cast<unsigned>(exitCode));
  }
  if (lastLines.empty()) {
    report << " and wrote nothing to its error stream.";
  } else {
    report << ". The last lines of its error stream:\n\n" << lastLines;
  }
  return report.str();
}
