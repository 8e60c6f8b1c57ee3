/*
 * The C sides of the JVM syntax benchmark, each called once per measured
 * round (or keystroke) through JNA: the same language set built in C, a
 * syntax of the same text, its full painting and a keystroke through the
 * bridge; the layers' bare capture runs over their trees parsed alone; and
 * the touched layers re-parsed alone after an edit. What a keystroke's work
 * takes is measured here, in C, and returned in nanoseconds, so that no JNA
 * crossing counts against the reference. Loaded by the benchmark only.
 */
#include <stdbool.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "morv_ts.h"

#define BENCH_API __attribute__((visibility("default")))

uint64_t bench_heap_in_use(void);

static int64_t now_nanos(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

#define MAX_LANGUAGES 32
#define MAX_NAMES 256
#define PAGE 4096

typedef struct BenchSet {
  MorvLanguageSet *set;
  uint32_t count;
  const TSLanguage *languages[MAX_LANGUAGES];
  MorvQuery *highlights[MAX_LANGUAGES];
  MorvQuery *locals[MAX_LANGUAGES];
  char *names[MAX_NAMES];
  uint32_t name_count;
} BenchSet;

BENCH_API BenchSet *bench_set_new(void) {
  BenchSet *set = calloc(1, sizeof *set);
  set->set = morv_language_set_new();
  return set;
}

static MorvQuery *compile(const TSLanguage *language, const char *source, uint32_t length) {
  uint32_t offset = 0, type = 0;
  return length == 0 ? NULL : morv_query_new(language, source, length, &offset, &type);
}

/* Adds a language to the set, and compiles its highlights and locals queries for the bare runs. */
BENCH_API int32_t bench_set_add(BenchSet *set, const char *name, const TSLanguage *language,
                                const char *highlights, uint32_t highlights_length,
                                const char *injections, uint32_t injections_length,
                                const char *locals, uint32_t locals_length) {
  if (set->count == MAX_LANGUAGES) {
    return -1;
  }
  const int32_t id =
      morv_language_set_add(set->set, name, language, highlights, highlights_length, injections,
                            injections_length, locals, locals_length, NULL, NULL, NULL);
  if (id < 0) {
    return id;
  }
  set->languages[id] = language;
  set->highlights[id] = compile(language, highlights, highlights_length);
  set->locals[id] = compile(language, locals, locals_length);
  set->count = (uint32_t)id + 1;
  return id;
}

BENCH_API bool bench_set_alias(BenchSet *set, const char *alias, int32_t language) {
  return morv_language_set_alias(set->set, alias, language);
}

/* Appends one highlight name; bench_set_configure hands them all to the set. */
BENCH_API void bench_set_name(BenchSet *set, const char *name) {
  if (set->name_count < MAX_NAMES) {
    set->names[set->name_count++] = strdup(name);
  }
}

BENCH_API bool bench_set_configure(BenchSet *set) {
  return morv_language_set_configure(set->set, (const char *const *)set->names, set->name_count);
}

BENCH_API MorvSyntax *bench_syntax(BenchSet *set, int32_t language, const void *text,
                                   uint32_t bytes) {
  MorvSyntax *syntax = morv_syntax_new(set->set, language);
  if (syntax != NULL && !morv_syntax_parse_utf16(syntax, text, bytes, NULL, 0)) {
    morv_syntax_delete(syntax);
    return NULL;
  }
  return syntax;
}

BENCH_API void bench_syntax_delete(MorvSyntax *syntax) { morv_syntax_delete(syntax); }

static MorvHighlightRun runs[PAGE];

/*
 * Every run of [from, to), paged through a buffer as large as the Java
 * side's, each read; sum[0] the count, sum[1] a checksum as the Java side
 * computes it.
 */
static void paint_range(const MorvSyntax *syntax, const void *text, uint32_t bytes, uint32_t from,
                        uint32_t to, int64_t *sum) {
  uint32_t at = from;
  while (at < to) {
    const uint32_t n = morv_syntax_highlight(syntax, text, bytes, at, to, runs, PAGE);
    for (uint32_t i = 0; i < n; i++) {
      sum[1] += (int64_t)runs[i].start_byte + runs[i].end_byte + runs[i].highlight + runs[i].depth +
                runs[i].language;
    }
    sum[0] += n;
    if (n < PAGE) {
      break;
    }
    at = runs[n - 1].end_byte;
  }
}

BENCH_API void bench_paint_all(const MorvSyntax *syntax, const void *text, uint32_t bytes,
                               int64_t *sum) {
  sum[0] = 0;
  sum[1] = 0;
  paint_range(syntax, text, bytes, 0, bytes, sum);
}

/*
 * One keystroke in C: edit, parse, changed ranges, painted runs of the
 * changed ranges. phases[0..3] receive the nanoseconds of each step, in
 * that order; returns the runs painted, or -1 when the parse (or the
 * memory for the ranges) failed.
 */
BENCH_API int64_t bench_keystroke(MorvSyntax *syntax, const void *text, uint32_t bytes,
                                  uint32_t start_byte, uint32_t old_end_byte, uint32_t new_end_byte,
                                  uint32_t start_row, uint32_t start_column, uint32_t old_end_row,
                                  uint32_t old_end_column, uint32_t new_end_row,
                                  uint32_t new_end_column, int64_t *phases) {
  static MorvRange *ranges;
  static uint32_t capacity;
  const int64_t t0 = now_nanos();
  morv_syntax_edit(syntax, start_byte, old_end_byte, new_end_byte, start_row, start_column,
                   old_end_row, old_end_column, new_end_row, new_end_column);
  const int64_t t1 = now_nanos();
  if (!morv_syntax_parse_utf16(syntax, text, bytes, NULL, 0)) {
    return -1;
  }
  const int64_t t2 = now_nanos();
  uint32_t count = morv_syntax_changed_ranges(syntax, ranges, capacity);
  if (count > capacity) {
    MorvRange *grown = realloc(ranges, (size_t)count * sizeof *ranges);
    if (grown == NULL) {
      return -1;
    }
    ranges = grown;
    capacity = count;
    count = morv_syntax_changed_ranges(syntax, ranges, capacity);
  }
  const int64_t t3 = now_nanos();
  int64_t sum[2] = {0, 0};
  for (uint32_t i = 0; i < count; i++) {
    paint_range(syntax, text, bytes, ranges[i].start_byte, ranges[i].end_byte, sum);
  }
  const int64_t t4 = now_nanos();
  phases[0] = t1 - t0;
  phases[1] = t2 - t1;
  phases[2] = t3 - t2;
  phases[3] = t4 - t3;
  return sum[0];
}

/* The layers of a syntax, each parsed alone over its extent, with the captures of their queries. */
typedef struct Bare {
  uint32_t count;
  MorvTree **trees;
  uint32_t *languages;
  const BenchSet *set;
  uint64_t tree_bytes;
} Bare;

static MorvTree *parse_alone(MorvParser *parser, const TSLanguage *language,
                             const MorvSyntaxLayer *layer, const void *text, uint32_t bytes) {
  morv_parser_set_language(parser, language);
  morv_parser_set_included_ranges(parser, &layer->extent, layer->depth == 0 ? 0 : 1);
  return morv_parser_parse_utf16(parser, NULL, text, bytes, NULL, 0);
}

BENCH_API Bare *bench_bare_new(const BenchSet *set, const MorvSyntax *syntax, const void *text,
                               uint32_t bytes) {
  Bare *bare = calloc(1, sizeof *bare);
  bare->set = set;
  bare->count = morv_syntax_layers(syntax, NULL, 0);
  MorvSyntaxLayer *layers = malloc(((size_t)bare->count + 1) * sizeof *layers);
  morv_syntax_layers(syntax, layers, bare->count);
  bare->trees = calloc((size_t)bare->count + 1, sizeof *bare->trees);
  bare->languages = calloc((size_t)bare->count + 1, sizeof *bare->languages);
  MorvParser *parser = morv_parser_create();
  const uint64_t before = bench_heap_in_use();
  for (uint32_t i = 0; i < bare->count; i++) {
    bare->languages[i] = layers[i].language;
    bare->trees[i] =
        parse_alone(parser, set->languages[layers[i].language], &layers[i], text, bytes);
  }
  bare->tree_bytes = bench_heap_in_use() - before;
  morv_parser_delete(parser);
  free(layers);
  return bare;
}

/* The native heap that the layers' trees, parsed alone, take. */
BENCH_API uint64_t bench_bare_tree_bytes(const Bare *bare) { return bare->tree_bytes; }

/*
 * The highlights and locals queries of each layer over its tree, every
 * capture read once, text predicates applied: what painting cannot do
 * without. Returns the number of captures.
 */
BENCH_API int64_t bench_bare_run(const Bare *bare, const void *text, uint32_t bytes) {
  static MorvCaptureSpan spans[1u << 16];
  MorvCursor *cursor = morv_cursor_create();
  int64_t captures = 0;
  for (uint32_t i = 0; i < bare->count; i++) {
    MorvNode root;
    morv_tree_root(bare->trees[i], &root);
    const MorvQuery *queries[2] = {bare->set->highlights[bare->languages[i]],
                                   bare->set->locals[bare->languages[i]]};
    for (int q = 0; q < 2; q++) {
      if (queries[q] == NULL) {
        continue;
      }
      morv_cursor_exec_text(cursor, queries[q], &root, text, bytes);
      uint32_t n;
      while ((n = morv_cursor_next_match_captures(cursor, spans, 1u << 16)) != 0) {
        captures += n;
      }
    }
  }
  morv_cursor_delete(cursor);
  return captures;
}

BENCH_API void bench_bare_delete(Bare *bare) {
  for (uint32_t i = 0; i < bare->count; i++) {
    morv_tree_delete(bare->trees[i]);
  }
  free(bare->trees);
  free(bare->languages);
  free(bare);
}

/*
 * The keystroke's reference: the document's own tree, kept and re-parsed
 * incrementally, and each other layer that the edit lands in, parsed alone
 * over its extent before the edit and re-parsed after it.
 */
typedef struct Touched {
  const BenchSet *set;
  MorvParser *root_parser;
  MorvTree *root;
  MorvParser *alone;
  uint32_t count;
  MorvTree *trees[64];
  uint32_t languages[64];
  MorvRange ranges[64];
} Touched;

BENCH_API Touched *bench_touched_new(const BenchSet *set, int32_t language, const void *text,
                                     uint32_t bytes) {
  Touched *touched = calloc(1, sizeof *touched);
  touched->set = set;
  touched->root_parser = morv_parser_create();
  morv_parser_set_language(touched->root_parser, set->languages[language]);
  touched->root = morv_parser_parse_utf16(touched->root_parser, NULL, text, bytes, NULL, 0);
  touched->alone = morv_parser_create();
  return touched;
}

/* Parses a layer that the next edit lands in alone over its extent; not measured. */
BENCH_API void bench_touched_layer(Touched *touched, uint32_t language, uint32_t depth,
                                   uint32_t start_byte, uint32_t end_byte, uint32_t start_row,
                                   uint32_t start_column, uint32_t end_row, uint32_t end_column,
                                   const void *text, uint32_t bytes) {
  if (touched->count == 64) {
    return;
  }
  MorvSyntaxLayer layer = {
      language,
      depth,
      1,
      0,
      {{start_row, start_column}, {end_row, end_column}, start_byte, end_byte}};
  const uint32_t k = touched->count++;
  touched->trees[k] =
      parse_alone(touched->alone, touched->set->languages[language], &layer, text, bytes);
  touched->languages[k] = language;
  touched->ranges[k] = layer.extent;
}

/* Applies the edit and re-parses the root and the touched layers; returns the nanoseconds it took.
 */
BENCH_API int64_t bench_touched_reparse(Touched *touched, const void *text, uint32_t bytes,
                                        uint32_t start_byte, uint32_t old_end_byte,
                                        uint32_t new_end_byte, uint32_t start_row,
                                        uint32_t start_column, uint32_t old_end_row,
                                        uint32_t old_end_column, uint32_t new_end_row,
                                        uint32_t new_end_column) {
  int64_t total = 0;
  int64_t t = now_nanos();
  morv_tree_edit(touched->root, start_byte, old_end_byte, new_end_byte, start_row, start_column,
                 old_end_row, old_end_column, new_end_row, new_end_column);
  MorvTree *next =
      morv_parser_parse_utf16(touched->root_parser, touched->root, text, bytes, NULL, 0);
  total += now_nanos() - t;
  morv_tree_delete(touched->root);
  touched->root = next;
  const int64_t delta = (int64_t)new_end_byte - (int64_t)old_end_byte;
  for (uint32_t k = 0; k < touched->count; k++) {
    MorvRange range = touched->ranges[k];
    range.end_byte = (uint32_t)((int64_t)range.end_byte + delta);
    if (range.end_point.row == start_row) {
      range.end_point.column = (uint32_t)((int64_t)range.end_point.column + delta);
    }
    t = now_nanos();
    morv_tree_edit(touched->trees[k], start_byte, old_end_byte, new_end_byte, start_row,
                   start_column, old_end_row, old_end_column, new_end_row, new_end_column);
    morv_parser_set_language(touched->alone, touched->set->languages[touched->languages[k]]);
    morv_parser_set_included_ranges(touched->alone, &range, 1);
    MorvTree *again =
        morv_parser_parse_utf16(touched->alone, touched->trees[k], text, bytes, NULL, 0);
    total += now_nanos() - t;
    morv_tree_delete(again);
    morv_tree_delete(touched->trees[k]);
  }
  touched->count = 0;
  return total;
}

BENCH_API void bench_touched_delete(Touched *touched) {
  for (uint32_t k = 0; k < touched->count; k++) {
    morv_tree_delete(touched->trees[k]);
  }
  morv_tree_delete(touched->root);
  morv_parser_delete(touched->root_parser);
  morv_parser_delete(touched->alone);
  free(touched);
}
