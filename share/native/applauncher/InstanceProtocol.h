#ifndef MORV_INSTANCEPROTOCOL_H
#define MORV_INSTANCEPROTOCOL_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The messages between a second start of the launcher, the instance (the
// launcher process that owns the application's public endpoint and relays)
// and the editor's code behind its private endpoint.
//
// Every message is a frame: the length of its body in bytes (unsigned 32-bit)
// and the body, whose first byte names its kind. Integers are little-endian.
// A text is its length in bytes (unsigned 32-bit) followed by its bytes, in
// the encoding its request names. The Java library morv.launcher reads and
// writes the editor's side of the same format.
namespace instanceprotocol {

// The longest body a frame may have. A request carries one start's working
// directory and arguments, which stay far below it (a Windows command line
// ends at 32767 characters, a Linux one at a few MiB only with a raised
// stack limit); a frame announcing more is refused before its body is read.
constexpr std::uint32_t maxBodyBytes = 4u << 20;

// What Hello and Welcome carry; a peer that speaks another is refused.
constexpr std::uint32_t version = 1;

enum class Kind : std::uint8_t {
  Hello = 1,     // editor -> relay: u32 version
  Welcome = 2,   // relay -> editor: u32 version
  Request = 3,   // start -> relay: request; relay -> editor: u32 id, request
  Accepted = 4,  // relay -> start: the editor has the request
  Completed = 5, // editor -> relay: u32 id, i32 exit code; relay -> start: i32 exit code
  Abandoned = 6, // relay -> start: u8 reason; accepted, never completed
  Declined = 7,  // relay -> start: the editor did not become ready in time
  Closing = 8,   // editor -> relay: the listener closes
};

// How a request's texts are encoded: the UTF-16 code units of Windows, or
// the bytes of a POSIX system, which the editor decodes as the JVM decodes
// its own arguments and file names.
enum class TextEncoding : std::uint8_t { Utf16Le = 1, PlatformBytes = 2 };

enum class AbandonReason : std::uint8_t { ListenerClosed = 1, EditorEnded = 2 };

// A request: u8 encoding, u32 number of arguments, the working directory,
// then the arguments, as texts. No text may contain a NUL character, which
// no argument or path can hold.
struct Request {
  TextEncoding encoding = TextEncoding::PlatformBytes;
  std::string workingDirectory;
  std::vector<std::string> arguments;

  bool operator==(const Request &other) const {
    return encoding == other.encoding && workingDirectory == other.workingDirectory &&
           arguments == other.arguments;
  }
};

// The frame of a body: its length, then the body.
std::string frame(const std::string &body);

std::string requestBody(const Request &request);
std::string forwardedRequestBody(std::uint32_t id, const Request &request);
std::string helloBody();
std::string welcomeBody();
std::string acceptedBody();
std::string completedBody(std::int32_t exitCode);
std::string editorCompletedBody(std::uint32_t id, std::int32_t exitCode);
std::string abandonedBody(AbandonReason reason);
std::string declinedBody();
std::string closingBody();

// The request in a body from a start; nothing, with the reason in `why`,
// when the body is not exactly one well-formed request.
std::optional<Request> parseRequest(std::string_view body, std::string &why);

// What the relay reads from the editor.
struct EditorMessage {
  Kind kind; // Hello, Completed or Closing
  std::uint32_t version = 0;
  std::uint32_t id = 0;
  std::int32_t exitCode = 0;
};
std::optional<EditorMessage> parseEditorMessage(std::string_view body);

// What a start reads from the relay.
struct Reply {
  Kind kind; // Accepted, Completed, Abandoned or Declined
  std::int32_t exitCode = 0;
  AbandonReason reason = AbandonReason::EditorEnded;
};
std::optional<Reply> parseReply(std::string_view body);

} // namespace instanceprotocol

#endif
