// The syntax engine across edits: incremental against fresh on real files of
// every grammar, the changed ranges against what the edits really changed,
// paging, and parses stopped half way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "SyntaxTestSupport.h"

namespace {

using namespace syntax_test;

const std::vector<std::string> kNames = {"html",     "javascript",      "css",  "regex", "jsdoc",
                                         "markdown", "markdown_inline", "json", "java"};

// Text that edits insert: characters that open and close the regions of the
// grammars, and plain words.
const char16_t *const kSnippets[] = {
    u"a",        u"b1",         u" ",       u"\n",
    u"<",        u">",          u"/",       u"*",
    u"`",        u"${",         u"}",       u"{",
    u"\"",       u"'",          u"(",       u")",
    u";",        u"//",         u"/*",      u"*/",
    u"```",      u"#",          u"*x*",     u"<b>",
    u"</b>",     u"css`",       u"html`",   u"@param {T} t",
    u"/a+/",     u"let q = 1;", u"q",       u"color: red;",
    u"<script>", u"</script>",  u"<style>", u"</style>",
    u"```js\n",  u"\n```\n",    u"[x](y)",  u"_",
};

struct Edit {
  size_t at;
  size_t removed;
  std::u16string inserted;
};

bool plain(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u' '; }

Edit randomEdit(std::mt19937 &random, const std::u16string &text) {
  Edit edit;
  edit.at = text.empty() ? 0 : random() % (text.size() + 1);
  if (random() % 5 < 3) {
    // A letter or space typed or deleted next to letters: most texts stay clean.
    for (int tries = 0; tries < 50 && !text.empty(); ++tries) {
      const size_t at = random() % text.size();
      if (!plain(text[at]))
        continue;
      edit.at = at;
      if (random() % 2 == 0 && at + 1 < text.size() && plain(text[at + 1])) {
        edit.removed = 1;
      } else {
        edit.removed = 0;
        edit.inserted =
            std::u16string(1, char16_t(random() % 3 == 0 ? u' ' : u'a' + random() % 26));
      }
      return edit;
    }
  }
  const size_t left = text.size() - edit.at;
  switch (random() % 3) {
  case 0:
    edit.removed = std::min<size_t>(left, 1 + random() % 3);
    break;
  case 1:
    edit.removed = 0;
    edit.inserted = kSnippets[random() % (sizeof kSnippets / sizeof kSnippets[0])];
    break;
  default:
    edit.removed = std::min<size_t>(left, random() % 2);
    edit.inserted = kSnippets[random() % (sizeof kSnippets / sizeof kSnippets[0])];
    break;
  }
  // Never split a surrogate pair.
  while (edit.at > 0 && edit.at < text.size() && text[edit.at] >= 0xdc00 && text[edit.at] < 0xe000)
    edit.at--;
  return edit;
}

bool hasErrors(const MorvSyntax *syntax) {
  for (const MorvSyntaxLayer &layer : layers(syntax)) {
    if (layer.flags & MorvSyntaxLayerHasError)
      return true;
  }
  return false;
}

// One painted unit of text: what the runs say about it.
struct Paint {
  uint32_t highlight = UINT32_MAX;
  uint32_t depth = 0;
  uint32_t language = 0;
  bool operator==(const Paint &o) const {
    return highlight == o.highlight && depth == o.depth && language == o.language;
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

std::vector<MorvRange> changedRanges(const MorvSyntax *syntax) {
  std::vector<MorvRange> ranges(morv_syntax_changed_ranges(syntax, nullptr, 0));
  morv_syntax_changed_ranges(syntax, ranges.data(), uint32_t(ranges.size()));
  return ranges;
}

struct Tally {
  unsigned compared = 0;
  unsigned comparedAroundErrors = 0;
  unsigned withErrors = 0;
  unsigned coverageChecked = 0;
};

// The fresh syntax of a text, painted, with its layers.
struct Fresh {
  Fresh(const MorvLanguageSet *set, const char *language, const std::u16string &text)
      : document(set, language, text) {
    parsed = document.parse();
  }
  Document document;
  bool parsed;
};

// The whole of a document's syntax, layers and painting, equals a fresh one
// of its text: for texts where error recovery cannot tell them apart.
void expectAsFresh(const MorvLanguageSet *set, const char *language, const Document &document) {
  Fresh fresh(set, language, document.text);
  EXPECT_TRUE(sameLayers(layers(document.syntax.get()), layers(fresh.document.syntax.get())));
  EXPECT_TRUE(sameRuns(paint(document.syntax.get(), document.text),
                       paint(fresh.document.syntax.get(), document.text)));
}

bool inside(const MorvRange &inner, const MorvRange &outer) {
  return outer.start_byte <= inner.start_byte && inner.end_byte <= outer.end_byte;
}

// The layers outside the layers with syntax errors; those themselves are kept.
std::vector<MorvSyntaxLayer> outsideErrors(const std::vector<MorvSyntaxLayer> &all,
                                           const std::vector<MorvRange> &errors,
                                           const std::vector<uint32_t> &errorDepths) {
  std::vector<MorvSyntaxLayer> kept;
  for (const MorvSyntaxLayer &layer : all) {
    bool below = false;
    for (size_t e = 0; e < errors.size(); ++e) {
      below |= errorDepths[e] < layer.depth && inside(layer.extent, errors[e]);
    }
    if (!below)
      kept.push_back(layer);
  }
  return kept;
}

// Compares a document's syntax with a fresh one of its text. Where error
// recovery worked, the library's incremental and fresh trees may differ: the
// text of a layer with syntax errors is left out of the comparison, and with
// an error in the document's own layer nothing is compared.
void compareWithFresh(const MorvLanguageSet *set, const char *language, const Document &document,
                      Tally &tally) {
  Fresh fresh(set, language, document.text);
  ASSERT_TRUE(fresh.parsed);
  const std::vector<MorvSyntaxLayer> mine = layers(document.syntax.get());
  const std::vector<MorvSyntaxLayer> theirs = layers(fresh.document.syntax.get());
  std::vector<MorvRange> errors;
  std::vector<uint32_t> errorDepths;
  for (const auto *list : {&mine, &theirs}) {
    for (const MorvSyntaxLayer &layer : *list) {
      if (layer.flags & MorvSyntaxLayerHasError) {
        if (layer.depth == 0) {
          tally.withErrors++;
          return;
        }
        errors.push_back(layer.extent);
        errorDepths.push_back(layer.depth);
      }
    }
  }
  if (errors.empty()) {
    tally.compared++;
  } else {
    tally.comparedAroundErrors++;
  }
  EXPECT_TRUE(sameLayers(outsideErrors(mine, errors, errorDepths),
                         outsideErrors(theirs, errors, errorDepths)))
      << describeLayers(set, document.syntax.get(), kNames)
      << "\nfresh: " << describeLayers(set, fresh.document.syntax.get(), kNames) << "\ntext:\n"
      << narrow(document.text);
  const std::vector<MorvHighlightRun> runs = paint(document.syntax.get(), document.text);
  const std::vector<MorvHighlightRun> freshRuns =
      paint(fresh.document.syntax.get(), fresh.document.text);
  const std::vector<Paint> a = perUnit(runs, document.text.size());
  const std::vector<Paint> b = perUnit(freshRuns, document.text.size());
  for (size_t u = 0; u < a.size(); ++u) {
    const uint32_t byte = uint32_t(u * 2);
    const bool excluded = std::any_of(errors.begin(), errors.end(), [&](const MorvRange &r) {
      return r.start_byte <= byte && byte < r.end_byte;
    });
    if (!excluded && !(a[u] == b[u])) {
      ADD_FAILURE() << "unit " << u << " painted differently\n"
                    << describe(runs, document.text)
                    << "\nfresh: " << describe(freshRuns, document.text) << "\ntext:\n"
                    << narrow(document.text);
      break;
    }
  }
  if (errors.empty()) {
    // Without errors the runs are the same, to the byte.
    EXPECT_TRUE(sameRuns(runs, freshRuns));
  }
}

// Edits a document at random, parsing after every edit or every few, and
// after each parse compares it with a fresh syntax of the same text; after a
// single edit also checks that the changed ranges cover every unit whose
// painting changed.
void randomEdits(const MorvLanguageSet *set, const char *language, const std::u16string &original,
                 unsigned seed, unsigned steps, Tally &tally) {
  std::mt19937 random(seed);
  Document document(set, language, original);
  ASSERT_TRUE(document.parse());
  std::vector<MorvHighlightRun> before = paint(document.syntax.get(), document.text);
  for (unsigned step = 0; step < steps; ++step) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
    const std::u16string previous = document.text;
    const bool several = random() % 5 == 0;
    const unsigned count = several ? 2 + random() % 3 : 1;
    Edit last{};
    std::string applied;
    for (unsigned e = 0; e < count; ++e) {
      last = randomEdit(random, document.text);
      document.replace(last.at, last.removed, last.inserted);
      applied += " at " + std::to_string(last.at) + " -" + std::to_string(last.removed) + " +\"" +
                 narrow(last.inserted) + "\"";
    }
    SCOPED_TRACE("edits:" + applied + "; text before:\n" + narrow(previous));
    ASSERT_TRUE(document.parse());
    const std::vector<MorvHighlightRun> after = paint(document.syntax.get(), document.text);
    compareWithFresh(set, language, document, tally);
    if (!several) {
      // Every unit outside the edit whose painting differs from the old
      // text's, moved by the edit, lies in a changed range.
      tally.coverageChecked++;
      const std::vector<Paint> old = perUnit(before, previous.size());
      const std::vector<Paint> now = perUnit(after, document.text.size());
      const std::vector<MorvRange> changed = changedRanges(document.syntax.get());
      const size_t editEnd = last.at + last.inserted.size();
      for (size_t u = 0; u < now.size(); ++u) {
        if (u >= last.at && u < editEnd)
          continue;
        const size_t was = u < last.at ? u : u - last.inserted.size() + last.removed;
        if (now[u] == old[was])
          continue;
        const uint32_t byte = uint32_t(u * 2);
        const bool covered = std::any_of(changed.begin(), changed.end(), [&](const MorvRange &r) {
          return r.start_byte <= byte && byte < r.end_byte;
        });
        EXPECT_TRUE(covered) << "unit " << u
                             << " changed its painting outside every changed range; text:\n"
                             << narrow(document.text);
        if (!covered)
          break;
      }
    }
    // Mostly undo an edit that broke the text, so that most texts stay clean;
    // the undone syntax is compared too.
    if (hasErrors(document.syntax.get()) && random() % 4 != 0) {
      document.replace(0, document.text.size(), previous);
      ASSERT_TRUE(document.parse());
      compareWithFresh(set, language, document, tally);
    }
    before = paint(document.syntax.get(), document.text);
    if (::testing::Test::HasFailure())
      return;
  }
}

struct RealFile {
  const char *name;
  const char *language;
  std::string path;
};

TEST(SyntaxIncremental, RandomEditsEqualAFreshSyntax) {
  SetPtr set = shippedSet();
  const RealFile files[] = {
      {"page", "html", fixturePath("syntax/page.html")},
      {"orders page", "html", fixturePath("page.html")},
      {"widgets", "javascript", fixturePath("syntax/widgets.js")},
      {"notes", "markdown", fixturePath("syntax/notes.md")},
      {"library readme", "markdown", std::string(MORV_GRAMMARS_DIR) + "/tree-sitter/README.md"},
      {"theme", "css", fixturePath("syntax/theme.css")},
  };
  for (const RealFile &file : files) {
    SCOPED_TRACE(file.name);
    const std::u16string text = widen(readFile(file.path));
    ASSERT_FALSE(text.empty()) << file.path;
    Tally tally;
    for (unsigned seed = 1; seed <= 6; ++seed) {
      randomEdits(set.get(), file.language, text, seed, 40, tally);
      if (::testing::Test::HasFailure())
        return;
    }
    // In error recovery the library's incremental and fresh trees may differ: those edits are
    // counted, not compared.
    std::printf("%s: against a fresh syntax %u parses compared whole, %u outside injected layers "
                "with syntax errors, %u not compared (errors in the document's own layer); "
                "changed ranges checked after %u single edits\n",
                file.name, tally.compared, tally.comparedAroundErrors, tally.withErrors,
                tally.coverageChecked);
    EXPECT_GT(tally.compared + tally.comparedAroundErrors, 40u) << "too few texts compared";
  }
}

} // namespace

namespace {

std::vector<MorvHighlightRun> clip(const std::vector<MorvHighlightRun> &runs, uint32_t start,
                                   uint32_t end) {
  std::vector<MorvHighlightRun> out;
  for (MorvHighlightRun run : runs) {
    if (run.end_byte <= start || run.start_byte >= end)
      continue;
    run.start_byte = std::max(run.start_byte, start);
    run.end_byte = std::min(run.end_byte, end);
    out.push_back(run);
  }
  return out;
}

TEST(SyntaxPaging, PagesAndStretchesAgreeWithOnePainting) {
  SetPtr set = shippedSet();
  const struct {
    const char *name;
    const char *language;
    std::string path;
  } files[] = {
      {"page", "html", fixturePath("syntax/page.html")},
      {"notes", "markdown", fixturePath("syntax/notes.md")},
      {"widgets", "javascript", fixturePath("syntax/widgets.js")},
  };
  std::mt19937 random(7);
  for (const auto &file : files) {
    SCOPED_TRACE(file.name);
    Document document(set.get(), file.language, widen(readFile(file.path)));
    ASSERT_TRUE(document.parse());
    const std::vector<MorvHighlightRun> whole = paint(document.syntax.get(), document.text);
    ASSERT_GT(whole.size(), 20u);
    for (uint32_t page : {1u, 2u, 3u, 7u}) {
      SCOPED_TRACE("page of " + std::to_string(page));
      EXPECT_TRUE(sameRuns(paint(document.syntax.get(), document.text, 0, 0, page), whole));
    }
    for (int i = 0; i < 30; ++i) {
      uint32_t a = uint32_t(random() % document.text.size()) * 2;
      uint32_t b = uint32_t(random() % document.text.size()) * 2;
      if (a > b)
        std::swap(a, b);
      if (a == b)
        continue;
      SCOPED_TRACE("stretch [" + std::to_string(a) + ", " + std::to_string(b) + ")");
      EXPECT_TRUE(
          sameRuns(paint(document.syntax.get(), document.text, a, b, 5), clip(whole, a, b)));
    }
  }
}

// Pages of `page` runs from `start` until `calls` calls were made or the end was reached.
std::vector<MorvHighlightRun> pageFrom(const Document &document, uint32_t start, uint32_t page,
                                       int calls) {
  std::vector<MorvHighlightRun> runs, buffer(page);
  uint32_t at = start;
  for (int i = 0; i < calls && at < byteSize(document.text); ++i) {
    const uint32_t n = morv_syntax_highlight(document.syntax.get(), document.text.data(),
                                             byteSize(document.text), at, 0, buffer.data(), page);
    if (n == 0)
      break;
    runs.insert(runs.end(), buffer.begin(), buffer.begin() + n);
    at = buffer[n - 1].end_byte;
  }
  return runs;
}

// A document of hundreds of layers, longer than the longest stretch painted
// at once, paged with buffers of every size while it is edited: a call that
// goes on where the last one stopped, or starts anywhere near it, gets the
// runs that one large page gets, and never those of the text before an edit.
TEST(SyntaxPaging, EveryPageSizeAgreesWithOneLargePageAcrossEdits) {
  SetPtr set = shippedSet();
  const std::u16string orders = readFileUtf16Fixture("page.html");
  std::u16string text;
  for (int i = 0; i < 300; ++i)
    text += orders;
  Document document(set.get(), "html", text);
  ASSERT_TRUE(document.parse());
  ASSERT_GT(byteSize(document.text), 512u * 1024u);
  const size_t copy = orders.size();
  const size_t bold = orders.find(u"bold");
  const size_t sum = orders.find(u"sum += cents");
  ASSERT_NE(bold, std::u16string::npos);
  ASSERT_NE(sum, std::u16string::npos);
  const struct {
    const char *name;
    size_t at;
    size_t removed;
    std::u16string inserted;
  } edits[] = {
      // Of the same length, so the text keeps its length and its buffer: only the edit tells.
      {"a keyword for a number in a style", 3 * copy + bold, 4, u"9999"},
      {"a script in the middle", 100 * copy + 40, 0, u"<script>let late = /x/; late = 2;</script>"},
      {"a name of the same length far on", 150 * copy + sum, 3, u"sun"},
      {"twenty copies gone", 20 * copy, 20 * copy, u""},
      {"the first copy's style emptied", orders.find(u"table {"), 7, u"       "},
  };
  std::mt19937 random(11);
  for (const auto &edit : edits) {
    SCOPED_TRACE(edit.name);
    // Pages that end near the edit, so that the stretch the last call painted holds it.
    const uint32_t editByte = uint32_t(edit.at * 2);
    const uint32_t pagedFrom = editByte > 4000 ? editByte - 4000 : 0;
    const std::vector<MorvHighlightRun> before = pageFrom(document, pagedFrom, 7, 3);
    ASSERT_FALSE(before.empty());
    const uint32_t stopped = before.back().end_byte;
    document.replace(edit.at, edit.removed, edit.inserted);
    ASSERT_TRUE(document.parse());
    Fresh fresh(set.get(), "html", document.text);
    ASSERT_TRUE(fresh.parsed);
    const std::vector<MorvHighlightRun> whole =
        paint(fresh.document.syntax.get(), fresh.document.text, 0, 0, 1u << 20);
    ASSERT_GT(whole.size(), 1000u);
    // Going on from where the paging stopped before the edit.
    EXPECT_TRUE(sameRuns(paint(document.syntax.get(), document.text, stopped, 0, 7),
                         clip(whole, stopped, byteSize(document.text))));
    for (uint32_t page : {1u, 7u, 64u, 4096u, 1u << 20}) {
      SCOPED_TRACE("page of " + std::to_string(page));
      EXPECT_TRUE(sameRuns(paint(document.syntax.get(), document.text, 0, 0, page), whole));
    }
    // Starts anywhere inside and around the stretch a page just painted, odd bytes too.
    for (int i = 0; i < 20; ++i) {
      const uint32_t from = uint32_t(random() % (byteSize(document.text) - 1));
      const std::vector<MorvHighlightRun> first = pageFrom(document, from, 5, 1);
      const uint32_t a = from + uint32_t(random() % 20000);
      const uint32_t b = a + 1 + uint32_t(random() % 30000);
      SCOPED_TRACE("stretch [" + std::to_string(a) + ", " + std::to_string(b) +
                   ") after a page from " + std::to_string(from));
      EXPECT_TRUE(sameRuns(paint(document.syntax.get(), document.text, a, b, 3),
                           clip(whole, a, std::min(b, byteSize(document.text)))));
    }
  }
}

// Names configured again between two pages: the next page has the new names.
TEST(SyntaxPaging, PagesAfterTheNamesChangeHaveTheNewNames) {
  SetPtr set = shippedSet();
  std::u16string text;
  for (int i = 0; i < 20; ++i)
    text += readFileUtf16Fixture("page.html");
  Document document(set.get(), "html", text);
  ASSERT_TRUE(document.parse());
  const std::vector<MorvHighlightRun> before = pageFrom(document, 0, 4, 2);
  ASSERT_FALSE(before.empty());
  std::vector<std::string> names = highlightNames();
  std::reverse(names.begin(), names.end());
  ASSERT_TRUE(configure(set.get(), names));
  Fresh fresh(set.get(), "html", document.text);
  ASSERT_TRUE(fresh.parsed);
  const uint32_t stopped = before.back().end_byte;
  const std::vector<MorvHighlightRun> whole = paint(fresh.document.syntax.get(), document.text);
  EXPECT_TRUE(sameRuns(paint(document.syntax.get(), document.text, stopped, 0, 4),
                       clip(whole, stopped, byteSize(document.text))));
  EXPECT_TRUE(sameRuns(paint(document.syntax.get(), document.text, 0, 0, 3), whole));
}

TEST(SyntaxIncremental, AStoppedParseLeavesTheSyntaxAsItWas) {
  SetPtr set = shippedSet();
  std::u16string page = readFileUtf16Fixture("page.html");
  std::u16string text;
  for (int i = 0; i < 40; ++i)
    text += page;
  Document document(set.get(), "html", text);
  ASSERT_TRUE(document.parse());
  const std::vector<MorvRange> changedBefore = changedRanges(document.syntax.get());

  // A flag set before the call stops it at once.
  document.replace(text.size() / 2, 0, u"<script>let late = /x/;</script>");
  const std::vector<MorvSyntaxLayer> edited = layers(document.syntax.get());
  const volatile uint32_t stop = 1;
  EXPECT_FALSE(morv_syntax_parse_utf16(document.syntax.get(), document.text.data(),
                                       byteSize(document.text), &stop, 0));
  EXPECT_TRUE(sameLayers(layers(document.syntax.get()), edited));

  // Deadlines that stop it half way: each time nothing changed that the syntax shows.
  unsigned stopped = 0;
  bool otherText = false;
  for (uint64_t micros = 1;; micros *= 2) {
    SCOPED_TRACE("timeout " + std::to_string(micros) + " us");
    const std::vector<MorvSyntaxLayer> before = layers(document.syntax.get());
    if (morv_syntax_parse_utf16(document.syntax.get(), document.text.data(),
                                byteSize(document.text), nullptr, micros)) {
      break;
    }
    stopped++;
    EXPECT_TRUE(sameLayers(layers(document.syntax.get()), before));
    MorvHighlightRun run;
    EXPECT_EQ(morv_syntax_highlight(document.syntax.get(), document.text.data(),
                                    byteSize(document.text), 0, 0, &run, 1),
              0u)
        << "the edits wait for a parse";
    const std::vector<MorvRange> changed = changedRanges(document.syntax.get());
    EXPECT_EQ(changed.size(), changedBefore.size());
    if (stopped == 3 && !otherText) {
      // Then the text changes again: the next parse takes in both edits.
      document.replace(100, 5, u"<style>b { x: y }</style>");
      otherText = true;
    }
  }
  EXPECT_GT(stopped, 3u);
  expectAsFresh(set.get(), "html", document);
}

// A regular expression inside an html`...` template's substitution is a child
// of the script, reached through the template's old match when the template
// changes; it is found again although the change lies after it (found by the
// fuzzer: the expression's layer went, and its colour with it).
TEST(SyntaxIncremental, AChildReachedThroughAnOldMatchAroundItIsFoundAgain) {
  SetPtr set = shippedSet();
  Document document(set.get(), "javascript", u"const y = 1;\nlet s = html`<b>${y}</b>`;\n");
  ASSERT_TRUE(document.parse());
  const size_t at = document.text.find(u"${y}") + 2;
  document.replace(at, 0, u"/a/");
  ASSERT_TRUE(document.parse());
  ASSERT_TRUE(
      sameLayers(layers(document.syntax.get()),
                 layers(Fresh(set.get(), "javascript", document.text).document.syntax.get())));
  // Two edits, one parse: one before the template, one in it after the expression.
  document.replace(0, 5, u"");
  document.replace(document.text.find(u"</b>") + 3, 0, u"a");
  ASSERT_TRUE(document.parse());
  expectAsFresh(set.get(), "javascript", document);
}

// Of a layer's many children, those far from the changes are kept without
// being read. A child that an edit reached stays due for a parse through a
// stopped parse and later edits elsewhere, and the next parse that succeeds
// takes it in, whether the first edit lies in a script, in a JSDoc comment
// inside one (a child of a child) or in a regular expression.
TEST(SyntaxIncremental, AnEditedLayerIsParsedAfterAStoppedParseAndEditsFarOn) {
  SetPtr set = shippedSet();
  const std::u16string copy = readFileUtf16Fixture("syntax/page.html");
  std::u16string text;
  for (int i = 0; i < 60; ++i)
    text += copy;
  const size_t body = copy.find(u"Hi</p>");
  const struct {
    const char *name;
    std::u16string find;
    size_t offset;
    size_t removed;
    std::u16string inserted;
  } cases[] = {
      {"a name in a script", u"const ok", 6, 2, u"no"},
      {"a string opened in a script", u"const ok", 0, 0, u"'"},
      {"a type in a JSDoc comment", u"{string}", 1, 6, u"number"},
      {"a regular expression's class", u"/a+b/", 1, 1, u"[a-"},
  };
  for (const auto &edit : cases) {
    SCOPED_TRACE(edit.name);
    Document document(set.get(), "html", text);
    ASSERT_TRUE(document.parse());
    // The edit in the 20th copy, parsed and stopped at once.
    const size_t at = 20 * copy.size() + copy.find(edit.find) + edit.offset;
    document.replace(at, edit.removed, edit.inserted);
    const volatile uint32_t stop = 1;
    ASSERT_FALSE(morv_syntax_parse_utf16(document.syntax.get(), document.text.data(),
                                         byteSize(document.text), &stop, 0));
    // Then a letter typed in the text of the 50th copy's paragraph, and the whole is parsed.
    const size_t far = 50 * copy.size() + body + edit.inserted.size() - edit.removed;
    ASSERT_EQ(document.text.substr(far, 2), u"Hi");
    document.replace(far, 0, u"x");
    ASSERT_TRUE(document.parse());
    Fresh fresh(set.get(), "html", document.text);
    ASSERT_TRUE(fresh.parsed);
    EXPECT_TRUE(sameLayers(layers(document.syntax.get()), layers(fresh.document.syntax.get())))
        << "the layers differ from a fresh syntax's";
    EXPECT_TRUE(sameRuns(paint(document.syntax.get(), document.text),
                         paint(fresh.document.syntax.get(), document.text)))
        << "the runs differ from a fresh syntax's";
  }
}

// A combined layer whose ranges grow and shrink is parsed without its old
// tree: the library would otherwise split a token across a range it gained.
TEST(SyntaxIncremental, CombinedLayersFollowTheirRanges) {
  SetPtr set(morv_language_set_new());
  ASSERT_EQ(add(set.get(), "javascript", tree_sitter_javascript(), "(identifier) @variable",
                "(call_expression function: (identifier) @injection.language"
                " arguments: (template_string (string_fragment) @injection.content) (#set! "
                "injection.combined))"),
            0);
  ASSERT_EQ(
      add(set.get(), "json", tree_sitter_json(), "(string_content) @string\n(number) @number"), 1);
  ASSERT_TRUE(configure(set.get(), highlightNames()));
  Document document(set.get(), "javascript", u"json`[\"ab`; f(); json`cd\", 2]`;");
  ASSERT_TRUE(document.parse());
  const struct {
    size_t at;
    size_t removed;
    const char16_t *inserted;
  } edits[] = {
      {11, 0, u" json`xy`;"}, // a range in the middle: the string's text grows
      {18, 0, u"z"},          // inside it
      {11, 11, u""},          // and the range goes again
      {28, 0, u", 3"},        // inside the last range
  };
  for (const auto &edit : edits) {
    SCOPED_TRACE(narrow(document.text));
    document.replace(edit.at, edit.removed, edit.inserted);
    ASSERT_TRUE(document.parse());
    Fresh fresh(set.get(), "javascript", document.text);
    EXPECT_EQ(describeLayers(set.get(), document.syntax.get(), {"javascript", "json"}),
              describeLayers(set.get(), fresh.document.syntax.get(), {"javascript", "json"}));
    EXPECT_EQ(describe(paint(document.syntax.get(), document.text), document.text),
              describe(paint(fresh.document.syntax.get(), document.text), document.text));
    EXPECT_FALSE(hasErrors(document.syntax.get()))
        << describeLayers(set.get(), document.syntax.get(), {"javascript", "json"});
  }
  // At random: templates of letters come and go inside one string that runs
  // through all of them, and letters are typed into them; here the string is
  // JavaScript, whose tokens the library splits at a gained range.
  SetPtr js(morv_language_set_new());
  ASSERT_EQ(add(js.get(), "javascript", tree_sitter_javascript(), "(identifier) @variable",
                "(call_expression function: (identifier) @injection.language"
                " arguments: (template_string (string_fragment) @injection.content) (#set! "
                "injection.combined))"),
            0);
  ASSERT_EQ(add(js.get(), "js", tree_sitter_javascript(),
                "(string_fragment) @string\n(identifier) @variable"),
            1);
  ASSERT_TRUE(configure(js.get(), highlightNames()));
  std::mt19937 random(3);
  Document strings(js.get(), "javascript", u"js`let s = 'a`;\njs`b' + 1;`;\n");
  ASSERT_TRUE(strings.parse());
  for (int step = 0; step < 300; ++step) {
    SCOPED_TRACE(narrow(strings.text));
    const size_t last = strings.text.rfind(u"js`b");
    std::vector<size_t> lines;
    for (size_t at = strings.text.find(u'\n'); at < last; at = strings.text.find(u'\n', at + 1))
      lines.push_back(at + 1);
    const size_t line = lines[random() % lines.size()];
    switch (random() % 3) {
    case 0:
      strings.replace(line, 0,
                      u"js`" + std::u16string(1 + random() % 3, char16_t(u'a' + random() % 26)) +
                          u"`;\n");
      break;
    case 1:
      if (line != last) {
        strings.replace(line, strings.text.find(u'\n', line) + 1 - line, u"");
      }
      break;
    default:
      if (line != last)
        strings.replace(line + 3, 0, std::u16string(1, char16_t(u'a' + random() % 26)));
      break;
    }
    ASSERT_TRUE(strings.parse());
    Fresh fresh(js.get(), "javascript", strings.text);
    ASSERT_FALSE(hasErrors(fresh.document.syntax.get()));
    EXPECT_EQ(describeLayers(js.get(), strings.syntax.get(), {"javascript", "js"}),
              describeLayers(js.get(), fresh.document.syntax.get(), {"javascript", "js"}));
    EXPECT_EQ(describe(paint(strings.syntax.get(), strings.text), strings.text),
              describe(paint(fresh.document.syntax.get(), strings.text), strings.text));
    if (::testing::Test::HasFailure())
      return;
  }
}

// The library reuses a token of an old tree that the end of its ranges cut
// short: a string that ran to the end of the old ranges stays cut where they
// ended when a range is gained after it, and the string comes out as two
// fragments where a fresh parse has one. The layer is parsed afresh instead.
TEST(SyntaxIncremental, ALayerThatGainsARangeEqualsAFreshOne) {
  SetPtr set(morv_language_set_new());
  ASSERT_EQ(add(set.get(), "javascript", tree_sitter_javascript(), "",
                "(call_expression function: (identifier) @injection.language"
                " arguments: (template_string (string_fragment) @injection.content) (#set! "
                "injection.combined))"),
            0);
  ASSERT_EQ(add(set.get(), "js", tree_sitter_javascript(), "(string_fragment) @string",
                "((string_fragment) @injection.content (#set! injection.language \"json\"))"),
            1);
  ASSERT_EQ(add(set.get(), "json", tree_sitter_json(), "(number) @number"), 2);
  ASSERT_TRUE(configure(set.get(), highlightNames()));
  Document document(set.get(), "javascript", u"js`let s = '1`;\n");
  ASSERT_TRUE(document.parse());
  document.replace(document.text.size(), 0, u"js`2';`;\n");
  ASSERT_TRUE(document.parse());
  Fresh fresh(set.get(), "javascript", document.text);
  const std::vector<std::string> names = {"javascript", "js", "json"};
  EXPECT_EQ(describeLayers(set.get(), fresh.document.syntax.get(), names),
            "javascript@0[0,25) js@1[3,22)x2c json@2[12,20)x2");
  EXPECT_EQ(describeLayers(set.get(), document.syntax.get(), names),
            describeLayers(set.get(), fresh.document.syntax.get(), names));
  EXPECT_FALSE(hasErrors(document.syntax.get()));
}

// The library's lexer, given an old tree whose included ranges differ from
// the new ones, still reads only inside the new ranges.
TEST(SyntaxIncremental, TheLexerReadsOnlyInsideTheRanges) {
  struct Reader {
    std::u16string text;
    std::vector<MorvRange> ranges;
    unsigned outside = 0;
    static const void *read(void *context, uint32_t byte, uint32_t, uint32_t, uint32_t *count) {
      auto *self = static_cast<Reader *>(context);
      const uint32_t size = uint32_t(self->text.size() * 2);
      uint32_t end = 0;
      for (const MorvRange &r : self->ranges) {
        if (r.start_byte <= byte && byte < r.end_byte)
          end = r.end_byte;
      }
      if (end == 0 && byte < size &&
          (self->ranges.empty() || byte != self->ranges.back().end_byte)) {
        self->outside++;
      }
      // Only up to the end of the range: reading on means asking again.
      *count = end > byte ? end - byte : (byte < size ? 2 : 0);
      return reinterpret_cast<const char *>(self->text.data()) + (byte < size ? byte : 0);
    }
  };
  const std::u16string text = u"'st@#x=1;@#ring'; f(1)@# [2,@#3]";
  std::vector<MorvRange> all;
  size_t at = 0;
  while (at < text.size()) {
    const size_t gap = text.find(u"@#", at);
    const size_t end = gap == std::u16string::npos ? text.size() : gap;
    all.push_back(MorvRange{
        {0, uint32_t(at * 2)}, {0, uint32_t(end * 2)}, uint32_t(at * 2), uint32_t(end * 2)});
    at = gap == std::u16string::npos ? text.size() : gap + 2;
  }
  MorvParser *parser = morv_parser_create();
  ASSERT_TRUE(morv_parser_set_language(parser, tree_sitter_javascript()));
  for (size_t drop = 0; drop < all.size(); ++drop) {
    SCOPED_TRACE("range " + std::to_string(drop) + " gained");
    Reader reader{text, all, 0};
    reader.ranges.erase(reader.ranges.begin() + long(drop));
    ASSERT_TRUE(morv_parser_set_included_ranges(parser, reader.ranges.data(),
                                                uint32_t(reader.ranges.size())));
    MorvTree *old = morv_parser_parse(parser, nullptr, &Reader::read, &reader, nullptr, nullptr);
    ASSERT_NE(old, nullptr);
    reader.ranges = all;
    ASSERT_TRUE(morv_parser_set_included_ranges(parser, all.data(), uint32_t(all.size())));
    MorvTree *grown = morv_parser_parse(parser, old, &Reader::read, &reader, nullptr, nullptr);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(reader.outside, 0u);
    morv_tree_delete(grown);
    morv_tree_delete(old);
  }
  morv_parser_delete(parser);
}

} // namespace
