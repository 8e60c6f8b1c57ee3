// The syntax engine on small fixtures: the language set, each injection
// property, each painting rule and local variables, with the expected layers
// and runs written out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SyntaxTestSupport.h"

namespace {

using namespace syntax_test;

// A set of small languages made for one case: `host` (JavaScript or JSON)
// with the case's queries, `json` and `json2` (JSON painted two ways).
struct CaseLanguages {
  // Grammar of the `host` language: "javascript" picks the JavaScript grammar, and any other
  // string picks JSON (see caseSet).
  const char *hostGrammar;
  std::string hostHighlights;
  std::string hostInjections;
  std::string hostLocals;
  // Injections query of the `json` language (id 1), which lets a case inject again from inside an
  // injected JSON layer.
  std::string jsonInjections;
};

// Highlights of `javascript` (id 3) and of most JavaScript hosts; they paint strings, identifiers
// and numbers, so the runs show which layer painted each byte.
const char *const kJsHighlights =
    "(string) @string\n(template_string) @string\n(identifier) @variable\n(number) @number\n";
// Highlights of `json` (id 1); `json2` paints numbers as constant instead, so a run tells which of
// the two painted it.
const char *const kJsonHighlights =
    "(number) @number\n(string_content) @string\n(true) @constant\n";

// Builds a fresh set for each case, expecting the ids 0 to 3 in the order of kCaseLanguageNames;
// configure comes last, after every language is added.
SetPtr caseSet(const CaseLanguages &languages) {
  SetPtr set(morv_language_set_new());
  const bool js = std::string(languages.hostGrammar) == "javascript";
  EXPECT_EQ(add(set.get(), "host", js ? tree_sitter_javascript() : tree_sitter_json(),
                languages.hostHighlights, languages.hostInjections, languages.hostLocals),
            0);
  EXPECT_EQ(add(set.get(), "json", tree_sitter_json(), kJsonHighlights, languages.jsonInjections),
            1);
  EXPECT_EQ(add(set.get(), "json2", tree_sitter_json(), "(number) @constant\n"), 2);
  EXPECT_EQ(add(set.get(), "javascript", tree_sitter_javascript(), kJsHighlights), 3);
  EXPECT_TRUE(configure(set.get(), highlightNames()));
  return set;
}

// Indexed by language id, so describeLayers can turn a layer's id into the name the expected
// strings use; it must stay in step with the add order in caseSet.
const std::vector<std::string> kCaseLanguageNames = {"host", "json", "json2", "javascript"};

// The expected `layers` string reads language@depth[start,end) in UTF-16 units, then xN for N
// ranges and c for a combined layer; the expected `runs` string reads text:highlight@depth.
struct InjectionCase {
  const char *name;
  CaseLanguages languages;
  std::u16string text;
  const char *layers;
  const char *runs;
};

// Worked example of the first case: in `a = "[1, true]";` the quote sits at unit 4, so the
// fragment starts at 5 and its nine units end at 14, giving json@1[5,14). Its `1` and `true` are
// painted by the JSON layer at depth 1, and the host's string paints the bytes between them.
TEST(SyntaxInjections, EachPropertyMakesItsLayers) {
  // In the include-children pair, leaving the two numbers out of `[1,  2]` leaves the ranges
  // [0,1), [2,5) and [6,7), hence x3, and the numbers stay painted by the host at depth 0. In the
  // clipped case the array spans the combined text, but only its parts inside the parent's ranges
  // [5,8) and [16,18) are kept, hence x2.
  const InjectionCase cases[] = {
      {"a set language name",
       {"javascript", kJsHighlights,
        "((string_fragment) @injection.content (#set! injection.language \"json\"))", "", ""},
       u"a = \"[1, true]\";",
       "host@0[0,16) json@1[5,14)",
       "a:variable \"[:string 1:number@1 , :string true:constant@1 ]\":string"},
      {"a captured language name, looked up ignoring case",
       {"javascript", kJsHighlights,
        "(call_expression function: (identifier) @injection.language"
        " arguments: (template_string (string_fragment) @injection.content))",
        "", ""},
       u"JSON`[2]`;",
       "host@0[0,10) json@1[5,8)",
       "JSON:variable `[:string 2:number@1 ]`:string"},
      {"an unknown language makes no layer",
       {"javascript", kJsHighlights,
        "(call_expression function: (identifier) @injection.language"
        " arguments: (template_string (string_fragment) @injection.content))",
        "", ""},
       u"yaml`[2]`;",
       "host@0[0,10)",
       "yaml:variable `[2]`:string"},
      {"injection.self parses the region in the layer's own language",
       {"javascript", kJsHighlights,
        "((string_fragment) @injection.content (#set! injection.self))", "", ""},
       u"x = \"y + 1\";",
       "host@0[0,12) host@1[5,10)",
       "x:variable \":string y:variable@1  + :string 1:number@1 \":string"},
      {"injection.parent parses it in the language of the layer's parent",
       {"javascript", kJsHighlights,
        "((string_fragment) @injection.content (#set! injection.language \"json\"))", "",
        "((string_content) @injection.content (#set! injection.parent))"},
       u"x = '[\"z\"]';",
       "host@0[0,12) json@1[5,10) host@2[7,8)",
       "x:variable '[\":string z:variable@2 \"]':string"},
      {"without include-children the named children's text is left out",
       {"json", "(number) @number\n",
        "((array) @injection.content (#set! injection.language \"javascript\"))", "", ""},
       u"[1,  2]",
       "host@0[0,7) javascript@1[0,7)x3",
       "1:number 2:number"},
      {"include-children takes the content node's whole text",
       {"json", "(number) @number\n",
        "((array) @injection.content (#set! injection.language \"javascript\") (#set! "
        "injection.include-children))",
        "", ""},
       u"[1,  2]",
       "host@0[0,7) javascript@1[0,7)",
       "1:number@1 2:number@1"},
      {"an empty region makes no layer",
       {"javascript", kJsHighlights,
        "((expression_statement) @injection.content (#set! injection.language \"json\"))", "", ""},
       u"a",
       "host@0[0,1)",
       "a:variable"},
      {"injection.combined parses every region of the pattern as one document",
       {"javascript", kJsHighlights,
        "(call_expression function: (identifier) @injection.language"
        " arguments: (template_string (string_fragment) @injection.content) (#set! "
        "injection.combined))",
        "", ""},
       u"json`[1,`; json`2]`;",
       "host@0[0,20) json@1[5,18)x2c",
       "json:variable `[:string 1:number@1 ,`:string json:variable `:string 2:number@1 ]`:string"},
      {"without it each region is a layer of its own",
       {"javascript", kJsHighlights,
        "(call_expression function: (identifier) @injection.language"
        " arguments: (template_string (string_fragment) @injection.content))",
        "", ""},
       u"json`[1,`; json`2]`;",
       "host@0[0,20) json@1[5,8) json@1[16,18)",
       "json:variable `[:string 1:number@1 ,`:string json:variable `:string 2:number@1 ]`:string"},
      {"a region is clipped to its parent's ranges",
       {"javascript", kJsHighlights,
        "(call_expression function: (identifier) @injection.language"
        " arguments: (template_string (string_fragment) @injection.content) (#set! "
        "injection.combined))",
        "",
        "((array) @injection.content (#set! injection.parent) (#set! injection.include-children))"},
       u"json`[1,`; json`2]`;",
       "host@0[0,20) json@1[5,18)x2c host@2[5,18)x2",
       "json:variable `[:string 1:number@2 ,`:string json:variable `:string 2:number@2 ]`:string"},
      {"of two layers of one depth over the same text the later paints",
       {"javascript", kJsHighlights,
        "((string_fragment) @injection.content (#set! injection.language \"json\"))\n"
        "((string_fragment) @injection.content (#set! injection.language \"json2\"))",
        "", ""},
       u"a = \"[1]\";",
       "host@0[0,10) json@1[5,8) json2@1[5,8)",
       "a:variable \"[:string 1:constant@1 ]\":string"},
  };
  // Each case gets its own set and document, since the queries differ from case to case.
  for (const InjectionCase &c : cases) {
    // Puts the case's name in any failure message, since all the cases share one test.
    SCOPED_TRACE(c.name);
    SetPtr set = caseSet(c.languages);
    Document document(set.get(), "host", c.text);
    // ASSERT returns from the whole test body, so a parse failure also skips every case after it.
    ASSERT_TRUE(document.parse());
    EXPECT_EQ(describeLayers(set.get(), document.syntax.get(), kCaseLanguageNames), c.layers);
    // paint with its default bounds covers the whole document.
    EXPECT_EQ(describe(paint(document.syntax.get(), document.text), document.text), c.runs);
  }
}

// One painting case over a single JSON language at id 0, so no run carries a depth suffix.
struct PaintCase {
  const char *name;
  const char *highlights;
  std::u16string text;
  const char *runs;
};

// Worked example of the smallest-node rule: in `[1, 2]` the numbers paint as number, and every
// other byte, including the space after the comma, falls back to the array's punctuation. When the
// array and the numbers share a highlight, as in the maximal-runs case, the adjacent runs merge
// into one run over all six units.
TEST(SyntaxPainting, EachRuleDecidesItsBytes) {
  const PaintCase cases[] = {
      {"the last pattern that captures a node wins", "(number) @constant\n(number) @number\n",
       u"[1]", "1:number"},
      {"whatever the highlights' order", "(number) @number\n(number) @constant\n", u"[1]",
       "1:constant"},
      {"a byte takes the smallest painted node around it",
       "(array) @punctuation\n(number) @number\n", u"[1, 2]",
       "[:punctuation 1:number , :punctuation 2:number ]:punctuation"},
      {"of nodes of one extent the child paints", "(number) @number\n(document) @constant\n", u"1",
       "1:number"},
      {"a capture named with _ takes no part", "(number) @number\n(number) @_name\n", u"[1]",
       "1:number"},
      {"nor does a capture no configured name matches",
       "(number) @number\n(number) @nothing.known\n", u"[1]", "1:number"},
      {"runs are maximal", "(array) @number\n(number) @number\n", u"[1, 2]", "[1, 2]:number"},
      {"text predicates filter", "((number) @number (#eq? @number \"2\"))\n", u"[1, 2]",
       "2:number"},
  };
  for (const PaintCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh set per case, so only this case's highlights are compiled.
    SetPtr set(morv_language_set_new());
    ASSERT_EQ(add(set.get(), "json", tree_sitter_json(), c.highlights), 0);
    ASSERT_TRUE(configure(set.get(), highlightNames()));
    Document document(set.get(), "json", c.text);
    ASSERT_TRUE(document.parse());
    EXPECT_EQ(describe(paint(document.syntax.get(), document.text), document.text), c.runs);
  }
}

// Configured names, a capture name to be written into `(number) @capture`, and the configured name
// the one number is expected to end up painted with.
struct NameCase {
  std::vector<std::string> configured;
  const char *capture;
  const char *expected; // "" for no highlight
};

// The expected values follow one rule: a configured name matches when each of its dot-separated
// parts appears in the capture, the name with more parts wins, and on a tie the earlier name wins.
// For example, `function.method` rules out `function.builtin` because `builtin` is not among its
// parts, and `keyword.control` never matches the bare `keyword`.
TEST(SyntaxPainting, CaptureNamesMatchConfiguredNames) {
  const NameCase cases[] = {
      {{"function", "function.builtin"}, "function.builtin.static", "function.builtin"},
      {{"function", "function.builtin"}, "function.method", "function"},
      {{"function.builtin", "function"}, "function", "function"},
      {{"a.b", "b.a"}, "a.b", "a.b"},
      {{"b.a", "a.b"}, "a.b", "b.a"},
      {{"keyword"}, "keyword.control.import", "keyword"},
      {{"keyword.control"}, "keyword", ""},
      {{"type"}, "_type", ""},
      {{"constant", "constant.builtin", "constant.builtin.boolean"},
       "constant.builtin.boolean",
       "constant.builtin.boolean"},
  };
  // The cases have no name, so the index and the capture label a failure.
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const NameCase &c = cases[i];
    SCOPED_TRACE(std::string("case ") + std::to_string(i) + ": @" + c.capture);
    SetPtr set(morv_language_set_new());
    // The text `1` holds one number node, so at most one run comes back.
    ASSERT_EQ(add(set.get(), "json", tree_sitter_json(), std::string("(number) @") + c.capture), 0);
    ASSERT_TRUE(configure(set.get(), c.configured));
    Document document(set.get(), "json", u"1");
    ASSERT_TRUE(document.parse());
    const std::vector<MorvHighlightRun> runs = paint(document.syntax.get(), document.text);
    // An empty expected name means the capture must paint nothing.
    if (std::string(c.expected).empty()) {
      EXPECT_TRUE(runs.empty());
    } else {
      ASSERT_EQ(runs.size(), 1u);
      // A run's highlight is an index into the list given to configure.
      EXPECT_EQ(c.configured[runs[0].highlight], c.expected);
    }
  }
}

// Names and aliases share one case-insensitive namespace: `JSON` blocks `json`, and the alias `js`
// blocks both the alias `JS` and a language named `Js`. morv_language_set_find resolves either
// kind, whatever its case.
TEST(SyntaxLanguageSet, NamesAliasesAndQueryErrors) {
  SetPtr set(morv_language_set_new());
  EXPECT_EQ(add(set.get(), "javascript", tree_sitter_javascript(), kJsHighlights), 0);
  EXPECT_EQ(add(set.get(), "JSON", tree_sitter_json(), kJsonHighlights), 1);
  EXPECT_EQ(add(set.get(), "json", tree_sitter_json(), ""), -1) << "names are unique ignoring case";
  EXPECT_TRUE(morv_language_set_alias(set.get(), "js", 0));
  EXPECT_FALSE(morv_language_set_alias(set.get(), "JS", 1)) << "an alias is a name too";
  // Id 2 does not exist yet, since only ids 0 and 1 have been handed out.
  EXPECT_FALSE(morv_language_set_alias(set.get(), "yaml", 2)) << "no language 2";
  EXPECT_EQ(add(set.get(), "Js", tree_sitter_json(), ""), -1);
  EXPECT_EQ(morv_language_set_find(set.get(), "Json"), 1);
  EXPECT_EQ(morv_language_set_find(set.get(), "jS"), 0);
  EXPECT_EQ(morv_language_set_find(set.get(), "yaml"), -1);

  // The expected failure report: `query` is 0, 1 or 2 for highlights, injections or locals, and
  // `offset` is the byte within that query where the error is found.
  struct ErrorCase {
    const char *highlights;
    const char *injections;
    const char *locals;
    uint32_t query;
    uint32_t offset;
    MorvQueryError type;
  };
  // Offsets traced: 13 is the end of `(number) @n (`, where the closing parenthesis is missing; 1
  // is where `nonsense` starts after the opening parenthesis; 6 is where `nokey` starts in `(pair
  // nokey:`.
  const ErrorCase errors[] = {
      {"(number) @n (", "", "", 0, 13, MorvQueryErrorSyntax},
      {"(number) @n", "(nonsense) @injection.content", "", 1, 1, MorvQueryErrorNodeType},
      {"", "", "(pair nokey: (_)) @local.scope", 2, 6, MorvQueryErrorField},
  };
  for (const ErrorCase &e : errors) {
    SCOPED_TRACE(e.highlights + std::string(e.injections) + e.locals);
    // Seeded with values no case expects, so a pass shows that the call wrote all three outputs.
    uint32_t query = 99, offset = 99;
    MorvQueryError type = MorvQueryErrorNone;
    // Calls the C function directly, because the add helper throws the error outputs away.
    EXPECT_EQ(morv_language_set_add(set.get(), "broken", tree_sitter_json(), e.highlights,
                                    uint32_t(strlen(e.highlights)), e.injections,
                                    uint32_t(strlen(e.injections)), e.locals,
                                    uint32_t(strlen(e.locals)), &query, &offset, &type),
              -1);
    EXPECT_EQ(query, e.query);
    EXPECT_EQ(offset, e.offset);
    EXPECT_EQ(type, e.type);
  }
  EXPECT_EQ(morv_language_set_find(set.get(), "broken"), -1) << "a failed add adds nothing";
  // Gets id 2, which shows the three failed adds used up no ids.
  EXPECT_EQ(add(set.get(), "broken", tree_sitter_json(), "(number) @n"), 2)
      << "ids go on from the last added";
}

// Local variables with the JavaScript grammar's own queries.
TEST(SyntaxLocals, JavaScriptQueriesResolveReferences) {
  // Uses the shipped JavaScript queries; the expected runs live in a fixture, whose trailing line
  // breaks narrowFixture drops.
  SetPtr set = shippedSet();
  const std::u16string text = readFileUtf16Fixture("locals.js");
  Document document(set.get(), "javascript", text);
  ASSERT_TRUE(document.parse());
  EXPECT_EQ(describe(paint(document.syntax.get(), document.text), document.text),
            narrowFixture("locals.js.runs"));
}

struct LocalsCase {
  const char *name;
  const char *locals;
  std::u16string text;
  const char *runs;
};

TEST(SyntaxLocals, ScopesDefinitionsAndValues) {
  // Later patterns win, so in order of precedence: an arrow-function declarator's name paints
  // function, a local name that starts with a capital paints constant, a non-local identifier
  // paints variable.builtin, and any other identifier paints variable.
  const char *highlights =
      "(identifier) @variable\n"
      "((identifier) @variable.builtin (#is-not? local))\n"
      "((identifier) @constant (#is? local) (#match? @constant \"^[A-Z]\"))\n"
      "(variable_declarator name: (identifier) @function value: (arrow_function))\n";
  // Worked example of the nearest-definition case: the first X defines an arrow function and
  // paints function. The X at the start of the block comes before the block's own `let X`, so it
  // resolves outward to the first X and also paints function. The inner definition and the X after
  // it paint constant, and the last X, outside the block, resolves to the first X again.
  const LocalsCase cases[] = {
      {"a reference takes its definition's highlight",
       "(variable_declarator name: (identifier) @local.definition)\n(identifier) "
       "@local.reference\n",
       u"let f = () => 1; f; g;", "f:function f:function g:variable.builtin"},
      {"(#is? local) paints definitions and resolved references only",
       "(variable_declarator name: (identifier) @local.definition)\n(identifier) "
       "@local.reference\n",
       u"let A = 1; A; B;", "A:constant A:constant B:variable.builtin"},
      {"a reference inside its definition's value does not see it",
       "(variable_declarator name: (identifier) @local.definition value: (_) "
       "@local.definition-value)\n"
       "(identifier) @local.reference\n",
       u"let a = a; a;", "a:variable a:variable.builtin a:variable"},
      {"a definition lives in the innermost scope around it",
       "(statement_block) @local.scope\n(variable_declarator name: (identifier) "
       "@local.definition)\n"
       "(identifier) @local.reference\n",
       u"{ let a = 1; a; } a;", "a:variable a:variable a:variable.builtin"},
      {"the nearest earlier definition wins, from the innermost scope out",
       "(statement_block) @local.scope\n(variable_declarator name: (identifier) "
       "@local.definition)\n"
       "(identifier) @local.reference\n",
       u"let X = () => 1; { X; let X = 2; X; } X;",
       "X:function X:function X:constant X:constant X:function"},
      {"a scope that does not inherit keeps look-ups inside",
       "(statement_block) @local.scope\n((class_body) @local.scope (#set! local.scope-inherits "
       "false))\n"
       "(variable_declarator name: (identifier) @local.definition)\n(identifier) "
       "@local.reference\n",
       u"let b = 1; class C { m() { b; } } b;",
       "b:variable C:variable.builtin b:variable.builtin b:variable"},
  };
  for (const LocalsCase &c : cases) {
    SCOPED_TRACE(c.name);
    SetPtr set(morv_language_set_new());
    // One javascript language at id 0 with no injections, so every run is at depth 0.
    ASSERT_EQ(add(set.get(), "javascript", tree_sitter_javascript(), highlights, "", c.locals), 0);
    ASSERT_TRUE(configure(set.get(), highlightNames()));
    Document document(set.get(), "javascript", c.text);
    ASSERT_TRUE(document.parse());
    EXPECT_EQ(describe(paint(document.syntax.get(), document.text), document.text), c.runs);
  }
}

// The shipped queries of every language on a page that holds several.
TEST(SyntaxShipped, HtmlPageWithScriptsAndStyles) {
  // Every shipped grammar is in the set; the page is opened as html, so any other language in it
  // comes in through injections.
  SetPtr set = shippedSet();
  const std::u16string text = readFileUtf16Fixture("syntax/page.html");
  Document document(set.get(), "html", text);
  ASSERT_TRUE(document.parse());
  // Listed in the order shippedSet adds them, so each index is that language's id.
  const std::vector<std::string> names = {"html",     "javascript",      "css",  "regex", "jsdoc",
                                          "markdown", "markdown_inline", "json", "java"};
  // The expected layers and runs are kept in fixtures, compared without their trailing line
  // breaks.
  EXPECT_EQ(describeLayers(set.get(), document.syntax.get(), names),
            narrowFixture("syntax/page.html.layers"));
  EXPECT_EQ(describe(paint(document.syntax.get(), document.text), document.text),
            narrowFixture("syntax/page.html.runs"));
}

} // namespace
