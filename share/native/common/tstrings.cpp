/*
 * Implements the launcher's wide-string helpers. UTF-8 and ANSI conversion goes through the
 * platform's toMultiByte and fromMultiByte, and a hand-written UTF-8 sequence decoder lets
 * isValidUtf8 check a whole text. Case folding changes only ASCII letters, and isEqual, hasPrefix,
 * hasSuffix and LessIgnoreCase are built on it. MessageBuilder gathers message text in a wide
 * stream fixed to the classic locale and hands it out as wide text or UTF-8.
 */
#include "tstrings.h"

#include <locale>

namespace tstrings {

std::string encodeUtf8(const tstring &s) { return toMultiByte(s, CodePage::Utf8); }

tstring decodeUtf8(const std::string &text) { return fromMultiByte(text, CodePage::Utf8); }

std::string encodeAnsi(const tstring &s) { return toMultiByte(s, CodePage::Ansi); }

// The lead byte picks the count of continuation bytes, the payload bits it keeps and the smallest
// value that form may carry. The smallest value rejects overlong forms: C0 80 builds 0, which is
// below the two-byte minimum 0x80, so it returns 0.
std::size_t decodeUtf8Sequence(const std::string &text, std::size_t pos, std::uint32_t &codePoint) {
  const unsigned char lead = static_cast<unsigned char>(text[pos]);
  std::size_t extra;
  std::uint32_t c;
  std::uint32_t minimum;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    c = lead & 0x1Fu;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    c = lead & 0x0Fu;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    c = lead & 0x07u;
    minimum = 0x10000;
  } else {
    return 0; // a continuation byte without its lead, or 0xF8..0xFF
  }
  // Since pos < text.size() is required, the subtraction cannot wrap: it counts the bytes after
  // the lead.
  if (text.size() - pos - 1 < extra) {
    return 0;
  }
  for (std::size_t k = 1; k <= extra; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[pos + k]);
    // Each continuation byte must match 10xxxxxx and adds six bits. On any failure `codePoint`
    // keeps its old value, because it is assigned only after every check.
    if ((next & 0xC0) != 0x80) {
      return 0;
    }
    c = (c << 6) | (next & 0x3Fu);
  }
  // After the minimum, this rejects values past U+10FFFF and the surrogate range, which UTF-8 may
  // not encode.
  if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    return 0;
  }
  codePoint = c;
  return extra + 1;
}

bool isValidUtf8(const std::string &text) {
  std::uint32_t ignored = 0;
  // Each step advances `i` by one sequence's length and stops at the first malformed one; an empty
  // text never enters the loop and counts as valid.
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = decodeUtf8Sequence(text, i, ignored);
    if (length == 0) {
      return false;
    }
    i += length;
  }
  return true;
}

tstring lowercase(const tstring &s) {
  // The "C" locale's tolower: only A to Z change. Written out because
  // tolower() is undefined for values beyond unsigned char.
  tstring result(s);
  for (wchar_t &c : result) {
    if (c >= L'A' && c <= L'Z') {
      c = static_cast<wchar_t>(c - L'A' + L'a');
    }
  }
  return result;
}

bool isEqual(const tstring &a, const tstring &b, CaseMode mode) {
  if (mode == CaseMode::IgnoreCase) {
    return lowercase(a) == lowercase(b);
  }
  return a == b;
}

bool hasPrefix(const tstring &s, const tstring &prefix, CaseMode mode) {
  if (s.size() < prefix.size()) {
    return false;
  }
  return isEqual(s.substr(0, prefix.size()), prefix, mode);
}

bool hasSuffix(const tstring &s, const tstring &suffix, CaseMode mode) {
  if (s.size() < suffix.size()) {
    return false;
  }
  return isEqual(s.substr(s.size() - suffix.size()), suffix, mode);
}

// Empty input or an empty delimiter gives no pieces. Otherwise there is one more piece than there
// are matches, and empty pieces are kept: "a;;b" split by ";" gives "a", "", "b", and ";" alone
// gives two empty pieces.
tstring_array splitBy(const tstring &s, const tstring &delimiter) {
  tstring_array pieces;
  if (s.empty() || delimiter.empty()) {
    return pieces;
  }
  tstring::size_type start = 0;
  for (;;) {
    const tstring::size_type pos = s.find(delimiter, start);
    if (pos == tstring::npos) {
      break;
    }
    pieces.push_back(s.substr(start, pos - start));
    // The search resumes after the whole delimiter, so matches never overlap.
    start = pos + delimiter.size();
  }
  pieces.push_back(s.substr(start));
  return pieces;
}

// Compares ASCII-folded copies, so keys that differ only in A to Z case count as one key in an
// ordered container.
bool LessIgnoreCase::operator()(const tstring &a, const tstring &b) const {
  return lowercase(a) < lowercase(b);
}

// Every other constructor delegates here, so each builder, copies included, formats in the classic
// locale.
MessageBuilder::MessageBuilder() { stream.imbue(std::locale::classic()); }

MessageBuilder::MessageBuilder(const char *utf8) : MessageBuilder() {
  if (utf8) {
    stream << decodeUtf8(utf8);
  }
}

MessageBuilder::MessageBuilder(const std::string &utf8) : MessageBuilder() {
  stream << decodeUtf8(utf8);
}

// The stream cannot be copied, so the other builder's text is written into this builder's own new
// stream.
MessageBuilder::MessageBuilder(const MessageBuilder &other) : MessageBuilder() {
  stream << other.str();
}

MessageBuilder &MessageBuilder::operator=(const MessageBuilder &other) {
  if (this != &other) {
    // str() alone leaves the put position at the start, so later output would overwrite the text.
    // clear() drops error flags and seekp moves to the end, so later << calls append.
    stream.str(other.str());
    stream.clear();
    stream.seekp(0, std::ios_base::end);
  }
  return *this;
}

MessageBuilder &MessageBuilder::operator<<(const char *narrow) {
  if (!narrow) {
    return *this;
  }
  // Byte by byte on purpose: literals are ASCII, and a text of unknown
  // encoding is never rejected.
  for (const char *p = narrow; *p; ++p) {
    // The cast through unsigned char keeps bytes 0x80..0xFF as those values instead of
    // sign-extending them into large wide characters.
    stream.put(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
  }
  return *this;
}

MessageBuilder &MessageBuilder::operator<<(const std::string &utf8) {
  stream << decodeUtf8(utf8);
  return *this;
}

MessageBuilder &MessageBuilder::operator<<(const tstring &s) {
  stream << s;
  return *this;
}

MessageBuilder &MessageBuilder::operator<<(const wchar_t *s) {
  // The standard stream has undefined behaviour for a null text.
  if (s) {
    stream << s;
  }
  return *this;
}

MessageBuilder &MessageBuilder::operator<<(const MessageBuilder &other) {
  stream << other.str();
  return *this;
}

tstring MessageBuilder::str() const { return stream.str(); }

std::string MessageBuilder::utf8() const { return encodeUtf8(str()); }

// Narrow streams, such as test failure output, get the UTF-8 form of the message.
std::ostream &operator<<(std::ostream &os, const MessageBuilder &msg) { return os << msg.utf8(); }

} // namespace tstrings
