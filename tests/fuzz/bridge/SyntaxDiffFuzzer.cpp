// Differential fuzz target of the syntax engine: a document of several
// languages (an HTML page with scripts and styles, Markdown with fenced code
// and HTML, JavaScript with regular expressions, JSDoc and tagged templates)
// is edited inside and across its regions, parsed incrementally after each
// edit or group of edits, and compared with a fresh syntax of the same text:
// the layers and the painted runs must be the same, outside the layers whose
// trees hold syntax errors (where the library's error recovery may settle
// differently) and entirely when no layer holds one. After a single edit,
// every unit whose painting changed must lie in the edit or in a changed
// range. Now and then a parse is stopped by a timeout of a microsecond and
// must leave the layers as they were; pages of a few runs must equal one
// painting.
//
// Input: byte 0 chooses the document, byte 1 the pages' size; then edits of
// 4 bytes each: kind (low 2 bits: insert, delete, replace, or a stopped parse
// first; bit 2: the edit joins the next one before a parse), position (2
// bytes, scaled to the text), snippet index (or length to delete).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "SyntaxTestSupport.h"

using namespace syntax_test;

namespace {

void require(bool condition, const char *what) {
  if (!condition) {
    std::fprintf(stderr, "syntax difference: %s\n", what);
    std::abort();
  }
}

const char16_t kPage[] =
    u"<!DOCTYPE html>\n<html><head>\n<style>\n  a.b > c { color: red; margin: 0 1px; }\n</style>\n"
    u"<script>\n  /** @param {string} s */\n  const re = /a+b/g;\n  let t = css`p { x: ${1} }`;\n"
    u"  function f(s) { return s.replace(re, '-'); }\n</script>\n</head>\n"
    u"<body><p class=\"x\">Hi <b>there</b></p>\n<script>f(\"y\");</script></body></html>\n";
const char16_t kNotes[] =
    u"# Title\n\nSome *text* with `code` and [a link](http://x.y).\n\n```js\nconst a = /x/;\n"
    u"let b = a + 1;\n```\n\n<div>\n<style>p { m: 0 }</style>\n</div>\n\n```css\n.a { b: c; "
    u"}\n```\n\n"
    u"- item **one**\n- item two\n\n> quote\n";
const char16_t kScript[] =
    u"/** Docs. @returns {number} */\nfunction g(x) {\n  const y = x.match(/\\d+/);\n"
    u"  return html`<b>${y}</b>` + css`a { b: c; }` + css`d { e: f; }`;\n}\n// done\nlet q = "
    u"g(1);\n";
const char16_t *const kDocuments[] = {kPage, kNotes, kScript};
const char *const kLanguages[] = {"html", "markdown", "javascript"};

const char16_t *const kSnippets[] = {
    u"a",          u" ",       u"\n",     u"<",        u">",         u"/",       u"*",
    u"`",          u"${",      u"}",      u"{",        u"\"",        u"'",       u"(",
    u")",          u";",       u"//",     u"/*",       u"*/",        u"```",     u"#",
    u"*x*",        u"<b>",     u"</b>",   u"css`",     u"html`",     u"@param",  u"/a/",
    u"let q = 1;", u"q",       u"x: y;",  u"<script>", u"</script>", u"<style>", u"</style>",
    u"```js\n",    u"\n```\n", u"[x](y)", u"_",        u"\\",        u"-",       u"+",
};

struct Tally {
  unsigned long long inputs = 0;
  unsigned long long compared = 0;
  unsigned long long comparedAroundErrors = 0;
  unsigned long long rootErrors = 0;
  unsigned long long coverage = 0;
  unsigned long long stopped = 0;
} tally;

void printTally() {
  std::fprintf(
      stderr,
      "syntax_diff_fuzz: %llu inputs; against a fresh syntax %llu parses compared whole, %llu "
      "outside "
      "layers with syntax errors, %llu not compared (errors in the document's own layer); changed "
      "ranges checked after %llu single edits; %llu parses stopped half way\n",
      tally.inputs, tally.compared, tally.comparedAroundErrors, tally.rootErrors, tally.coverage,
      tally.stopped);
}

MorvLanguageSet *set() {
  static SetPtr shared = [] {
    SetPtr s(morv_language_set_new());
    struct Entry {
      const char *name;
      const TSLanguage *(*language)(void);
    };
    const Entry entries[] = {
        {"html", tree_sitter_html},
        {"javascript", tree_sitter_javascript},
        {"css", tree_sitter_css},
        {"regex", tree_sitter_regex},
        {"jsdoc", tree_sitter_jsdoc},
        {"markdown", tree_sitter_markdown},
        {"markdown_inline", tree_sitter_markdown_inline},
    };
    for (const Entry &entry : entries) {
      add(s.get(), entry.name, entry.language(), shippedQuery(entry.name, "highlights"),
          shippedQuery(entry.name, "injections"), shippedQuery(entry.name, "locals"));
    }
    morv_language_set_alias(s.get(), "js", morv_language_set_find(s.get(), "javascript"));
    configure(s.get(), highlightNames());
    std::atexit(printTally);
    return s;
  }();
  return shared.get();
}

struct Paint {
  uint32_t highlight = UINT32_MAX, depth = 0, language = 0;
  bool operator!=(const Paint &o) const {
    return highlight != o.highlight || depth != o.depth || language != o.language;
  }
};

std::vector<Paint> perUnit(const std::vector<MorvHighlightRun> &runs, size_t units) {
  std::vector<Paint> out(units);
  for (const MorvHighlightRun &run : runs) {
    for (uint32_t u = run.start_byte / 2; u < run.end_byte / 2 && u < units; ++u) {
      out[u] = Paint{run.highlight, run.depth, run.language};
    }
  }
  return out;
}

bool inside(const MorvRange &inner, const MorvRange &outer) {
  return outer.start_byte <= inner.start_byte && inner.end_byte <= outer.end_byte;
}

void compareWithFresh(const Document &document, uint32_t page) {
  Document fresh(set(), document.language.c_str(), document.text);
  require(fresh.parse(), "a fresh parse failed");
  const std::vector<MorvSyntaxLayer> mine = layers(document.syntax.get());
  const std::vector<MorvSyntaxLayer> theirs = layers(fresh.syntax.get());
  std::vector<MorvSyntaxLayer> errors;
  for (const auto *list : {&mine, &theirs}) {
    for (const MorvSyntaxLayer &layer : *list) {
      if (layer.flags & MorvSyntaxLayerHasError) {
        if (layer.depth == 0) {
          tally.rootErrors++;
          return;
        }
        errors.push_back(layer);
      }
    }
  }
  (errors.empty() ? tally.compared : tally.comparedAroundErrors)++;
  auto outside = [&](const std::vector<MorvSyntaxLayer> &all) {
    std::vector<MorvSyntaxLayer> kept;
    for (const MorvSyntaxLayer &layer : all) {
      const bool below = std::any_of(errors.begin(), errors.end(), [&](const MorvSyntaxLayer &e) {
        return e.depth < layer.depth && inside(layer.extent, e.extent);
      });
      if (!below)
        kept.push_back(layer);
    }
    return kept;
  };
  require(sameLayers(outside(mine), outside(theirs)), "layers differ from a fresh syntax's");
  const std::vector<MorvHighlightRun> runs = paint(document.syntax.get(), document.text);
  const std::vector<MorvHighlightRun> freshRuns = paint(fresh.syntax.get(), fresh.text);
  require(sameRuns(paint(document.syntax.get(), document.text, 0, 0, page), runs),
          "pages of runs differ from one painting");
  const std::vector<Paint> a = perUnit(runs, document.text.size());
  const std::vector<Paint> b = perUnit(freshRuns, document.text.size());
  for (size_t u = 0; u < a.size(); ++u) {
    const uint32_t byte = uint32_t(u * 2);
    const bool excluded = std::any_of(errors.begin(), errors.end(), [&](const MorvSyntaxLayer &e) {
      return e.extent.start_byte <= byte && byte < e.extent.end_byte;
    });
    require(excluded || !(a[u] != b[u]), "runs differ from a fresh syntax's");
  }
  if (errors.empty())
    require(sameRuns(runs, freshRuns), "runs differ from a fresh syntax's");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2)
    return 0;
  tally.inputs++;
  const size_t which = data[0] % 3;
  const uint32_t page = 1 + data[1] % 8;
  Document document(set(), kLanguages[which], kDocuments[which]);
  require(document.parse(), "the first parse failed");
  std::vector<MorvHighlightRun> before = paint(document.syntax.get(), document.text);
  size_t at = 2;
  unsigned edits = 0;
  while (at + 4 <= size && edits < 24) {
    const std::u16string previous = document.text;
    bool single = true;
    size_t editAt = 0, removed = 0;
    std::u16string inserted;
    bool stopFirst = false;
    for (;;) {
      const uint8_t kind = data[at];
      const size_t position =
          (size_t(data[at + 1]) | size_t(data[at + 2]) << 8) % (document.text.size() + 1);
      const uint8_t argument = data[at + 3];
      at += 4;
      edits++;
      editAt = position;
      removed = 0;
      inserted.clear();
      const size_t left = document.text.size() - position;
      switch (kind & 3) {
      case 0:
        inserted = kSnippets[argument % (sizeof kSnippets / sizeof kSnippets[0])];
        break;
      case 1:
        removed = std::min<size_t>(left, 1 + argument % 8);
        break;
      case 2:
        removed = std::min<size_t>(left, 1 + argument % 3);
        inserted = kSnippets[argument % (sizeof kSnippets / sizeof kSnippets[0])];
        break;
      default:
        inserted = kSnippets[argument % (sizeof kSnippets / sizeof kSnippets[0])];
        stopFirst = true;
        break;
      }
      document.replace(editAt, removed, inserted);
      if (!(kind & 4) || at + 4 > size || edits >= 24)
        break;
      single = false;
    }
    // A parse with a timeout of a microsecond may also finish, short as the text is.
    bool parsed = false;
    if (stopFirst) {
      const std::vector<MorvSyntaxLayer> edited = layers(document.syntax.get());
      parsed = morv_syntax_parse_utf16(document.syntax.get(), document.text.data(),
                                       byteSize(document.text), nullptr, 1);
      if (!parsed) {
        tally.stopped++;
        require(sameLayers(layers(document.syntax.get()), edited),
                "a stopped parse changed the layers");
      }
    }
    require(parsed || document.parse(), "a parse failed");
    compareWithFresh(document, page);
    const std::vector<MorvHighlightRun> after = paint(document.syntax.get(), document.text);
    if (single) {
      tally.coverage++;
      std::vector<MorvRange> changed(morv_syntax_changed_ranges(document.syntax.get(), nullptr, 0));
      morv_syntax_changed_ranges(document.syntax.get(), changed.data(), uint32_t(changed.size()));
      const std::vector<Paint> old = perUnit(before, previous.size());
      const std::vector<Paint> now = perUnit(after, document.text.size());
      const size_t editEnd = editAt + inserted.size();
      for (size_t u = 0; u < now.size(); ++u) {
        if (u >= editAt && u < editEnd)
          continue;
        const size_t was = u < editAt ? u : u - inserted.size() + removed;
        if (!(now[u] != old[was]))
          continue;
        const uint32_t byte = uint32_t(u * 2);
        require(std::any_of(
                    changed.begin(), changed.end(),
                    [&](const MorvRange &r) { return r.start_byte <= byte && byte < r.end_byte; }),
                "a unit changed its painting outside every changed range");
      }
    }
    before = after;
  }
  return 0;
}
