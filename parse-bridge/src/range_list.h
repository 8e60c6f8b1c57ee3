#ifndef MORV_TS_RANGE_LIST_H_
#define MORV_TS_RANGE_LIST_H_

/*
 * Growable lists of document ranges and the few operations the syntax needs
 * on them: sort and join, intersect with a layer's ranges, and move them the
 * way an edit moves text. Everything is linear in the lengths involved (after
 * one sort), so a layer of a hundred thousand ranges costs no more than its
 * size.
 */

#include <stdbool.h>
#include <stdint.h>

#include <tree_sitter/api.h>

typedef struct MorvRangeList {
  TSRange *items;
  uint32_t size;
  uint32_t capacity;
  /* Set when memory ran out; the list is then incomplete. */
  bool failed;
} MorvRangeList;

void morv_ranges_free(MorvRangeList *list);
void morv_ranges_clear(MorvRangeList *list);
void morv_ranges_push(MorvRangeList *list, TSRange range);
void morv_ranges_append(MorvRangeList *list, const TSRange *ranges, uint32_t count);

/* Sorts by start and joins ranges that overlap or touch; empty ranges are kept only alone. */
void morv_ranges_join(MorvRangeList *list);

/* Sorts by start and drops exact duplicates, keeping ranges that merely touch apart. */
void morv_ranges_sort_unique(MorvRangeList *list);

/* Widens each range by `bytes` on both sides (points move by the same columns, clamped). */
void morv_ranges_widen(MorvRangeList *list, uint32_t bytes, uint32_t limit);

/*
 * Appends to `out` the parts of [start, end) (with its points) that lie
 * inside the sorted, disjoint `clip` ranges; `from` is where the search in
 * `clip` may start, and is moved on for a caller that clips ranges in
 * document order.
 */
void morv_ranges_clip(MorvRangeList *out, TSRange range, const TSRange *clip, uint32_t clip_count,
                      uint32_t *from);

/*
 * Whether any of the sorted, disjoint ranges shares a byte with [start, end)
 * (an empty one: contains `start`), as a query's byte range meets a node.
 */
bool morv_ranges_overlap(const TSRange *ranges, uint32_t count, uint32_t start, uint32_t end);

/* Whether any of the sorted ranges overlaps or touches [start, end). */
bool morv_ranges_touch(const TSRange *ranges, uint32_t count, uint32_t start, uint32_t end);

/* Whether two range lists are equal, byte and point for byte and point. */
bool morv_ranges_equal(const TSRange *a, uint32_t a_count, const TSRange *b, uint32_t b_count);

/*
 * Appends to `out` the parts covered by exactly one of two sorted, disjoint
 * lists: what one layer covered and the other does not.
 */
void morv_ranges_difference(MorvRangeList *out, const TSRange *a, uint32_t a_count,
                            const TSRange *b, uint32_t b_count);

/* A position moved by an edit, as the library moves the included ranges of a tree. */
void morv_edit_position(const TSInputEdit *edit, uint32_t *byte, TSPoint *point);

/* A range's both ends moved by an edit. */
void morv_edit_range(const TSInputEdit *edit, TSRange *range);

/* Point arithmetic of the library: b - a and a + b for positions on rows. */
TSPoint morv_point_sub(TSPoint a, TSPoint b);
TSPoint morv_point_add(TSPoint a, TSPoint b);
bool morv_point_lt(TSPoint a, TSPoint b);

#endif /* MORV_TS_RANGE_LIST_H_ */
