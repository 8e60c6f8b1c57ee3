// morv-ts.dll as the editor meets it: loaded by name at run time, every
// export looked up with GetProcAddress, and the main paths run through the
// looked-up functions against a grammar DLL loaded the same way.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "morv_ts.h"

namespace {

// Loads the bridge and the JSON grammar by file name for each test and resolves functions with
// GetProcAddress. The parser, query, tree-walk, export and syntax paths then run through those
// pointers only. BridgeDll's SetUp loads both DLLs and takes the language from the grammar's entry
// point, and TearDown frees them. Each test declares the functions it uses through MORV_GET, whose
// local pointer shadows the header's prototype of the same name. kExports lists every name the
// bridge must export, and Text feeds a parser its document at most six bytes at a time.
const char *const kExports[] = {
    "morv_parser_create",
    "morv_parser_delete",
    "morv_parser_set_language",
    "morv_parser_reset",
    "morv_parser_parse",
    "morv_tree_delete",
    "morv_tree_root",
    "morv_tree_edit",
    "morv_language_abi_version",
    "morv_language_symbol_name",
    "morv_free",
    "morv_node_child",
    "morv_node_child_count",
    "morv_node_named_child",
    "morv_node_named_child_count",
    "morv_node_parent",
    "morv_node_next_sibling",
    "morv_node_prev_sibling",
    "morv_node_descendant_for_byte_range",
    "morv_node_start_byte",
    "morv_node_end_byte",
    "morv_node_symbol",
    "morv_node_is_named",
    "morv_node_is_missing",
    "morv_node_is_error",
    "morv_node_has_error",
    "morv_node_string",
    "morv_query_new",
    "morv_query_delete",
    "morv_query_pattern_count",
    "morv_query_capture_count",
    "morv_query_string_count",
    "morv_query_capture_name",
    "morv_query_string_value",
    "morv_query_predicates",
    "morv_cursor_create",
    "morv_cursor_delete",
    "morv_cursor_set_byte_range",
    "morv_cursor_exec",
    "morv_cursor_next_capture",
    "morv_tree_cursor_create",
    "morv_tree_cursor_delete",
    "morv_tree_cursor_reset",
    "morv_tree_cursor_copy",
    "morv_tree_cursor_current_node",
    "morv_tree_cursor_current_field_id",
    "morv_tree_cursor_current_depth",
    "morv_tree_cursor_goto_first_child",
    "morv_tree_cursor_goto_last_child",
    "morv_tree_cursor_goto_next_sibling",
    "morv_tree_cursor_goto_previous_sibling",
    "morv_tree_cursor_goto_parent",
    "morv_tree_cursor_goto_first_child_for_byte",
    "morv_language_field_count",
    "morv_language_field_name",
    "morv_language_field_id",
    "morv_language_symbol_count",
    "morv_language_symbol_for_name",
    "morv_language_symbol_type",
    "morv_node_child_by_field_id",
    "morv_node_field_name_for_child",
    "morv_node_descendant_count",
    "morv_node_named_descendant_for_byte_range",
    "morv_node_first_child_for_byte",
    "morv_node_first_named_child_for_byte",
    "morv_node_eq",
    "morv_node_grammar_symbol",
    "morv_node_parse_state",
    "morv_node_is_extra",
    "morv_tree_export_create",
    "morv_tree_export_delete",
    "morv_tree_export_start",
    "morv_tree_export_next",
    "morv_parser_set_included_ranges",
    "morv_tree_included_ranges",
    "morv_parser_parse_utf16",
    "morv_tree_copy",
    "morv_tree_changed_ranges",
    "morv_node_start_point",
    "morv_node_end_point",
    "morv_cursor_set_match_limit",
    "morv_cursor_did_exceed_match_limit",
    "morv_cursor_exec_text",
    "morv_cursor_next_captures",
    "morv_cursor_next_match_captures",
    "morv_language_set_new",
    "morv_language_set_delete",
    "morv_language_set_add",
    "morv_language_set_alias",
    "morv_language_set_find",
    "morv_language_set_configure",
    "morv_syntax_new",
    "morv_syntax_delete",
    "morv_syntax_edit",
    "morv_syntax_parse_utf16",
    "morv_syntax_changed_ranges",
    "morv_syntax_layers",
    "morv_syntax_highlight",
};

class BridgeDll : public ::testing::Test {
protected:
  void SetUp() override {
    // Loaded by name alone, so the usual DLL search locates it. A missing file fails the test and
    // reports the Windows error code.
    bridge = LoadLibraryW(L"morv-ts.dll");
    ASSERT_NE(bridge, nullptr) << "LoadLibraryW failed: " << GetLastError();
    grammar = LoadLibraryW(L"tree-sitter-json.dll");
    ASSERT_NE(grammar, nullptr) << "LoadLibraryW failed: " << GetLastError();
    // Converts the FARPROC to the entry's type by way of a generic function pointer.
    auto entry = reinterpret_cast<const TSLanguage *(*)(void)>(
        reinterpret_cast<void (*)(void)>(GetProcAddress(grammar, "tree_sitter_json")));
    ASSERT_NE(entry, nullptr);
    // Every test uses this language, so the grammar DLL must stay loaded until TearDown.
    json = entry();
  }

  // Checks each handle, because a failed ASSERT in SetUp can leave one of them unloaded. The
  // grammar is freed before the bridge.
  void TearDown() override {
    if (grammar != nullptr)
      FreeLibrary(grammar);
    if (bridge != nullptr)
      FreeLibrary(bridge);
  }

  // Looks a function up by name and casts it to the header's type F. A missing name fails the test
  // but still returns a null pointer.
  template <typename F> F *get(const char *name) {
    FARPROC address = GetProcAddress(bridge, name);
    EXPECT_NE(address, nullptr) << name;
    return reinterpret_cast<F *>(reinterpret_cast<void (*)(void)>(address));
  }

  HMODULE bridge = nullptr;
  HMODULE grammar = nullptr;
  // Taken from the grammar DLL's entry point, and valid only while that DLL stays loaded.
  const TSLanguage *json = nullptr;
};

// The header's prototype gives the type; its import-library symbol is never
// referenced, so the DLL is only reached through GetProcAddress.
#define MORV_GET(name) auto name = get<decltype(::name)>(#name)

TEST_F(BridgeDll, EveryExportIsFoundByName) {
  // Every name must resolve, and the trace names any that does not.
  for (const char *name : kExports) {
    SCOPED_TRACE(name);
    EXPECT_NE(GetProcAddress(bridge, name), nullptr);
  }
  // Nothing of the library inside leaks out.
  EXPECT_EQ(GetProcAddress(bridge, "ts_parser_new"), nullptr);
  // Internal names of the bundled parsing library and of the PCRE2 engine must stay unexported as
  // well.
  EXPECT_EQ(GetProcAddress(bridge, "ts_current_free"), nullptr);
  EXPECT_EQ(GetProcAddress(bridge, "pcre2_compile_16"), nullptr);
}

// A document served to morv_parser_parse through a read callback, at most six bytes per call.
struct Text {
  std::u16string text;
  // Returns up to 6 bytes from byteIndex, and fewer at the end: with 26 bytes and byteIndex 24 it
  // gives 2. At or past the end it gives 0 bytes and a pointer to the start. The unnamed arguments
  // are ignored.
  static const void *read(void *context, uint32_t byteIndex, uint32_t, uint32_t,
                          uint32_t *bytesRead) {
    auto *self = static_cast<Text *>(context);
    const uint32_t size = uint32_t(self->text.size() * 2);
    *bytesRead = byteIndex < size ? (size - byteIndex < 6 ? size - byteIndex : 6) : 0;
    return reinterpret_cast<const char *>(self->text.data()) + (byteIndex < size ? byteIndex : 0);
  }
};

// A callback that returns false on every call, whatever it receives.
bool never(void *, uint32_t) { return false; }

TEST_F(BridgeDll, MainPathsThroughLookedUpFunctions) {
  // Each local shadows the header's function of the same name, so every call below goes through
  // the looked-up pointer.
  MORV_GET(morv_parser_create);
  MORV_GET(morv_parser_delete);
  MORV_GET(morv_parser_set_language);
  MORV_GET(morv_parser_parse);
  MORV_GET(morv_tree_delete);
  MORV_GET(morv_tree_root);
  MORV_GET(morv_tree_edit);
  MORV_GET(morv_language_abi_version);
  MORV_GET(morv_language_symbol_name);
  MORV_GET(morv_free);
  MORV_GET(morv_node_child);
  MORV_GET(morv_node_child_count);
  MORV_GET(morv_node_named_child);
  MORV_GET(morv_node_start_byte);
  MORV_GET(morv_node_end_byte);
  MORV_GET(morv_node_symbol);
  MORV_GET(morv_node_string);
  MORV_GET(morv_query_new);
  MORV_GET(morv_query_delete);
  MORV_GET(morv_query_capture_name);
  MORV_GET(morv_cursor_create);
  MORV_GET(morv_cursor_delete);
  MORV_GET(morv_cursor_exec);
  MORV_GET(morv_cursor_next_capture);

  // The grammar DLL is expected to report ABI version 14.
  EXPECT_EQ(morv_language_abi_version(json), 14u);
  MorvParser *parser = morv_parser_create();
  ASSERT_TRUE(morv_parser_set_language(parser, json));
  // The units are { " ä " : space [ 1 , space 2 ] }. So the pair starts at unit 1, byte 2, and the
  // object's children are {, the pair and }.
  Text before{u"{\"ä\": [1, 2]}"};
  MorvTree *tree = morv_parser_parse(parser, nullptr, &Text::read, &before, &never, nullptr);
  ASSERT_NE(tree, nullptr);

  MorvNode root, object, pair;
  morv_tree_root(tree, &root);
  morv_node_child(&root, 0, &object);
  morv_node_named_child(&object, 0, &pair);
  EXPECT_STREQ(morv_language_symbol_name(json, morv_node_symbol(&pair)), "pair");
  EXPECT_EQ(morv_node_child_count(&object), 3u);
  EXPECT_EQ(morv_node_start_byte(&pair), 2u);
  // The string is allocated inside the DLL, so it goes back through that DLL's morv_free.
  char *text = morv_node_string(&root);
  EXPECT_STREQ(
      text,
      "(document (object (pair key: (string (string_content)) value: (array (number) (number)))))");
  morv_free(text);

  // "2" becomes "2, 3": inserted at UTF-16 byte 22.
  Text after{u"{\"ä\": [1, 2, 3]}"};
  // Start 22, old end 22, new end 28, since ", 3" is three units. The points that follow repeat
  // these offsets on row 0.
  morv_tree_edit(tree, 22, 22, 28, 0, 22, 0, 22, 0, 28);
  MorvTree *edited = morv_parser_parse(parser, tree, &Text::read, &after, &never, nullptr);
  ASSERT_NE(edited, nullptr);
  MorvNode editedRoot;
  morv_tree_root(edited, &editedRoot);
  // The edited text has 16 units, or 32 bytes.
  EXPECT_EQ(morv_node_end_byte(&editedRoot), 32u);

  const char source[] = "(number) @n";
  uint32_t offset = 0, type = 99;
  MorvQuery *query = morv_query_new(json, source, sizeof source - 1, &offset, &type);
  ASSERT_NE(query, nullptr);
  // type drops from the 99 set above to 0 when the query compiles.
  EXPECT_EQ(type, 0u);
  MorvCursor *cursor = morv_cursor_create();
  morv_cursor_exec(cursor, query, &editedRoot);
  MorvQueryMatch match;
  uint32_t index = 0;
  std::string starts;
  while (morv_cursor_next_capture(cursor, &match, &index)) {
    uint32_t length = 0;
    const char *name = morv_query_capture_name(query, match.captures[index].index, &length);
    starts += std::string(name, length) +
              std::to_string(morv_node_start_byte(&match.captures[index].node)) + " ";
  }
  // The three numbers sit at units 7, 10 and 13 of the edited text, which are bytes 14, 20 and 26.
  EXPECT_EQ(starts, "n14 n20 n26 ");

  // The reparse produced a separate tree, so both trees are deleted, along with the cursor, query
  // and parser.
  morv_cursor_delete(cursor);
  morv_query_delete(query);
  morv_tree_delete(edited);
  morv_tree_delete(tree);
  morv_parser_delete(parser);
}

// The structure exports: a cursor walk with fields, the bulk export in small
// batches, and a parse of one included range.
TEST_F(BridgeDll, StructureThroughLookedUpFunctions) {
  MORV_GET(morv_parser_create);
  MORV_GET(morv_parser_delete);
  MORV_GET(morv_parser_set_language);
  MORV_GET(morv_parser_parse);
  MORV_GET(morv_parser_set_included_ranges);
  MORV_GET(morv_tree_included_ranges);
  MORV_GET(morv_tree_delete);
  MORV_GET(morv_tree_root);
  MORV_GET(morv_tree_cursor_create);
  MORV_GET(morv_tree_cursor_delete);
  MORV_GET(morv_tree_cursor_goto_first_child);
  MORV_GET(morv_tree_cursor_goto_next_sibling);
  MORV_GET(morv_tree_cursor_goto_parent);
  MORV_GET(morv_tree_cursor_current_field_id);
  MORV_GET(morv_tree_cursor_current_depth);
  MORV_GET(morv_language_field_name);
  MORV_GET(morv_language_field_id);
  MORV_GET(morv_language_symbol_for_name);
  MORV_GET(morv_node_child_by_field_id);
  MORV_GET(morv_node_named_child);
  MORV_GET(morv_node_start_byte);
  MORV_GET(morv_node_descendant_count);
  MORV_GET(morv_node_string);
  MORV_GET(morv_free);
  MORV_GET(morv_tree_export_create);
  MORV_GET(morv_tree_export_delete);
  MORV_GET(morv_tree_export_start);
  MORV_GET(morv_tree_export_next);

  MorvParser *parser = morv_parser_create();
  ASSERT_TRUE(morv_parser_set_language(parser, json));
  // The units run {0 "1 a2 "3 :4 space5 [6 17 ,8 space9 210 ]11, so the array covers bytes 12..24.
  Text text{u"{\"a\": [1, 2], \"b\": 3}"};
  MorvTree *tree = morv_parser_parse(parser, nullptr, &Text::read, &text, &never, nullptr);
  ASSERT_NE(tree, nullptr);
  MorvNode root;
  morv_tree_root(tree, &root);

  // Pre-order with the cursor: the field names met, with their depths.
  std::string fields;
  MorvTreeCursor *cursor = morv_tree_cursor_create(&root);
  uint32_t visited = 0;
  // Pre-order walk: descend when possible, otherwise move to the next sibling, climbing until one
  // exists. Failing to climb above the root ends the walk.
  for (bool more = true; more;) {
    ++visited;
    if (const char *name =
            morv_language_field_name(json, morv_tree_cursor_current_field_id(cursor))) {
      fields += std::string(name) + std::to_string(morv_tree_cursor_current_depth(cursor)) + " ";
    }
    if (morv_tree_cursor_goto_first_child(cursor))
      continue;
    while (!morv_tree_cursor_goto_next_sibling(cursor)) {
      if (!morv_tree_cursor_goto_parent(cursor)) {
        more = false;
        break;
      }
    }
  }
  morv_tree_cursor_delete(cursor);
  // The key and value fields of both pairs sit at depth 3: document, object, pair, then the
  // field's node.
  EXPECT_EQ(fields, "key3 value3 key3 value3 ");
  // visited counts the root too, so the root's descendant count is expected to include the node
  // itself.
  EXPECT_EQ(visited, morv_node_descendant_count(&root));

  MorvTreeExport *run = morv_tree_export_create();
  ASSERT_TRUE(morv_tree_export_start(run, &root, 0, 0, UINT32_MAX));
  MorvNodeRecord records[4];
  uint32_t total = 0, batch = 0, numbers = 0;
  // The named symbol called number, looked up with its name length of 6.
  const uint16_t number = morv_language_symbol_for_name(json, "number", 6, true);
  // Batches of at most 4 records; the run ends when a call returns 0.
  while ((batch = morv_tree_export_next(run, records, 4)) != 0) {
    for (uint32_t i = 0; i < batch; ++i)
      numbers += records[i].symbol == number;
    total += batch;
  }
  morv_tree_export_delete(run);
  // The export visits exactly as many nodes as the cursor walk.
  EXPECT_EQ(total, visited);
  // The document's numbers are 1, 2 and 3.
  EXPECT_EQ(numbers, 3u);

  // Only the array is read: the parse sees "[1, 2]" at its document offsets.
  MorvRange range = {{0, 12}, {0, 24}, 12, 24};
  // The points on row 0, at columns 12 and 24, pair with bytes 12..24, which hold the array [1,
  // 2].
  ASSERT_TRUE(morv_parser_set_included_ranges(parser, &range, 1));
  MorvTree *part = morv_parser_parse(parser, nullptr, &Text::read, &text, &never, nullptr);
  ASSERT_NE(part, nullptr);
  MorvRange back{};
  EXPECT_EQ(morv_tree_included_ranges(part, &back, 1), 1u);
  EXPECT_EQ(back.end_byte, 24u);
  MorvNode partRoot;
  morv_tree_root(part, &partRoot);
  // The partial tree's root starts where the included range starts, not at byte 0.
  EXPECT_EQ(morv_node_start_byte(&partRoot), 12u);
  char *sexp = morv_node_string(&partRoot);
  EXPECT_STREQ(sexp, "(document (array (number) (number)))");
  morv_free(sexp);
  MorvNode object, pair, value;
  // In the full tree, the first pair's value field also starts at byte 12, so the range covered
  // the same array.
  morv_node_named_child(&root, 0, &object);
  morv_node_named_child(&object, 0, &pair);
  morv_node_child_by_field_id(&pair, morv_language_field_id(json, "value", 5), &value);
  EXPECT_EQ(morv_node_start_byte(&value), 12u);

  morv_tree_delete(part);
  morv_tree_delete(tree);
  morv_parser_delete(parser);
}

// The hot path: a buffer parse, an edit and its changed ranges, and spans
// filtered by a regular-expression predicate (PCRE2 linked into the DLL).
TEST_F(BridgeDll, HotPathThroughLookedUpFunctions) {
  MORV_GET(morv_parser_create);
  MORV_GET(morv_parser_delete);
  MORV_GET(morv_parser_set_language);
  MORV_GET(morv_parser_parse_utf16);
  MORV_GET(morv_tree_delete);
  MORV_GET(morv_tree_root);
  MORV_GET(morv_tree_edit);
  MORV_GET(morv_tree_copy);
  MORV_GET(morv_tree_changed_ranges);
  MORV_GET(morv_node_end_point);
  MORV_GET(morv_query_new);
  MORV_GET(morv_query_delete);
  MORV_GET(morv_cursor_create);
  MORV_GET(morv_cursor_delete);
  MORV_GET(morv_cursor_set_match_limit);
  MORV_GET(morv_cursor_did_exceed_match_limit);
  MORV_GET(morv_cursor_exec_text);
  MORV_GET(morv_cursor_next_captures);
  MORV_GET(morv_cursor_next_match_captures);

  MorvParser *parser = morv_parser_create();
  ASSERT_TRUE(morv_parser_set_language(parser, json));
  // The units run [0 "1 a2 b3 "4 ,5 space6 "7 x8 a9 "10 ,11 newline12 space13 "14 a15 ä16 "17 ]18.
  const std::u16string before = u"[\"ab\", \"xa\",\n \"a\u00e4\"]";
  MorvTree *tree = morv_parser_parse_utf16(parser, nullptr, before.data(),
                                           uint32_t(before.size() * 2), nullptr, 0);
  ASSERT_NE(tree, nullptr);
  MorvNode root;
  morv_tree_root(tree, &root);
  // Seeded with 9s so that an unwritten point fails. Row 1 starts at unit 13 and the text ends at
  // unit 19, so the column is (19-13)*2 = 12 bytes.
  MorvPoint end{9, 9};
  morv_node_end_point(&root, &end);
  EXPECT_EQ(end.row, 1u);
  EXPECT_EQ(end.column, 12u);

  // The string "xa" becomes the number 1: the array's second element changes.
  const std::u16string after = u"[\"ab\", 1,\n \"a\u00e4\"]";
  // A copy taken before the edit keeps the unedited tree for the query run on the old text.
  MorvTree *copy = morv_tree_copy(tree);
  ASSERT_NE(copy, nullptr);
  // "xa" with its quotes covers bytes 14..22; the "1" that replaces it ends at 16.
  morv_tree_edit(tree, 14, 22, 16, 0, 14, 0, 22, 0, 16);
  // The flag is never set during the parse.
  const volatile uint32_t flag = 0;
  MorvTree *edited = morv_parser_parse_utf16(parser, tree, after.data(), uint32_t(after.size() * 2),
                                             &flag, 1000000);
  ASSERT_NE(edited, nullptr);
  MorvRange ranges[4];
  // Compares the edited old tree with the reparsed one.
  ASSERT_EQ(morv_tree_changed_ranges(tree, edited, ranges, 4), 1u);
  // The element, and at most the space before it.
  EXPECT_GE(ranges[0].start_byte, 12u);
  EXPECT_LE(ranges[0].start_byte, 14u);
  EXPECT_EQ(ranges[0].end_byte, 16u);

  // Strings that start with "a", in the unedited copy's text.
  const char source[] = "((string_content) @s (#match? @s \"^a\"))";
  uint32_t offset = 0, type = 99;
  MorvQuery *query = morv_query_new(json, source, sizeof source - 1, &offset, &type);
  ASSERT_NE(query, nullptr);
  MorvCursor *cursor = morv_cursor_create();
  // A small limit, which two single-capture matches stay well below.
  morv_cursor_set_match_limit(cursor, 16);
  MorvNode copyRoot;
  morv_tree_root(copy, &copyRoot);
  // The copy's nodes line up with the old text, so the predicate reads "ab" and "aä" at their
  // original offsets.
  morv_cursor_exec_text(cursor, query, &copyRoot, before.data(), uint32_t(before.size() * 2));
  MorvCaptureSpan spans[8];
  ASSERT_EQ(morv_cursor_next_captures(cursor, spans, 8), 2u);
  // "ab" starts at unit 2, byte 4, and "aä" at unit 15, byte 30. The a in "xa" is not at the
  // start, so "xa" is left out.
  EXPECT_EQ(spans[0].start_byte, 4u);
  EXPECT_EQ(spans[1].start_byte, 30u);
  EXPECT_EQ(morv_cursor_next_captures(cursor, spans, 8), 0u);
  EXPECT_FALSE(morv_cursor_did_exceed_match_limit(cursor));
  // Restarts the same run in order to read it by match; both ways of reading agree on this query.
  morv_cursor_exec_text(cursor, query, &copyRoot, before.data(), uint32_t(before.size() * 2));
  ASSERT_EQ(morv_cursor_next_match_captures(cursor, spans, 8), 2u);
  EXPECT_EQ(spans[0].start_byte, 4u);
  EXPECT_EQ(spans[1].start_byte, 30u);
  EXPECT_EQ(morv_cursor_next_match_captures(cursor, spans, 8), 0u);

  morv_cursor_delete(cursor);
  morv_query_delete(query);
  morv_tree_delete(edited);
  morv_tree_delete(copy);
  morv_tree_delete(tree);
  morv_parser_delete(parser);
}

// The syntax engine: a language set, a document with an injected layer, an
// edit and its changed ranges, and the painted runs.
TEST_F(BridgeDll, SyntaxThroughLookedUpFunctions) {
  MORV_GET(morv_language_set_new);
  MORV_GET(morv_language_set_delete);
  MORV_GET(morv_language_set_add);
  MORV_GET(morv_language_set_alias);
  MORV_GET(morv_language_set_find);
  MORV_GET(morv_language_set_configure);
  MORV_GET(morv_syntax_new);
  MORV_GET(morv_syntax_delete);
  MORV_GET(morv_syntax_edit);
  MORV_GET(morv_syntax_parse_utf16);
  MORV_GET(morv_syntax_changed_ranges);
  MORV_GET(morv_syntax_layers);
  MORV_GET(morv_syntax_highlight);

  MorvLanguageSet *set = morv_language_set_new();
  ASSERT_NE(set, nullptr);
  const std::string highlights = "(number) @number\n(string_content) @string\n";
  // Marks each string's content to be parsed again with the same language, which produces a nested
  // layer.
  const std::string injections = "((string_content) @injection.content (#set! injection.self))";
  uint32_t query = 0, offset = 0;
  MorvQueryError error = MorvQueryErrorNone;
  // The first language added is expected to get index 0.
  ASSERT_EQ(morv_language_set_add(set, "json", json, highlights.data(), uint32_t(highlights.size()),
                                  injections.data(), uint32_t(injections.size()), nullptr, 0,
                                  &query, &offset, &error),
            0);
  EXPECT_TRUE(morv_language_set_alias(set, "JSON5", 0));
  // The alias is found under a different case, so lookup ignores case.
  EXPECT_EQ(morv_language_set_find(set, "json5"), 0);
  const char *const names[] = {"string", "number"};
  // Highlight indices follow this order: string is 0 and number is 1.
  ASSERT_TRUE(morv_language_set_configure(set, names, 2));

  MorvSyntax *syntax = morv_syntax_new(set, 0);
  ASSERT_NE(syntax, nullptr);
  // The units run [0 "1 [2 13 ]4 "5 ,6 space7 28 ]9. The injected layer covers the string's
  // content "[1]", bytes 4..10.
  std::u16string text = u"[\"[1]\", 2]";
  ASSERT_TRUE(morv_syntax_parse_utf16(syntax, text.data(), uint32_t(text.size() * 2), nullptr, 0));
  MorvSyntaxLayer layers[4];
  ASSERT_EQ(morv_syntax_layers(syntax, layers, 4), 2u);
  EXPECT_EQ(layers[1].depth, 1u);
  EXPECT_EQ(layers[1].extent.start_byte, 4u);
  EXPECT_EQ(layers[1].extent.end_byte, 10u);

  // "2" becomes "30".
  text = u"[\"[1]\", 30]";
  // "2" at bytes 16..18 becomes "30", which ends at 20; the points repeat these offsets on row 0.
  morv_syntax_edit(syntax, 16, 18, 20, 0, 16, 0, 18, 0, 20);
  ASSERT_TRUE(morv_syntax_parse_utf16(syntax, text.data(), uint32_t(text.size() * 2), nullptr, 0));
  MorvRange ranges[4];
  ASSERT_EQ(morv_syntax_changed_ranges(syntax, ranges, 4), 1u);
  EXPECT_LE(ranges[0].start_byte, 16u);
  EXPECT_GE(ranges[0].end_byte, 20u);

  MorvHighlightRun runs[8];
  ASSERT_EQ(morv_syntax_highlight(syntax, text.data(), uint32_t(text.size() * 2), 0, 0, runs, 8),
            4u);
  // The injected layer's number splits the outer string run: string at 4..6 and 8..10 at depth 0,
  // number at 6..8 at depth 1, then the edited 30 at 16..20.
  const uint32_t expected[4][4] = {{4, 6, 0, 0}, {6, 8, 1, 1}, {8, 10, 0, 0}, {16, 20, 1, 0}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(runs[i].start_byte, expected[i][0]);
    EXPECT_EQ(runs[i].end_byte, expected[i][1]);
    EXPECT_EQ(runs[i].highlight, expected[i][2]);
    EXPECT_EQ(runs[i].depth, expected[i][3]);
  }
  morv_syntax_delete(syntax);
  morv_language_set_delete(set);
}

} // namespace
