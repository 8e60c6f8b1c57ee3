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
    u"a",    u"b1",  u" ",     u"\n",   u"<",     u">",     u"/",   u"*",     u"`",
    u"${",   u"}",   u"{",     u"\"",   u"'",     u"(",     u")",   u";",     u"//",
    u"/*",   u"*/",  u"```",   u"#",    u"*x*",   u"<b>",   u"</b>", u"css`", u"html`",
    u"@param {T} t", u"/a+/", u"let q = 1;", u"q", u"color: red;", u"<script>", u"</script>",
    u"<style>", u"</style>", u"```js\n", u"\n```\n", u"[x](y)", u"_",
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
      if (!plain(text[at])) continue;
      edit.at = at;
      if (random() % 2 == 0 && at + 1 < text.size() && plain(text[at + 1])) {
        edit.removed = 1;
      } else {
        edit.removed = 0;
        edit.inserted = std::u16string(1, char16_t(random() % 3 == 0 ? u' ' : u'a' + random() % 26));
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
  while (edit.at > 0 && edit.at < text.size() && text[edit.at] >= 0xdc00 && text[edit.at] < 0xe000) edit.at--;
  return edit;
}

bool hasErrors(const MorvSyntax *syntax) {
  for (const MorvSyntaxLayer &layer : layers(syntax)) {
    if (layer.flags & MorvSyntaxLayerHasError) return true;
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
    if (!below) kept.push_back(layer);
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
  EXPECT_TRUE(sameLayers(outsideErrors(mine, errors, errorDepths), outsideErrors(theirs, errors, errorDepths)))
      << describeLayers(set, document.syntax.get(), kNames) << "\nfresh: "
      << describeLayers(set, fresh.document.syntax.get(), kNames) << "\ntext:\n"
      << narrow(document.text);
  const std::vector<MorvHighlightRun> runs = paint(document.syntax.get(), document.text);
  const std::vector<MorvHighlightRun> freshRuns = paint(fresh.document.syntax.get(), fresh.document.text);
  const std::vector<Paint> a = perUnit(runs, document.text.size());
  const std::vector<Paint> b = perUnit(freshRuns, document.text.size());
  for (size_t u = 0; u < a.size(); ++u) {
    const uint32_t byte = uint32_t(u * 2);
    const bool excluded = std::any_of(errors.begin(), errors.end(), [&](const MorvRange &r) {
      return r.start_byte <= byte && byte < r.end_byte;
    });
    if (!excluded && !(a[u] == b[u])) {
      ADD_FAILURE() << "unit " << u << " painted differently\n" << describe(runs, document.text) << "\nfresh: "
                    << describe(freshRuns, document.text) << "\ntext:\n"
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
        if (u >= last.at && u < editEnd) continue;
        const size_t was = u < last.at ? u : u - last.inserted.size() + last.removed;
        if (now[u] == old[was]) continue;
        const uint32_t byte = uint32_t(u * 2);
        const bool covered = std::any_of(changed.begin(), changed.end(), [&](const MorvRange &r) {
          return r.start_byte <= byte && byte < r.end_byte;
        });
        EXPECT_TRUE(covered) << "unit " << u << " changed its painting outside every changed range; text:\n"
                             << narrow(document.text);
        if (!covered) break;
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
    if (::testing::Test::HasFailure()) return;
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
      if (::testing::Test::HasFailure()) return;
    }
    // In error recovery the library's incremental and fresh trees may differ: those edits are counted, not compared.
    std::printf("%s: against a fresh syntax %u parses compared whole, %u outside injected layers "
                "with syntax errors, %u not compared (errors in the document's own layer); "
                "changed ranges checked after %u single edits\n",
                file.name, tally.compared, tally.comparedAroundErrors, tally.withErrors,
                tally.coverageChecked);
    EXPECT_GT(tally.compared + tally.comparedAroundErrors, 40u) << "too few texts compared";
  }
}

}  // namespace
