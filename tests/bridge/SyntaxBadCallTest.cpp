// The syntax exports with arguments they must refuse, and inputs that must
// not hurt: each with its documented result and nothing corrupted.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "BridgeTestSupport.h"
#include "SyntaxTestSupport.h"

namespace {

using namespace syntax_test;

// One refused call: a label for the failure message, the call wrapped to return int64_t so that
// int, uint32_t and pointer-null results compare alike, and the result it must give.
struct BadCall {
  const char *name;
  std::function<int64_t()> call;
  int64_t expected;
};

// Every entry runs against the same set, syntaxes and buffers, so each refusal must also leave
// them fit for the last call, which has to paint normally. fresh is never parsed, parsed holds a
// parse of [1, 2], and edited carries an edit that is not yet parsed.
TEST(SyntaxBadCalls, RefusedWithTheirFailureResult) {
  SetPtr set(morv_language_set_new());
  ASSERT_EQ(add(set.get(), "json", tree_sitter_json(), "(number) @number"), 0);
  ASSERT_TRUE(configure(set.get(), {"number"}));
  SyntaxPtr fresh(morv_syntax_new(set.get(), 0));
  Document parsed(set.get(), "json", u"[1, 2]");
  ASSERT_TRUE(parsed.parse());
  Document edited(set.get(), "json", u"[1, 2]");
  ASSERT_TRUE(edited.parse());
  edited.replace(1, 1, u"3");
  const std::u16string &text = parsed.text;
  // size counts bytes of UTF-16: six code units give 12, so size - 2 describes a text one unit
  // shorter than the parsed one.
  const uint32_t size = byteSize(text);
  bridge_test::PatchedLanguage abi12(12);
  bridge_test::PatchedLanguage abi16(16);
  MorvHighlightRun runs[4];
  MorvRange ranges[4];
  MorvSyntaxLayer layerRecords[4];
  const char *noName = nullptr;
  const char *const nullNames[] = {"number", nullptr};
  const char *const emptyNames[] = {"number", ""};
  std::vector<const char *> tooMany(65536, "number");
  // Out-values for the add calls that pass them; they are shared by the entries and not checked
  // here.
  uint32_t query = 0, offset = 0;
  MorvQueryError error = MorvQueryErrorNone;
  const BadCall calls[] = {
      {"add to a null set", [&] { return int64_t(add(nullptr, "x", tree_sitter_json(), "")); }, -1},
      {"add without a name",
       [&] {
         return int64_t(morv_language_set_add(set.get(), noName, tree_sitter_json(), nullptr, 0,
                                              nullptr, 0, nullptr, 0, &query, &offset, &error));
       },
       -1},
      {"add with an empty name",
       [&] { return int64_t(add(set.get(), "", tree_sitter_json(), "")); }, -1},
      {"add without a language", [&] { return int64_t(add(set.get(), "x", nullptr, "")); }, -1},
      {"add a null source of some length",
       [&] {
         // A null source paired with a non-zero length must be refused.
         return int64_t(morv_language_set_add(set.get(), "x", tree_sitter_json(), nullptr, 5,
                                              nullptr, 0, nullptr, 0, &query, &offset, &error));
       },
       -1},
      {"add a language of ABI 12", [&] { return int64_t(add(set.get(), "x", abi12.get(), "")); },
       -1},
      {"add a language of ABI 16", [&] { return int64_t(add(set.get(), "x", abi16.get(), "")); },
       -1},
      {"add with null error pointers",
       [&] {
         return int64_t(morv_language_set_add(set.get(), "json", tree_sitter_json(), nullptr, 0,
                                              nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr));
       },
       -1},
      {"alias in a null set", [&] { return int64_t(morv_language_set_alias(nullptr, "x", 0)); }, 0},
      {"a null alias", [&] { return int64_t(morv_language_set_alias(set.get(), nullptr, 0)); }, 0},
      {"an empty alias", [&] { return int64_t(morv_language_set_alias(set.get(), "", 0)); }, 0},
      {"an alias of id -1", [&] { return int64_t(morv_language_set_alias(set.get(), "x", -1)); },
       0},
      {"an alias of an id not added",
       [&] { return int64_t(morv_language_set_alias(set.get(), "x", 1)); }, 0},
      {"find in a null set", [&] { return int64_t(morv_language_set_find(nullptr, "json")); }, -1},
      {"find a null name", [&] { return int64_t(morv_language_set_find(set.get(), nullptr)); }, -1},
      {"configure a null set",
       [&] { return int64_t(morv_language_set_configure(nullptr, nullptr, 0)); }, 0},
      {"configure null names",
       [&] { return int64_t(morv_language_set_configure(set.get(), nullptr, 2)); }, 0},
      {"configure a null name",
       [&] { return int64_t(morv_language_set_configure(set.get(), nullNames, 2)); }, 0},
      {"configure an empty name",
       [&] { return int64_t(morv_language_set_configure(set.get(), emptyNames, 2)); }, 0},
      {"configure 65536 names",
       [&] { return int64_t(morv_language_set_configure(set.get(), tooMany.data(), 65536)); }, 0},
      {"a syntax of a null set", [&] { return int64_t(morv_syntax_new(nullptr, 0) != nullptr); },
       0},
      {"a syntax of language -1",
       [&] { return int64_t(morv_syntax_new(set.get(), -1) != nullptr); }, 0},
      {"a syntax of a language not added",
       [&] { return int64_t(morv_syntax_new(set.get(), 1) != nullptr); }, 0},
      {"parse a null syntax",
       [&] { return int64_t(morv_syntax_parse_utf16(nullptr, text.data(), size, nullptr, 0)); }, 0},
      {"parse null text of some length",
       [&] { return int64_t(morv_syntax_parse_utf16(fresh.get(), nullptr, 4, nullptr, 0)); }, 0},
      {"changed ranges of a null syntax",
       [&] { return int64_t(morv_syntax_changed_ranges(nullptr, ranges, 4)); }, 0},
      {"changed ranges into null",
       [&] { return int64_t(morv_syntax_changed_ranges(parsed.syntax.get(), nullptr, 4)); }, 0},
      {"changed ranges before a parse",
       [&] { return int64_t(morv_syntax_changed_ranges(fresh.get(), ranges, 4)); }, 0},
      {"layers of a null syntax",
       [&] { return int64_t(morv_syntax_layers(nullptr, layerRecords, 4)); }, 0},
      {"layers into null",
       [&] { return int64_t(morv_syntax_layers(parsed.syntax.get(), nullptr, 4)); }, 0},
      {"layers before a parse",
       [&] { return int64_t(morv_syntax_layers(fresh.get(), layerRecords, 4)); }, 0},
      {"paint a null syntax",
       [&] { return int64_t(morv_syntax_highlight(nullptr, text.data(), size, 0, 0, runs, 4)); },
       0},
      {"paint null text",
       [&] {
         return int64_t(morv_syntax_highlight(parsed.syntax.get(), nullptr, size, 0, 0, runs, 4));
       },
       0},
      {"paint into null",
       [&] {
         return int64_t(
             morv_syntax_highlight(parsed.syntax.get(), text.data(), size, 0, 0, nullptr, 4));
       },
       0},
      {"paint into no room",
       [&] {
         return int64_t(
             morv_syntax_highlight(parsed.syntax.get(), text.data(), size, 0, 0, runs, 0));
       },
       0},
      {"paint a start after the end",
       [&] {
         // Start 6 with end 4: a start after a non-zero end gives 0 runs.
         return int64_t(
             morv_syntax_highlight(parsed.syntax.get(), text.data(), size, 6, 4, runs, 4));
       },
       0},
      {"paint a start at the text's end",
       [&] {
         // A start equal to size leaves no text to paint, which also gives 0.
         return int64_t(
             morv_syntax_highlight(parsed.syntax.get(), text.data(), size, size, 0, runs, 4));
       },
       0},
      {"paint text of another length",
       [&] {
         // 10 bytes against the 12 that were parsed: the text handed to paint must have the parsed
         // length.
         return int64_t(
             morv_syntax_highlight(parsed.syntax.get(), text.data(), size - 2, 0, 0, runs, 4));
       },
       0},
      {"paint before a parse",
       [&] {
         return int64_t(morv_syntax_highlight(fresh.get(), text.data(), size, 0, 0, runs, 4));
       },
       0},
      {"paint with an edit not parsed yet",
       [&] {
         // edited holds an edit that no parse has taken up yet, so painting it gives 0.
         return int64_t(
             morv_syntax_highlight(edited.syntax.get(), edited.text.data(), size, 0, 0, runs, 4));
       },
       0},
      {"the good call after them all",
       [&] {
         // After all the refusals, the good call paints the two numbers of [1, 2] as two runs.
         return int64_t(
             morv_syntax_highlight(parsed.syntax.get(), text.data(), size, 0, 0, runs, 4));
       },
       2},
  };
  for (const BadCall &c : calls) {
    EXPECT_EQ(c.call(), c.expected) << c.name;
  }
  // Calls that return nothing: they must simply not crash.
  morv_language_set_delete(nullptr);
  morv_syntax_delete(nullptr);
  morv_syntax_edit(nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  // An edit on a syntax that was never parsed must be taken without a crash as well.
  morv_syntax_edit(fresh.get(), 0, 0, 2, 0, 0, 0, 0, 0, 2);
  // Nothing of the set changed on the way.
  EXPECT_EQ(morv_language_set_find(set.get(), "x"), -1);
  // The parsed syntax still paints both numbers as it did before the bad calls.
  EXPECT_EQ(describe(paint(parsed.syntax.get(), parsed.text), parsed.text, {"number"}),
            "1:number 2:number");
}

// The query index counts the three sources from 0 in argument order, so 2 names the locals source,
// whose unclosed parenthesis is a syntax error. The two empty sources before it raise no error,
// and the failed add registers no name.
TEST(SyntaxBadInput, AQueryErrorTellsTheQueryAndAddsNothing) {
  SetPtr set(morv_language_set_new());
  uint32_t query = 9, offset = 9;
  MorvQueryError error = MorvQueryErrorNone;
  const std::string locals = "(identifier) @local.reference (";
  EXPECT_EQ(morv_language_set_add(set.get(), "javascript", tree_sitter_javascript(), "", 0, "", 0,
                                  locals.data(), uint32_t(locals.size()), &query, &offset, &error),
            -1);
  EXPECT_EQ(query, 2u);
  EXPECT_EQ(error, MorvQueryErrorSyntax);
  EXPECT_EQ(morv_language_set_find(set.get(), "javascript"), -1);
}

// The regex of the second pattern does not compile, yet the add still succeeds with id 0. The
// number is then painted by the first pattern alone.
TEST(SyntaxBadInput, APredicateThatDoesNotCompileFiltersItsPatternOut) {
  SetPtr set(morv_language_set_new());
  ASSERT_EQ(add(set.get(), "json", tree_sitter_json(),
                "(number) @number\n((number) @constant (#match? @constant \"[\"))\n"),
            0);
  ASSERT_TRUE(configure(set.get(), highlightNames()));
  Document document(set.get(), "json", u"[1]");
  ASSERT_TRUE(document.parse());
  EXPECT_EQ(describe(paint(document.syntax.get(), document.text), document.text), "1:number");
}

// The document node injects json into itself in every layer, so injection would recurse without
// end. Layers stop at MORV_SYNTAX_MAX_DEPTH, giving depths 0 through that limit, one more layer
// than the limit. The number is painted from the deepest layer, as its @depth suffix shows.
TEST(SyntaxBadInput, ALanguageInjectedIntoItselfStopsAtTheDeepestLayer) {
  SetPtr set(morv_language_set_new());
  ASSERT_EQ(add(set.get(), "json", tree_sitter_json(), "(number) @number",
                "((document) @injection.content (#set! injection.self) (#set! "
                "injection.include-children))"),
            0);
  ASSERT_TRUE(configure(set.get(), highlightNames()));
  Document document(set.get(), "json", u"[1]");
  ASSERT_TRUE(document.parse());
  const std::vector<MorvSyntaxLayer> all = layers(document.syntax.get());
  ASSERT_EQ(all.size(), size_t(MORV_SYNTAX_MAX_DEPTH) + 1);
  for (uint32_t depth = 0; depth <= MORV_SYNTAX_MAX_DEPTH; ++depth) {
    EXPECT_EQ(all[depth].depth, depth);
  }
  EXPECT_EQ(describe(paint(document.syntax.get(), document.text), document.text),
            "1:number@" + std::to_string(MORV_SYNTAX_MAX_DEPTH));
  // An edit goes through every layer and leaves them as deep as before.
  document.replace(1, 1, u"23");
  ASSERT_TRUE(document.parse());
  EXPECT_EQ(layers(document.syntax.get()).size(), size_t(MORV_SYNTAX_MAX_DEPTH) + 1);
}

// A hundred thousand regions: one layer each, or one combined layer of them all.
TEST(SyntaxBadInput, AHundredThousandRegions) {
  // Each "/a/;\n" is five code units and yields one regex layer, so 100000 of them plus the root
  // give 100001 layers. A null buffer with size 0 asks only for the count.
  SetPtr set = shippedSet();
  std::u16string regexes;
  for (int i = 0; i < 100000; ++i)
    regexes += u"/a/;\n";
  Document many(set.get(), "javascript", regexes);
  ASSERT_TRUE(many.parse());
  EXPECT_EQ(morv_syntax_layers(many.syntax.get(), nullptr, 0), 100001u);
  // An edit in the middle re-parses the one region it touches.
  many.replace(250001, 1, u"b");
  ASSERT_TRUE(many.parse());
  // The buffer is sized by a first call without one, then filled. The changed span must stay under
  // 200 bytes rather than cover every region.
  std::vector<MorvRange> changed(morv_syntax_changed_ranges(many.syntax.get(), nullptr, 0));
  morv_syntax_changed_ranges(many.syntax.get(), changed.data(), uint32_t(changed.size()));
  ASSERT_FALSE(changed.empty());
  EXPECT_LT(changed.back().end_byte - changed.front().start_byte, 200u);
  // Bytes 499990 to 500010 are code units 249995 to 250004. They cover the regex before the edit
  // and the edited one, so the runs show a and then b, each from layer 1.
  const std::vector<MorvHighlightRun> middle = paint(many.syntax.get(), many.text, 499990, 500010);
  EXPECT_EQ(
      describe(middle, many.text),
      "/:operator a:string@1 /:operator ;:punctuation.delimiter /:operator b:string@1 /:operator "
      ";:punctuation.delimiter");

  // Each turn closes one json template and opens the next, so the text holds 100001 fragments:
  // "[1,", then "1," repeated, then "2]". With injection.combined they form one json layer of
  // 100001 ranges that reads [1,1,...,1,2].
  std::u16string templates = u"f(json`[";
  for (int i = 0; i < 100000; ++i)
    templates += u"1,`, json`";
  templates += u"2]`);";
  SetPtr combined(morv_language_set_new());
  ASSERT_EQ(add(combined.get(), "javascript", tree_sitter_javascript(), "",
                "(call_expression function: (identifier) @injection.language"
                " arguments: (template_string (string_fragment) @injection.content) (#set! "
                "injection.combined))"),
            0);
  ASSERT_EQ(add(combined.get(), "json", tree_sitter_json(), "(number) @number"), 1);
  ASSERT_TRUE(configure(combined.get(), highlightNames()));
  Document joined(combined.get(), "javascript", templates);
  ASSERT_TRUE(joined.parse());
  const std::vector<MorvSyntaxLayer> both = layers(joined.syntax.get());
  // Only two layers: the javascript root and the one combined json layer, flagged as combined.
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1].range_count, 100001u);
  EXPECT_EQ(both[1].flags, uint32_t(MorvSyntaxLayerCombined));
  // The first "1," after the text's middle becomes "3,"; the combined layer keeps all of its
  // ranges.
  const size_t at = templates.find(u"1,", templates.size() / 2);
  joined.replace(at, 1, u"3");
  ASSERT_TRUE(joined.parse());
  EXPECT_EQ(layers(joined.syntax.get())[1].range_count, 100001u);
  // at is a code unit index, so at*2 is its byte offset; a window of two code units on each side
  // holds only the 3, painted by layer 1.
  EXPECT_EQ(
      describe(paint(joined.syntax.get(), joined.text, uint32_t(at * 2 - 4), uint32_t(at * 2 + 4)),
               joined.text),
      "3:number@1");
}

} // namespace
