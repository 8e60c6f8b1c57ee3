// Helpers of the syntax suites: language sets built from the grammars'
// shipped queries or from small queries of a test, documents kept in step
// with their syntax through edits, and painted runs written out as text.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TextFiles.h"
#include "morv_ts.h"

extern "C" {
// Entry points of the grammar libraries the suite links against, each returning its TSLanguage.
const TSLanguage *tree_sitter_css(void);
const TSLanguage *tree_sitter_html(void);
const TSLanguage *tree_sitter_java(void);
const TSLanguage *tree_sitter_javascript(void);
const TSLanguage *tree_sitter_jsdoc(void);
const TSLanguage *tree_sitter_json(void);
const TSLanguage *tree_sitter_markdown(void);
const TSLanguage *tree_sitter_markdown_inline(void);
const TSLanguage *tree_sitter_regex(void);
}

namespace syntax_test {

// The names an editor paints, as the tests configure them.
inline const std::vector<std::string> &highlightNames() {
  // A function-local static built once; a name's position in this list is the highlight index that
  // runs carry and describe prints.
  static const std::vector<std::string> names = {
      "attribute",
      "comment",
      "constant",
      "constant.builtin",
      "constructor",
      "embedded",
      "function",
      "function.builtin",
      "function.method",
      "keyword",
      "number",
      "operator",
      "property",
      "punctuation",
      "punctuation.bracket",
      "punctuation.delimiter",
      "punctuation.special",
      "string",
      "string.special",
      "string.escape",
      "tag",
      "type",
      "variable",
      "variable.builtin",
      "variable.parameter",
      "text.title",
      "text.literal",
      "text.emphasis",
      "text.strong",
      "text.uri",
      "text.reference",
      "label",
      "escape",
  };
  return names;
}

// Passes C-string views of `names` in order, so index i of `names` becomes highlight i; the
// pointers are valid only while `names` is alive.
inline bool configure(MorvLanguageSet *set, const std::vector<std::string> &names) {
  std::vector<const char *> pointers;
  for (const std::string &name : names)
    pointers.push_back(name.c_str());
  return morv_language_set_configure(set, pointers.data(), uint32_t(pointers.size()));
}

// The directory of a grammar package's queries.
inline std::string queriesDir(const std::string &language) {
  // MORV_GRAMMARS_DIR comes from the build. Both markdown grammars sit inside one scoped package,
  // while every other grammar follows `tree-sitter-<language>`; for example, css gives
  // <root>/tree-sitter-css/queries/.
  const std::string root = MORV_GRAMMARS_DIR;
  if (language == "markdown")
    return root + "/@tree-sitter-grammars/tree-sitter-markdown/tree-sitter-markdown/queries/";
  if (language == "markdown_inline")
    return root +
           "/@tree-sitter-grammars/tree-sitter-markdown/tree-sitter-markdown-inline/queries/";
  return root + "/tree-sitter-" + language + "/queries/";
}

// `kind` is highlights, injections or locals; for example, ("json", "locals") reads
// <root>/tree-sitter-json/queries/locals.scm.
inline std::string shippedQuery(const std::string &language, const std::string &kind) {
  return readFile(queriesDir(language) + kind + ".scm");
}

// Frees a set through the C API when its SetPtr goes out of scope; SyntaxDeleter does the same for
// a syntax.
struct SetDeleter {
  void operator()(MorvLanguageSet *set) const { morv_language_set_delete(set); }
};
using SetPtr = std::unique_ptr<MorvLanguageSet, SetDeleter>;

struct SyntaxDeleter {
  void operator()(MorvSyntax *syntax) const { morv_syntax_delete(syntax); }
};
using SyntaxPtr = std::unique_ptr<MorvSyntax, SyntaxDeleter>;

// Returns the new id or -1. Queries go by pointer and length, so they need no terminator, and the
// error outputs are thrown away, so tests that check them call morv_language_set_add themselves.
inline int32_t add(MorvLanguageSet *set, const char *name, const TSLanguage *language,
                   const std::string &highlights, const std::string &injections = "",
                   const std::string &locals = "") {
  uint32_t query = 0, offset = 0;
  MorvQueryError error = MorvQueryErrorNone;
  return morv_language_set_add(set, name, language, highlights.data(), uint32_t(highlights.size()),
                               injections.data(), uint32_t(injections.size()), locals.data(),
                               uint32_t(locals.size()), &query, &offset, &error);
}

// Every grammar of the suite with the queries it ships, configured with highlightNames().
inline SetPtr shippedSet() {
  SetPtr set(morv_language_set_new());
  struct Entry {
    const char *name;
    const TSLanguage *(*language)(void);
  };
  // Ids follow this order, html 0 to java 8, as long as each add succeeds;
  // HtmlPageWithScriptsAndStyles relies on that order.
  const Entry entries[] = {
      {"html", tree_sitter_html},
      {"javascript", tree_sitter_javascript},
      {"css", tree_sitter_css},
      {"regex", tree_sitter_regex},
      {"jsdoc", tree_sitter_jsdoc},
      {"markdown", tree_sitter_markdown},
      {"markdown_inline", tree_sitter_markdown_inline},
      {"json", tree_sitter_json},
      {"java", tree_sitter_java},
  };
  for (const Entry &entry : entries) {
    add(set.get(), entry.name, entry.language(), shippedQuery(entry.name, "highlights"),
        shippedQuery(entry.name, "injections"), shippedQuery(entry.name, "locals"));
  }
  // Aliases are added after the languages because an alias needs an existing id, and configure
  // comes last.
  const int32_t javascript = morv_language_set_find(set.get(), "javascript");
  for (const char *alias : {"js", "mjs", "cjs", "jsx"})
    morv_language_set_alias(set.get(), alias, javascript);
  morv_language_set_alias(set.get(), "md", morv_language_set_find(set.get(), "markdown"));
  configure(set.get(), highlightNames());
  return set;
}

// The engine works in bytes, two per UTF-16 unit, so unit 5 is byte 10.
inline uint32_t byteSize(const std::u16string &text) { return uint32_t(text.size() * 2); }

inline std::string fixturePath(const std::string &name) {
  return std::string(MORV_SOURCE_DIR) + "/tests/bridge/fixtures/" + name;
}

inline std::u16string readFileUtf16Fixture(const std::string &name) {
  return widen(readFile(fixturePath(name)));
}

// A fixture of expected text, without its last line break.
inline std::string narrowFixture(const std::string &name) {
  std::string text = readFile(fixturePath(name));
  // Drops every trailing \n and \r, so `a\r\n\n` becomes `a`, and a fixture saved with or without
  // a final newline compares the same.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  return text;
}

// The (row, byte column) of a UTF-16 offset.
inline MorvPoint pointAt(const std::u16string &text, size_t units) {
  // Row counts the line feeds before `units`; column counts bytes, two per unit, from the last
  // line start. For example, in `ab\ncd` unit 4 gives row 1, line start 3 and column 2.
  MorvPoint point{0, 0};
  size_t lineStart = 0;
  for (size_t i = 0; i < units && i < text.size(); ++i) {
    if (text[i] == u'\n') {
      point.row++;
      lineStart = i + 1;
    }
  }
  point.column = uint32_t((units - lineStart) * 2);
  return point;
}

// A document and its syntax, edited together.
struct Document {
  // Looks `name` up in the set and builds the syntax for that id; `text` holds the UTF-16 content
  // that parse and paint read.
  Document(const MorvLanguageSet *set, const char *name, std::u16string content)
      : language(name), text(std::move(content)),
        syntax(morv_syntax_new(set, morv_language_set_find(set, name))) {}

  bool parse() {
    // Parses all of `text`, passing its size in bytes.
    return morv_syntax_parse_utf16(syntax.get(), text.data(), byteSize(text), nullptr, 0);
  }

  // Replaces `removed` units at `at` with `inserted`, reporting the edit.
  void replace(size_t at, size_t removed, const std::u16string &inserted) {
    // The start and old end must be taken from the text before it changes, and the new end after.
    // For example, on `ab\ncd`, replace(3, 1, u"xy") reports start (1,0), old end (1,2) and new
    // end (1,4), with byte offsets 6, 8 and 10.
    const MorvPoint start = pointAt(text, at);
    const MorvPoint oldEnd = pointAt(text, at + removed);
    text.replace(at, removed, inserted);
    const MorvPoint newEnd = pointAt(text, at + inserted.size());
    // Every offset goes to the engine in bytes, twice the unit count.
    morv_syntax_edit(syntax.get(), uint32_t(at * 2), uint32_t((at + removed) * 2),
                     uint32_t((at + inserted.size()) * 2), start.row, start.column, oldEnd.row,
                     oldEnd.column, newEnd.row, newEnd.column);
  }

  std::string language;
  std::u16string text;
  SyntaxPtr syntax;
};

// Every run of [start, end), fetched in pages of `page` runs, each page
// asked for from the end of the last run of the one before.
inline std::vector<MorvHighlightRun> paint(const MorvSyntax *syntax, const std::u16string &text,
                                           uint32_t start = 0, uint32_t end = 0,
                                           uint32_t page = 4096) {
  std::vector<MorvHighlightRun> runs;
  std::vector<MorvHighlightRun> buffer(page);
  // An `end` of 0 makes the loop run to the end of the text, while each call still passes the
  // caller's `end` unchanged.
  const uint32_t stop = end == 0 ? byteSize(text) : end;
  uint32_t at = start;
  while (at < stop) {
    const uint32_t n =
        morv_syntax_highlight(syntax, text.data(), byteSize(text), at, end, buffer.data(), page);
    // Stops once the engine returns nothing, which also keeps buffer[n - 1] from being read when n
    // is 0.
    if (n == 0)
      break;
    runs.insert(runs.end(), buffer.begin(), buffer.begin() + n);
    // For example, if a page's last run ends at byte 10, the next call starts at byte 10.
    at = buffer[n - 1].end_byte;
  }
  return runs;
}

inline std::string narrow(const std::u16string &text) {
  // Each non-ASCII unit prints as '?', so the expected strings stay ASCII.
  std::string out;
  for (char16_t c : text)
    out.push_back(c < 0x80 ? char(c) : '?');
  return out;
}

// Runs written as `text:highlight@depth` items, the text in UTF-16 units of the document.
inline std::string describe(const std::vector<MorvHighlightRun> &runs, const std::u16string &text,
                            const std::vector<std::string> &names = highlightNames()) {
  std::string out;
  for (const MorvHighlightRun &run : runs) {
    if (!out.empty())
      out += ' ';
    // Byte offsets are halved back to UTF-16 units to cut the run's text out of the document.
    out += narrow(text.substr(run.start_byte / 2, (run.end_byte - run.start_byte) / 2));
    out += ':';
    // An index outside `names` prints as ?, and depth 0, the root layer's depth, gets no suffix.
    out += run.highlight < names.size() ? names[run.highlight] : "?";
    if (run.depth != 0)
      out += '@' + std::to_string(run.depth);
  }
  return out;
}

inline std::vector<MorvSyntaxLayer> layers(const MorvSyntax *syntax) {
  // Asks once with no buffer to get the count, then fills a buffer of that size and trims it to
  // the count the second call reports.
  std::vector<MorvSyntaxLayer> out(morv_syntax_layers(syntax, nullptr, 0));
  out.resize(morv_syntax_layers(syntax, out.data(), uint32_t(out.size())));
  return out;
}

// Layers written as `language@depth[start,end)xranges` items, in the syntax's order.
inline std::string describeLayers(const MorvLanguageSet *set, const MorvSyntax *syntax,
                                  const std::vector<std::string> &languageNames) {
  (void)set;
  std::string out;
  for (const MorvSyntaxLayer &layer : layers(syntax)) {
    if (!out.empty())
      out += ' ';
    // An id outside `languageNames` prints as ?; the extent is shown in UTF-16 units.
    out += layer.language < languageNames.size() ? languageNames[layer.language] : "?";
    out += '@' + std::to_string(layer.depth) + '[' + std::to_string(layer.extent.start_byte / 2) +
           ',' + std::to_string(layer.extent.end_byte / 2) + ')';
    // A single range adds nothing, so `x3` means three ranges; a trailing `c` marks a combined
    // layer.
    if (layer.range_count != 1)
      out += 'x' + std::to_string(layer.range_count);
    if (layer.flags & MorvSyntaxLayerCombined)
      out += 'c';
  }
  return out;
}

inline bool sameRuns(const std::vector<MorvHighlightRun> &a,
                     const std::vector<MorvHighlightRun> &b) {
  // Compares the runs byte for byte; the empty check keeps memcmp from being handed the data of
  // empty vectors.
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

inline bool sameLayers(const std::vector<MorvSyntaxLayer> &a,
                       const std::vector<MorvSyntaxLayer> &b) {
  // The same byte-for-byte comparison, for lists of layers.
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

} // namespace syntax_test
