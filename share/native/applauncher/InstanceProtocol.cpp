#include "InstanceProtocol.h"

namespace instanceprotocol {
namespace {

class BodyWriter {
public:
  // Every body begins with its kind, so the constructor writes it before any field.
  explicit BodyWriter(Kind kind) { byte(static_cast<std::uint8_t>(kind)); }

  BodyWriter &byte(std::uint8_t value) {
    bytes += static_cast<char>(value);
    return *this;
  }
  BodyWriter &u32(std::uint32_t value) {
    // Least significant byte first: 513 (0x201) becomes 01 02 00 00.
    for (int shift = 0; shift < 32; shift += 8) {
      bytes += static_cast<char>((value >> shift) & 0xFF);
    }
    return *this;
  }
  // The bits are sent unchanged, so -1 becomes FF FF FF FF.
  BodyWriter &i32(std::int32_t value) { return u32(static_cast<std::uint32_t>(value)); }
  BodyWriter &text(const std::string &value) {
    // The length counts bytes, so a UTF-16 text of 3 units has length 6.
    u32(static_cast<std::uint32_t>(value.size()));
    bytes += value;
    return *this;
  }
  // Field order is encoding, argument count, working directory, then each argument; parseRequest
  // reads them in the same order.
  BodyWriter &request(const Request &r) {
    byte(static_cast<std::uint8_t>(r.encoding));
    u32(static_cast<std::uint32_t>(r.arguments.size()));
    text(r.workingDirectory);
    for (const std::string &arg : r.arguments) {
      text(arg);
    }
    return *this;
  }

  const std::string &body() const { return bytes; }

private:
  std::string bytes;
};

// Reads a body front to back; every read past its end fails, and so does
// every read after a failed one.
class BodyReader {
public:
  explicit BodyReader(std::string_view body) : body(body) {}

  bool byte(std::uint8_t &value) {
    if (!take(1)) {
      return false;
    }
    // take has already moved pos past the byte, so it is read at pos - 1.
    value = static_cast<std::uint8_t>(body[pos - 1]);
    return true;
  }
  bool u32(std::uint32_t &value) {
    if (!take(4)) {
      return false;
    }
    value = 0;
    // Walks from the highest byte down, so 01 02 00 00 gives 0x0201 = 513, the inverse of
    // BodyWriter::u32.
    for (int i = 3; i >= 0; --i) {
      value = (value << 8) | static_cast<std::uint8_t>(body[pos - 4 + static_cast<size_t>(i)]);
    }
    return true;
  }
  bool i32(std::int32_t &value) {
    std::uint32_t raw = 0;
    if (!u32(raw)) {
      return false;
    }
    value = static_cast<std::int32_t>(raw);
    return true;
  }
  bool text(std::string &value) {
    std::uint32_t size = 0;
    // take checks the size against the bytes left before anything is copied, so a length larger
    // than the body fails without allocating.
    if (!u32(size) || !take(size)) {
      return false;
    }
    value.assign(body.substr(pos - size, size));
    return true;
  }
  bool kind(Kind expected) {
    std::uint8_t k = 0;
    return byte(k) && k == static_cast<std::uint8_t>(expected);
  }

  // A failed read leaves ok false, so atEnd cannot report success for a body whose parse failed.
  bool atEnd() const { return ok && pos == body.size(); }
  size_t remaining() const { return body.size() - pos; }

private:
  bool take(size_t n) {
    // pos never passes body.size(), so the subtraction cannot underflow, and a huge n cannot wrap
    // as pos + n might.
    if (!ok || body.size() - pos < n) {
      ok = false;
      return false;
    }
    pos += n;
    return true;
  }

  std::string_view body;
  size_t pos = 0;
  bool ok = true;
};

// In PlatformBytes any zero byte counts; in UTF-16LE only an aligned pair of zero bytes, one zero
// code unit, does, so "A" encoded as 41 00 passes.
bool holdsNul(const std::string &text, TextEncoding encoding) {
  if (encoding == TextEncoding::PlatformBytes) {
    return text.find('\0') != std::string::npos;
  }
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    if (text[i] == '\0' && text[i + 1] == '\0') {
      return true;
    }
  }
  return false;
}

// The reason a text cannot be part of a request, or null.
const char *textFault(const std::string &text, TextEncoding encoding) {
  // The odd length is checked first because holdsNul walks whole pairs and would skip a trailing
  // byte.
  if (encoding == TextEncoding::Utf16Le && text.size() % 2 != 0) {
    return "a UTF-16 text of an odd number of bytes";
  }
  if (holdsNul(text, encoding)) {
    return "a text with a NUL character";
  }
  return nullptr;
}

// The byte is cast without a range check; the callers' switch defaults refuse unknown kinds.
std::optional<Kind> kindOf(std::string_view body) {
  if (body.empty()) {
    return std::nullopt;
  }
  return static_cast<Kind>(static_cast<std::uint8_t>(body[0]));
}

} // namespace

std::string frame(const std::string &body) {
  std::string out;
  out.reserve(4 + body.size());
  const std::uint32_t size = static_cast<std::uint32_t>(body.size());
  // Same little-endian layout as BodyWriter::u32, and what readFrame decodes.
  for (int shift = 0; shift < 32; shift += 8) {
    out += static_cast<char>((size >> shift) & 0xFF);
  }
  out += body;
  return out;
}

std::string requestBody(const Request &request) {
  return BodyWriter(Kind::Request).request(request).body();
}

std::string forwardedRequestBody(std::uint32_t id, const Request &request) {
  // The id sits between the kind byte and the request fields.
  return BodyWriter(Kind::Request).u32(id).request(request).body();
}

// Hello and Welcome both carry the protocol version.
std::string helloBody() { return BodyWriter(Kind::Hello).u32(version).body(); }
std::string welcomeBody() { return BodyWriter(Kind::Welcome).u32(version).body(); }
std::string acceptedBody() { return BodyWriter(Kind::Accepted).body(); }
std::string completedBody(std::int32_t exitCode) {
  return BodyWriter(Kind::Completed).i32(exitCode).body();
}

std::string editorCompletedBody(std::uint32_t id, std::int32_t exitCode) {
  // Same kind byte as completedBody, with the id before the exit code; parseEditorMessage reads
  // this layout.
  return BodyWriter(Kind::Completed).u32(id).i32(exitCode).body();
}

std::string abandonedBody(AbandonReason reason) {
  // The reason is one byte; parseReply accepts only ListenerClosed and EditorEnded.
  return BodyWriter(Kind::Abandoned).byte(static_cast<std::uint8_t>(reason)).body();
}

std::string declinedBody() { return BodyWriter(Kind::Declined).body(); }
std::string closingBody() { return BodyWriter(Kind::Closing).body(); }

// Checks the structure first and the text content last, so a body that is both truncated and holds
// a NUL is reported as cut short. On failure `why` gets a short reason and nothing is returned.
std::optional<Request> parseRequest(std::string_view body, std::string &why) {
  BodyReader in(body);
  if (!in.kind(Kind::Request)) {
    why = "not a request";
    return std::nullopt;
  }
  std::uint8_t encoding = 0;
  std::uint32_t count = 0;
  Request request;
  if (!in.byte(encoding) || !in.u32(count)) {
    why = "a request cut short";
    return std::nullopt;
  }
  // Any other byte is refused before it is cast to TextEncoding.
  if (encoding != static_cast<std::uint8_t>(TextEncoding::Utf16Le) &&
      encoding != static_cast<std::uint8_t>(TextEncoding::PlatformBytes)) {
    why = "an unknown text encoding";
    return std::nullopt;
  }
  request.encoding = static_cast<TextEncoding>(encoding);
  // Every text takes at least its length: a larger count cannot be true,
  // and is not allowed to reserve memory.
  if (count > in.remaining() / 4) {
    why = "more arguments than the request can hold";
    return std::nullopt;
  }
  if (!in.text(request.workingDirectory)) {
    why = "a request cut short";
    return std::nullopt;
  }
  // count is bounded above, so resize makes at most one string per four bytes left; with 10 bytes
  // left a count of 2 passes and 3 is refused.
  request.arguments.resize(count);
  for (std::string &arg : request.arguments) {
    if (!in.text(arg)) {
      why = "a request cut short";
      return std::nullopt;
    }
  }
  // Trailing bytes make the whole request invalid rather than being ignored.
  if (!in.atEnd()) {
    why = "bytes after the last argument";
    return std::nullopt;
  }
  if (const char *fault = textFault(request.workingDirectory, request.encoding)) {
    why = fault;
    return std::nullopt;
  }
  for (const std::string &arg : request.arguments) {
    if (const char *fault = textFault(arg, request.encoding)) {
      why = fault;
      return std::nullopt;
    }
  }
  return request;
}

std::optional<EditorMessage> parseEditorMessage(std::string_view body) {
  // The kind is peeked to choose a layout, then read again through in.kind so the reader's
  // position starts after it.
  const std::optional<Kind> kind = kindOf(body);
  if (!kind) {
    return std::nullopt;
  }
  BodyReader in(body);
  EditorMessage message{*kind};
  // Only Hello, Completed with an id, and Closing come from the editor; any other kind, known or
  // not, is refused.
  switch (*kind) {
  case Kind::Hello:
    if (in.kind(Kind::Hello) && in.u32(message.version) && in.atEnd()) {
      return message;
    }
    break;
  case Kind::Completed:
    if (in.kind(Kind::Completed) && in.u32(message.id) && in.i32(message.exitCode) && in.atEnd()) {
      return message;
    }
    break;
  case Kind::Closing:
    if (in.kind(Kind::Closing) && in.atEnd()) {
      return message;
    }
    break;
  default:
    break;
  }
  return std::nullopt;
}

std::optional<Reply> parseReply(std::string_view body) {
  const std::optional<Kind> kind = kindOf(body);
  if (!kind) {
    return std::nullopt;
  }
  BodyReader in(body);
  Reply reply{*kind};
  std::uint8_t reason = 0;
  // Replies are Accepted, Declined, Completed without an id, and Abandoned.
  switch (*kind) {
  case Kind::Accepted:
  case Kind::Declined:
    if (in.kind(*kind) && in.atEnd()) {
      return reply;
    }
    break;
  case Kind::Completed:
    if (in.kind(Kind::Completed) && in.i32(reply.exitCode) && in.atEnd()) {
      return reply;
    }
    break;
  case Kind::Abandoned:
    // Unknown reason bytes are refused, so the cast below only sees the two known values.
    if (in.kind(Kind::Abandoned) && in.byte(reason) && in.atEnd() &&
        (reason == static_cast<std::uint8_t>(AbandonReason::ListenerClosed) ||
         reason == static_cast<std::uint8_t>(AbandonReason::EditorEnded))) {
      reply.reason = static_cast<AbandonReason>(reason);
      return reply;
    }
    break;
  default:
    break;
  }
  return std::nullopt;
}

} // namespace instanceprotocol
