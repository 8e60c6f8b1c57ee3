// The editor passes whatever it holds; a crash here would take it down with
// the user's unsaved work. Every bad call yields the export's failure result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ostream>
#include <string>

#include "BridgeTestSupport.h"

namespace {

using namespace bridge_test;

// A value whose every byte is 0xab, so that a write to it shows.
template <typename T> T sentinel() {
  // T must be trivially copyable for the byte fill to be a valid value.
  T value;
  std::memset(&value, 0xab, sizeof value);
  return value;
}

// Whether every byte of the value, an array too, still holds the sentinel.
template <typename T> bool untouched(const T &value) {
  // For an array, sizeof covers every element, so one call checks the whole array.
  const auto *bytes = reinterpret_cast<const unsigned char *>(&value);
  return std::all_of(bytes, bytes + sizeof value, [](unsigned char b) { return b == 0xab; });
}

// The library's null node is all zero bytes, and so is what the bridge writes.
bool isNullNode(const MorvNode &node) {
  // Compares against zero bytes, not through any library call, so the check does not depend on the
  // code under test.
  MorvNode zero;
  std::memset(&zero, 0, sizeof zero);
  return std::memcmp(&node, &zero, sizeof node) == 0;
}

// A JSON array long enough for the library to consult the progress function.
std::u16string longArray() {
  // Each repetition adds several tokens; the final "2]" closes the array after the last ", ".
  std::u16string content = u"[";
  for (int i = 0; i < 3000; ++i) {
    content += u"[1, true], ";
  }
  return content + u"2]";
}

// What a case may use, made afresh for each: a JSON parser, the tree of
// "[1, 2]", a query with one capture, one pattern and one predicate string,
// a query cursor that never ran, and an out-node that holds the sentinel.
class BridgeBadCall : public ::testing::Test {
public:
  void SetUp() override {
    parser = morv_parser_create();
    ASSERT_TRUE(morv_parser_set_language(parser, tree_sitter_json()));
    tree = parse(parser, document);
    ASSERT_NE(tree, nullptr);
    top = root(tree);
    // The error outputs are required by the call but not checked here.
    uint32_t offset = 0, type = 0;
    const char source[] = "((number) @n (#eq? @n \"1\"))";
    // The length excludes the string's terminator.
    query = morv_query_new(tree_sitter_json(), source, sizeof source - 1, &offset, &type);
    ASSERT_NE(query, nullptr);
    cursor = morv_cursor_create();
    ASSERT_NE(cursor, nullptr);
  }

  void TearDown() override {
    morv_cursor_delete(cursor);
    morv_query_delete(query);
    morv_tree_delete(tree);
    morv_parser_delete(parser);
  }

  // The tree still stands for "[1, 2]", unedited.
  void expectTreeKept() const {
    // "[1, 2]" is six UTF-16 units, so the text ends at byte 12.
    const MorvNode node = root(tree);
    EXPECT_EQ(sexp(node), "(document (array (number) (number)))");
    EXPECT_EQ(morv_node_end_byte(&node), 12u);
  }

  // The text is UTF-16, so byte offsets are twice the character index: the "1" starts at byte 2,
  // the "2" at byte 8.
  Document document{u"[1, 2]"};
  MorvParser *parser = nullptr;
  MorvTree *tree = nullptr;
  MorvQuery *query = nullptr;
  MorvCursor *cursor = nullptr;
  MorvNode top{};
  // Starts as the sentinel, so a call that writes the null node over it is seen.
  MorvNode out = sentinel<MorvNode>();
  MorvNode nullNode{};
  // Nonzero, so a failure path that sets the length to 0 is seen.
  uint32_t length = 77;
};

// One bad call and the failure result it must give, which `check` expects.
struct BadCall {
  const char *call;
  // Runs against its own fixture and makes the expectations for its call.
  void (*check)(BridgeBadCall &f);
};

// Lets gtest print the call's text for a parameter instead of its raw bytes.
void PrintTo(const BadCall &bad, std::ostream *os) { *os << bad.call; }

// For an export whose only promise about a null handle is that it ignores
// it: the call returns, in a child process, so that a crash fails the case
// instead of ending the program. `kept` is what must still hold afterwards.
#define EXPECT_IGNORED(statement, kept)                                                            \
  EXPECT_EXIT(                                                                                     \
      {                                                                                            \
        statement;                                                                                 \
        std::_Exit((kept) ? 0 : 1);                                                                \
      },                                                                                           \
      ::testing::ExitedWithCode(0), "")

// Whether the run's next capture is the first number of "[1, 2]", at byte 2.
bool nextCaptureIsTheFirstNumber(MorvCursor *cursor) {
  MorvQueryMatch match;
  uint32_t index = 0;
  // Either output missing or a finished run gives false.
  if (!morv_cursor_next_capture(cursor, &match, &index)) {
    return false;
  }
  // The index is checked against the count before the captures are read; byte 2 is where the "1"
  // starts.
  return index < match.capture_count && morv_node_start_byte(&match.captures[index].node) == 2;
}

// Whether the parser, set to JSON, still parses.
bool parses(MorvParser *parser) {
  // A text of its own, so the fixture's document is not read again.
  Document text(u"[3]");
  MorvTree *tree = parse(parser, text);
  const bool ok = tree != nullptr && sexp(root(tree)) == "(document (array (number)))";
  morv_tree_delete(tree);
  return ok;
}

// Every case gets a freshly built fixture, so none can disturb another.
const BadCall kBadCalls[] = {
    // Parsers and trees.
    {"parser_delete(null)", [](BridgeBadCall &f) { EXPECT_IGNORED(morv_parser_delete(nullptr), parses(f.parser)); }},
    {"tree_delete(null)", [](BridgeBadCall &f) {
       // The fixture's tree is unchanged after the null delete.
       EXPECT_IGNORED(morv_tree_delete(nullptr), sexp(root(f.tree)) == "(document (array (number) (number)))");
     }},
    {"free(null)", [](BridgeBadCall &f) { EXPECT_IGNORED(morv_free(nullptr), parses(f.parser)); }},
    {"set_language(null parser)", [](BridgeBadCall &) {
       // The case uses nothing of the fixture, so it takes no name.
       EXPECT_FALSE(morv_parser_set_language(nullptr, tree_sitter_json()));
     }},
    // A parse that the progress function stopped stays in the parser, to be resumed.
    {"reset(null parser)", [](BridgeBadCall &f) {
       Document text(longArray());
       Progress stop;
       // Stops the parse at the second progress report, leaving it unfinished in the parser.
       stop.stopAt = 2;
       ASSERT_EQ(parse(f.parser, text, nullptr, &stop), nullptr);
       // Must not reset the unfinished parse of f.parser.
       morv_parser_reset(nullptr);
       Progress watch;
       MorvTree *resumed = parse(f.parser, text, nullptr, &watch);
       ASSERT_NE(resumed, nullptr);
       ASSERT_FALSE(watch.offsets.empty());
       // The resumed parse's first report is at or past the last stopped one, so it went on from
       // there rather than starting over.
       EXPECT_GE(watch.offsets.front(), stop.offsets.back());
       morv_tree_delete(resumed);
     }},
    {"parse(null parser)", [](BridgeBadCall &) {
       Document text(u"[3]");
       // With no parser, the read function is never called.
       EXPECT_EQ(morv_parser_parse(nullptr, nullptr, &Document::read, &text, &Progress::report, nullptr), nullptr);
       EXPECT_TRUE(text.reads.empty());
     }},
    {"parse(null read)", [](BridgeBadCall &f) {
       EXPECT_EQ(morv_parser_parse(f.parser, nullptr, nullptr, &f.document, &Progress::report, nullptr), nullptr);
     }},
    {"tree_root(null tree)", [](BridgeBadCall &f) {
       // The out-node is still written, with the null node.
       morv_tree_root(nullptr, &f.out);
       EXPECT_TRUE(isNullNode(f.out));
     }},
    {"tree_root(null out)", [](BridgeBadCall &f) {
       morv_tree_root(f.tree, nullptr);
       // After the refused call the same export still works.
       morv_tree_root(f.tree, &f.out);
       EXPECT_TRUE(morv_node_eq(&f.out, &f.top));
     }},
    {"tree_edit(null tree)", [](BridgeBadCall &f) {
       // The tree must be left as parsed.
       morv_tree_edit(nullptr, 0, 1, 2, 0, 0, 0, 1, 0, 2);
       f.expectTreeKept();
     }},
    {"abi_version(null)", [](BridgeBadCall &) { EXPECT_EQ(morv_language_abi_version(nullptr), 0u); }},
    {"symbol_name(null)", [](BridgeBadCall &) { EXPECT_EQ(morv_language_symbol_name(nullptr, 1), nullptr); }},

    // Nodes.
    {"child(null address)", [](BridgeBadCall &f) {
       // A null node address and an all-zero node are both refused by writing the null node to
       // out.
       morv_node_child(nullptr, 0, &f.out);
       EXPECT_TRUE(isNullNode(f.out));
     }},
    {"child(null node)", [](BridgeBadCall &f) {
       morv_node_child(&f.nullNode, 0, &f.out);
       EXPECT_TRUE(isNullNode(f.out));
     }},
    {"child(null out)", [](BridgeBadCall &f) {
       morv_node_child(&f.top, 0, nullptr);
       morv_node_child(&f.top, 0, &f.out);
       // The document root's first child is the array.
       EXPECT_EQ(symbolName(tree_sitter_json(), f.out), "array");
     }},
    {"named_child(null node)", [](BridgeBadCall &f) {
       morv_node_named_child(&f.nullNode, 0, &f.out);
       EXPECT_TRUE(isNullNode(f.out));
     }},
    {"parent(null node)", [](BridgeBadCall &f) {
       morv_node_parent(&f.nullNode, &f.out);
       EXPECT_TRUE(isNullNode(f.out));
     }},
    {"next_sibling(null address)", [](BridgeBadCall &f) {
       morv_node_next_sibling(nullptr, &f.out);
       EXPECT_TRUE(isNullNode(f.out));
     }},
    {"prev_sibling(null node)", [](BridgeBadCall &f) {
       morv_node_prev_sibling(&f.nullNode, &f.out);
       EXPECT_TRUE(isNullNode(f.out));
     }},
    {"descendant(null node)", [](BridgeBadCall &f) {
       morv_node_descendant_for_byte_range(&f.nullNode, 0, 2, &f.out);
       EXPECT_TRUE(isNullNode(f.out));
     }},
    {"child_count(null node)", [](BridgeBadCall &f) { EXPECT_EQ(morv_node_child_count(&f.nullNode), 0u); }},
    {"named_child_count(null address)", [](BridgeBadCall &) { EXPECT_EQ(morv_node_named_child_count(nullptr), 0u); }},
    {"start_byte(null node)", [](BridgeBadCall &f) { EXPECT_EQ(morv_node_start_byte(&f.nullNode), 0u); }},
    {"end_byte(null address)", [](BridgeBadCall &) { EXPECT_EQ(morv_node_end_byte(nullptr), 0u); }},
    {"symbol(null node)", [](BridgeBadCall &f) { EXPECT_EQ(morv_node_symbol(&f.nullNode), 0u); }},
    {"is_named(null node)", [](BridgeBadCall &f) { EXPECT_FALSE(morv_node_is_named(&f.nullNode)); }},
    {"is_missing(null address)", [](BridgeBadCall &) { EXPECT_FALSE(morv_node_is_missing(nullptr)); }},
    {"is_error(null node)", [](BridgeBadCall &f) { EXPECT_FALSE(morv_node_is_error(&f.nullNode)); }},
    {"has_error(null node)", [](BridgeBadCall &f) { EXPECT_FALSE(morv_node_has_error(&f.nullNode)); }},
    {"node_string(null node)", [](BridgeBadCall &f) { EXPECT_EQ(morv_node_string(&f.nullNode), nullptr); }},
    {"node_string(null address)", [](BridgeBadCall &) { EXPECT_EQ(morv_node_string(nullptr), nullptr); }},
    {"start_point(null node)", [](BridgeBadCall &f) {
       // Preset to 7 so the zeroes written by the call show.
       MorvPoint p{7, 7};
       morv_node_start_point(&f.nullNode, &p);
       EXPECT_EQ(p.row, 0u);
       EXPECT_EQ(p.column, 0u);
     }},
    {"end_point(null address)", [](BridgeBadCall &) {
       MorvPoint p{7, 7};
       morv_node_end_point(nullptr, &p);
       EXPECT_EQ(p.row, 0u);
       EXPECT_EQ(p.column, 0u);
     }},
    {"start_point(null out)", [](BridgeBadCall &f) {
       // The second number, "2", at character 4 of the text.
       MorvNode two = namedChild(namedChild(f.top, 0), 1);
       MorvPoint p{7, 7};
       morv_node_start_point(&two, nullptr);
       morv_node_start_point(&two, &p);
       // Columns count bytes: character 4 is byte 8.
       EXPECT_EQ(p.column, 8u);
     }},
    {"end_point(null out)", [](BridgeBadCall &f) {
       MorvPoint p{7, 7};
       morv_node_end_point(&f.top, nullptr);
       morv_node_end_point(&f.top, &p);
       // The root ends at byte 12 on row 0.
       EXPECT_EQ(p.column, 12u);
     }},

    // Queries.
    {"query_new(null language)", [](BridgeBadCall &) {
       // Preset to 9 so the offset written by the call shows.
       uint32_t offset = 9, type = 0;
       EXPECT_EQ(morv_query_new(nullptr, "(number)", 8, &offset, &type), nullptr);
       EXPECT_EQ(type, static_cast<uint32_t>(MorvQueryErrorLanguage));
       EXPECT_EQ(offset, 0u);
     }},
    {"query_new(null source)", [](BridgeBadCall &) {
       uint32_t offset = 9, type = 0;
       EXPECT_EQ(morv_query_new(tree_sitter_json(), nullptr, 8, &offset, &type), nullptr);
       // A null source of nonzero length is reported as a syntax error at offset 0.
       EXPECT_EQ(type, static_cast<uint32_t>(MorvQueryErrorSyntax));
       EXPECT_EQ(offset, 0u);
     }},
    {"query_new(null error pointers)", [](BridgeBadCall &) {
       // The source is also invalid, so the refusal must not write through the null error
       // pointers.
       EXPECT_EQ(morv_query_new(tree_sitter_json(), "(array", 6, nullptr, nullptr), nullptr);
     }},
    {"query_delete(null)", [](BridgeBadCall &f) {
       // The fixture's query must survive a null delete.
       EXPECT_IGNORED(morv_query_delete(nullptr), morv_query_capture_count(f.query) == 1);
     }},
    {"pattern_count(null)", [](BridgeBadCall &) { EXPECT_EQ(morv_query_pattern_count(nullptr), 0u); }},
    {"capture_count(null)", [](BridgeBadCall &) { EXPECT_EQ(morv_query_capture_count(nullptr), 0u); }},
    {"string_count(null)", [](BridgeBadCall &) { EXPECT_EQ(morv_query_string_count(nullptr), 0u); }},
    {"capture_name(null query)", [](BridgeBadCall &f) {
       EXPECT_EQ(morv_query_capture_name(nullptr, 0, &f.length), nullptr);
       EXPECT_EQ(f.length, 0u);
     }},
    {"capture_name(id = count)", [](BridgeBadCall &f) {
       // The query has one capture, so id 1 is the first out of range.
       EXPECT_EQ(morv_query_capture_name(f.query, 1, &f.length), nullptr);
       EXPECT_EQ(f.length, 0u);
     }},
    {"capture_name(id 0xffff)", [](BridgeBadCall &f) {
       EXPECT_EQ(morv_query_capture_name(f.query, 0xffff, &f.length), nullptr);
       EXPECT_EQ(f.length, 0u);
     }},
    // Without the length the name, which has no terminator, cannot be read.
    {"capture_name(null length)",
     [](BridgeBadCall &f) { EXPECT_EQ(morv_query_capture_name(f.query, 0, nullptr), nullptr); }},
    {"string_value(null length)",
     [](BridgeBadCall &f) { EXPECT_EQ(morv_query_string_value(f.query, 0, nullptr), nullptr); }},
    {"string_value(id = count)", [](BridgeBadCall &f) {
       // As with captures, the id equal to the count is out of range.
       EXPECT_EQ(morv_query_string_value(f.query, morv_query_string_count(f.query), &f.length), nullptr);
       EXPECT_EQ(f.length, 0u);
     }},
    {"string_value(null query)", [](BridgeBadCall &f) {
       EXPECT_EQ(morv_query_string_value(nullptr, 0, &f.length), nullptr);
       EXPECT_EQ(f.length, 0u);
     }},
    {"predicates(index = count)", [](BridgeBadCall &f) {
       // The query has one pattern, so index 1 is out of range.
       EXPECT_EQ(morv_query_predicates(f.query, 1, &f.length), nullptr);
       EXPECT_EQ(f.length, 0u);
     }},
    {"predicates(null query)", [](BridgeBadCall &f) {
       EXPECT_EQ(morv_query_predicates(nullptr, 0, &f.length), nullptr);
       EXPECT_EQ(f.length, 0u);
     }},
    {"predicates(null count)",
     [](BridgeBadCall &f) { EXPECT_EQ(morv_query_predicates(f.query, 0, nullptr), nullptr); }},

    // Query cursors.
    {"cursor_delete(null)", [](BridgeBadCall &f) {
       // Starts a run on the fixture's cursor, which must still yield its first capture after the
       // null delete.
       morv_cursor_exec(f.cursor, f.query, &f.top);
       EXPECT_IGNORED(morv_cursor_delete(nullptr), nextCaptureIsTheFirstNumber(f.cursor));
     }},
    {"set_byte_range(null cursor)", [](BridgeBadCall &) { EXPECT_FALSE(morv_cursor_set_byte_range(nullptr, 0, 0)); }},
    {"exec(null cursor)", [](BridgeBadCall &f) {
       morv_cursor_exec(f.cursor, f.query, &f.top);
       // A null cursor must leave the real cursor's run untouched.
       morv_cursor_exec(nullptr, f.query, &f.top);
       EXPECT_TRUE(nextCaptureIsTheFirstNumber(f.cursor));
     }},
    {"next_capture(never run)", [](BridgeBadCall &f) {
       MorvQueryMatch match;
       uint32_t index = 0;
       // A cursor that never ran has no captures.
       EXPECT_FALSE(morv_cursor_next_capture(f.cursor, &match, &index));
     }},
    // A refused run still ends the earlier one, whose tree may be gone.
    {"exec(null query) then next", [](BridgeBadCall &f) {
       morv_cursor_exec(f.cursor, f.query, &f.top);
       morv_cursor_exec(f.cursor, nullptr, &f.top);
       EXPECT_FALSE(nextCaptureIsTheFirstNumber(f.cursor));
     }},
    {"exec(null node) then next", [](BridgeBadCall &f) {
       morv_cursor_exec(f.cursor, f.query, &f.top);
       // An all-zero node is refused like a null query.
       morv_cursor_exec(f.cursor, f.query, &f.nullNode);
       EXPECT_FALSE(nextCaptureIsTheFirstNumber(f.cursor));
     }},
    {"exec(null address) then next", [](BridgeBadCall &f) {
       morv_cursor_exec(f.cursor, f.query, &f.top);
       morv_cursor_exec(f.cursor, f.query, nullptr);
       EXPECT_FALSE(nextCaptureIsTheFirstNumber(f.cursor));
     }},
    {"next_capture(null cursor)", [](BridgeBadCall &) {
       MorvQueryMatch match;
       uint32_t index = 0;
       EXPECT_FALSE(morv_cursor_next_capture(nullptr, &match, &index));
     }},
    // Refused without advancing: the capture that follows is still the first.
    {"next_capture(null match)", [](BridgeBadCall &f) {
       MorvQueryMatch match;
       uint32_t index = 0;
       morv_cursor_exec(f.cursor, f.query, &f.top);
       // Each missing output is refused, and neither call moves the run on.
       EXPECT_FALSE(morv_cursor_next_capture(f.cursor, nullptr, &index));
       EXPECT_FALSE(morv_cursor_next_capture(f.cursor, &match, nullptr));
       EXPECT_TRUE(nextCaptureIsTheFirstNumber(f.cursor));
     }},
    {"next_capture(after an edit of the run's tree)", [](BridgeBadCall &f) {
       MorvQueryMatch match;
       uint32_t index = 0;
       morv_cursor_exec(f.cursor, f.query, &f.top);
       // The edit grows the "1" at bytes 2 to 4 into bytes 2 to 6, with matching row and column
       // points; the run over the edited tree then yields nothing.
       morv_tree_edit(f.tree, 2, 4, 6, 0, 2, 0, 4, 0, 6);
       EXPECT_FALSE(morv_cursor_next_capture(f.cursor, &match, &index));
     }},
    {"set_match_limit(null cursor)", [](BridgeBadCall &f) {
       // A null cursor's limit must not reach the fixture's cursor.
       EXPECT_IGNORED(morv_cursor_set_match_limit(nullptr, 4), !morv_cursor_did_exceed_match_limit(f.cursor));
     }},
    {"did_exceed_match_limit(null cursor)",
     [](BridgeBadCall &) { EXPECT_FALSE(morv_cursor_did_exceed_match_limit(nullptr)); }},
    {"exec_text(null cursor)", [](BridgeBadCall &f) {
       MorvCaptureSpan s[2];
       // With the text given, the predicate can be checked: only the "1" passes, so one capture is
       // found, at byte 2; 12 is the text's byte length.
       morv_cursor_exec_text(f.cursor, f.query, &f.top, u"[1, 2]", 12);
       morv_cursor_exec_text(nullptr, f.query, &f.top, u"[1, 2]", 12);
       ASSERT_EQ(morv_cursor_next_captures(f.cursor, s, 2), 1u);
       EXPECT_EQ(s[0].start_byte, 2u);
     }},
    {"next_captures(never run)", [](BridgeBadCall &f) {
       // Both spans hold the sentinel, so any write to them shows.
       MorvCaptureSpan s[2] = {sentinel<MorvCaptureSpan>(), sentinel<MorvCaptureSpan>()};
       EXPECT_EQ(morv_cursor_next_captures(f.cursor, s, 2), 0u);
       EXPECT_TRUE(untouched(s));
     }},
    {"next_captures(null cursor)", [](BridgeBadCall &) {
       MorvCaptureSpan s[2] = {sentinel<MorvCaptureSpan>(), sentinel<MorvCaptureSpan>()};
       EXPECT_EQ(morv_cursor_next_captures(nullptr, s, 2), 0u);
       EXPECT_TRUE(untouched(s));
     }},
    {"next_match_captures(never run)", [](BridgeBadCall &f) {
       MorvCaptureSpan s[2] = {sentinel<MorvCaptureSpan>(), sentinel<MorvCaptureSpan>()};
       EXPECT_EQ(morv_cursor_next_match_captures(f.cursor, s, 2), 0u);
       EXPECT_TRUE(untouched(s));
     }},
    {"next_match_captures(null cursor)", [](BridgeBadCall &) {
       MorvCaptureSpan s[2] = {sentinel<MorvCaptureSpan>(), sentinel<MorvCaptureSpan>()};
       EXPECT_EQ(morv_cursor_next_match_captures(nullptr, s, 2), 0u);
       EXPECT_TRUE(untouched(s));
     }},
    {"next_match_captures(null spans, capacity 0)", [](BridgeBadCall &f) {
       MorvCaptureSpan s[2] = {sentinel<MorvCaptureSpan>(), sentinel<MorvCaptureSpan>()};
       morv_cursor_exec_text(f.cursor, f.query, &f.top, u"[1, 2]", 12);
       // A null span buffer and a zero capacity are both refused, writing nothing.
       EXPECT_EQ(morv_cursor_next_match_captures(f.cursor, nullptr, 2), 0u);
       EXPECT_EQ(morv_cursor_next_match_captures(f.cursor, s, 0), 0u);
       EXPECT_TRUE(untouched(s));
       // Not advanced: the one match that passes its predicate is still to come.
       ASSERT_EQ(morv_cursor_next_match_captures(f.cursor, s, 2), 1u);
       EXPECT_EQ(s[0].start_byte, 2u);
     }},
    // A refused run with text ends the earlier run too.
    {"exec_text(null text) then next", [](BridgeBadCall &f) {
       MorvCaptureSpan s[2];
       morv_cursor_exec(f.cursor, f.query, &f.top);
       // Null text with a nonzero length is refused, and the earlier run is ended.
       morv_cursor_exec_text(f.cursor, f.query, &f.top, nullptr, 12);
       EXPECT_EQ(morv_cursor_next_captures(f.cursor, s, 2), 0u);
     }},
    {"exec_text(null query) then next", [](BridgeBadCall &f) {
       MorvCaptureSpan s[2];
       morv_cursor_exec(f.cursor, f.query, &f.top);
       morv_cursor_exec_text(f.cursor, nullptr, &f.top, u"[1, 2]", 12);
       EXPECT_EQ(morv_cursor_next_captures(f.cursor, s, 2), 0u);
     }},
    {"exec_text(null node) then next", [](BridgeBadCall &f) {
       MorvCaptureSpan s[2];
       morv_cursor_exec(f.cursor, f.query, &f.top);
       morv_cursor_exec_text(f.cursor, f.query, &f.nullNode, u"[1, 2]", 12);
       EXPECT_EQ(morv_cursor_next_captures(f.cursor, s, 2), 0u);
     }},
    {"next_captures(null spans, capacity 0)", [](BridgeBadCall &f) {
       MorvCaptureSpan s[2] = {sentinel<MorvCaptureSpan>(), sentinel<MorvCaptureSpan>()};
       morv_cursor_exec_text(f.cursor, f.query, &f.top, u"[1, 2]", 12);
       EXPECT_EQ(morv_cursor_next_captures(f.cursor, nullptr, 2), 0u);
       EXPECT_EQ(morv_cursor_next_captures(f.cursor, s, 0), 0u);
       EXPECT_TRUE(untouched(s));
       ASSERT_EQ(morv_cursor_next_captures(f.cursor, s, 2), 1u);  // not advanced
       EXPECT_EQ(s[0].start_byte, 2u);
     }},

    // Tree cursors.
    {"tree_cursor_create(null node)",
     [](BridgeBadCall &f) { EXPECT_EQ(morv_tree_cursor_create(&f.nullNode), nullptr); }},
    {"tree_cursor_create(null address)",
     [](BridgeBadCall &) { EXPECT_EQ(morv_tree_cursor_create(nullptr), nullptr); }},
    {"tree_cursor_delete(null)", [](BridgeBadCall &f) {
       // The cursor made here must still move after the null delete.
       MorvTreeCursor *c = morv_tree_cursor_create(&f.top);
       EXPECT_IGNORED(morv_tree_cursor_delete(nullptr), morv_tree_cursor_goto_first_child(c));
       morv_tree_cursor_delete(c);
     }},
    {"tree_cursor_reset(null cursor)",
     [](BridgeBadCall &f) { EXPECT_FALSE(morv_tree_cursor_reset(nullptr, &f.top)); }},
    // The cursor stays where it was, one level down, with its root.
    {"tree_cursor_reset(null node) keeps the cursor", [](BridgeBadCall &f) {
       MorvTreeCursor *c = morv_tree_cursor_create(&f.top);
       // The cursor is one level down, on the array.
       ASSERT_TRUE(morv_tree_cursor_goto_first_child(c));
       EXPECT_FALSE(morv_tree_cursor_reset(c, &f.nullNode));
       EXPECT_FALSE(morv_tree_cursor_reset(c, nullptr));
       MorvNode array = namedChild(f.top, 0);
       morv_tree_cursor_current_node(c, &f.out);
       EXPECT_TRUE(morv_node_eq(&f.out, &array));
       EXPECT_EQ(morv_tree_cursor_current_depth(c), 1u);
       // One step up reaches the cursor's root; the next fails, so the root was not changed by the
       // refused resets.
       EXPECT_TRUE(morv_tree_cursor_goto_parent(c));
       EXPECT_FALSE(morv_tree_cursor_goto_parent(c));
       morv_tree_cursor_delete(c);
     }},
    {"tree_cursor_copy(null)", [](BridgeBadCall &) { EXPECT_EQ(morv_tree_cursor_copy(nullptr), nullptr); }},
    {"tree_cursor_current_node(null cursor)", [](BridgeBadCall &f) {
       morv_tree_cursor_current_node(nullptr, &f.out);
       EXPECT_TRUE(isNullNode(f.out));
     }},
    {"tree_cursor_current_node(null out)", [](BridgeBadCall &f) {
       MorvTreeCursor *c = morv_tree_cursor_create(&f.top);
       // A null out is refused; the cursor still reports its node afterwards.
       morv_tree_cursor_current_node(c, nullptr);
       morv_tree_cursor_current_node(c, &f.out);
       EXPECT_TRUE(morv_node_eq(&f.out, &f.top));
       morv_tree_cursor_delete(c);
     }},
    {"tree_cursor_current_field_id(null)",
     [](BridgeBadCall &) { EXPECT_EQ(morv_tree_cursor_current_field_id(nullptr), 0u); }},
    {"tree_cursor_current_depth(null)",
     [](BridgeBadCall &) { EXPECT_EQ(morv_tree_cursor_current_depth(nullptr), 0u); }},
    {"tree_cursor_goto_first_child(null)",
     [](BridgeBadCall &) { EXPECT_FALSE(morv_tree_cursor_goto_first_child(nullptr)); }},
    {"tree_cursor_goto_last_child(null)",
     [](BridgeBadCall &) { EXPECT_FALSE(morv_tree_cursor_goto_last_child(nullptr)); }},
    {"tree_cursor_goto_next_sibling(null)",
     [](BridgeBadCall &) { EXPECT_FALSE(morv_tree_cursor_goto_next_sibling(nullptr)); }},
    {"tree_cursor_goto_previous_sibling(null)",
     [](BridgeBadCall &) { EXPECT_FALSE(morv_tree_cursor_goto_previous_sibling(nullptr)); }},
    {"tree_cursor_goto_parent(null)", [](BridgeBadCall &) { EXPECT_FALSE(morv_tree_cursor_goto_parent(nullptr)); }},
    {"tree_cursor_goto_first_child_for_byte(null)",
     [](BridgeBadCall &) { EXPECT_EQ(morv_tree_cursor_goto_first_child_for_byte(nullptr, 0), -1); }},

    // Fields and symbols.
    {"field_count(null)", [](BridgeBadCall &) { EXPECT_EQ(morv_language_field_count(nullptr), 0u); }},
    {"field_name(null language)", [](BridgeBadCall &) { EXPECT_EQ(morv_language_field_name(nullptr, 1), nullptr); }},
    {"field_name(id 0)",
     [](BridgeBadCall &) { EXPECT_EQ(morv_language_field_name(tree_sitter_json(), 0), nullptr); }},
    {"field_name(id 0xffffffff)",
     [](BridgeBadCall &) { EXPECT_EQ(morv_language_field_name(tree_sitter_json(), 0xffffffff), nullptr); }},
    {"field_id(null language)", [](BridgeBadCall &) { EXPECT_EQ(morv_language_field_id(nullptr, "key", 3), 0u); }},
    {"field_id(null name)",
     [](BridgeBadCall &) { EXPECT_EQ(morv_language_field_id(tree_sitter_json(), nullptr, 3), 0u); }},
    {"symbol_count(null)", [](BridgeBadCall &) { EXPECT_EQ(morv_language_symbol_count(nullptr), 0u); }},
    {"symbol_for_name(null language)",
     [](BridgeBadCall &) { EXPECT_EQ(morv_language_symbol_for_name(nullptr, "number", 6, true), 0u); }},
    {"symbol_for_name(null name)",
     [](BridgeBadCall &) { EXPECT_EQ(morv_language_symbol_for_name(tree_sitter_json(), nullptr, 6, true), 0u); }},
    {"symbol_type(null language)", [](BridgeBadCall &) { EXPECT_EQ(morv_language_symbol_type(nullptr, 1), -1); }},
    // The library indexes its metadata with the symbol unchecked.
    {"symbol_type(symbol 65533)",
     [](BridgeBadCall &) { EXPECT_EQ(morv_language_symbol_type(tree_sitter_json(), 65533), -1); }},
    {"child_by_field_id(null node)", [](BridgeBadCall &f) {
       morv_node_child_by_field_id(&f.nullNode, 1, &f.out);
       EXPECT_TRUE(isNullNode(f.out));
     }},
    // Only the low 16 bits would reach the library, naming another field.
    {"child_by_field_id(key id + 0x10000)", [](BridgeBadCall &f) {
       // Root, object, pair: the pair has a key field holding the string "a".
       Document object{u"{\"a\": 1}"};
       MorvTree *t = parse(f.parser, object);
       MorvNode pair = namedChild(namedChild(root(t), 0), 0), key;
       const uint32_t id = morv_language_field_id(tree_sitter_json(), "key", 3);
       morv_node_child_by_field_id(&pair, id, &key);
       // The id passes through the bridge as 32 bits; with the 16 low bits unchanged, a truncating
       // path would find the key, so the null node shows the full id was checked.
       morv_node_child_by_field_id(&pair, id + 0x10000, &f.out);
       EXPECT_EQ(symbolName(tree_sitter_json(), key), "string");
       EXPECT_TRUE(isNullNode(f.out));
       morv_tree_delete(t);
     }},
    {"child_by_field_id(null out)", [](BridgeBadCall &f) {
       Document object{u"{\"a\": 1}"};
       MorvTree *t = parse(f.parser, object);
       MorvNode pair = namedChild(namedChild(root(t), 0), 0);
       // The value field of the pair holds the number.
       const uint32_t id = morv_language_field_id(tree_sitter_json(), "value", 5);
       morv_node_child_by_field_id(&pair, id, nullptr);
       morv_node_child_by_field_id(&pair, id, &f.out);
       EXPECT_EQ(symbolName(tree_sitter_json(), f.out), "number");
       morv_tree_delete(t);
     }},
    {"field_name_for_child(null node)",
     [](BridgeBadCall &f) { EXPECT_EQ(morv_node_field_name_for_child(&f.nullNode, 0), nullptr); }},
    {"field_name_for_child(index past the end)",
     [](BridgeBadCall &f) { EXPECT_EQ(morv_node_field_name_for_child(&f.top, 99), nullptr); }},
    {"descendant_count(null node)", [](BridgeBadCall &f) { EXPECT_EQ(morv_node_descendant_count(&f.nullNode), 0u); }},
    {"named_descendant(null address)", [](BridgeBadCall &f) {
       morv_node_named_descendant_for_byte_range(nullptr, 0, 2, &f.out);
       EXPECT_TRUE(isNullNode(f.out));
     }},
    {"first_child_for_byte(null node)", [](BridgeBadCall &f) {
       morv_node_first_child_for_byte(&f.nullNode, 0, &f.out);
       EXPECT_TRUE(isNullNode(f.out));
     }},
    {"first_child_for_byte(past the end)", [](BridgeBadCall &f) {
       // Byte 999 lies past the 12-byte text, so no child starts there.
       morv_node_first_child_for_byte(&f.top, 999, &f.out);
       EXPECT_TRUE(isNullNode(f.out));
     }},
    {"first_named_child_for_byte(null address)", [](BridgeBadCall &f) {
       morv_node_first_named_child_for_byte(nullptr, 0, &f.out);
       EXPECT_TRUE(isNullNode(f.out));
     }},
    {"node_eq(null node, null node)", [](BridgeBadCall &f) { EXPECT_FALSE(morv_node_eq(&f.nullNode, &f.nullNode)); }},
    {"node_eq(node, null address)", [](BridgeBadCall &f) {
       EXPECT_FALSE(morv_node_eq(&f.top, nullptr));
       EXPECT_FALSE(morv_node_eq(nullptr, &f.top));
     }},
    {"grammar_symbol(null node)", [](BridgeBadCall &f) { EXPECT_EQ(morv_node_grammar_symbol(&f.nullNode), 0u); }},
    {"parse_state(null address)", [](BridgeBadCall &) { EXPECT_EQ(morv_node_parse_state(nullptr), 0u); }},
    {"is_extra(null node)", [](BridgeBadCall &f) { EXPECT_FALSE(morv_node_is_extra(&f.nullNode)); }},

    // The bulk export.
    {"tree_export_delete(null)", [](BridgeBadCall &f) {
       MorvTreeExport *e = morv_tree_export_create();
       // The export created here must still start after the null delete.
       EXPECT_IGNORED(morv_tree_export_delete(nullptr), morv_tree_export_start(e, &f.top, 0, 0, 9));
       morv_tree_export_delete(e);
     }},
    {"tree_export_start(null export)",
     [](BridgeBadCall &f) { EXPECT_FALSE(morv_tree_export_start(nullptr, &f.top, 0, 0, 9)); }},
    {"tree_export_next(null export)", [](BridgeBadCall &) {
       MorvNodeRecord r = sentinel<MorvNodeRecord>();
       // A null export writes no record.
       EXPECT_EQ(morv_tree_export_next(nullptr, &r, 1), 0u);
       EXPECT_TRUE(untouched(r));
     }},
    // Refused without advancing: the record that follows is still the root's.
    {"tree_export_next(null records)", [](BridgeBadCall &f) {
       MorvTreeExport *e = morv_tree_export_create();
       MorvNodeRecord r = sentinel<MorvNodeRecord>();
       ASSERT_TRUE(morv_tree_export_start(e, &f.top, 0, 0, 9));
       // A null record buffer and a zero capacity are both refused without advancing the export.
       EXPECT_EQ(morv_tree_export_next(e, nullptr, 4), 0u);
       EXPECT_EQ(morv_tree_export_next(e, &r, 0), 0u);
       EXPECT_TRUE(untouched(r));
       EXPECT_EQ(morv_tree_export_next(e, &r, 1), 1u);
       // The first record is the root's: depth 0, ending at byte 12.
       EXPECT_EQ(r.depth, 0u);
       EXPECT_EQ(r.end_byte, 12u);
       EXPECT_EQ(r.symbol, morv_node_symbol(&f.top));
       morv_tree_export_delete(e);
     }},

    // Included ranges, text parses, copies and changed ranges.
    {"set_included_ranges(null parser)",
     [](BridgeBadCall &) { EXPECT_FALSE(morv_parser_set_included_ranges(nullptr, nullptr, 0)); }},
    // The ranges set before stay in force.
    {"set_included_ranges(null ranges, count 3)", [](BridgeBadCall &f) {
       // A range over bytes 2 to 4, the "1", with row 0 columns 2 to 4.
       const MorvRange inner{{0, 2}, {0, 4}, 2, 4};
       ASSERT_TRUE(morv_parser_set_included_ranges(f.parser, &inner, 1));
       // A null list with a nonzero count is refused, and the range set before stays.
       EXPECT_FALSE(morv_parser_set_included_ranges(f.parser, nullptr, 3));
       MorvTree *t = parse(f.parser, f.document);
       MorvRange r[2];
       // The parsed tree reports only the range set before.
       ASSERT_EQ(morv_tree_included_ranges(t, r, 2), 1u);
       EXPECT_EQ(r[0].start_byte, 2u);
       EXPECT_EQ(r[0].end_byte, 4u);
       morv_tree_delete(t);
     }},
    {"included_ranges(null tree)", [](BridgeBadCall &) {
       MorvRange r = sentinel<MorvRange>();
       EXPECT_EQ(morv_tree_included_ranges(nullptr, &r, 1), 0u);
       EXPECT_TRUE(untouched(r));
     }},
    {"parse_utf16(null parser)",
     [](BridgeBadCall &) { EXPECT_EQ(morv_parser_parse_utf16(nullptr, nullptr, u"[1]", 6, nullptr, 0), nullptr); }},
    {"parse_utf16(null text)",
     [](BridgeBadCall &f) {
       // Null text with a nonzero length is refused.
       EXPECT_EQ(morv_parser_parse_utf16(f.parser, nullptr, nullptr, 6, nullptr, 0), nullptr);
     }},
    {"parse_utf16(null text, length 0)", [](BridgeBadCall &f) {
       // Null text with length 0 is an empty document, not a failure.
       MorvTree *empty = morv_parser_parse_utf16(f.parser, nullptr, nullptr, 0, nullptr, 0);
       ASSERT_NE(empty, nullptr);
       EXPECT_EQ(sexp(root(empty)), "(document)");
       morv_tree_delete(empty);
     }},
    {"tree_copy(null)", [](BridgeBadCall &) { EXPECT_EQ(morv_tree_copy(nullptr), nullptr); }},
    {"changed_ranges(null old)", [](BridgeBadCall &f) {
       MorvRange r[2] = {sentinel<MorvRange>(), sentinel<MorvRange>()};
       // No ranges are written when the old tree is missing.
       EXPECT_EQ(morv_tree_changed_ranges(nullptr, f.tree, r, 2), 0u);
       EXPECT_TRUE(untouched(r));
     }},
    {"changed_ranges(null new)", [](BridgeBadCall &f) {
       MorvRange r[2] = {sentinel<MorvRange>(), sentinel<MorvRange>()};
       EXPECT_EQ(morv_tree_changed_ranges(f.tree, nullptr, r, 2), 0u);
       EXPECT_TRUE(untouched(r));
     }},
    // Trees of two languages differ everywhere, so only the null buffer gives 0.
    {"changed_ranges(null ranges)", [](BridgeBadCall &f) {
       MorvParser *python = morv_parser_create();
       ASSERT_TRUE(morv_parser_set_language(python, tree_sitter_python()));
       Document code(u"x = 1\n");
       MorvTree *other = parse(python, code);
       EXPECT_EQ(morv_tree_changed_ranges(f.tree, other, nullptr, 2), 0u);
       // A null buffer with capacity 0 is answered with the number of changed ranges, one; with
       // capacity 2 it is refused.
       EXPECT_EQ(morv_tree_changed_ranges(f.tree, other, nullptr, 0), 1u);
       morv_tree_delete(other);
       morv_parser_delete(python);
     }},
    {"parse(old tree of another language)", [](BridgeBadCall &f) {
       MorvParser *python = morv_parser_create();
       ASSERT_TRUE(morv_parser_set_language(python, tree_sitter_python()));
       Document code(u"def f():\n    return [1, 2]\n");
       MorvTree *other = parse(python, code);
       Document again(f.document.text);
       // The old tree belongs to another language, so it is not used; the result equals a fresh
       // parse of "[1, 2]".
       MorvTree *result = parse(f.parser, again, other);
       ASSERT_NE(result, nullptr);
       EXPECT_EQ(sexp(root(result)), sexp(f.top));
       morv_tree_delete(result);
       morv_tree_delete(other);
       morv_parser_delete(python);
     }},
    {"parse(read leaves the count unset)", [](BridgeBadCall &f) {
       static const char16_t text[] = u"[1, 2]";
       // The read function never sets the byte count; the result is an empty document, as if the
       // text ended at once.
       auto read = [](void *, uint32_t, uint32_t, uint32_t, uint32_t *) -> const void * { return text; };
       // The payload is null; this read function ignores it.
       MorvTree *result = morv_parser_parse(f.parser, nullptr, read, nullptr, &Progress::report, nullptr);
       ASSERT_NE(result, nullptr);
       EXPECT_EQ(sexp(root(result)), "(document)");
       morv_tree_delete(result);
     }},
    {"tree_edit(start after old end)", [](BridgeBadCall &f) {
       // The start lies past the old end; the root still ends at the new end, byte 10.
       morv_tree_edit(f.tree, 8, 2, 10, 0, 8, 0, 2, 0, 10);
       MorvNode edited = root(f.tree);
       EXPECT_EQ(morv_node_end_byte(&edited), 10u);
     }},
    {"tree_edit(offsets past the text)", [](BridgeBadCall &f) {
       // Offsets far past the text are taken as given: the root ends at the new end, 404, and a
       // reparse that uses the edited tree still gives the right tree.
       morv_tree_edit(f.tree, 400, 900, 404, 3, 0, 9, 0, 3, 4);
       MorvNode edited = root(f.tree);
       EXPECT_EQ(morv_node_end_byte(&edited), 404u);
       Document again(u"[1, 2, 3]");
       MorvTree *result = parse(f.parser, again, f.tree);
       ASSERT_NE(result, nullptr);
       EXPECT_EQ(sexp(root(result)), "(document (array (number) (number) (number)))");
       morv_tree_delete(result);
     }},
};

// The call as a test name: every run of other characters becomes one '_'.
std::string caseName(const ::testing::TestParamInfo<BadCall> &info) {
  // For example "capture_name(id = count)" becomes "capture_name_id_count"; gtest rejects two
  // cases of one name, so every call text must map to a different one.
  std::string name;
  for (const char *c = info.param.call; *c != '\0'; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) {
      name += *c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  // A trailing run, such as the closing parenthesis, leaves one '_', which is dropped.
  if (!name.empty() && name.back() == '_') {
    name.pop_back();
  }
  return name;
}

// Each parameterized case gets the fixture's fresh objects from SetUp.
class BridgeBadCallCase : public BridgeBadCall, public ::testing::WithParamInterface<BadCall> {};

TEST_P(BridgeBadCallCase, GivesTheFailureResult) { GetParam().check(*this); }

// Each entry of kBadCalls becomes a test named by caseName.
INSTANTIATE_TEST_SUITE_P(Each, BridgeBadCallCase, ::testing::ValuesIn(kBadCalls), caseName);

// The library consults the progress function about every hundred parse
// operations, so the document needs thousands of tokens for a null function
// to be reached at all.
TEST_F(BridgeBadCall, NullProgressNeverStopsTheParse) {
  Document text(longArray());
  Progress counter;
  MorvTree *counted = parse(parser, text, nullptr, &counter);
  ASSERT_NE(counted, nullptr);
  // More than ten reports prove the progress function is consulted during this parse.
  ASSERT_GT(counter.offsets.size(), 10u); // the document is long enough to be consulted

  // The same text with no progress function must run to the end, giving the same tree without
  // errors.
  MorvTree *whole = morv_parser_parse(parser, nullptr, &Document::read, &text, nullptr, nullptr);
  ASSERT_NE(whole, nullptr);
  MorvNode node = root(whole);
  EXPECT_EQ(sexp(node), sexp(root(counted)));
  // The whole text was parsed.
  EXPECT_EQ(morv_node_end_byte(&node), text.byteSize());
  EXPECT_FALSE(morv_node_has_error(&node));
  morv_tree_delete(whole);
  morv_tree_delete(counted);
}

// Ends the text after `limit` bytes by returning a null pointer.
struct NullAfter {
  static const void *read(void *context, uint32_t byteIndex, uint32_t, uint32_t,
                          uint32_t *bytesRead) {
    auto *self = static_cast<NullAfter *>(context);
    // Past the limit the read returns null, which must end the text even though the count says
    // otherwise.
    if (byteIndex >= self->limit) {
      *bytesRead = 4096; // a count that would make the library read through null
      return nullptr;
    }
    *bytesRead = self->limit - byteIndex;
    // byteIndex counts bytes, so the pointer is offset in bytes into the UTF-16 text.
    return reinterpret_cast<const char *>(self->text.data()) + byteIndex;
  }
  std::u16string text;
  uint32_t limit;
};

TEST_F(BridgeBadCall, NullFromReadEndsTheText) {
  // 12 bytes are the six units of "[1, 2]", so "[3]" is never read.
  NullAfter reader{u"[1, 2][3]", 12};
  Progress quiet;
  MorvTree *cut =
      morv_parser_parse(parser, nullptr, &NullAfter::read, &reader, &Progress::report, &quiet);
  ASSERT_NE(cut, nullptr);
  MorvNode node = root(cut);
  // The tree ends at the limit and holds only the first array.
  EXPECT_EQ(morv_node_end_byte(&node), 12u);
  EXPECT_EQ(sexp(node), "(document (array (number) (number)))");
  morv_tree_delete(cut);
}

} // namespace
