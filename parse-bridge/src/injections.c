/*
 * Finds the injected-language regions of one parse layer by running its language's injections
 * query. Each usable match turns its content captures into ranges, clips them to the host layer's
 * ranges and appends them to a shared pool, and a MorvRegion records which slice of that pool is
 * its own. morv_injections_find drives morv_query_run with find_match as the per-match callback,
 * passing a Finder with the set, host, text, output and a scratch range list reused across
 * matches. When memory runs out, the callback sets the list's failed flag and stops the run.
 * morv_injections_sites runs the same query without predicates or text and collects every captured
 * node's extent.
 */
#include "injections.h"

#include <stdlib.h>
#include <string.h>

/* Frees the region array and the range pool, then zeroes every field so the list is empty, holds
   no stale pointers and can be filled or freed again. */
void morv_regions_free(MorvRegionList *list) {
  free(list->items);
  morv_ranges_free(&list->pool);
  memset(list, 0, sizeof *list);
}

/* Per-run context that morv_injections_find hands to find_match through morv_query_run's payload
   pointer; `pieces` is scratch that each match clears and that is freed after the run. */
typedef struct Finder {
  const MorvLanguageSet *set;
  const MorvSetLanguage *language;
  const MorvInjectionHost *host;
  const MorvRunText *text;
  MorvRegionList *out;
  /* The content node's pieces before they are clipped to the host. */
  MorvRangeList pieces;
} Finder;

/*
 * The language a captured node names: its UTF-16 text as UTF-8, looked up
 * in the set. Language names are short; a longer text names none.
 */
static int32_t named_by_node(const Finder *finder, TSNode node) {
  const MorvRunText *text = finder->text;
  /* Node bytes are shifted by text->offset into the run text's buffer, in 64 bits so that a
     negative or oversized sum is caught by the bounds check instead of wrapping. */
  const int64_t start = (int64_t)ts_node_start_byte(node) + text->offset;
  const int64_t end = (int64_t)ts_node_end_byte(node) + text->offset;
  if (text->text == NULL || start < 0 || end > (int64_t)text->byte_length || end <= start) {
    return -1;
  }
  char name[128];
  uint32_t length = 0;
  /* Reads little-endian UTF-16 code units two bytes at a time, and a trailing odd byte is not
     read. Example: bytes 6A 00 73 00 give the name "js" with length 2. */
  for (int64_t at = start; at + 1 < end; at += 2) {
    const uint32_t unit = (uint32_t)text->text[at] | ((uint32_t)text->text[at + 1] << 8);
    /* The check fails once length reaches 127, so a name holds at most 127 characters. */
    if (unit >= 0x80 || length + 1 >= sizeof name) {
      /* Names the set can hold are ASCII: a name with anything else is unknown. */
      return -1;
    }
    name[length++] = (char)unit;
  }
  /* The lookup ignores ASCII case and also tries aliases, so node text "JS" finds a language or
     alias named "js". */
  return morv_language_set_find_bytes(finder->set, name, length);
}

static int32_t region_language(const Finder *finder, const TSQueryMatch *match) {
  const MorvSetLanguage *language = finder->language;
  /* A language capture in the match overrides the pattern's own setting. The first such capture
     decides, and if its text names no language the match is skipped with no fallback to the
     pattern. */
  for (uint16_t i = 0; i < match->capture_count; i++) {
    if (match->captures[i].index == language->language_capture) {
      return named_by_node(finder, match->captures[i].node);
    }
  }
  /* With no language capture, the name kind read from the pattern's properties decides. Any other
     kind gives -1, which find_match treats as nothing to inject. */
  const MorvInjectionPattern *pattern = &language->injection_patterns[match->pattern_index];
  switch (pattern->name_kind) {
  case MORV_INJECT_NAMED:
    return morv_language_set_find_bytes(finder->set, pattern->name, pattern->name_length);
  case MORV_INJECT_SELF:
    return (int32_t)finder->host->language;
  case MORV_INJECT_PARENT:
    return finder->host->parent_language;
  default:
    return -1;
  }
}

/*
 * The content node's text as ranges: whole, or without the text of its named
 * children. Its anonymous children are part of its own text: a Markdown code
 * fence's content is made of the punctuation tokens that the block grammar
 * marks for its inline grammar, and leaving them out would hand the
 * injected grammar the code without its operators and brackets.
 */
static void content_pieces(MorvRangeList *pieces, TSNode node, bool include_children) {
  TSRange whole = {ts_node_start_point(node), ts_node_end_point(node), ts_node_start_byte(node),
                   ts_node_end_byte(node)};
  /* With include-children set, or with no named children, the whole node is one piece; otherwise
     only the text between named children is kept. */
  const uint32_t children = include_children ? 0 : ts_node_named_child_count(node);
  if (children == 0) {
    morv_ranges_push(pieces, whole);
    return;
  }
  /* `at` is the end of the text removed so far, and each gap is pushed as a named child is passed.
     Example: a node over bytes 10..30 with a named child at 14..20 gives the pieces 10..14 and
     20..30. */
  uint32_t at = whole.start_byte;
  TSPoint at_point = whole.start_point;
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      const TSNode child = ts_tree_cursor_current_node(&cursor);
      if (!ts_node_is_named(child)) {
        continue;
      }
      const uint32_t child_start = ts_node_start_byte(child);
      if (child_start > at) {
        morv_ranges_push(pieces, (TSRange){at_point, ts_node_start_point(child), at, child_start});
      }
      const uint32_t child_end = ts_node_end_byte(child);
      /* `at` only moves forward, so a child that ends before an earlier one cannot make the next
         gap start further back. */
      if (child_end > at) {
        at = child_end;
        at_point = ts_node_end_point(child);
      }
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  /* The tree cursor holds library memory, so it is deleted whether or not any children were
     visited. */
  ts_tree_cursor_delete(&cursor);
  if (whole.end_byte > at) {
    morv_ranges_push(pieces, (TSRange){at_point, whole.end_point, at, whole.end_byte});
  }
}

static bool reserve_region(MorvRegionList *out) {
  if (out->size < out->capacity) {
    return true;
  }
  /* Doubles from 16. A count past UINT32_MAX fails instead of truncating the 32-bit capacity, and
     any failure marks the list as failed. */
  const uint64_t capacity = out->capacity == 0 ? 16 : 2 * (uint64_t)out->capacity;
  MorvRegion *items = capacity > UINT32_MAX ? NULL : realloc(out->items, capacity * sizeof *items);
  if (items == NULL) {
    out->failed = true;
    return false;
  }
  out->items = items;
  out->capacity = (uint32_t)capacity;
  return true;
}

/* Returning true moves on to the next match; returning false stops the run, which happens here
   only when memory ran out. */
static bool find_match(void *payload, const TSQueryMatch *match) {
  Finder *finder = payload;
  const MorvSetLanguage *language = finder->language;
  MorvRegionList *out = finder->out;
  bool has_content = false;
  /* A match with no content capture adds nothing, whatever its language. */
  for (uint16_t i = 0; i < match->capture_count; i++) {
    has_content |= match->captures[i].index == language->content_capture;
  }
  if (!has_content) {
    return true;
  }
  const int32_t injected = region_language(finder, match);
  if (injected < 0) {
    return true;
  }
  const MorvInjectionPattern *pattern = &language->injection_patterns[match->pattern_index];
  morv_ranges_clear(&finder->pieces);
  for (uint16_t i = 0; i < match->capture_count; i++) {
    if (match->captures[i].index == language->content_capture) {
      content_pieces(&finder->pieces, match->captures[i].node, pattern->include_children);
    }
  }
  /* Two content nodes of one match may come in any order; clipping wants document order. */
  morv_ranges_sort_unique(&finder->pieces);
  /* `first` marks where this match's ranges begin in the shared pool, so the region can name its
     slice by first and count. */
  const uint32_t first = out->pool.size;
  /* `from` starts at 0 for each match and is shared by all of that match's clip calls, carrying
     state from one piece's clip to the next. */
  uint32_t from = 0;
  for (uint32_t i = 0; i < finder->pieces.size; i++) {
    morv_ranges_clip(&out->pool, finder->pieces.items[i], finder->host->ranges,
                     finder->host->range_count, &from);
  }
  if (finder->pieces.failed || out->pool.failed) {
    out->failed = true;
    return false;
  }
  /* Every piece fell outside the host's ranges, so no region is added and the run goes on. */
  if (out->pool.size == first) {
    return true;
  }
  if (!reserve_region(out)) {
    return false;
  }
  /* The region keeps the injected language's index in the set, the match's pattern and its
     combined flag next to its pool slice. */
  out->items[out->size++] = (MorvRegion){
      .language = (uint32_t)injected,
      .pattern = match->pattern_index,
      .combined = pattern->combined,
      .first = first,
      .count = out->pool.size - first,
  };
  return true;
}

bool morv_injections_find(MorvQueryScratch *scratch, const MorvLanguageSet *set,
                          const MorvInjectionHost *host, TSNode root, uint32_t start, uint32_t end,
                          const MorvRunText *text, const MorvStop *stop, MorvRegionList *out) {
  const MorvSetLanguage *language = &set->languages[host->language];
  /* A language without an injections query, or whose query has no injection.content capture, has
     no regions. That counts as success and leaves `out` unchanged. */
  if (language->injections.query == NULL || language->content_capture == MORV_NO_CAPTURE) {
    return true;
  }
  /* `pieces` starts zeroed and grows during the run. It is freed below whatever the outcome, and
     the result also reports a failure that the callback recorded. */
  Finder finder = {set, language, host, text, out, {0}};
  const bool finished =
      morv_query_run(scratch, language->injections.query, language->injections.predicates, root,
                     start, end, text, stop, find_match, &finder);
  morv_ranges_free(&finder.pieces);
  return finished && !out->failed;
}

typedef struct Sites {
  MorvRangeList *out;
} Sites;

/* Records the extent of every capture, whatever its name, since sites only mark where regions may
   have lain. A failed push stops the run. */
static bool site_match(void *payload, const TSQueryMatch *match) {
  Sites *sites = payload;
  for (uint16_t i = 0; i < match->capture_count; i++) {
    const TSNode node = match->captures[i].node;
    morv_ranges_push(sites->out, (TSRange){ts_node_start_point(node), ts_node_end_point(node),
                                           ts_node_start_byte(node), ts_node_end_byte(node)});
  }
  return !sites->out->failed;
}

bool morv_injections_sites(MorvQueryScratch *scratch, const MorvSetLanguage *language, TSNode root,
                           uint32_t start, uint32_t end, const MorvStop *stop, MorvRangeList *out) {
  if (language->injections.query == NULL) {
    return true;
  }
  Sites sites = {out};
  /* No predicates and no text are passed, so matches are reported as the patterns alone find them. */
  return morv_query_run(scratch, language->injections.query, NULL, root, start, end, NULL, stop,
                        site_match, &sites) &&
         !out->failed;
}
