// Versions of a tree: the ranges that changed between an edited tree and its
// re-parse, copies used on another thread, and node positions.
// The library's own header first: the bridge header then leaves TSLanguage to it.
#include <tree_sitter/api.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "BridgeTestSupport.h"
#include "TextFiles.h"

extern "C" {
const TSLanguage *tree_sitter_javascript(void);
const TSLanguage *tree_sitter_java(void);
}

namespace {

using namespace bridge_test;

MorvTree *parseText(MorvParser *parser, const std::u16string &text, const MorvTree *old = nullptr) {
  return morv_parser_parse_utf16(parser, old, text.data(), uint32_t(text.size() * 2), nullptr, 0);
}

// The position just past `units` code units of the text.
TSPoint pointAt(const std::u16string &text, size_t units) {
  TSPoint point{0, 0};
  for (size_t i = 0; i < units; ++i) {
    if (text[i] == u'\n') {
      point.row++;
      point.column = 0;
    } else {
      point.column += 2;
    }
  }
  return point;
}

struct Edit {
  size_t at;      // code units
  size_t removed; // code units
  std::u16string inserted;

  std::u16string apply(const std::u16string &text) const {
    return text.substr(0, at) + inserted + text.substr(at + removed);
  }
  TSInputEdit input(const std::u16string &before) const {
    const std::u16string after = apply(before);
    return {
        uint32_t(at * 2),    uint32_t((at + removed) * 2),  uint32_t((at + inserted.size()) * 2),
        pointAt(before, at), pointAt(before, at + removed), pointAt(after, at + inserted.size())};
  }
};

bool operator==(const MorvRange &a, const MorvRange &b) {
  return a.start_byte == b.start_byte && a.end_byte == b.end_byte &&
         a.start_point.row == b.start_point.row && a.start_point.column == b.start_point.column &&
         a.end_point.row == b.end_point.row && a.end_point.column == b.end_point.column;
}

bool within(const TSRange &inner, const MorvRange &outer) {
  const auto before = [](TSPoint a, MorvPoint b) {
    return a.row < b.row || (a.row == b.row && a.column <= b.column);
  };
  const auto after = [](TSPoint a, MorvPoint b) {
    return a.row > b.row || (a.row == b.row && a.column >= b.column);
  };
  return outer.start_byte <= inner.start_byte && inner.end_byte <= outer.end_byte &&
         after(inner.start_point, outer.start_point) && before(inner.end_point, outer.end_point);
}

std::vector<MorvRange> changedRanges(const MorvTree *oldTree, const MorvTree *newTree) {
  std::vector<MorvRange> ranges(morv_tree_changed_ranges(oldTree, newTree, nullptr, 0));
  EXPECT_EQ(morv_tree_changed_ranges(oldTree, newTree, ranges.data(), uint32_t(ranges.size())),
            ranges.size());
  return ranges;
}

// A node as a query sees it: its type, its extent, and whether the parser made it up.
struct Shape {
  uint16_t symbol;
  bool missing;
  uint32_t start, end;
  auto key() const { return std::tie(start, end, symbol, missing); }
  bool operator<(const Shape &other) const { return key() < other.key(); }
  bool operator==(const Shape &other) const { return key() == other.key(); }
};

std::vector<Shape> shapes(const TSTree *tree) {
  std::vector<Shape> out;
  TSTreeCursor cursor = ts_tree_cursor_new(ts_tree_root_node(tree));
  for (bool more = true; more;) {
    const TSNode node = ts_tree_cursor_current_node(&cursor);
    out.push_back({ts_node_symbol(node), ts_node_is_missing(node), ts_node_start_byte(node),
                   ts_node_end_byte(node)});
    if (ts_tree_cursor_goto_first_child(&cursor))
      continue;
    while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
      if (!ts_tree_cursor_goto_parent(&cursor)) {
        more = false;
        break;
      }
    }
  }
  ts_tree_cursor_delete(&cursor);
  std::sort(out.begin(), out.end());
  return out;
}

// The nodes that one tree has and the other lacks, as the caller re-queries
// them: touching a changed range, or the edited range (both ends included).
template <typename Ranges>
std::vector<Shape> uncovered(const TSTree *oldTree, const TSTree *newTree, const Ranges &ranges,
                             const TSInputEdit &edit) {
  const std::vector<Shape> before = shapes(oldTree), after = shapes(newTree);
  std::vector<Shape> differing;
  std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(),
                                std::back_inserter(differing));
  std::vector<Shape> out;
  for (const Shape &s : differing) {
    bool hit = s.start <= edit.new_end_byte && s.end >= edit.start_byte;
    for (const auto &r : ranges)
      hit |= s.start <= r.end_byte && s.end >= r.start_byte;
    if (!hit)
      out.push_back(s);
  }
  return out;
}

TEST(BridgeTreeVersions, ChangedRangesHoldTheLibrarys) {
  const std::u16string text = u"function f(a) {\n  return a + 1;\n}\nconst x = [1, 2, 3];\nlet s = "
                              u"\"ä😀\";\nclass C { m() {} }\n";
  auto at = [&](const char16_t *needle) { return text.find(needle); };
  const struct {
    Edit edit;
    int changes; // whether the structure changes: 1 yes, 0 no, -1 the library decides
  } cases[] = {
      {{at(u"a + 1"), 1, u"b"}, 0},            // same structure
      {{at(u"a + 1"), 0, u"("}, 1},            // breaks the expression
      {{at(u"3]") + 1, 0, u", 4"}, 1},         // one more array element
      {{0, 8, u"async function"}, 1},          // a new keyword
      {{at(u"const"), 0, u"// comment\n"}, 1}, // a comment between statements
      {{at(u"(a)"), 3, u""}, 1},               // the parameter list goes
      {{at(u"ä😀"), 3, u"😀😀"}, -1},             // text inside a string, surrogates
      {{text.size(), 0, u"x = 1;\n"}, 1},      // at the end
      {{0, text.size(), u"1;\n"}, 1},          // everything replaced
  };
  MorvParser *parser = morv_parser_create();
  ASSERT_TRUE(morv_parser_set_language(parser, tree_sitter_javascript()));
  TSParser *direct = ts_parser_new();
  ts_parser_set_language(direct, tree_sitter_javascript());
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(::testing::Message() << "case " << i);
    const Edit &edit = cases[i].edit;
    const std::u16string after = edit.apply(text);
    const TSInputEdit e = edit.input(text);

    TSTree *oldDirect = ts_parser_parse_string_encoding(
        direct, nullptr, reinterpret_cast<const char *>(text.data()), uint32_t(text.size() * 2),
        TSInputEncodingUTF16LE);
    ts_tree_edit(oldDirect, &e);
    TSTree *newDirect = ts_parser_parse_string_encoding(
        direct, oldDirect, reinterpret_cast<const char *>(after.data()), uint32_t(after.size() * 2),
        TSInputEncodingUTF16LE);
    uint32_t libraryCount = 0;
    TSRange *library = ts_tree_get_changed_ranges(oldDirect, newDirect, &libraryCount);

    MorvTree *oldTree = parseText(parser, text);
    morv_tree_edit(oldTree, e.start_byte, e.old_end_byte, e.new_end_byte, e.start_point.row,
                   e.start_point.column, e.old_end_point.row, e.old_end_point.column,
                   e.new_end_point.row, e.new_end_point.column);
    MorvTree *newTree = parseText(parser, after, oldTree);
    ASSERT_NE(newTree, nullptr);

    const std::vector<MorvRange> ranges = changedRanges(oldTree, newTree);
    if (cases[i].changes >= 0) {
      EXPECT_EQ(!ranges.empty(), cases[i].changes == 1);
    }
    for (uint32_t k = 0; k < libraryCount; ++k) {
      EXPECT_TRUE(std::any_of(ranges.begin(), ranges.end(),
                              [&](const MorvRange &r) { return within(library[k], r); }))
          << "the library's range " << k << " lies in none";
    }
    for (size_t k = 0; k < ranges.size(); ++k) {
      EXPECT_LE(ranges[k].start_byte, ranges[k].end_byte);
      EXPECT_LE(ranges[k].end_byte, after.size() * 2);
      if (k > 0) {
        EXPECT_LT(ranges[k - 1].end_byte, ranges[k].start_byte) << "ranges in order, apart";
      }
    }
    EXPECT_TRUE(uncovered(oldDirect, newDirect, ranges, e).empty());
    // A buffer too small takes the first ranges and still learns the total.
    if (!ranges.empty()) {
      MorvRange one[2];
      std::memset(one, 0xab, sizeof one);
      EXPECT_EQ(morv_tree_changed_ranges(oldTree, newTree, one, 1), ranges.size());
      EXPECT_TRUE(one[0] == ranges[0]);
      EXPECT_EQ(one[1].start_byte, 0xabababab);
    }

    free(library);
    morv_tree_delete(newTree);
    morv_tree_delete(oldTree);
    ts_tree_delete(newDirect);
    ts_tree_delete(oldDirect);
  }
  ts_parser_delete(direct);
  morv_parser_delete(parser);
}

// Error recovery can turn a keyword into an identifier (or back) far from the edit,
// keeping its extent; the library's own ranges miss such a token, and a
// highlighter that trusts them keeps the keyword's colour for good.
TEST(BridgeTreeVersions, ChangedRangesCoverATokenThatChangedKindInPlace) {
  const std::u16string text = u"l=n(i.a/n((e*e[c((G)* =C e if w){";
  const Edit edit{text.find(u'a'), 1, u""};
  const std::u16string after = edit.apply(text);
  MorvParser *parser = morv_parser_create();
  ASSERT_TRUE(morv_parser_set_language(parser, tree_sitter_javascript()));
  MorvTree *oldTree = parseText(parser, text);
  const TSInputEdit e = edit.input(text);
  morv_tree_edit(oldTree, e.start_byte, e.old_end_byte, e.new_end_byte, e.start_point.row,
                 e.start_point.column, e.old_end_point.row, e.old_end_point.column,
                 e.new_end_point.row, e.new_end_point.column);
  MorvTree *newTree = parseText(parser, after, oldTree);
  const uint32_t ifAt = uint32_t(after.find(u"if")) * 2;
  const auto tokenAt = [&](const MorvTree *tree) {
    MorvNode node = root(tree);
    morv_node_descendant_for_byte_range(&node, ifAt, ifAt + 4, &node);
    return std::string(
        morv_language_symbol_name(tree_sitter_javascript(), morv_node_symbol(&node)));
  };
  // The two trees disagree whether `if` is the keyword or an identifier.
  EXPECT_NE(tokenAt(oldTree), tokenAt(newTree));

  const std::vector<MorvRange> ranges = changedRanges(oldTree, newTree);
  EXPECT_TRUE(std::any_of(ranges.begin(), ranges.end(), [&](const MorvRange &r) {
    return r.start_byte <= ifAt && ifAt + 4 <= r.end_byte;
  }));
  morv_tree_delete(newTree);
  morv_tree_delete(oldTree);
  morv_parser_delete(parser);
}

// Random one-character edits, as a user types and deletes, over a file that
// falls into and out of error recovery: after every edit, each node that one
// tree has and the other lacks touches a changed range or the edit.
TEST(BridgeTreeVersions, ChangedRangesCoverEveryChangedNodeThroughEdits) {
  std::u16string text =
      widen(readFile(std::string(MORV_SOURCE_DIR) + "/tests/bridge/fixtures/control-flow.js"));
  const std::u16string alphabet = u"abcxyz0(){}[];=+ \"'/*.";
  std::mt19937 random(2); // the library's ranges miss a node at edit 6
  TSParser *direct = ts_parser_new();
  ts_parser_set_language(direct, tree_sitter_javascript());
  MorvParser *parser = morv_parser_create();
  ASSERT_TRUE(morv_parser_set_language(parser, tree_sitter_javascript()));
  TSTree *directTree =
      ts_parser_parse_string_encoding(direct, nullptr, reinterpret_cast<const char *>(text.data()),
                                      uint32_t(text.size() * 2), TSInputEncodingUTF16LE);
  MorvTree *tree = parseText(parser, text);
  int libraryMissed = 0;
  for (int i = 0; i < 100; ++i) {
    SCOPED_TRACE(::testing::Message() << "edit " << i + 1);
    const size_t at = random() % text.size();
    const bool insert = random() % 2 == 0 || text[at] == u'\n';
    const Edit edit{at, insert ? 0u : 1u,
                    insert ? std::u16string(1, alphabet[random() % alphabet.size()]) : u""};
    const std::u16string after = edit.apply(text);
    const TSInputEdit e = edit.input(text);
    ts_tree_edit(directTree, &e);
    morv_tree_edit(tree, e.start_byte, e.old_end_byte, e.new_end_byte, e.start_point.row,
                   e.start_point.column, e.old_end_point.row, e.old_end_point.column,
                   e.new_end_point.row, e.new_end_point.column);
    TSTree *nextDirect = ts_parser_parse_string_encoding(
        direct, directTree, reinterpret_cast<const char *>(after.data()),
        uint32_t(after.size() * 2), TSInputEncodingUTF16LE);
    MorvTree *next = parseText(parser, after, tree);
    ASSERT_NE(next, nullptr);

    const std::vector<MorvRange> ranges = changedRanges(tree, next);
    const std::vector<Shape> missed = uncovered(directTree, nextDirect, ranges, e);
    EXPECT_TRUE(missed.empty()) << missed.size() << " nodes, the first at " << missed[0].start
                                << ".." << missed[0].end;
    uint32_t libraryCount = 0;
    TSRange *library = ts_tree_get_changed_ranges(directTree, nextDirect, &libraryCount);
    libraryMissed +=
        !uncovered(directTree, nextDirect, std::vector<TSRange>(library, library + libraryCount), e)
             .empty();
    free(library);

    ts_tree_delete(directTree);
    morv_tree_delete(tree);
    directTree = nextDirect;
    tree = next;
    text = after;
  }
  // Not a requirement, only what makes this test worth its time.
  std::cout << "the library's own ranges missed a changed node after " << libraryMissed
            << " of 100 edits\n";
  ts_tree_delete(directTree);
  morv_tree_delete(tree);
  morv_parser_delete(parser);
  ts_parser_delete(direct);
}

// A node as the changed ranges promise to compare it: type, extent, missing
// flag and the field its parent gives it.
struct FieldShape {
  uint16_t symbol;
  bool missing;
  uint16_t field;
  uint32_t start, end;
  auto key() const { return std::tie(start, end, symbol, missing, field); }
  bool operator<(const FieldShape &other) const { return key() < other.key(); }
};

std::vector<FieldShape> fieldShapes(const TSTree *tree) {
  std::vector<FieldShape> out;
  TSTreeCursor cursor = ts_tree_cursor_new(ts_tree_root_node(tree));
  for (bool more = true; more;) {
    const TSNode node = ts_tree_cursor_current_node(&cursor);
    out.push_back({ts_node_symbol(node), ts_node_is_missing(node),
                   ts_tree_cursor_current_field_id(&cursor), ts_node_start_byte(node),
                   ts_node_end_byte(node)});
    if (ts_tree_cursor_goto_first_child(&cursor))
      continue;
    while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
      if (!ts_tree_cursor_goto_parent(&cursor)) {
        more = false;
        break;
      }
    }
  }
  ts_tree_cursor_delete(&cursor);
  std::sort(out.begin(), out.end());
  return out;
}

// The slow reference: every node that one tree has and the other lacks, found
// by listing both trees whole, that touches neither a changed range nor the edit.
std::vector<FieldShape> uncoveredWithFields(const TSTree *oldTree, const TSTree *newTree,
                                            const std::vector<MorvRange> &ranges,
                                            const TSInputEdit &edit) {
  const std::vector<FieldShape> before = fieldShapes(oldTree), after = fieldShapes(newTree);
  std::vector<FieldShape> differing;
  std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(),
                                std::back_inserter(differing));
  std::vector<FieldShape> out;
  for (const FieldShape &s : differing) {
    bool hit = s.start <= edit.new_end_byte && s.end >= edit.start_byte;
    for (const MorvRange &r : ranges)
      hit |= s.start <= r.end_byte && s.end >= r.start_byte;
    if (!hit)
      out.push_back(s);
  }
  return out;
}

// Checks the changed ranges of one edit against the slow reference and the
// library's own comparison; the bridge and the library parse side by side.
void expectRangesHold(const TSLanguage *language, const std::u16string &text, const Edit &edit) {
  const std::u16string after = edit.apply(text);
  const TSInputEdit e = edit.input(text);
  TSParser *direct = ts_parser_new();
  ts_parser_set_language(direct, language);
  TSTree *oldDirect =
      ts_parser_parse_string_encoding(direct, nullptr, reinterpret_cast<const char *>(text.data()),
                                      uint32_t(text.size() * 2), TSInputEncodingUTF16LE);
  ts_tree_edit(oldDirect, &e);
  TSTree *newDirect = ts_parser_parse_string_encoding(
      direct, oldDirect, reinterpret_cast<const char *>(after.data()), uint32_t(after.size() * 2),
      TSInputEncodingUTF16LE);
  MorvParser *parser = morv_parser_create();
  ASSERT_TRUE(morv_parser_set_language(parser, language));
  MorvTree *oldTree = parseText(parser, text);
  morv_tree_edit(oldTree, e.start_byte, e.old_end_byte, e.new_end_byte, e.start_point.row,
                 e.start_point.column, e.old_end_point.row, e.old_end_point.column,
                 e.new_end_point.row, e.new_end_point.column);
  MorvTree *newTree = parseText(parser, after, oldTree);
  ASSERT_NE(newTree, nullptr);

  const std::vector<MorvRange> ranges = changedRanges(oldTree, newTree);
  const std::vector<FieldShape> missed = uncoveredWithFields(oldDirect, newDirect, ranges, e);
  EXPECT_TRUE(missed.empty()) << missed.size() << " nodes, the first " << missed[0].start << ".."
                              << missed[0].end << " symbol " << missed[0].symbol << " field "
                              << missed[0].field;
  uint32_t libraryCount = 0;
  TSRange *library = ts_tree_get_changed_ranges(oldDirect, newDirect, &libraryCount);
  EXPECT_GT(libraryCount, 0u) << "the library sees no change: the case shows nothing";
  for (uint32_t k = 0; k < libraryCount; ++k) {
    EXPECT_TRUE(std::any_of(ranges.begin(), ranges.end(),
                            [&](const MorvRange &r) { return within(library[k], r); }))
        << "the library's range " << library[k].start_byte << ".." << library[k].end_byte
        << " lies in none";
  }
  free(library);
  morv_tree_delete(newTree);
  morv_tree_delete(oldTree);
  morv_parser_delete(parser);
  ts_tree_delete(newDirect);
  ts_tree_delete(oldDirect);
  ts_parser_delete(direct);
}

// A token keeps its extent while the alias it is shown under changes with its
// place, or keeps the name it is shown under while its own symbol changes: the
// first changes what a query sees, the second what the library's comparison
// reports, and the ranges hold both.
TEST(BridgeTreeVersions, ChangedRangesSeeAliases) {
  const std::u16string shorthand =
      u"const o = ({a /* far enough from the edit for the parser to take `a` over */});\n";
  const std::u16string getter = u"class A {\n  get() { return 1; }\n}\n";
  const struct {
    const char *name;
    std::u16string text;
    Edit edit;
  } cases[] = {
      // `a` turns from a shorthand property into a property name, far from the edit
      {"alias by place", shorthand, {shorthand.find(u"})"), 0, u": 1"}},
      // the keyword `get`, shown as a property name, becomes an identifier shown the same
      {"keyword under an alias", getter, {getter.find(u"get") + 1, 1, u""}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    expectRangesHold(tree_sitter_javascript(), c.text, c.edit);
  }
}

// What an editor sends: characters typed, a few deleted, a line pasted from
// elsewhere in the file, a block cut, a new line.
Edit randomEdit(std::mt19937 &random, const std::u16string &text) {
  const std::u16string alphabet = u"abcxyz0(){}[];=+ \"'/*.<>@,`";
  if (text.empty())
    return {0, 0, std::u16string(1, alphabet[random() % alphabet.size()])};
  const size_t at = random() % (text.size() + 1);
  const size_t left = text.size() - at;
  switch (random() % 10) {
  case 0:
  case 1:
  case 2:
  case 3:
    return {at, 0, std::u16string(1, alphabet[random() % alphabet.size()])};
  case 4:
  case 5:
    return {at, std::min<size_t>(left, 1 + random() % 5), u""};
  case 6:
  case 7: {
    const size_t from = random() % text.size();
    return {at, 0, text.substr(from, 1 + random() % 40)};
  }
  case 8:
    return {at, std::min<size_t>(left, random() % 200), u""};
  default:
    return {at, 0, u"\n    "};
  }
}

// A tree parsed over included ranges counts the text outside them as the
// whitespace before its next node. A region's first statement that changes
// kind is a change of that region alone: the ranges reach neither back into
// the text before the region nor into a gap between two regions, which a
// caller would otherwise re-query whole (megabytes, in a large document).
TEST(BridgeTreeVersions, ChangedRangesStayInsideTheIncludedRanges) {
  const std::u16string host(4000, u'x');
  const std::u16string first = u"let a = 1;\nlet c = 3;\n", second = u"let b = 2;\n";
  const std::u16string text = host + first + host + second;
  const uint32_t firstStart = uint32_t(host.size());
  const uint32_t gapStart = firstStart + uint32_t(first.size());
  const uint32_t secondStart = gapStart + uint32_t(host.size());
  const auto range = [&](uint32_t from, uint32_t to) {
    const TSPoint a = pointAt(text, from), b = pointAt(text, to);
    return MorvRange{{a.row, a.column}, {b.row, b.column}, from * 2, to * 2};
  };
  const struct {
    const char *name;
    std::vector<MorvRange> included;
    size_t at;         // the `t` of a `let` that becomes `lex`
    uint32_t earliest; // code units: where every range starts at the earliest
  } cases[] = {
      {"one region deep in the text", {range(firstStart, gapStart)}, firstStart + 2, firstStart},
      {"the second of two regions",
       {range(firstStart, gapStart), range(secondStart, uint32_t(text.size()))},
       secondStart + 2,
       secondStart},
  };
  MorvParser *parser = morv_parser_create();
  ASSERT_TRUE(morv_parser_set_language(parser, tree_sitter_javascript()));
  TSParser *direct = ts_parser_new();
  ts_parser_set_language(direct, tree_sitter_javascript());
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(
        morv_parser_set_included_ranges(parser, c.included.data(), uint32_t(c.included.size())));
    std::vector<TSRange> includedDirect;
    for (const MorvRange &r : c.included) {
      includedDirect.push_back({{r.start_point.row, r.start_point.column},
                                {r.end_point.row, r.end_point.column},
                                r.start_byte,
                                r.end_byte});
    }
    ASSERT_TRUE(ts_parser_set_included_ranges(direct, includedDirect.data(),
                                              uint32_t(includedDirect.size())));
    const Edit edit{c.at, 1, u"x"};
    const std::u16string after = edit.apply(text);
    const TSInputEdit e = edit.input(text);

    TSTree *oldDirect = ts_parser_parse_string_encoding(
        direct, nullptr, reinterpret_cast<const char *>(text.data()), uint32_t(text.size() * 2),
        TSInputEncodingUTF16LE);
    ts_tree_edit(oldDirect, &e);
    TSTree *newDirect = ts_parser_parse_string_encoding(
        direct, oldDirect, reinterpret_cast<const char *>(after.data()), uint32_t(after.size() * 2),
        TSInputEncodingUTF16LE);
    MorvTree *oldTree = parseText(parser, text);
    morv_tree_edit(oldTree, e.start_byte, e.old_end_byte, e.new_end_byte, e.start_point.row,
                   e.start_point.column, e.old_end_point.row, e.old_end_point.column,
                   e.new_end_point.row, e.new_end_point.column);
    MorvTree *newTree = parseText(parser, after, oldTree);
    ASSERT_NE(newTree, nullptr);
    const std::vector<MorvRange> ranges = changedRanges(oldTree, newTree);
    EXPECT_FALSE(ranges.empty());
    EXPECT_TRUE(uncovered(oldDirect, newDirect, ranges, e).empty());
    for (const MorvRange &r : ranges) {
      EXPECT_GE(r.start_byte, c.earliest * 2) << "a range from byte " << r.start_byte;
      EXPECT_FALSE(r.start_byte < secondStart * 2 && r.end_byte > gapStart * 2)
          << "a range over the gap, bytes " << r.start_byte << " to " << r.end_byte;
    }
    morv_tree_delete(newTree);
    morv_tree_delete(oldTree);
    ts_tree_delete(newDirect);
    ts_tree_delete(oldDirect);
  }
  ts_parser_delete(direct);
  morv_parser_delete(parser);
}

// Many random edits of real files (and of one text nested deeper than the
// comparison's fixed stacks), each checked against the slow reference above:
// every node that one tree has and the other lacks, field included, touches a
// range or the edit; every range of the library's own comparison lies within
// one of ours; the ranges come in order, apart. The re-parse of a real file
// takes most of its tree over and rebuilds parts in the same shape, which the
// comparison passes over without walking them node by node.
TEST(BridgeTreeVersions, ChangedRangesCoverEveryChangedNodeOfRealFilesThroughManyEdits) {
  std::string nested = "const deep = ";
  for (int i = 0; i < 300; ++i)
    nested += "[a, {b: (c + ";
  nested += "1";
  for (int i = 0; i < 300; ++i)
    nested += ")}]";
  nested += ";\nlet after = deep.length;\n";
  const struct {
    const char *name;
    const TSLanguage *(*language)(void);
    std::string text;
    unsigned seed;
    int edits;
  } cases[] = {
      {"javascript grammar", tree_sitter_javascript,
       readFile(std::string(MORV_GRAMMARS_DIR) + "/tree-sitter-javascript/grammar.js"), 1, 40},
      {"java probe", tree_sitter_java,
       readFile(std::string(MORV_SOURCE_DIR) + "/tests/e2e/linux/probe/probe/Main.java"), 3, 150},
      {"deeply nested javascript", tree_sitter_javascript, nested, 5, 20},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string text = widen(c.text);
    ASSERT_GT(text.size(), 1000u);
    std::mt19937 random(c.seed);
    TSParser *direct = ts_parser_new();
    ts_parser_set_language(direct, c.language());
    MorvParser *parser = morv_parser_create();
    ASSERT_TRUE(morv_parser_set_language(parser, c.language()));
    TSTree *directTree = ts_parser_parse_string_encoding(
        direct, nullptr, reinterpret_cast<const char *>(text.data()), uint32_t(text.size() * 2),
        TSInputEncodingUTF16LE);
    MorvTree *tree = parseText(parser, text);
    for (int i = 0; i < c.edits && !::testing::Test::HasFailure(); ++i) {
      SCOPED_TRACE(::testing::Message() << "edit " << i + 1);
      const Edit edit = randomEdit(random, text);
      const std::u16string after = edit.apply(text);
      const TSInputEdit e = edit.input(text);
      ts_tree_edit(directTree, &e);
      morv_tree_edit(tree, e.start_byte, e.old_end_byte, e.new_end_byte, e.start_point.row,
                     e.start_point.column, e.old_end_point.row, e.old_end_point.column,
                     e.new_end_point.row, e.new_end_point.column);
      TSTree *nextDirect = ts_parser_parse_string_encoding(
          direct, directTree, reinterpret_cast<const char *>(after.data()),
          uint32_t(after.size() * 2), TSInputEncodingUTF16LE);
      MorvTree *next = parseText(parser, after, tree);
      ASSERT_NE(next, nullptr);

      const std::vector<MorvRange> ranges = changedRanges(tree, next);
      const std::vector<FieldShape> missed = uncoveredWithFields(directTree, nextDirect, ranges, e);
      EXPECT_TRUE(missed.empty()) << missed.size() << " nodes, the first " << missed[0].start
                                  << ".." << missed[0].end << " symbol " << missed[0].symbol
                                  << " field " << missed[0].field;
      uint32_t libraryCount = 0;
      TSRange *library = ts_tree_get_changed_ranges(directTree, nextDirect, &libraryCount);
      for (uint32_t k = 0; k < libraryCount; ++k) {
        EXPECT_TRUE(std::any_of(ranges.begin(), ranges.end(),
                                [&](const MorvRange &r) { return within(library[k], r); }))
            << "the library's range " << library[k].start_byte << ".." << library[k].end_byte
            << " lies in none";
      }
      free(library);
      for (size_t k = 0; k < ranges.size(); ++k) {
        EXPECT_LE(ranges[k].start_byte, ranges[k].end_byte);
        EXPECT_LE(ranges[k].end_byte, after.size() * 2);
        if (k > 0) {
          EXPECT_LT(ranges[k - 1].end_byte, ranges[k].start_byte) << "ranges in order, apart";
        }
      }

      ts_tree_delete(directTree);
      morv_tree_delete(tree);
      directTree = nextDirect;
      tree = next;
      text = after;
    }
    ts_tree_delete(directTree);
    morv_tree_delete(tree);
    morv_parser_delete(parser);
    ts_parser_delete(direct);
  }
}

TEST(BridgeTreeVersions, TreesOfTwoLanguagesDifferEverywhere) {
  MorvParser *json = morv_parser_create();
  MorvParser *js = morv_parser_create();
  ASSERT_TRUE(morv_parser_set_language(json, tree_sitter_json()));
  ASSERT_TRUE(morv_parser_set_language(js, tree_sitter_javascript()));
  const std::u16string shortText = u"[1]", longText = u"let a = [1];\nlet b;";
  MorvTree *a = parseText(json, shortText);
  MorvTree *b = parseText(js, longText);
  MorvRange range;
  ASSERT_EQ(morv_tree_changed_ranges(a, b, &range, 1), 1u);
  EXPECT_EQ(range.start_byte, 0u);
  EXPECT_EQ(range.end_byte, longText.size() * 2);
  EXPECT_EQ(range.end_point.row, 1u);
  EXPECT_EQ(range.end_point.column, 12u);
  morv_tree_delete(b);
  morv_tree_delete(a);
  morv_parser_delete(js);
  morv_parser_delete(json);
}

// Every node's type and extent, depth first.
std::string walk(const MorvNode &node) {
  std::string out = std::to_string(morv_node_symbol(&node)) + "@" +
                    std::to_string(morv_node_start_byte(&node)) + "-" +
                    std::to_string(morv_node_end_byte(&node));
  const uint32_t count = morv_node_child_count(&node);
  if (count > 0) {
    out += "(";
    for (uint32_t i = 0; i < count; ++i)
      out += walk(child(node, i)) + " ";
    out += ")";
  }
  return out;
}

TEST(BridgeTreeVersions, ACopyServesAnotherThreadWhileTheOriginalIsReparsed) {
  std::u16string text;
  for (int i = 0; i < 300; ++i)
    text +=
        u"function f" + std::u16string(1, char16_t(u'a' + i % 26)) + u"(x) { return [x, 1]; }\n";
  MorvParser *parser = morv_parser_create();
  ASSERT_TRUE(morv_parser_set_language(parser, tree_sitter_javascript()));
  MorvTree *tree = parseText(parser, text);
  ASSERT_NE(tree, nullptr);
  const std::string before = walk(root(tree));
  MorvTree *copy = morv_tree_copy(tree);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy, tree);

  std::vector<std::string> seen;
  std::thread reader([&] {
    for (int round = 0; round < 4; ++round)
      seen.push_back(walk(root(copy)));
  });
  // Meanwhile the original is edited and passed as the old tree, again and again.
  std::u16string current = text;
  for (int round = 0; round < 8; ++round) {
    const size_t at = current.size() / 2 + round;
    const Edit edit{at, 0, u" "};
    const TSInputEdit e = edit.input(current);
    current = edit.apply(current);
    morv_tree_edit(tree, e.start_byte, e.old_end_byte, e.new_end_byte, e.start_point.row,
                   e.start_point.column, e.old_end_point.row, e.old_end_point.column,
                   e.new_end_point.row, e.new_end_point.column);
    MorvTree *next = parseText(parser, current, tree);
    ASSERT_NE(next, nullptr);
    morv_tree_delete(tree);
    tree = next;
  }
  reader.join();
  for (const std::string &s : seen)
    EXPECT_EQ(s, before);
  // The original went on: it holds the eight inserted spaces.
  const MorvNode edited = root(tree);
  EXPECT_EQ(morv_node_end_byte(&edited), (text.size() + 8) * 2);
  morv_tree_delete(tree);
  // The copy outlives the tree it was copied from.
  EXPECT_EQ(walk(root(copy)), before);
  morv_tree_delete(copy);
  morv_parser_delete(parser);
}

TEST(BridgeTreeVersions, NodePointsCountRowsAndByteColumns) {
  const std::u16string text = u"let ä = 1;\n  b😀c\n\nd;";
  MorvParser *parser = morv_parser_create();
  ASSERT_TRUE(morv_parser_set_language(parser, tree_sitter_javascript()));
  MorvTree *tree = parseText(parser, text);
  ASSERT_NE(tree, nullptr);
  const MorvNode top = root(tree);
  const struct {
    std::u16string needle;
    uint32_t length;
    MorvPoint start;
    MorvPoint end;
  } cases[] = {
      {u"ä", 1, {0, 8}, {0, 10}},
      {u"b", 4, {1, 4}, {1, 12}}, // "b😀c": the emoji is two code units
      {u"d", 1, {3, 0}, {3, 2}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(::testing::Message() << "case " << i);
    const uint32_t start = byteOffsetOf(text, cases[i].needle);
    MorvNode node;
    morv_node_descendant_for_byte_range(&top, start, start + cases[i].length * 2, &node);
    ASSERT_EQ(morv_node_start_byte(&node), start);
    MorvPoint a{99, 99}, b{99, 99};
    morv_node_start_point(&node, &a);
    morv_node_end_point(&node, &b);
    EXPECT_EQ(a.row, cases[i].start.row);
    EXPECT_EQ(a.column, cases[i].start.column);
    EXPECT_EQ(b.row, cases[i].end.row);
    EXPECT_EQ(b.column, cases[i].end.column);
  }
  MorvPoint end{99, 99};
  morv_node_end_point(&top, &end);
  EXPECT_EQ(end.row, 3u);
  EXPECT_EQ(end.column, 4u);
  morv_tree_delete(tree);
  morv_parser_delete(parser);
}

} // namespace
