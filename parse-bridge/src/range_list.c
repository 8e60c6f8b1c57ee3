/*
 * Provides a growable list of `TSRange` and the sorted-range operations built on it. `reserve`
 * doubles the capacity, starting from 8; once memory runs out, the list's `failed` flag stays set
 * and later pushes are dropped. `join` and `sort_unique` share the `by_start` order and skip
 * `qsort` when the list is already in that order. `clip`, `touch`, `overlap` and `difference`
 * expect sorted, disjoint input. The edit helpers move bytes and points the way an edit moves
 * text.
 */
#include "range_list.h"

#include <stdlib.h>
#include <string.h>

void morv_ranges_free(MorvRangeList *list) {
  free(list->items);
  memset(list, 0, sizeof *list);
}

/* Keeps the storage and leaves `failed` as it was. */
void morv_ranges_clear(MorvRangeList *list) { list->size = 0; }

static bool reserve(MorvRangeList *list, uint32_t more) {
  /* The failure is sticky: once set, every later push and append is dropped. */
  if (list->failed) {
    return false;
  }
  /* The sum is done in 64 bits so that `size + more` cannot wrap around. */
  if ((uint64_t)list->size + more <= list->capacity) {
    return true;
  }
  /* Example: with capacity 8, size 8 and 5 more items, the capacity doubles once, to 16. */
  uint64_t capacity = list->capacity == 0 ? 8 : list->capacity;
  while (capacity < (uint64_t)list->size + more) {
    capacity *= 2;
  }
  if (capacity > UINT32_MAX) {
    list->failed = true;
    return false;
  }
  TSRange *items = realloc(list->items, (size_t)capacity * sizeof *items);
  if (items == NULL) {
    list->failed = true;
    return false;
  }
  list->items = items;
  list->capacity = (uint32_t)capacity;
  return true;
}

void morv_ranges_push(MorvRangeList *list, TSRange range) {
  if (reserve(list, 1)) {
    list->items[list->size++] = range;
  }
}

void morv_ranges_append(MorvRangeList *list, const TSRange *ranges, uint32_t count) {
  if (count > 0 && reserve(list, count)) {
    memcpy(list->items + list->size, ranges, (size_t)count * sizeof *ranges);
    list->size += count;
  }
}

/* Orders by start byte, then by end byte, and returns -1, 0 or 1; the points are never compared. */
static int by_start(const void *left, const void *right) {
  const TSRange *a = left;
  const TSRange *b = right;
  if (a->start_byte != b->start_byte) {
    return a->start_byte < b->start_byte ? -1 : 1;
  }
  return a->end_byte < b->end_byte ? -1 : a->end_byte > b->end_byte;
}

static bool sorted(const MorvRangeList *list) {
  for (uint32_t i = 1; i < list->size; i++) {
    if (by_start(&list->items[i - 1], &list->items[i]) > 0) {
      return false;
    }
  }
  return true;
}

void morv_ranges_join(MorvRangeList *list) {
  if (list->size < 2) {
    return;
  }
  if (!sorted(list)) {
    qsort(list->items, list->size, sizeof *list->items, by_start);
  }
  uint32_t kept = 0;
  for (uint32_t i = 1; i < list->size; i++) {
    TSRange *last = &list->items[kept];
    const TSRange *next = &list->items[i];
    /* Ranges that merely touch are joined too: [0,5) and [5,9) become [0,9). The end point moves
       together with the end byte. */
    if (next->start_byte <= last->end_byte) {
      if (next->end_byte > last->end_byte) {
        last->end_byte = next->end_byte;
        last->end_point = next->end_point;
      }
    } else {
      list->items[++kept] = *next;
    }
  }
  list->size = kept + 1;
}

void morv_ranges_sort_unique(MorvRangeList *list) {
  if (list->size < 2) {
    return;
  }
  if (!sorted(list)) {
    qsort(list->items, list->size, sizeof *list->items, by_start);
  }
  uint32_t kept = 0;
  for (uint32_t i = 1; i < list->size; i++) {
    /* Duplicates are judged by bytes alone, so [0,5) and [5,9) are both kept. */
    if (by_start(&list->items[kept], &list->items[i]) != 0) {
      list->items[++kept] = list->items[i];
    }
  }
  list->size = kept + 1;
}

void morv_ranges_widen(MorvRangeList *list, uint32_t bytes, uint32_t limit) {
  for (uint32_t i = 0; i < list->size; i++) {
    TSRange *range = &list->items[i];
    /* The start cannot go below 0. Example: start 3 and bytes 10 give back 3, so the start becomes
       0. The column shrinks by the same amount, clamped at 0, and the row never changes. */
    const uint32_t back = range->start_byte < bytes ? range->start_byte : bytes;
    range->start_byte -= back;
    range->start_point.column =
        range->start_point.column < back ? 0 : range->start_point.column - back;
    /* The end stops at `limit`. Example: end 95, limit 100 and bytes 10 give ahead 5. An end
       already at or past the limit stays where it is. */
    const uint32_t room = range->end_byte < limit ? limit - range->end_byte : 0;
    const uint32_t ahead = room < bytes ? room : bytes;
    range->end_byte += ahead;
    range->end_point.column += ahead;
  }
  /* Widened neighbours can now overlap, so they are joined again. */
  morv_ranges_join(list);
}

void morv_ranges_clip(MorvRangeList *out, TSRange range, const TSRange *clip, uint32_t clip_count,
                      uint32_t *from) {
  uint32_t i = *from;
  /* Skips clip ranges that end at or before the range's start, but stops at one that ends exactly
     where an empty range sits. This only affects where `from` is left, because an empty range
     yields no parts. */
  while (i < clip_count && clip[i].end_byte <= range.start_byte &&
         !(clip[i].end_byte == range.start_byte && range.start_byte == range.end_byte)) {
    i++;
  }
  *from = i;
  for (; i < clip_count && clip[i].start_byte < range.end_byte; i++) {
    TSRange part = range;
    if (clip[i].start_byte > part.start_byte) {
      part.start_byte = clip[i].start_byte;
      part.start_point = clip[i].start_point;
    }
    if (clip[i].end_byte < part.end_byte) {
      part.end_byte = clip[i].end_byte;
      part.end_point = clip[i].end_point;
    }
    /* Only non-empty parts are appended. Example: range [10,30) with clip ranges [5,15) and
       [20,40) gives [10,15) and [20,30). */
    if (part.start_byte < part.end_byte) {
      morv_ranges_push(out, part);
    }
  }
}

bool morv_ranges_touch(const TSRange *ranges, uint32_t count, uint32_t start, uint32_t end) {
  /* The first range that ends at or after `start`, found by halving. */
  uint32_t low = 0;
  uint32_t high = count;
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    /* The `<` lets a range that ends exactly at `start` count, and `<= end` below lets one that
       starts exactly at `end` count. Example: [0,5) touches [5,8). */
    if (ranges[mid].end_byte < start) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low < count && ranges[low].start_byte <= end;
}

bool morv_ranges_overlap(const TSRange *ranges, uint32_t count, uint32_t start, uint32_t end) {
  /* The first range that ends after `start`. */
  uint32_t low = 0;
  uint32_t high = count;
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    /* The `<=` means a range ending at `start` does not overlap. For an empty query, the second
       test accepts a range that contains `start`: [3,7) against [5,5) overlaps. */
    if (ranges[mid].end_byte <= start) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low < count &&
         (ranges[low].start_byte < end || (start == end && ranges[low].start_byte <= start));
}

bool morv_ranges_equal(const TSRange *a, uint32_t a_count, const TSRange *b, uint32_t b_count) {
  if (a_count != b_count) {
    return false;
  }
  for (uint32_t i = 0; i < a_count; i++) {
    /* Compares field by field: two lists are equal only when their counts match and every byte and
       point matches. */
    if (a[i].start_byte != b[i].start_byte || a[i].end_byte != b[i].end_byte ||
        a[i].start_point.row != b[i].start_point.row ||
        a[i].start_point.column != b[i].start_point.column ||
        a[i].end_point.row != b[i].end_point.row ||
        a[i].end_point.column != b[i].end_point.column) {
      return false;
    }
  }
  return true;
}

/* One boundary of a sweep over two lists: where a range of list `which` opens or closes. */
typedef struct Boundary {
  uint32_t byte;
  TSPoint point;
} Boundary;

/* Sweeps both lists together, always moving to the nearer next boundary, and appends [at, next)
   whenever exactly one list is open. Example: a = [0,10) and b = [5,15) give [0,5) and [10,15). */
void morv_ranges_difference(MorvRangeList *out, const TSRange *a, uint32_t a_count,
                            const TSRange *b, uint32_t b_count) {
  uint32_t i = 0, j = 0;
  bool in_a = false, in_b = false;
  Boundary at = {0, {0, 0}};
  while (i < a_count || j < b_count) {
    /* An exhausted list contributes the largest byte, so the other list's boundary is always the
       one chosen. */
    Boundary next_a = {UINT32_MAX, {UINT32_MAX, UINT32_MAX}};
    Boundary next_b = next_a;
    if (i < a_count) {
      next_a.byte = in_a ? a[i].end_byte : a[i].start_byte;
      next_a.point = in_a ? a[i].end_point : a[i].start_point;
    }
    if (j < b_count) {
      next_b.byte = in_b ? b[j].end_byte : b[j].start_byte;
      next_b.point = in_b ? b[j].end_point : b[j].start_point;
    }
    const Boundary next = next_a.byte <= next_b.byte ? next_a : next_b;
    /* A piece is emitted only when its length is greater than zero. */
    if (in_a != in_b && next.byte > at.byte) {
      morv_ranges_push(out, (TSRange){at.point, next.point, at.byte, next.byte});
    }
    /* Both lists can open or close at the same byte, so each one is checked on its own; an index
       moves on only when its range closes. */
    if (next_a.byte == next.byte) {
      if (in_a) {
        i++;
      }
      in_a = !in_a;
    }
    if (next_b.byte == next.byte) {
      if (in_b) {
        j++;
      }
      in_b = !in_b;
    }
    at = next;
  }
}

/* The distance from `b` to `a`: when `a` is on a later row, the column is `a`'s own. Examples:
   (5,3) - (2,7) = (3,3), and (2,9) - (2,4) = (0,5); a smaller column clamps to 0. */
TSPoint morv_point_sub(TSPoint a, TSPoint b) {
  if (a.row > b.row) {
    return (TSPoint){a.row - b.row, a.column};
  }
  return (TSPoint){0, a.column >= b.column ? a.column - b.column : 0};
}

/* When `b` spans rows, the result takes `b`'s column; otherwise the columns are added. */
TSPoint morv_point_add(TSPoint a, TSPoint b) {
  if (b.row > 0) {
    return (TSPoint){a.row + b.row, b.column};
  }
  return (TSPoint){a.row, a.column + b.column};
}

bool morv_point_lt(TSPoint a, TSPoint b) {
  return a.row < b.row || (a.row == b.row && a.column < b.column);
}

/* Example edit: start 10, old end 20, new end 25. Byte 30 moves to 35, byte 15 collapses to 10,
   and byte 10 stays. On the edit's last row the column shifts as well: old end (3,4), new end
   (3,9) takes (3,10) to (3,15). */
void morv_edit_position(const TSInputEdit *edit, uint32_t *byte, TSPoint *point) {
  if (*byte >= edit->old_end_byte) {
    *byte = edit->new_end_byte + (*byte - edit->old_end_byte);
    *point = morv_point_add(edit->new_end_point, morv_point_sub(*point, edit->old_end_point));
  } else if (*byte > edit->start_byte) {
    *byte = edit->start_byte;
    *point = edit->start_point;
  }
}

void morv_edit_range(const TSInputEdit *edit, TSRange *range) {
  morv_edit_position(edit, &range->start_byte, &range->start_point);
  morv_edit_position(edit, &range->end_byte, &range->end_point);
}
