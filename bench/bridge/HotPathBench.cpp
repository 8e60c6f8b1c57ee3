// The editor's hot path in C, side by side with its references, on large real
// files (the paths given on the command line, made by scripts/bench-inputs.sh):
//
//  1. whole-file highlight spans through morv_cursor_exec_text +
//     morv_cursor_next_captures, against tree-sitter's own cursor plus a
//     predicate evaluation in C (same regular-expression engine);
//  2. the keystroke loop: 1,000 random one-character insertions and deletions
//     in the middle third of the file, each: edit, morv_parser_parse_utf16
//     with the old tree, changed ranges, re-query of the changed ranges and
//     the edited range; p50/p99 against the re-parse alone and a full
//     re-highlight; the changed ranges against the library's own comparison
//     of the same trees (each edit parsed beside through the library, outside
//     the timing); the re-query, and the re-query widened as the Java
//     Highlighter widens it;
//  3. cancellation latency: a flag set from another thread at a random moment
//     of a full parse, p99 over 100 tries, against the full parse;
//  4. the native memory of the parsed file beside its size.
//
// Every input is checked to parse without errors before it is timed.
//
//   hotpath_bench JAVA_FILE JAVASCRIPT_FILE
//
// Environment: BENCH_ONLY=java|javascript runs one input; BENCH_EDITS=N makes
// the keystroke loop N edits long (default 1,000; a JavaScript re-parse of the
// input takes about a second, so its loop of 1,000 takes some twenty minutes).
#include <tree_sitter/api.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Must be defined before pcre2.h is included: it selects the 16-bit API (the _16 functions and
// PCRE2_SPTR16), so predicate patterns and subjects are handed over as char16_t code units
// straight from the UTF-16 document, with no conversion.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include "morv_ts.h"
#include "TextFiles.h"

extern "C" {
const TSLanguage *tree_sitter_java(void);
const TSLanguage *tree_sitter_javascript(void);
}

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a wall-clock adjustment during a run cannot make a timing negative or
// too large.
double millisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes the values by copy, so sorting does not reorder the caller's series. The index is floor(p
// × n), capped at n − 1: with 1,000 keystrokes, p = 0.99 gives index 990 (the 991st smallest) and
// p = 0.5 gives 500; with 5 values, p = 0.99 gives 4, the largest.
double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1, size_t(p * double(values.size())));
  return values[index];
}

// For an odd count this is the middle value (index 2 of 5). For an even count it is the upper of
// the two middle values (index 2 of 4), not their mean.
double median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

// Byte length of UTF-16 text, two bytes per code unit. Tree-sitter byte offsets and points for
// UTF-16LE input are counted in these bytes.
uint32_t bytes(const std::u16string &text) { return uint32_t(text.size() * 2); }

// The reference: tree-sitter's cursor and the highlight predicates evaluated
// per match in C, as a C caller of the library would write it.
class DirectHighlighter {
public:
  // Collects the predicates of each pattern from the step list, where every predicate ends with a
  // Done step. Only the three-step form operator string, capture, string is kept, as in (#match?
  // @name "^[A-Z]"). A name containing "not-" negates. A name containing "match?" gets its value
  // compiled as a UTF regular expression. Only "eq?"-type names and compiled regexes are kept.
  // Other operators, and match? values that fail to compile, are never evaluated.
  DirectHighlighter(const TSLanguage *language, const std::string &source) {
    uint32_t offset = 0;
    TSQueryError error;
    query_ = ts_query_new(language, source.data(), uint32_t(source.size()), &offset, &error);
    cursor_ = ts_query_cursor_new();
    data_ = pcre2_match_data_create_16(1, nullptr);
    // One list is pushed per pattern, even an empty one, so predicates_[match.pattern_index] is
    // always in range in run and pass.
    for (uint32_t p = 0; p < ts_query_pattern_count(query_); ++p) {
      uint32_t count = 0;
      const TSQueryPredicateStep *steps = ts_query_predicates_for_pattern(query_, p, &count);
      std::vector<Predicate> list;
      for (uint32_t i = 0; i < count;) {
        uint32_t end = i;
        // Finds the Done step that closes the current predicate. The predicate's steps are i ..
        // end−1.
        while (end < count && steps[end].type != TSQueryPredicateStepTypeDone)
          ++end;
        if (end - i == 3 && steps[i].type == TSQueryPredicateStepTypeString &&
            steps[i + 1].type == TSQueryPredicateStepTypeCapture &&
            steps[i + 2].type == TSQueryPredicateStepTypeString) {
          uint32_t length = 0;
          const char *op = ts_query_string_value_for_id(query_, steps[i].value_id, &length);
          const std::string name(op, length);
          Predicate predicate{};
          predicate.capture = steps[i + 1].value_id;
          predicate.negate = name.find("not-") != std::string::npos;
          const char *value = ts_query_string_value_for_id(query_, steps[i + 2].value_id, &length);
          predicate.value = widen(std::string(value, length));
          if (name.find("match?") != std::string::npos) {
            int code;
            PCRE2_SIZE at;
            predicate.regex =
                pcre2_compile_16(reinterpret_cast<PCRE2_SPTR16>(predicate.value.data()),
                                 predicate.value.size(), PCRE2_UTF, &code, &at, nullptr);
          }
          if (name.find("eq?") != std::string::npos || predicate.regex != nullptr)
            list.push_back(predicate);
        }
        // Skips past the Done step to the first step of the next predicate.
        i = end + 1;
      }
      predicates_.push_back(list);
    }
  }
  // Each kept predicate is freed here, including eq? ones whose regex is null; PCRE2 treats a null
  // code pointer as nothing to free.
  ~DirectHighlighter() {
    for (auto &list : predicates_)
      for (auto &p : list)
        pcre2_code_free_16(p.regex);
    pcre2_match_data_free_16(data_);
    ts_query_cursor_delete(cursor_);
    ts_query_delete(query_);
  }

  // Returns the captures in document order, which is what a highlighter consumes. A match whose
  // pattern has predicates is checked at its first capture. If it fails, it is removed from the
  // cursor, so none of its remaining captures are returned. lastPassed holds the id of the match
  // last seen passing, so its later captures skip re-evaluation. UINT32_MAX stands for no match
  // yet.
  size_t run(TSNode root, const std::u16string &text) {
    ts_query_cursor_exec(cursor_, query_, root);
    TSQueryMatch match;
    uint32_t index;
    size_t spans = 0;
    uint32_t lastPassed = UINT32_MAX;
    while (ts_query_cursor_next_capture(cursor_, &match, &index)) {
      if (match.id != lastPassed && !predicates_[match.pattern_index].empty()) {
        if (!pass(match, text)) {
          ts_query_cursor_remove_match(cursor_, match.id);
          continue;
        }
        lastPassed = match.id;
      }
      // The start bytes are summed into sink_ and printed at the end, so the loop's reads stay
      // observable work.
      sink_ += ts_node_start_byte(match.captures[index].node);
      ++spans;
    }
    return spans;
  }

  uint64_t sink_ = 0;

private:
  // capture is the query's capture index that the predicate tests. value is the literal, widened
  // to UTF-16 for comparison with the document. regex is null for equality predicates.
  struct Predicate {
    uint32_t capture;
    bool negate;
    std::u16string value;
    pcre2_code_16 *regex;
  };

  // Every capture node of the match with the predicate's index must agree with it. Node byte
  // offsets are halved into code-unit indexes into text, which holds because the tree was parsed
  // as UTF-16LE: bytes 10..16 become units 5..8, three units. A predicate fails when hit equals
  // negate. A plain eq? fails on no hit; a not- form fails on a hit.
  bool pass(const TSQueryMatch &match, const std::u16string &text) {
    for (const Predicate &p : predicates_[match.pattern_index]) {
      for (uint16_t i = 0; i < match.capture_count; ++i) {
        if (match.captures[i].index != p.capture)
          continue;
        const uint32_t start = ts_node_start_byte(match.captures[i].node) / 2;
        const uint32_t end = ts_node_end_byte(match.captures[i].node) / 2;
        bool hit;
        if (p.regex != nullptr) {
          // The subject is only the node's own units, and the match is unanchored, so the pattern
          // may match anywhere inside the node. A negative result, whether no match or an error,
          // counts as no hit.
          hit = pcre2_match_16(p.regex, reinterpret_cast<PCRE2_SPTR16>(text.data() + start),
                               end - start, 0, 0, data_, nullptr) >= 0;
        } else {
          // Equal only when the lengths agree and the bytes are identical. The node text is
          // compared with no copy.
          hit = end - start == p.value.size() &&
                std::memcmp(text.data() + start, p.value.data(), p.value.size() * 2) == 0;
        }
        if (hit == p.negate)
          return false;
      }
    }
    return true;
  }

  TSQuery *query_ = nullptr;
  TSQueryCursor *cursor_ = nullptr;
  pcre2_match_data_16 *data_ = nullptr;
  std::vector<std::vector<Predicate>> predicates_;
};

// Owns the bridge parser, query and cursor for one grammar and frees them in reverse order. spans
// is a fixed buffer of kCapacity capture spans, reused by every drain, so collecting captures
// allocates nothing.
struct Bridge {
  Bridge(const TSLanguage *language, const std::string &source) {
    parser = morv_parser_create();
    morv_parser_set_language(parser, language);
    uint32_t offset = 0, type = 0;
    query = morv_query_new(language, source.data(), uint32_t(source.size()), &offset, &type);
    cursor = morv_cursor_create();
  }
  ~Bridge() {
    morv_cursor_delete(cursor);
    morv_query_delete(query);
    morv_parser_delete(parser);
  }

  // exec_text hands the cursor the document text alongside the root, which the bridge cursor uses
  // for the query's text predicates. drain then pulls every span.
  size_t highlight(const MorvTree *tree, const std::u16string &text) {
    MorvNode root;
    morv_tree_root(tree, &root);
    morv_cursor_exec_text(cursor, query, &root, text.data(), bytes(text));
    return drain();
  }

  // Each next_captures call fills up to kCapacity spans; zero ends the loop. Start bytes go into
  // sink so the reads are not optimised away. The result is the span count.
  size_t drain() {
    size_t total = 0;
    while (uint32_t n = morv_cursor_next_captures(cursor, spans, kCapacity)) {
      for (uint32_t i = 0; i < n; ++i)
        sink += spans[i].start_byte;
      total += n;
    }
    return total;
  }

  static constexpr uint32_t kCapacity = 4096;
  MorvParser *parser;
  MorvQuery *query;
  MorvCursor *cursor;
  MorvCaptureSpan spans[kCapacity];
  uint64_t sink = 0;
};

// The row counts the newlines before the offset. The column is the code units since the last
// newline times two, since points are in bytes for UTF-16. For "ab\ncd" at unit 4: row 1,
// lineStart 3, column 2. Every call scans from the start of the text.
MorvPoint pointAt(const std::u16string &text, size_t units) {
  MorvPoint point{0, 0};
  size_t lineStart = 0;
  for (size_t i = 0; i < units; ++i) {
    if (text[i] == u'\n') {
      point.row++;
      lineStart = i + 1;
    }
  }
  point.column = uint32_t((units - lineStart) * 2);
  return point;
}

uint32_t startOf(const MorvNode &node) { return morv_node_start_byte(&node); }
uint32_t endOf(const MorvNode &node) { return morv_node_end_byte(&node); }

// Returns the node by value. A result whose id is null means there is no such node, which the
// widening loops below test for.
MorvNode descendant(const MorvNode &root, uint32_t from, uint32_t to) {
  MorvNode out;
  morv_node_descendant_for_byte_range(&root, from, to, &out);
  return out;
}

MorvNode parentOf(const MorvNode &node) {
  MorvNode out;
  morv_node_parent(&node, &out);
  return out;
}

// The byte ranges that the Java Highlighter's update re-queries after an
// edit, in the same steps (bindings/java/src/morv/ts/Highlighter.java): the
// changed ranges joined with the edited range (one code unit more on either
// side); each grown to the parent of the smallest node that spans it, unless
// wider than 64 KiB, then to the nodes that straddle its ends, and one code
// unit more; none re-queried twice.
std::vector<std::pair<uint32_t, uint32_t>>
widenAsTheJavaHighlighter(const MorvNode &root, const std::vector<MorvRange> &changed,
                          uint32_t editStart, uint32_t editNewEnd, uint32_t textBytes) {
  // Grown ranges are limited to nodes of at most 64 KiB (65,536 bytes).
  const uint32_t widest = 1u << 16;
  std::vector<std::pair<uint32_t, uint32_t>> pending;
  // The edited range is padded by one code unit (two bytes) on each side, clamped to 0 and to the
  // end of the text.
  const uint32_t editFrom = editStart >= 2 ? editStart - 2 : 0;
  const uint32_t editTo = std::min(textBytes, editNewEnd + 2);
  bool editDone = false;
  // Assumes the changed ranges are sorted by start and slots the edited range in at its sorted
  // position. When that happens, --i makes the next pass revisit the same changed range. At i = 0
  // the unsigned index wraps, and the loop's ++i brings it back to 0. Example: changed
  // {100,120},{300,310} and an edit at 200..202 give pending {100,120},{198,204},{300,310}.
  for (size_t i = 0; i <= changed.size(); ++i) {
    uint32_t from, to;
    if (!editDone && (i == changed.size() || changed[i].start_byte > editFrom)) {
      from = editFrom;
      to = editTo;
      editDone = true;
      --i;
    } else if (i < changed.size()) {
      from = changed[i].start_byte;
      to = changed[i].end_byte;
    } else {
      break;
    }
    // A range that starts at or before the end of the previous one is merged into it, so touching
    // or overlapping ranges become one.
    if (!pending.empty() && from <= pending.back().second) {
      pending.back().second = std::max(pending.back().second, to);
    } else {
      pending.emplace_back(from, to);
    }
  }
  std::vector<std::pair<uint32_t, uint32_t>> out;
  uint32_t doneTo = 0;
  // Each pending range grows to cover the parent of the smallest node that spans it if that parent
  // is at most 64 KiB. Otherwise it grows to cover the node itself if that is small enough.
  // Otherwise it is left as it is.
  for (auto [from, to] : pending) {
    MorvNode around = descendant(root, from, to);
    if (around.id != nullptr) {
      const MorvNode parent = parentOf(around);
      if (parent.id != nullptr && endOf(parent) - startOf(parent) <= widest)
        around = parent;
      if (endOf(around) - startOf(around) <= widest) {
        from = std::min(from, startOf(around));
        to = std::max(to, endOf(around));
      }
    }
    // Climbs from the node at `from` while each ancestor still ends within the range, taking the
    // earliest start. A node that begins before `from` but ends inside it is thereby covered.
    uint32_t straddleFrom = from;
    for (MorvNode n = descendant(root, from, from); n.id != nullptr && endOf(n) <= to;
         n = parentOf(n)) {
      straddleFrom = std::min(straddleFrom, startOf(n));
    }
    uint32_t straddleTo = to;
    // The last byte of the range, never before `from`, so an empty range at 0 still looks up a
    // node.
    const uint32_t last = std::max(from, to >= 1 ? to - 1 : 0);
    for (MorvNode n = descendant(root, last, last); n.id != nullptr && startOf(n) >= from;
         n = parentOf(n)) {
      straddleTo = std::max(straddleTo, endOf(n));
    }
    // Pads by one code unit. The start is raised to the end of the previous output range, so no
    // byte is queried twice, and a range already fully covered is dropped.
    from = std::max(straddleFrom >= 2 ? straddleFrom - 2 : 0, doneTo);
    to = straddleTo + 2;
    if (from >= to)
      continue;
    out.emplace_back(from, to);
    doneTo = to;
  }
  return out;
}

// glibc's mallinfo2: uordblks is the bytes in use in the arena and hblkhd the bytes in mmapped
// blocks. Together they are the heap in use, whatever the allocation size.
size_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// For one input, in order: the parse and its memory, the whole-file highlight of both sides, the
// full-parse times, the keystroke loop, a check against a fresh parse, and the cancellation test.
// The bridge tree and the library tree are kept in step through the loop.
void benchFile(const char *label, const std::string &path, const TSLanguage *language,
               const std::string &grammar, int edits) {
  const std::string utf8 = readFile(path);
  const std::u16string original = widen(utf8);
  const std::string source = readFile(std::string(MORV_GRAMMARS_DIR) + "/tree-sitter-" + grammar +
                                      "/queries/highlights.scm");
  std::printf("\n== %s: %s, %zu bytes UTF-8, %u bytes UTF-16; highlights.scm of tree-sitter-%s\n",
              label, path.c_str(), utf8.size(), bytes(original), grammar.c_str());

  Bridge bridge(language, source);
  const size_t heapBefore = heapInUse();
  MorvTree *tree =
      morv_parser_parse_utf16(bridge.parser, nullptr, original.data(), bytes(original), nullptr, 0);
  // Whatever the first parse leaves allocated counts as the tree, including any buffers the parser
  // kept.
  const size_t treeBytes = heapInUse() - heapBefore;
  MorvNode root;
  morv_tree_root(tree, &root);
  if (tree == nullptr || morv_node_has_error(&root)) {
    std::printf("input does not parse without errors; not timed\n");
    std::exit(1);
  }
  std::printf("memory: parsed tree %.1f MB native heap for %.1f MB of UTF-8 (%.1f MB UTF-16): %.2f "
              "x the UTF-16 text\n",
              treeBytes / 1e6, utf8.size() / 1e6, bytes(original) / 1e6,
              double(treeBytes) / bytes(original));

  // 1. Whole-file highlight.
  TSParser *directParser = ts_parser_new();
  ts_parser_set_language(directParser, language);
  TSTree *directTree = ts_parser_parse_string_encoding(
      directParser, nullptr, reinterpret_cast<const char *>(original.data()), bytes(original),
      TSInputEncodingUTF16LE);
  DirectHighlighter direct(language, source);
  const int rounds = 5;
  std::vector<double> bridgeMs, directMs, parseMs, directParseMs;
  size_t bridgeSpans = 0, directSpans = 0;
  // Each round times the bridge and then the library on the same text. Round 0 is discarded, so
  // the medians come from five rounds.
  for (int r = 0; r < rounds + 1; ++r) {
    Clock::time_point t = Clock::now();
    bridgeSpans = bridge.highlight(tree, original);
    const double b = millisSince(t);
    t = Clock::now();
    directSpans = direct.run(ts_tree_root_node(directTree), original);
    const double d = millisSince(t);
    if (r > 0) { // the first round warms up
      bridgeMs.push_back(b);
      directMs.push_back(d);
    }
  }
  // Three full parses on each side, with no old tree; each result is deleted at once, and only the
  // medians are reported.
  for (int r = 0; r < 3; ++r) {
    Clock::time_point t = Clock::now();
    MorvTree *again = morv_parser_parse_utf16(bridge.parser, nullptr, original.data(),
                                              bytes(original), nullptr, 0);
    parseMs.push_back(millisSince(t));
    morv_tree_delete(again);
    t = Clock::now();
    TSTree *directAgain = ts_parser_parse_string_encoding(
        directParser, nullptr, reinterpret_cast<const char *>(original.data()), bytes(original),
        TSInputEncodingUTF16LE);
    directParseMs.push_back(millisSince(t));
    ts_tree_delete(directAgain);
  }
  const double fullHighlight = median(bridgeMs);
  const double fullParse = median(parseMs);
  // The ratio is direct time over bridge time, the bridge's throughput relative to the library's.
  // Above 1 the bridge is faster.
  std::printf("highlight: bridge exec_text+next_captures %.1f ms (%zu spans), tree-sitter cursor + "
              "C predicates %.1f ms "
              "(%zu spans); bridge/direct throughput ratio %.2f\n",
              fullHighlight, bridgeSpans, median(directMs), directSpans,
              median(directMs) / fullHighlight);
  std::printf("parse: morv_parser_parse_utf16 %.1f ms, ts_parser_parse_string_encoding %.1f ms; "
              "ratio %.2f\n",
              fullParse, median(directParseMs), median(directParseMs) / fullParse);

  // 2. The keystroke loop. Beside it, outside its timing: the same edit
  // through the library used directly, whose own comparison of the trees is
  // the reference for the changed ranges, and the re-query widened as the
  // Java Highlighter widens it.
  std::u16string text = original;
  // A fixed seed gives the same positions and letters on every run with the same input and edit
  // count, so runs can be compared.
  std::mt19937 random(42);
  std::vector<double> keystroke, reparse, changed, libraryChanged, requery, widening, widenedQuery;
  std::vector<double> requeryBytes, widenedBytes;
  std::vector<MorvRange> ranges(64);
  size_t spansTotal = 0, widenedSpans = 0;
  for (int k = 0; k < edits; ++k) {
    // A position in the middle third. For 3,000,000 code units it lies in [1,000,000, 2,000,000).
    size_t at = text.size() / 3 + random() % (text.size() / 3);
    const bool insert = random() % 2 == 0;
    // A deletion moves forward past newlines and surrogate code units (0xD800–0xDFFF). The removed
    // unit then never joins two lines or splits a pair, so the row stays the same and the end
    // point is the start column plus two bytes.
    if (!insert) {
      while (text[at] == u'\n' || (text[at] >= 0xd800 && text[at] < 0xe000))
        ++at;
    }
    const MorvPoint start = pointAt(text, at);
    const MorvPoint oldEnd = insert ? start : MorvPoint{start.row, start.column + 2};
    const MorvPoint newEnd = insert ? MorvPoint{start.row, start.column + 2} : start;
    const uint32_t startByte = uint32_t(at * 2);
    const uint32_t oldEndByte = insert ? startByte : startByte + 2;
    const uint32_t newEndByte = insert ? startByte + 2 : startByte;
    if (insert) {
      text.insert(text.begin() + at, char16_t(u'a' + random() % 26));
    } else {
      text.erase(text.begin() + at);
    }

    // The same edit as the bridge's, so the library's tree and the bridge's tree describe the same
    // text after every keystroke.
    const TSInputEdit directEdit{startByte,
                                 oldEndByte,
                                 newEndByte,
                                 {start.row, start.column},
                                 {oldEnd.row, oldEnd.column},
                                 {newEnd.row, newEnd.column}};
    ts_tree_edit(directTree, &directEdit);
    TSTree *directNext = ts_parser_parse_string_encoding(
        directParser, directTree, reinterpret_cast<const char *>(text.data()), bytes(text),
        TSInputEncodingUTF16LE);
    // Only the library's tree comparison is timed; its edit and re-parse run outside any timing.
    const Clock::time_point l = Clock::now();
    uint32_t libraryCount = 0;
    TSRange *libraryRanges = ts_tree_get_changed_ranges(directTree, directNext, &libraryCount);
    libraryChanged.push_back(millisSince(l));
    free(libraryRanges);
    ts_tree_delete(directTree);
    directTree = directNext;

    // The keystroke time runs from here: edit, re-parse, changed ranges and the plain re-query.
    // The widening below is timed on its own.
    const Clock::time_point t = Clock::now();
    morv_tree_edit(tree, startByte, oldEndByte, newEndByte, start.row, start.column, oldEnd.row,
                   oldEnd.column, newEnd.row, newEnd.column);
    const Clock::time_point p = Clock::now();
    MorvTree *next =
        morv_parser_parse_utf16(bridge.parser, tree, text.data(), bytes(text), nullptr, 0);
    reparse.push_back(millisSince(p));
    // One slot more than the changed ranges, for the edited range.
    const Clock::time_point c = Clock::now();
    // The returned count can exceed the capacity passed in. A count that fills every slot also
    // forces a resize, because one spare slot must stay free for the edited range. Example: 64
    // slots and 70 ranges: resize to 71, then ask again for 70.
    uint32_t count = morv_tree_changed_ranges(tree, next, ranges.data(), uint32_t(ranges.size()));
    if (count >= ranges.size()) {
      ranges.resize(count + 1);
      count = morv_tree_changed_ranges(tree, next, ranges.data(), count);
    }
    changed.push_back(millisSince(c));
    MorvNode nextRoot;
    morv_tree_root(next, &nextRoot);
    // Copied before slot `count` is overwritten with the edited range, so the widening sees only
    // the tree's own changed ranges.
    const std::vector<MorvRange> changedOnly(ranges.begin(), ranges.begin() + count);
    // The changed ranges and the edited range (a line's worth around it).
    ranges[count] =
        MorvRange{start, newEnd, startByte > 200 ? startByte - 200 : 0, newEndByte + 200};
    const Clock::time_point q = Clock::now();
    double queried = 0;
    // Each range is a separate query over the new tree. The end is at least start + 1, so an empty
    // changed range still queries one byte. The byte total counts the ranges' own widths.
    for (uint32_t i = 0; i <= count; ++i) {
      morv_cursor_set_byte_range(bridge.cursor, ranges[i].start_byte,
                                 std::max(ranges[i].end_byte, ranges[i].start_byte + 1));
      morv_cursor_exec_text(bridge.cursor, bridge.query, &nextRoot, text.data(), bytes(text));
      spansTotal += bridge.drain();
      queried += ranges[i].end_byte - ranges[i].start_byte;
    }
    requery.push_back(millisSince(q));
    keystroke.push_back(millisSince(t));
    requeryBytes.push_back(queried);

    const Clock::time_point w = Clock::now();
    const std::vector<std::pair<uint32_t, uint32_t>> widened =
        widenAsTheJavaHighlighter(nextRoot, changedOnly, startByte, newEndByte, bytes(text));
    widening.push_back(millisSince(w));
    const Clock::time_point wq = Clock::now();
    queried = 0;
    for (const auto &range : widened) {
      morv_cursor_set_byte_range(bridge.cursor, range.first, range.second);
      morv_cursor_exec_text(bridge.cursor, bridge.query, &nextRoot, text.data(), bytes(text));
      widenedSpans += bridge.drain();
      queried += range.second - range.first;
    }
    widenedQuery.push_back(millisSince(wq));
    widenedBytes.push_back(queried);

    // The old tree is no longer needed once the changed ranges are taken; the new tree becomes the
    // base of the next edit.
    morv_tree_delete(tree);
    tree = next;
  }
  morv_cursor_set_byte_range(bridge.cursor, 0, 0);
  const double p50 = percentile(keystroke, 0.5), p99 = percentile(keystroke, 0.99);
  const double reparse50 = percentile(reparse, 0.5), reparse99 = percentile(reparse, 0.99);
  std::printf("keystroke loop (%d edits, %zu spans re-queried): p50 %.3f ms, p99 %.3f ms; re-parse "
              "alone p50 %.3f ms, "
              "p99 %.3f ms\n",
              edits, spansTotal, p50, p99, reparse50, reparse99);
  // The last figure is printed as 1/N, with N the full re-highlight time over the keystroke p99.
  std::printf("  keystroke p99 / re-parse p99 = %.2f; keystroke p99 / full re-highlight (%.1f ms) "
              "= 1/%.0f\n",
              p99 / reparse99, fullHighlight, fullHighlight / p99);
  const double changed50 = percentile(changed, 0.5), changed99 = percentile(changed, 0.99);
  const double library50 = percentile(libraryChanged, 0.5),
               library99 = percentile(libraryChanged, 0.99);
  std::printf("  changed ranges (morv_tree_changed_ranges): p50 %.3f ms, p99 %.3f ms; p50 / "
              "re-parse p50 = %.3f, "
              "p99 / re-parse p99 = %.3f\n",
              changed50, changed99, changed50 / reparse50, changed99 / reparse99);
  std::printf("  the library's own comparison of the same trees (ts_tree_get_changed_ranges): p50 "
              "%.3f ms, p99 %.3f ms; "
              "p50 / re-parse p50 = %.3f; bridge / library: p50 %.2f, p99 %.2f\n",
              library50, library99, library50 / reparse50, changed50 / library50,
              changed99 / library99);
  const double requery50 = percentile(requery, 0.5), requery99 = percentile(requery, 0.99);
  std::printf("  re-query of the changed ranges and the edited range +-200 bytes: p50 %.3f ms, p99 "
              "%.3f ms, "
              "%.0f / %.0f bytes (p50 / p99); p50 / re-parse p50 = %.3f\n",
              requery50, requery99, percentile(requeryBytes, 0.5), percentile(requeryBytes, 0.99),
              requery50 / reparse50);
  const double widened50 = percentile(widenedQuery, 0.5),
               widened99 = percentile(widenedQuery, 0.99);
  std::printf(
      "  widened as the Java Highlighter does (%zu spans): widening p50 %.3f ms, p99 %.3f ms; "
      "re-query p50 %.3f ms, "
      "p99 %.3f ms, %.0f / %.0f bytes (p50 / p99); widened / plain re-query: p50 %.2f, p99 %.2f; "
      "widened re-query p99 / re-parse p99 = %.2f\n",
      widenedSpans, percentile(widening, 0.5), percentile(widening, 0.99), widened50, widened99,
      percentile(widenedBytes, 0.5), percentile(widenedBytes, 0.99), widened50 / requery50,
      widened99 / requery99, widened99 / reparse99);
  // The spans after the edits equal a fresh highlight of the final text.
  {
    // Both span lists come from the same cursor and query over the same final text. They must
    // match one to one, in order, on start, end and capture id.
    std::vector<MorvCaptureSpan> incremental, fresh;
    MorvNode r;
    morv_tree_root(tree, &r);
    morv_cursor_exec_text(bridge.cursor, bridge.query, &r, text.data(), bytes(text));
    while (uint32_t n = morv_cursor_next_captures(bridge.cursor, bridge.spans, Bridge::kCapacity))
      incremental.insert(incremental.end(), bridge.spans, bridge.spans + n);
    // A separate parser, so the fresh tree owes nothing to the edit history of the bridge's
    // parser.
    MorvParser *freshParser = morv_parser_create();
    morv_parser_set_language(freshParser, language);
    MorvTree *freshTree =
        morv_parser_parse_utf16(freshParser, nullptr, text.data(), bytes(text), nullptr, 0);
    morv_tree_root(freshTree, &r);
    morv_cursor_exec_text(bridge.cursor, bridge.query, &r, text.data(), bytes(text));
    while (uint32_t n = morv_cursor_next_captures(bridge.cursor, bridge.spans, Bridge::kCapacity))
      fresh.insert(fresh.end(), bridge.spans, bridge.spans + n);
    bool same = incremental.size() == fresh.size();
    for (size_t i = 0; same && i < fresh.size(); ++i)
      same = incremental[i].start_byte == fresh[i].start_byte &&
             incremental[i].end_byte == fresh[i].end_byte &&
             incremental[i].capture_id == fresh[i].capture_id;
    std::printf(
        "  after the edits: spans of the re-parsed tree %s those of a fresh parse (%zu spans)\n",
        same ? "equal" : "DIFFER FROM", fresh.size());
    morv_tree_delete(freshTree);
    morv_parser_delete(freshParser);
  }

  // 3. Cancellation latency.
  std::vector<double> latency;
  // The flag is set at a uniform moment within the first 80% of the median full parse, so most
  // tries land while a parse is still running.
  std::uniform_real_distribution<double> when(0.0, fullParse * 0.8);
  int finished = 0;
  for (int i = 0; i < 100; ++i) {
    std::atomic<uint32_t> flag{0};
    std::atomic<int64_t> setAt{0};
    const double delay = when(random);
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(delay));
      // The time is taken just before the flag is set. The latency measured covers the parser
      // noticing the flag and returning, plus the thread hand-off.
      setAt = Clock::now().time_since_epoch().count();
      flag = 1;
    });
    // The flag's address is passed to the bridge parse; a null result here is counted as a stopped
    // parse.
    MorvTree *stopped =
        morv_parser_parse_utf16(bridge.parser, nullptr, original.data(), bytes(original),
                                reinterpret_cast<const volatile uint32_t *>(&flag), 0);
    const int64_t returned = Clock::now().time_since_epoch().count();
    canceller.join();
    // A parse that returned a tree finished before the flag took effect. It is counted in
    // `finished` and left out of the latencies.
    if (stopped != nullptr) {
      ++finished;
      morv_tree_delete(stopped);
      continue;
    }
    // Both times are steady-clock ticks since its epoch; their difference is converted to
    // milliseconds.
    latency.push_back(
        std::chrono::duration<double, std::milli>(Clock::duration(returned - setAt.load()))
            .count());
  }
  if (!latency.empty()) {
    const double p99c = percentile(latency, 0.99);
    std::printf("cancellation: %zu parses stopped (%d finished first): latency p50 %.3f ms, p99 "
                "%.3f ms; full parse %.1f ms; "
                "p99 / full parse = 1/%.0f\n",
                latency.size(), finished, percentile(latency, 0.5), p99c, fullParse,
                fullParse / p99c);
  }
  // Printing both sinks keeps the summed start bytes, and so the work that made them, observable.
  std::printf("(sinks %llu %llu)\n", (unsigned long long)bridge.sink,
              (unsigned long long)direct.sink_);
  morv_tree_delete(tree);
  ts_tree_delete(directTree);
  ts_parser_delete(directParser);
}

} // namespace

// argv[1] is the Java input and argv[2] the JavaScript one; the order is fixed.
int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(
        stderr,
        "usage: %s JAVA_FILE JAVASCRIPT_FILE   (bash scripts/bench-inputs.sh prints them)\n",
        argv[0]);
    return 2;
  }
  // Each figure as soon as it is measured: the whole run takes minutes.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const char *only = std::getenv("BENCH_ONLY");
  const char *editsText = std::getenv("BENCH_EDITS");
  // A missing, non-numeric or non-positive BENCH_EDITS makes atoi's result 0 or less, which falls
  // back to 1,000 edits.
  const int edits = editsText != nullptr && std::atoi(editsText) > 0 ? std::atoi(editsText) : 1000;
  // BENCH_ONLY unset runs both inputs. Any value other than java or javascript runs neither.
  if (only == nullptr || std::strcmp(only, "java") == 0) {
    benchFile("Java", argv[1], tree_sitter_java(), "java", edits);
  }
  if (only == nullptr || std::strcmp(only, "javascript") == 0) {
    benchFile("JavaScript", argv[2], tree_sitter_javascript(), "javascript", edits);
  }
  return 0;
}
