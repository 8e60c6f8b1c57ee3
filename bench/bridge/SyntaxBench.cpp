// The syntax engine on large real inputs, side by side with its references
// in one run (the paths on the command line, made by scripts/bench-inputs.sh):
//
//   syntax_bench PAGE.html NOTES.md NODE.js JAVA.java
//
// For each input, after checking that it parses without errors in every
// layer (JSDoc layers aside, see bench/inputs/syntax_inputs.cpp):
//  1. a fresh parse of the whole syntax, all layers;
//  2. native memory of the syntax beside the sum of its layers' trees, each
//     parsed alone over its extent;
//  3. a full painting against the layers' bare capture runs: the highlights
//     and locals queries of each layer run over its tree with every capture
//     read once (morv_cursor_exec_text + morv_cursor_next_match_captures);
//     the painting paged through a buffer of 1M runs and through one of 4096
//     runs (the editor's page), side by side with the bare runs;
//  4. keystroke loops of 1,000 random one-character edits: edit, parse,
//     changed ranges, painted runs of the changed ranges; p50/p99 against
//     re-parsing the touched layers alone (the document's own tree kept and
//     re-parsed incrementally, each other layer that the edit lands in parsed
//     alone over its extent beforehand and re-parsed after the edit). On the
//     page: 1,000 edits inside scripts, then 1,000 in paragraph text; on
//     Markdown and Java: 1,000 in the middle third.
// Every ratio is printed against its goal. SYNTAX_BENCH_ONLY=page|markdown|
// javascript|java runs one input; SYNTAX_BENCH_LOOPS=0 skips the keystroke
// loops.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "SyntaxTestSupport.h"

using namespace syntax_test;

namespace {

using Clock = std::chrono::steady_clock;

// Steady clock, so the durations do not jump when the wall clock is adjusted; the result is a
// fractional count of milliseconds.
double millisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes the values by copy, sorts them and picks the element at floor(p × size), clamped to the
// last. For 1,000 samples, p = 0.99 picks index 990 and p = 0.5 picks index 500. For the three
// fresh parses, p = 0.5 picks index 1, the median.
double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// glibc's mallinfo2: bytes handed out from the arenas plus bytes in mmapped blocks. Only
// differences between two calls are used, as the native allocation made in between.
size_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

const char *verdict(bool met) { return met ? "met" : "NOT MET"; }

// One language of the set with its shipped highlights and locals queries. A query stays null when
// no shipped text exists for it. The vector returned by grammars is indexed by the set's language
// id, so layer.language can index it directly.
struct Grammar {
  const TSLanguage *language;
  MorvQuery *highlights = nullptr;
  MorvQuery *locals = nullptr;
};

// Each language's grammar and queries, by language id of the set.
std::vector<Grammar> grammars(const MorvLanguageSet *set) {
  // Names the set does not know are skipped.
  const std::vector<std::string> names = {"html",     "javascript",      "css",  "regex", "jsdoc",
                                          "markdown", "markdown_inline", "json", "java"};
  std::vector<Grammar> out;
  for (const std::string &name : names) {
    const int32_t id = morv_language_set_find(set, name.c_str());
    if (id < 0)
      continue;
    // Ids need not follow the order of the names, so the vector grows to reach each id. Slots for
    // ids without a listed name keep a default Grammar.
    if (out.size() <= size_t(id))
      out.resize(id + 1);
    Grammar grammar;
    // The final branch is reached only by "java", since every other listed name matched an earlier
    // branch.
    grammar.language = name == "html"              ? tree_sitter_html()
                       : name == "javascript"      ? tree_sitter_javascript()
                       : name == "css"             ? tree_sitter_css()
                       : name == "regex"           ? tree_sitter_regex()
                       : name == "jsdoc"           ? tree_sitter_jsdoc()
                       : name == "markdown"        ? tree_sitter_markdown()
                       : name == "markdown_inline" ? tree_sitter_markdown_inline()
                       : name == "json"            ? tree_sitter_json()
                                                   : tree_sitter_java();
    // Out-parameters that morv_query_new fills, shared by both queries of this grammar.
    uint32_t offset = 0, type = 0;
    for (auto [kind, query] :
         {std::pair{"highlights", &grammar.highlights}, std::pair{"locals", &grammar.locals}}) {
      // An empty source leaves the query null; the bare capture timing skips null queries.
      const std::string source = shippedQuery(name, kind);
      if (!source.empty())
        *query = morv_query_new(grammar.language, source.data(), uint32_t(source.size()), &offset,
                                &type);
    }
    out[id] = grammar;
  }
  return out;
}

MorvRange rangeOf(const MorvSyntaxLayer &layer) { return layer.extent; }

// One layer parsed alone over its extent (the document's own layer over the whole text).
MorvTree *parseAlone(MorvParser *parser, const Grammar &grammar, const MorvSyntaxLayer &layer,
                     const std::u16string &text) {
  // The parser is reused: its language and included ranges are reset on every call, so the
  // previous layer's settings never leak.
  morv_parser_set_language(parser, grammar.language);
  const MorvRange range = rangeOf(layer);
  // The root layer (depth 0) gets no included ranges, so it is parsed over the whole text. Any
  // deeper layer is restricted to its single extent.
  morv_parser_set_included_ranges(parser, &range, layer.depth == 0 ? 0 : 1);
  // Offsets are bytes of UTF-16, two per code unit. Without an old tree, this is a full parse.
  return morv_parser_parse_utf16(parser, nullptr, text.data(), byteSize(text), nullptr, 0);
}

// Every run of the whole text, paged through `buffer`; with `out`, the runs are kept there.
size_t paintAll(const MorvSyntax *syntax, const std::u16string &text,
                std::vector<MorvHighlightRun> &buffer,
                std::vector<MorvHighlightRun> *out = nullptr) {
  size_t total = 0;
  uint32_t at = 0;
  // Each call fills at most buffer.size() runs starting at `at`. The next page starts where the
  // last run of this page ends. A call returning no runs ends the loop, which would otherwise not
  // advance.
  while (at < byteSize(text)) {
    const uint32_t n = morv_syntax_highlight(syntax, text.data(), byteSize(text), at, 0,
                                             buffer.data(), uint32_t(buffer.size()));
    if (n == 0)
      break;
    total += n;
    if (out != nullptr)
      out->insert(out->end(), buffer.begin(), buffer.begin() + n);
    at = buffer[n - 1].end_byte;
  }
  return total;
}

// Compares the runs as raw bytes, so every byte of every run must match, not just the count.
bool sameRunList(const std::vector<MorvHighlightRun> &a, const std::vector<MorvHighlightRun> &b) {
  return a.size() == b.size() &&
         std::memcmp(a.data(), b.data(), a.size() * sizeof(MorvHighlightRun)) == 0;
}

// Layer counts, with errors in JSDoc layers kept apart, because only the other errors make
// benchInput refuse an input.
struct Checked {
  unsigned layers = 0;
  unsigned errors = 0;
  unsigned jsdocErrors = 0;
};

Checked check(const MorvLanguageSet *set, const MorvSyntax *syntax) {
  Checked out;
  const int32_t jsdoc = morv_language_set_find(set, "jsdoc");
  for (const MorvSyntaxLayer &layer : layers(syntax)) {
    out.layers++;
    if (layer.flags & MorvSyntaxLayerHasError)
      (int32_t(layer.language) == jsdoc ? out.jsdocErrors : out.errors)++;
  }
  return out;
}

// What a keystroke picks: a position in units of the text.
using Picker = std::function<size_t(std::mt19937 &, const std::u16string &,
                                    const std::vector<MorvSyntaxLayer> &)>;

// Medians and 99th percentiles of the timed keystroke and of the touched-layer reference, plus
// medians of the changed-ranges query and the painting, both of which are inside the keystroke
// time.
struct LoopResult {
  double p50, p99, reference50, reference99, changed50, paint50;
};

// Runs 1,000 edits on the document in place, so edits accumulate across calls. rootReference is
// the caller's tree of the document's own layer: each edit replaces it with its re-parsed
// successor, which is why it is passed by reference. rootParser must already have that layer's
// language.
LoopResult keystrokes(const char *label, const MorvLanguageSet *set,
                      const std::vector<Grammar> &grammars, Document &document,
                      MorvTree *&rootReference, MorvParser *rootParser, const Picker &pick,
                      std::mt19937 &random) {
  std::vector<double> keystroke, reference, changedCost, paintCost, rootChanged;
  // Starts at 256 ranges and grows when the syntax reports more changed ranges.
  std::vector<MorvRange> ranges(256);
  // 4,096 runs, the editor's page size used in step 3.
  std::vector<MorvHighlightRun> runs(4096);
  MorvParser *alone = morv_parser_create();
  size_t painted = 0;
  for (int k = 0; k < 1000; ++k) {
    // Layers before the edit: the picker chooses from them, and they decide which layers count as
    // touched.
    const std::vector<MorvSyntaxLayer> before = layers(document.syntax.get());
    size_t at = pick(random, document.text, before);
    // Each edit inserts or deletes one code unit with equal odds.
    const bool insert = random() % 2 == 0;
    // A deletion moves forward past newlines and surrogate units (0xD800 to 0xDFFF). The removed
    // unit is then an ordinary character on one row, and the fixed two-byte, same-row edit below
    // describes it.
    if (!insert) {
      while (at < document.text.size() &&
             (document.text[at] == u'\n' ||
              (document.text[at] >= 0xd800 && document.text[at] < 0xe000)))
        ++at;
    }
    // The code unit index times two gives the UTF-16 byte offset: unit 100 is byte 200.
    const uint32_t byte = uint32_t(at * 2);
    // The touched layers other than the document's own, each parsed alone beforehand.
    std::vector<std::pair<MorvSyntaxLayer, MorvTree *>> touched;
    for (const MorvSyntaxLayer &layer : before) {
      // The bounds are inclusive at both ends, so an edit at either edge of an extent still counts
      // as touching it. These parses happen before the timer starts.
      if (layer.depth > 0 && layer.extent.start_byte <= byte && byte <= layer.extent.end_byte) {
        touched.emplace_back(layer,
                             parseAlone(alone, grammars[layer.language], layer, document.text));
      }
    }
    const MorvPoint start = pointAt(document.text, at);
    // Columns are in bytes, so one unit is 2. Inserting at byte 200 gives an old end of 200 and a
    // new end of 202; deleting gives the reverse.
    const MorvPoint oldEnd = insert ? start : MorvPoint{start.row, start.column + 2};
    const MorvPoint newEnd = insert ? MorvPoint{start.row, start.column + 2} : start;
    const uint32_t oldEndByte = insert ? byte : byte + 2;
    const uint32_t newEndByte = insert ? byte + 2 : byte;
    if (insert) {
      // Inserts a random lowercase letter.
      document.text.insert(document.text.begin() + long(at), char16_t(u'a' + random() % 26));
    } else {
      document.text.erase(document.text.begin() + long(at));
    }
    const uint32_t size = byteSize(document.text);

    // The keystroke time covers the edit, the parse, the changed-ranges query and the painting of
    // those ranges.
    const Clock::time_point t = Clock::now();
    morv_syntax_edit(document.syntax.get(), byte, oldEndByte, newEndByte, start.row, start.column,
                     oldEnd.row, oldEnd.column, newEnd.row, newEnd.column);
    if (!morv_syntax_parse_utf16(document.syntax.get(), document.text.data(), size, nullptr, 0)) {
      std::printf("a parse failed\n");
      std::exit(1);
    }
    const Clock::time_point c = Clock::now();
    // A count above the capacity is taken as the number needed: the buffer grows to it and the
    // query runs again.
    uint32_t count =
        morv_syntax_changed_ranges(document.syntax.get(), ranges.data(), uint32_t(ranges.size()));
    if (count > ranges.size()) {
      ranges.resize(count);
      count = morv_syntax_changed_ranges(document.syntax.get(), ranges.data(), count);
    }
    changedCost.push_back(millisSince(c));
    const Clock::time_point p = Clock::now();
    // Each changed range is painted in 4,096-run pages, each page starting at the end of the last
    // run. The range end bounds every call.
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t from = ranges[i].start_byte;
      while (from < ranges[i].end_byte) {
        const uint32_t n =
            morv_syntax_highlight(document.syntax.get(), document.text.data(), size, from,
                                  ranges[i].end_byte, runs.data(), uint32_t(runs.size()));
        if (n == 0)
          break;
        painted += n;
        from = runs[n - 1].end_byte;
      }
    }
    paintCost.push_back(millisSince(p));
    keystroke.push_back(millisSince(t));

    // The reference: the touched layers re-parsed alone.
    const Clock::time_point r = Clock::now();
    // The reference for the root layer is an incremental re-parse with the same edit applied to
    // the previous tree.
    morv_tree_edit(rootReference, byte, oldEndByte, newEndByte, start.row, start.column, oldEnd.row,
                   oldEnd.column, newEnd.row, newEnd.column);
    // Clears any ranges, so the root reference is parsed over the whole text.
    morv_parser_set_included_ranges(rootParser, nullptr, 0);
    MorvTree *next =
        morv_parser_parse_utf16(rootParser, rootReference, document.text.data(), size, nullptr, 0);
    double referenceMs = millisSince(r);
    // What the document tree's changed ranges cost alone (inside the keystroke, not in the
    // reference).
    const Clock::time_point d = Clock::now();
    morv_tree_changed_ranges(rootReference, next, nullptr, 0);
    rootChanged.push_back(millisSince(d));
    // The old tree is freed once the new one exists; through the reference parameter, the caller
    // holds the newest tree.
    morv_tree_delete(rootReference);
    rootReference = next;
    for (auto &[layer, tree] : touched) {
      MorvRange range = layer.extent;
      // The extent start lies at or before the edit, so only the end moves: by +2 for an
      // insertion, -2 for a deletion. An extent ending at byte 500 ends at 502 after an insertion.
      // The end column moves only if the extent ends on the edit's row.
      const int64_t delta = int64_t(newEndByte) - int64_t(oldEndByte);
      range.end_byte = uint32_t(int64_t(range.end_byte) + delta);
      range.end_point.column = uint32_t(int64_t(range.end_point.column) +
                                        (range.end_point.row == start.row ? delta : 0));
      // Only the tree edit and the incremental re-parse are timed. The earlier parse that produced
      // `tree` is not.
      const Clock::time_point s = Clock::now();
      morv_tree_edit(tree, byte, oldEndByte, newEndByte, start.row, start.column, oldEnd.row,
                     oldEnd.column, newEnd.row, newEnd.column);
      morv_parser_set_language(alone, grammars[layer.language].language);
      morv_parser_set_included_ranges(alone, &range, 1);
      MorvTree *again =
          morv_parser_parse_utf16(alone, tree, document.text.data(), size, nullptr, 0);
      referenceMs += millisSince(s);
      // Both trees of each touched layer are freed every keystroke; nothing of them outlives the
      // iteration.
      morv_tree_delete(again);
      morv_tree_delete(tree);
    }
    reference.push_back(referenceMs);
  }
  morv_parser_delete(alone);
  LoopResult result{percentile(keystroke, 0.5),   percentile(keystroke, 0.99),
                    percentile(reference, 0.5),   percentile(reference, 0.99),
                    percentile(changedCost, 0.5), percentile(paintCost, 0.5)};
  std::printf("  %s (1000 edits, %zu runs painted): keystroke p50 %.3f ms, p99 %.3f ms; touched "
              "layers re-parsed "
              "alone p50 %.3f ms, p99 %.3f ms\n",
              label, painted, result.p50, result.p99, result.reference50, result.reference99);
  // Goal: the worst-case keystroke within 1.5 times the worst-case cost of re-parsing just the
  // touched layers.
  std::printf("    keystroke p99 / touched re-parse p99 = %.2f (goal <= 1.5: %s); within it: "
              "morv_syntax_changed_ranges p50 %.4f ms, painting the changed ranges p50 %.3f ms\n",
              result.p99 / result.reference99, verdict(result.p99 / result.reference99 <= 1.5),
              result.changed50, result.paint50);
  // How much of the median reference time the root tree's changed-ranges computation alone would
  // take.
  std::printf("    of which morv_tree_changed_ranges on the document's own tree alone: p50 %.3f "
              "ms, p99 %.3f ms "
              "(%.2f of the touched re-parse p50)\n",
              percentile(rootChanged, 0.5), percentile(rootChanged, 0.99),
              percentile(rootChanged, 0.5) / result.reference50);
  (void)set;
  return result;
}

// freshGoal adds a pass/fail verdict: keystroke p99 at most 5% of a fresh parse of the whole
// syntax. Otherwise the ratio is only printed.
void benchInput(const char *label, const std::string &path, const char *language,
                const MorvLanguageSet *set, const std::vector<Grammar> &grammars,
                const std::vector<std::pair<const char *, Picker>> &loops, bool freshGoal = false) {
  const std::string utf8 = readFile(path);
  const std::u16string text = widen(utf8);
  std::printf("\n== %s: %s, %zu bytes UTF-8, %u bytes UTF-16, document language %s\n", label,
              path.c_str(), utf8.size(), byteSize(text), language);

  // The input must parse without errors in every layer.
  const size_t heapBefore = heapInUse();
  // The heap difference around this construction and parse is recorded as the syntax's memory.
  Document document(set, language, text);
  if (!document.parse()) {
    std::printf("the parse failed\n");
    std::exit(1);
  }
  const size_t syntaxBytes = heapInUse() - heapBefore;
  const Checked checked = check(set, document.syntax.get());
  std::printf("input: %u layers, %u with syntax errors (and %u JSDoc layers over comments the "
              "JSDoc grammar "
              "rejects)\n",
              checked.layers, checked.errors, checked.jsdocErrors);
  // Errors in JSDoc layers are tolerated; any other layer with errors stops the whole run.
  if (checked.errors != 0) {
    std::printf("the input does not parse without errors; not timed\n");
    std::exit(1);
  }

  // 1. A fresh parse of the whole syntax.
  std::vector<double> fresh;
  // Three fresh documents; percentile at 0.5 takes the middle of the three.
  for (int r = 0; r < 3; ++r) {
    const Clock::time_point t = Clock::now();
    Document again(set, language, text);
    again.parse();
    fresh.push_back(millisSince(t));
  }
  const double freshMs = percentile(fresh, 0.5);
  std::printf("fresh parse of the whole syntax (all layers): %.1f ms\n", freshMs);

  // 2. Memory: the syntax beside its layers' trees, each parsed alone.
  const std::vector<MorvSyntaxLayer> all = layers(document.syntax.get());
  MorvParser *parser = morv_parser_create();
  std::vector<MorvTree *> trees;
  // The trees stay alive after the memory measurement: step 3 runs the bare queries over them.
  const size_t treesBefore = heapInUse();
  for (const MorvSyntaxLayer &layer : all)
    trees.push_back(parseAlone(parser, grammars[layer.language], layer, text));
  const size_t treeBytes = heapInUse() - treesBefore;
  std::printf("memory: syntax %.1f MB native heap, its %zu layers' trees parsed alone %.1f MB; "
              "syntax / trees = %.2f "
              "(%.2f x the UTF-16 text)\n",
              syntaxBytes / 1e6, all.size(), treeBytes / 1e6,
              double(syntaxBytes) / double(treeBytes), double(syntaxBytes) / byteSize(text));

  // 3. A full painting against the layers' bare capture runs, paged through a large buffer and an
  // editor's page.
  std::vector<MorvHighlightRun> buffer(1u << 20), page(4096);
  {
    // Before timing, paging through 1M runs and through 4,096 runs must yield the same run list.
    std::vector<MorvHighlightRun> large, small;
    paintAll(document.syntax.get(), text, buffer, &large);
    paintAll(document.syntax.get(), text, page, &small);
    if (!sameRunList(large, small)) {
      std::printf(
          "the runs paged through 4096 runs differ from those paged through 1M runs; not timed\n");
      std::exit(1);
    }
  }
  MorvCursor *cursor = morv_cursor_create();
  // Capacity for 65,536 captures per call; a match with more captures is read across several calls
  // of the loop below.
  std::vector<MorvCaptureSpan> spans(1u << 16);
  std::vector<double> paintMs, pagedMs, bareMs;
  size_t runCount = 0, captureCount = 0;
  // Four rounds, the first discarded, so each median is the middle of three.
  for (int r = 0; r < 4; ++r) {
    Clock::time_point t = Clock::now();
    runCount = paintAll(document.syntax.get(), text, buffer);
    const double p = millisSince(t);
    t = Clock::now();
    paintAll(document.syntax.get(), text, page);
    const double q = millisSince(t);
    t = Clock::now();
    captureCount = 0;
    // Runs each layer's queries over its own alone-parsed tree and the whole text. Captures are
    // only counted, the least work a painting could do with them.
    for (size_t i = 0; i < all.size(); ++i) {
      MorvNode root;
      morv_tree_root(trees[i], &root);
      for (MorvQuery *query :
           {grammars[all[i].language].highlights, grammars[all[i].language].locals}) {
        if (query == nullptr)
          continue;
        morv_cursor_exec_text(cursor, query, &root, text.data(), byteSize(text));
        while (uint32_t n =
                   morv_cursor_next_match_captures(cursor, spans.data(), uint32_t(spans.size()))) {
          captureCount += n;
        }
      }
    }
    const double b = millisSince(t);
    if (r > 0) { // the first round warms up
      paintMs.push_back(p);
      pagedMs.push_back(q);
      bareMs.push_back(b);
    }
  }
  const double paint = percentile(paintMs, 0.5), paged = percentile(pagedMs, 0.5),
               bare = percentile(bareMs, 0.5);
  std::printf("full painting: %.1f ms (%zu runs); the layers' bare capture runs: %.1f ms (%zu "
              "captures); painting / "
              "bare = %.2f (goal <= 1.3: %s)\n",
              paint, runCount, bare, captureCount, paint / bare, verdict(paint / bare <= 1.3));
  std::printf("  paged through 1M runs %.1f ms, through 4096 runs %.1f ms (the same runs); "
              "4096-run pages / bare = "
              "%.2f (goal <= 1.3: %s), 4096-run pages / 1M-run pages = %.2f\n",
              paint, paged, paged / bare, verdict(paged / bare <= 1.3), paged / paint);
  morv_cursor_delete(cursor);
  for (MorvTree *tree : trees)
    morv_tree_delete(tree);

  // 4. The keystroke loops.
  const char *runLoops = std::getenv("SYNTAX_BENCH_LOOPS");
  // Skipped for inputs without loops, and when SYNTAX_BENCH_LOOPS is exactly "0".
  if (!loops.empty() && !(runLoops != nullptr && std::strcmp(runLoops, "0") == 0)) {
    // A fixed seed repeats the same edits every run. The generator is shared, so a second loop
    // continues the sequence instead of restarting it.
    std::mt19937 random(42);
    MorvParser *rootParser = morv_parser_create();
    // The first layer's language is taken as the document's own, and the reference root tree is
    // parsed fully once, untimed.
    morv_parser_set_language(rootParser, grammars[all[0].language].language);
    MorvTree *rootReference =
        morv_parser_parse_utf16(rootParser, nullptr, text.data(), byteSize(text), nullptr, 0);
    // Loops run in order on the same document, each starting from the text the previous one left.
    for (const auto &[name, picker] : loops) {
      const LoopResult result =
          keystrokes(name, set, grammars, document, rootReference, rootParser, picker, random);
      if (freshGoal) {
        std::printf(
            "    keystroke p99 / fresh parse of the whole syntax = %.4f (goal <= 0.05: %s)\n",
            result.p99 / freshMs, verdict(result.p99 / freshMs <= 0.05));
      } else {
        std::printf("    keystroke p99 / fresh parse of the whole syntax = %.4f\n",
                    result.p99 / freshMs);
      }
    }
    morv_tree_delete(rootReference);
    morv_parser_delete(rootParser);
    // After the edits the syntax equals a fresh one of the same text.
    Document again(set, language, document.text);
    again.parse();
    // If either syntax now has errors, differing layers or runs may come from error recovery
    // rather than the incremental path.
    const bool clean =
        check(set, again.syntax.get()).errors == 0 && check(set, document.syntax.get()).errors == 0;
    const bool same = sameLayers(layers(document.syntax.get()), layers(again.syntax.get())) &&
                      sameRuns(syntax_test::paint(document.syntax.get(), document.text),
                               syntax_test::paint(again.syntax.get(), again.text));
    std::printf(
        "  after the edits: layers and runs %s those of a fresh syntax%s\n",
        same ? "equal" : "DIFFER FROM",
        clean ? "" : " (the text has syntax errors now: the library's error recovery may differ)");
  }
  morv_parser_delete(parser);
}

} // namespace

int main(int argc, char **argv) {
  // Exactly four paths are required, one per input, in the order the inputs are benchmarked.
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: %s PAGE.html NOTES.md NODE.js JAVA.java   (bash scripts/bench-inputs.sh "
                 "prints them)\n",
                 argv[0]);
    return 2;
  }
  // Each figure as soon as it is measured: the whole run takes minutes.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  SetPtr set = shippedSet();
  const std::vector<Grammar> all = grammars(set.get());
  // Used by inScripts to recognise script layers.
  const int32_t javascript = morv_language_set_find(set.get(), "javascript");
  // Picks uniformly among depth-1 JavaScript layers longer than 8 bytes, then a unit that is
  // neither the first nor the last of the extent. Extent bytes 1000 to 1040 span units 500 to 519:
  // first = 501, units = 18, so the edit lands on units 501 to 518.
  const Picker inScripts = [javascript](std::mt19937 &random, const std::u16string &,
                                        const std::vector<MorvSyntaxLayer> &layers) {
    std::vector<const MorvSyntaxLayer *> scripts;
    for (const MorvSyntaxLayer &layer : layers) {
      if (int32_t(layer.language) == javascript && layer.depth == 1 &&
          layer.extent.end_byte - layer.extent.start_byte > 8) {
        scripts.push_back(&layer);
      }
    }
    const MorvSyntaxLayer &script = *scripts[random() % scripts.size()];
    const size_t first = script.extent.start_byte / 2 + 1,
                 units = (script.extent.end_byte - script.extent.start_byte) / 2 - 2;
    return first + random() % units;
  };
  // Searches for the next "<p>" from a random unit and falls back to the first one in the text.
  // Returns 3 to 6 units past the tag start, which is 0 to 3 units into the paragraph's text.
  const Picker inParagraphs = [](std::mt19937 &random, const std::u16string &text,
                                 const std::vector<MorvSyntaxLayer> &) {
    size_t at = text.find(u"<p>", random() % text.size());
    if (at == std::u16string::npos)
      at = text.find(u"<p>");
    return at + 3 + random() % 4;
  };
  // For 9,000 units this returns 3,000 to 5,999, the middle third.
  const Picker inMiddle = [](std::mt19937 &random, const std::u16string &text,
                             const std::vector<MorvSyntaxLayer> &) {
    return text.size() / 3 + random() % (text.size() / 3);
  };
  const char *only = std::getenv("SYNTAX_BENCH_ONLY");
  // With SYNTAX_BENCH_ONLY unset, every input runs; otherwise only the input whose name matches it
  // exactly.
  const auto wanted = [only](const char *name) {
    return only == nullptr || std::strcmp(only, name) == 0;
  };
  if (wanted("page")) {
    benchInput("HTML page", argv[1], "html", set.get(), all,
               {{"edits inside scripts", inScripts}, {"edits in paragraph text", inParagraphs}},
               true);
  }
  if (wanted("markdown")) {
    benchInput("Markdown", argv[2], "markdown", set.get(), all,
               {{"edits in the middle third", inMiddle}});
  }
  // No keystroke loops for JavaScript: an empty list skips step 4.
  if (wanted("javascript"))
    benchInput("JavaScript", argv[3], "javascript", set.get(), all, {});
  if (wanted("java"))
    benchInput("Java", argv[4], "java", set.get(), all, {{"edits in the middle third", inMiddle}});
  return 0;
}
