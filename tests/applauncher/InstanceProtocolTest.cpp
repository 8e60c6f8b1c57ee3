/*
 * Pins the byte layout of the single-instance protocol and the settings that turn the feature on.
 * Bodies built by hand with Bytes are the reference: requests must encode to them through
 * requestBody, read back equal through parseRequest, and be forwarded with an id in front.
 * Malformed requests must be refused with an exact reason, and replies and editor messages are
 * read only when complete and of a kind the reader accepts. The settings tests read the enabling
 * flag and the wait limit from a CfgFile, append the endpoint as a JVM option, and check placeKey
 * against FNV-1a 64.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CfgFile.h"
#include "InstanceProtocol.h"
#include "SingleInstance.h"

using namespace instanceprotocol;

namespace {

// Writes the low 32 bits least significant byte first; 0x01020304 gives the bytes 04 03 02 01.
// Higher bits are dropped.
void putU32(std::string &out, unsigned long value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out += static_cast<char>((value >> shift) & 0xFF);
  }
}

// A body written out by hand: the format, not the encoder, is the reference.
struct Bytes {
  std::string s;
  Bytes &u8(int v) {
    s += static_cast<char>(v);
    return *this;
  }
  Bytes &u32(unsigned long v) {
    putU32(s, v);
    return *this;
  }
  // A text is a 4-byte length followed by its raw bytes, with no terminator.
  Bytes &text(const std::string &v) {
    putU32(s, v.size());
    s += v;
    return *this;
  }
};

TEST(InstanceProtocol, RequestsAreWrittenInTheDocumentedLayoutAndReadBack) {
  // Layout: the kind byte 3, an encoding byte (2 for platform bytes, 1 for UTF-16LE), a 32-bit
  // argument count, the working directory text, then each argument. The count leaves the directory
  // out, so "empty texts" has a count of 2 but three texts. The unpaired surrogate shows that
  // UTF-16 texts are carried as raw bytes, without pairing checks.
  const struct {
    const char *name;
    Request request;
    std::string bytes;
  } cases[] = {
      {"no arguments",
       {TextEncoding::PlatformBytes, "/home/u", {}},
       Bytes().u8(3).u8(2).u32(0).text("/home/u").s},
      {"empty texts",
       {TextEncoding::PlatformBytes, "", {"", ""}},
       Bytes().u8(3).u8(2).u32(2).text("").text("").text("").s},
      {"UTF-16 with an unpaired surrogate",
       {TextEncoding::Utf16Le, std::string("C\0:\0", 4), {std::string("\x00\xD8x\0", 4)}},
       Bytes()
           .u8(3)
           .u8(1)
           .u32(1)
           .text(std::string("C\0:\0", 4))
           .text(std::string("\x00\xD8x\0", 4))
           .s},
      {"bytes that are not UTF-8",
       {TextEncoding::PlatformBytes, "/", {"M\xFCller", "two words"}},
       Bytes().u8(3).u8(2).u32(2).text("/").text("M\xFCller").text("two words").s},
  };
  // The forwarded body is the kind byte 3, the id 0x01020304 as 04 03 02 01, and then the request
  // without its own kind byte.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(requestBody(c.request), c.bytes);
    std::string why;
    const std::optional<Request> parsed = parseRequest(c.bytes, why);
    ASSERT_TRUE(parsed) << why;
    EXPECT_TRUE(*parsed == c.request);
    // The editor gets the same request after its id.
    EXPECT_EQ(forwardedRequestBody(0x01020304, c.request),
              "\x03\x04\x03\x02\x01" + c.bytes.substr(1));
  }
  // frame puts the 32-bit length before the body: 3 becomes 03 00 00 00, then "abc", 7 bytes in
  // all. The explicit length keeps the embedded zero bytes.
  EXPECT_EQ(frame("abc"), std::string("\x03\x00\x00\x00"
                                      "abc",
                                      7));
}

TEST(InstanceProtocol, MalformedRequestsAreRefusedWithTheirReason) {
  // In "no count" the substring keeps 3, 2 and only two bytes of the count. In "count beyond the
  // body", 0xFFFFFFFF gets its own reason instead of "cut short", so the count is judged against
  // what the body could hold. In "text beyond the body", a length of 9 is followed by one byte.
  const struct {
    const char *name;
    std::string bytes;
    const char *why;
  } cases[] = {
      {"empty", "", "not a request"},
      {"another kind", Bytes().u8(5).u32(0).s, "not a request"},
      {"no encoding", Bytes().u8(3).s, "a request cut short"},
      {"no count", Bytes().u8(3).u8(2).u32(1).s.substr(0, 4), "a request cut short"},
      {"unknown encoding", Bytes().u8(3).u8(3).u32(0).text("/").s, "an unknown text encoding"},
      {"count beyond the body", Bytes().u8(3).u8(2).u32(0xFFFFFFFF).text("/").s,
       "more arguments than the request can hold"},
      {"fewer arguments than counted", Bytes().u8(3).u8(2).u32(2).text("/").text("a").s,
       "a request cut short"},
      {"text beyond the body", Bytes().u8(3).u8(2).u32(0).u32(9).u8('/').s, "a request cut short"},
      {"bytes after the last argument", Bytes().u8(3).u8(2).u32(0).text("/").u8(0).s,
       "bytes after the last argument"},
      {"odd UTF-16 text", Bytes().u8(3).u8(1).u32(0).text("abc").s,
       "a UTF-16 text of an odd number of bytes"},
      {"NUL in a byte text", Bytes().u8(3).u8(2).u32(1).text("/").text(std::string("a\0b", 3)).s,
       "a text with a NUL character"},
      {"NUL in a UTF-16 text", Bytes().u8(3).u8(1).u32(0).text(std::string("a\0\0\0", 4)).s,
       "a text with a NUL character"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    // A refusal must come with the exact reason text in why.
    EXPECT_FALSE(parseRequest(c.bytes, why));
    EXPECT_EQ(why, c.why);
  }
  // A zero byte that is half of a UTF-16 code unit is no NUL.
  std::string why;
  // The bytes 00 4E are one UTF-16LE code unit, 0x4E00; a NUL is looked for per code unit, not per
  // byte.
  EXPECT_TRUE(parseRequest(Bytes().u8(3).u8(1).u32(0).text(std::string("\0\x4E", 2)).s, why))
      << why;
}

// A reply is valid only at its exact length and with a kind and reason the reader knows: a cut-off
// completed, a trailing "x", an abandon reason byte of 0, a request body and an empty body are all
// refused. The kind and code columns matter only for valid rows.
TEST(InstanceProtocol, RepliesAndEditorMessagesAreReadOnlyWhenWholeAndKnown) {
  const struct {
    const char *name;
    std::string bytes;
    bool valid;
    Kind kind;
    std::int32_t exitCode;
  } replies[] = {
      {"accepted", acceptedBody(), true, Kind::Accepted, 0},
      {"completed", completedBody(-2), true, Kind::Completed, -2},
      {"declined", declinedBody(), true, Kind::Declined, 0},
      {"abandoned", abandonedBody(AbandonReason::ListenerClosed), true, Kind::Abandoned, 0},
      {"completed cut short", completedBody(7).substr(0, 3), false, Kind::Completed, 0},
      {"accepted with more", acceptedBody() + "x", false, Kind::Accepted, 0},
      {"abandoned for no reason", Bytes().u8(6).u8(0).s, false, Kind::Abandoned, 0},
      {"a request", requestBody({}), false, Kind::Request, 0},
      {"empty", "", false, Kind::Accepted, 0},
  };
  for (const auto &c : replies) {
    SCOPED_TRACE(c.name);
    const std::optional<Reply> reply = parseReply(c.bytes);
    ASSERT_EQ(bool(reply), c.valid);
    if (reply) {
      EXPECT_EQ(reply->kind, c.kind);
      // Kinds that carry no exit code must read back 0.
      EXPECT_EQ(reply->exitCode, c.exitCode);
    }
  }
  EXPECT_EQ(parseReply(abandonedBody(AbandonReason::ListenerClosed))->reason,
            AbandonReason::ListenerClosed);

  // An editor message of kind completed carries an id and an exit code. hello carries the protocol
  // version, welcome and the reply-side completed body are not accepted here, and a trailing byte
  // is refused.
  const std::optional<EditorMessage> completed = parseEditorMessage(editorCompletedBody(9, 255));
  ASSERT_TRUE(completed);
  EXPECT_EQ(completed->id, 9u);
  EXPECT_EQ(completed->exitCode, 255);
  EXPECT_EQ(parseEditorMessage(helloBody())->version, version);
  EXPECT_EQ(parseEditorMessage(closingBody())->kind, Kind::Closing);
  EXPECT_FALSE(parseEditorMessage(welcomeBody()));
  EXPECT_FALSE(parseEditorMessage(editorCompletedBody(9, 0) + "x"));
  EXPECT_FALSE(parseEditorMessage(completedBody(0)));
}

// The flag counts as on for "TRUE" in any case and for "1", and as off for anything else. The wait
// defaults to 30 seconds, falls back to 30 for a negative value or no number, accepts 0, and is
// capped at 3600. With repeated values the last one is used.
TEST(SingleInstanceSettings, AreReadLikeTheOtherApplicationProperties) {
  const struct {
    const char *name;
    tstring_array enabled; // empty: absent
    tstring_array wait;    // empty: absent
    bool expectedEnabled;
    long long expectedSeconds;
  } cases[] = {
      {"absent", {}, {}, false, 30},
      {"true in any case", {L"TRUE"}, {}, true, 30},
      {"1", {L"1"}, {L"5"}, true, 5},
      {"false", {L"false"}, {L"0"}, false, 0},
      {"last value wins", {L"true", L"0"}, {L"5", L"7"}, false, 7},
      {"no number", {L"yes"}, {L"soon"}, false, 30},
      {"negative", {L"1"}, {L"-3"}, true, 30},
      {"beyond an hour", {L"1"}, {L"99999"}, true, 3600},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    CfgFile cfg;
    // A property is set only for a non-empty array, so an empty column means the key is absent,
    // not set to an empty value.
    if (!c.enabled.empty()) {
      cfg.setPropertyValue(CfgFile::application, CfgFile::singleInstance, c.enabled);
    }
    if (!c.wait.empty()) {
      cfg.setPropertyValue(CfgFile::application, CfgFile::singleInstanceWait, c.wait);
    }
    EXPECT_EQ(singleinstance::isEnabled(cfg), c.expectedEnabled);
    EXPECT_EQ(singleinstance::readyLimit(cfg), std::chrono::seconds(c.expectedSeconds));
  }
}

TEST(SingleInstanceSettings, TheEndpointIsNamedToTheJvmAfterTheConfiguredOptions) {
  CfgFile cfg;
  // Without any java options, the list is created holding only the endpoint option.
  singleinstance::nameEndpointForJvm(cfg, L"unix:/run/x.editor");
  EXPECT_EQ(cfg.getProperties(CfgFile::javaOptions).at(CfgFile::javaOptionsProperty),
            (tstring_array{L"-Dmorv.launcher.endpoint=unix:/run/x.editor"}));
  // Existing options keep their order and the endpoint option goes last.
  cfg.setPropertyValue(CfgFile::javaOptions, CfgFile::javaOptionsProperty, {L"-Xmx1g", L"-Da=b"});
  singleinstance::nameEndpointForJvm(cfg, L"pipes:\\\\.\\pipe\\e");
  EXPECT_EQ(cfg.getProperties(CfgFile::javaOptions).at(CfgFile::javaOptionsProperty),
            (tstring_array{L"-Xmx1g", L"-Da=b", L"-Dmorv.launcher.endpoint=pipes:\\\\.\\pipe\\e"}));
}

TEST(SingleInstanceSettings, PlaceKeysAreTheFnv1aHashOfTheIdentity) {
  // FNV-1a 64 of the empty input is its offset basis; of "a", a known value.
  EXPECT_EQ(singleinstance::placeKey(""), "cbf29ce484222325");
  EXPECT_EQ(singleinstance::placeKey("a"), "af63dc4c8601ec8c");
  // The identity holds an embedded NUL, so the explicit length of 9 keeps the bytes after it; the
  // two keys differ only in the last digit, which shows the whole length is hashed.
  EXPECT_NE(singleinstance::placeKey(std::string("/img\0"
                                                 "1000",
                                                 9)),
            singleinstance::placeKey(std::string("/img\0"
                                                 "1001",
                                                 9)));
}

} // namespace
