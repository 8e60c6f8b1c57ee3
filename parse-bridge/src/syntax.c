/*
 * Maintains a tree of syntax layers: each layer holds a parsed tree, its locals and a sorted range
 * list, and owns child layers through slots. Edits are pushed down the tree. Layers that the edit
 * reaches get their tree and locals edited and are marked touched. Children that lie wholly after
 * the edit, on a later row, only gather pending byte and row offsets in their slot, and
 * `morv_layer_settle` applies these later. `slot_order` and `morv_layer_compare` keep children and
 * exported layers in document order. The export functions fill caller buffers up to a capacity and
 * always return the full count.
 */
#include <stdlib.h>
#include <string.h>

#include "handles.h"
#include "locals.h"
#include "paint.h"
#include "syntax.h"

/* The library's tree, for the included ranges a tree was parsed with. */
#include "tree.h"

/* Spans from the first range's start to the last range's end, which relies on the ranges being
   sorted. A layer without ranges gets an all-zero range. */
TSRange morv_layer_extent(const MorvLayer *layer) {
  const MorvRangeList *ranges = &layer->ranges;
  if (ranges->size == 0) {
    return (TSRange){{0, 0}, {0, 0}, 0, 0};
  }
  return (TSRange){ranges->items[0].start_point, ranges->items[ranges->size - 1].end_point,
                   ranges->items[0].start_byte, ranges->items[ranges->size - 1].end_byte};
}

void morv_children_free(MorvChildList *list) {
  free(list->items);
  memset(list, 0, sizeof *list);
}

/* The designated initializer leaves the pending offsets and `touched` at zero. A layer without
   ranges gets a zero extent. */
MorvChildSlot morv_slot_of(MorvLayer *layer, const MorvRangeList *ranges) {
  MorvChildSlot slot = {.layer = layer, .combined = layer->combined};
  if (ranges->size > 0) {
    slot.start_byte = ranges->items[0].start_byte;
    slot.end_byte = ranges->items[ranges->size - 1].end_byte;
    slot.start_row = ranges->items[0].start_point.row;
  }
  return slot;
}

/* Recomputes only the extent. The pending offsets and `touched` are kept as they are; callers
   settle the slot first, so the pending offsets are zero by then. */
void morv_slot_refresh(MorvChildSlot *slot) {
  const MorvChildSlot fresh = morv_slot_of(slot->layer, &slot->layer->ranges);
  slot->start_byte = fresh.start_byte;
  slot->end_byte = fresh.end_byte;
  slot->start_row = fresh.start_row;
}

bool morv_children_push(MorvChildList *list, MorvChildSlot slot) {
  if (list->size == list->capacity) {
    /* Doubles the capacity, starting from 4. On failure the list is left unchanged and false is
       returned. */
    const uint64_t capacity = list->capacity == 0 ? 4 : 2 * (uint64_t)list->capacity;
    MorvChildSlot *items =
        capacity > UINT32_MAX ? NULL : realloc(list->items, capacity * sizeof *items);
    if (items == NULL) {
      return false;
    }
    list->items = items;
    list->capacity = (uint32_t)capacity;
  }
  list->items[list->size++] = slot;
  return true;
}

static int slot_order(const void *left, const void *right) {
  const MorvChildSlot *a = left;
  const MorvChildSlot *b = right;
  /* The slots' extents decide most pairs without reading the layers. */
  const int64_t a_start = (int64_t)a->start_byte + a->pending_bytes;
  const int64_t b_start = (int64_t)b->start_byte + b->pending_bytes;
  if (a_start != b_start) {
    return a_start < b_start ? -1 : 1;
  }
  return morv_layer_compare(a->layer, a->pending_bytes, b->layer, b->pending_bytes);
}

void morv_children_sort(MorvChildList *list) {
  /* A keystroke keeps nearly every child where it was: most lists are in order already. */
  for (uint32_t i = 1; i < list->size; i++) {
    if (slot_order(&list->items[i - 1], &list->items[i]) > 0) {
      qsort(list->items, list->size, sizeof *list->items, slot_order);
      return;
    }
  }
}

bool morv_children_reserve(MorvChildList *list, uint32_t capacity) {
  if (list->capacity >= capacity) {
    return true;
  }
  /* Grows to exactly `capacity`, not to the next power of two. */
  MorvChildSlot *items = realloc(list->items, (size_t)capacity * sizeof *items);
  if (items == NULL) {
    return false;
  }
  list->items = items;
  list->capacity = capacity;
  return true;
}

/* Merges two lists that are each already in slot order. On ties the slot from `list` comes first.
   The slots are copied, so `other` still names the same layers afterwards. The `+ 1` keeps the
   allocation from being zero bytes. */
bool morv_children_merge(MorvChildList *list, const MorvChildList *other) {
  const uint64_t size = (uint64_t)list->size + other->size;
  MorvChildSlot *items = size > UINT32_MAX ? NULL : malloc((size_t)(size + 1) * sizeof *items);
  if (items == NULL) {
    return false;
  }
  uint32_t i = 0, j = 0, n = 0;
  while (i < list->size || j < other->size) {
    if (j >= other->size ||
        (i < list->size && slot_order(&list->items[i], &other->items[j]) <= 0)) {
      items[n++] = list->items[i++];
    } else {
      items[n++] = other->items[j++];
    }
  }
  free(list->items);
  list->items = items;
  list->size = n;
  list->capacity = (uint32_t)size + 1;
  return true;
}

/* Returns -1, 0 or 1. Unsigned fields such as depth and size are widened to 64 signed bits on the
   way in. */
static int compare_u64(int64_t a, int64_t b) { return a < b ? -1 : a > b; }

/* The ranges a layer has, or will have once the parse in progress is taken in. */
static const MorvRangeList *ranges_of(const MorvLayer *layer) {
  /* A pending replacement with at least one range takes precedence, so layers are ordered by where
     the current parse will leave them. */
  return layer->next != NULL && layer->next->ranges.size > 0 ? &layer->next->ranges
                                                             : &layer->ranges;
}

static TSRange extent_of(const MorvRangeList *ranges) {
  if (ranges->size == 0) {
    return (TSRange){{0, 0}, {0, 0}, 0, 0};
  }
  return (TSRange){ranges->items[0].start_point, ranges->items[ranges->size - 1].end_point,
                   ranges->items[0].start_byte, ranges->items[ranges->size - 1].end_byte};
}

/* Compares, in order: start byte (plus offset), depth, language, end byte, range count, then each
   range's bytes, and finally `combined` and `pattern`. The range loop reaches this point only with
   equal counts, so indexing `rb` is within bounds. */
int morv_layer_compare(const MorvLayer *a, int64_t a_offset, const MorvLayer *b, int64_t b_offset) {
  const MorvRangeList *ra = ranges_of(a);
  const MorvRangeList *rb = ranges_of(b);
  const TSRange ea = extent_of(ra);
  const TSRange eb = extent_of(rb);
  int order = compare_u64((int64_t)ea.start_byte + a_offset, (int64_t)eb.start_byte + b_offset);
  if (order == 0) {
    order = compare_u64(a->depth, b->depth);
  }
  if (order == 0) {
    order = compare_u64(a->language, b->language);
  }
  if (order == 0) {
    order = compare_u64((int64_t)ea.end_byte + a_offset, (int64_t)eb.end_byte + b_offset);
  }
  if (order == 0) {
    order = compare_u64(ra->size, rb->size);
  }
  for (uint32_t i = 0; order == 0 && i < ra->size; i++) {
    order = compare_u64((int64_t)ra->items[i].start_byte + a_offset,
                        (int64_t)rb->items[i].start_byte + b_offset);
    if (order == 0) {
      order = compare_u64((int64_t)ra->items[i].end_byte + a_offset,
                          (int64_t)rb->items[i].end_byte + b_offset);
    }
  }
  if (order == 0) {
    order = compare_u64(a->combined, b->combined);
  }
  if (order == 0) {
    order = compare_u64(a->pattern, b->pattern);
  }
  return order;
}

/* Frees this layer alone: the child layers named in its slots are not freed, only the slot array
   is. */
void morv_layer_free_one(MorvLayer *layer) {
  if (layer == NULL) {
    return;
  }
  if (layer->tree != NULL) {
    ts_tree_delete(layer->tree);
  }
  morv_locals_free(layer->locals);
  morv_ranges_free(&layer->ranges);
  morv_children_free(&layer->children);
  free(layer);
}

void morv_layer_free(MorvLayer *layer) {
  if (layer == NULL) {
    return;
  }
  /* Layers nest at most MORV_SYNTAX_MAX_DEPTH deep, so the recursion is bounded. */
  for (uint32_t i = 0; i < layer->children.size; i++) {
    morv_layer_free(layer->children.items[i].layer);
  }
  morv_layer_free_one(layer);
}

/* Applies the slot's pending offsets to the layer's range bytes and rows (the columns are
   untouched), hands the same offsets down to the child slots without visiting the children, and
   then zeroes them. Example: pending +5 bytes and +1 row take [100,120) on row 4 to [105,125) on
   row 5. */
void morv_layer_settle(MorvChildSlot *slot) {
  if (slot->pending_bytes == 0 && slot->pending_rows == 0) {
    return;
  }
  MorvLayer *layer = slot->layer;
  for (uint32_t i = 0; i < layer->ranges.size; i++) {
    TSRange *range = &layer->ranges.items[i];
    range->start_byte = (uint32_t)((int64_t)range->start_byte + slot->pending_bytes);
    range->end_byte = (uint32_t)((int64_t)range->end_byte + slot->pending_bytes);
    range->start_point.row = (uint32_t)((int64_t)range->start_point.row + slot->pending_rows);
    range->end_point.row = (uint32_t)((int64_t)range->end_point.row + slot->pending_rows);
  }
  for (uint32_t i = 0; i < layer->children.size; i++) {
    layer->children.items[i].pending_bytes += slot->pending_bytes;
    layer->children.items[i].pending_rows += slot->pending_rows;
  }
  slot->start_byte = (uint32_t)((int64_t)slot->start_byte + slot->pending_bytes);
  slot->end_byte = (uint32_t)((int64_t)slot->end_byte + slot->pending_bytes);
  slot->start_row = (uint32_t)((int64_t)slot->start_row + slot->pending_rows);
  slot->pending_bytes = 0;
  slot->pending_rows = 0;
}

/* How far the layer's first range has moved from the first range the tree was parsed with.
   Example: a range now at 150 with the tree's at 100 gives 50. Returns 0 without a tree or ranges. */
int64_t morv_layer_tree_offset(const MorvLayer *layer) {
  if (layer->tree == NULL || layer->ranges.size == 0 || layer->tree->included_range_count == 0) {
    return 0;
  }
  return (int64_t)layer->ranges.items[0].start_byte -
         (int64_t)layer->tree->included_ranges[0].start_byte;
}

void morv_layer_sync_tree(MorvLayer *layer) {
  if (layer->tree == NULL || layer->ranges.size == 0 || layer->tree->included_range_count == 0) {
    return;
  }
  /* Only the start of the first range is compared; when it matches, the tree is left as it is. */
  const TSRange was = layer->tree->included_ranges[0];
  const TSRange now = layer->ranges.items[0];
  if (was.start_byte == now.start_byte && was.start_point.row == now.start_point.row &&
      was.start_point.column == now.start_point.column) {
    return;
  }
  /*
   * Everything before the layer was replaced by text of another length: the
   * tree's positions move with it, and nothing of the layer itself changes.
   */
  const TSInputEdit edit = {
      .start_byte = 0,
      .old_end_byte = was.start_byte,
      .new_end_byte = now.start_byte,
      .start_point = {0, 0},
      .old_end_point = was.start_point,
      .new_end_point = now.start_point,
  };
  /* The locals index gets the same prefix edit so that it stays aligned with the tree. */
  ts_tree_edit(layer->tree, &edit);
  morv_locals_edit(layer->locals, &edit);
}

MorvSyntax *morv_syntax_new(const MorvLanguageSet *set, int32_t language) {
  /* The language must be an index into the set, so a negative or too-large value yields null. */
  if (set == NULL || language < 0 || (uint32_t)language >= set->language_count) {
    return NULL;
  }
  MorvSyntax *syntax = calloc(1, sizeof *syntax);
  if (syntax == NULL) {
    return NULL;
  }
  syntax->set = set;
  syntax->language = (uint32_t)language;
  syntax->parser = morv_parser_create();
  syntax->paint = morv_paint_scratch_new();
  if (syntax->parser == NULL || syntax->paint == NULL ||
      !morv_query_scratch_init(&syntax->scratch)) {
    /* The partly built syntax comes zeroed from `calloc`, so deleting it frees only what was
       created. */
    morv_syntax_delete(syntax);
    return NULL;
  }
  return syntax;
}

void morv_syntax_delete(MorvSyntax *syntax) {
  if (syntax == NULL) {
    return;
  }
  /* Frees the whole layer tree, children first. */
  morv_layer_free(syntax->root);
  morv_parser_delete(syntax->parser);
  morv_ranges_free(&syntax->edited);
  morv_ranges_free(&syntax->changed);
  morv_query_scratch_free(&syntax->scratch);
  morv_paint_scratch_free(syntax->paint);
  free(syntax);
}

static void edit_layer(MorvLayer *layer, const TSInputEdit *edit, bool contains);

/* Applies an edit to the children of a layer whose positions are current. */
static void edit_children(MorvLayer *layer, const TSInputEdit *edit) {
  /* Example: replacing 3 bytes with 8 gives bytes = +5; rows follow the same pattern. */
  const int64_t bytes = (int64_t)edit->new_end_byte - (int64_t)edit->old_end_byte;
  const int64_t rows = (int64_t)edit->new_end_point.row - (int64_t)edit->old_end_point.row;
  for (uint32_t i = 0; i < layer->children.size; i++) {
    MorvChildSlot *slot = &layer->children.items[i];
    const int64_t start = (int64_t)slot->start_byte + slot->pending_bytes;
    const int64_t end = (int64_t)slot->end_byte + slot->pending_bytes;
    const int64_t start_row = (int64_t)slot->start_row + slot->pending_rows;
    /* Children ending before the edit are skipped. A child that ends exactly where the edit starts
       is skipped only when the edit removes text, so a pure insertion at its end still reaches it. */
    if (end < edit->start_byte ||
        (end == edit->start_byte && edit->old_end_byte > edit->start_byte)) {
      continue;
    }
    if (start >= edit->old_end_byte) {
      /* A child on a later row than the edit's old end moves only by bytes and rows, so it is
         recorded in pending and its subtree is left alone until it is settled. */
      if (start_row == edit->old_end_point.row) {
        /* On the edit's last row the columns move too: only an exact edit gets them right. */
        morv_layer_settle(slot);
        edit_layer(slot->layer, edit, false);
        morv_slot_refresh(slot);
      } else {
        slot->pending_bytes += bytes;
        slot->pending_rows += rows;
      }
      continue;
    }
    /* The edit reaches into this child: its pending offsets are applied, then it is edited in full
       and marked touched. */
    morv_layer_settle(slot);
    edit_layer(slot->layer, edit, true);
    morv_slot_refresh(slot);
    slot->touched = true;
  }
}

/*
 * Applies an edit to a layer with current positions: one that the edit
 * touches (`contains`) gets its tree and index edited and must be parsed
 * again; one after the edit on its last row only has its positions moved.
 */
static void edit_layer(MorvLayer *layer, const TSInputEdit *edit, bool contains) {
  if (contains) {
    /* The tree is first brought to the layer's current start, so the edit lands at the same
       positions in both. */
    morv_layer_sync_tree(layer);
    if (layer->tree != NULL) {
      ts_tree_edit(layer->tree, edit);
    }
    morv_locals_edit(layer->locals, edit);
    layer->touched = true;
  }
  /* Ranges inside the replaced span collapse to its start, and those after it shift. */
  for (uint32_t i = 0; i < layer->ranges.size; i++) {
    morv_edit_range(edit, &layer->ranges.items[i]);
  }
  edit_children(layer, edit);
}

/*
 * The edit as given when it is coherent with itself and with the text (the
 * rule of `morv_tree_edit`), else a change of the whole text.
 */
static TSInputEdit coherent_edit(const MorvLayer *root, TSInputEdit edit) {
  const TSRange text = morv_layer_extent(root);
  /* Requires start ≤ old end ≤ text end and start ≤ new end, and that the new text length fits in
     32 bits. Example: text 100, edit 10..20 replaced with 10..40 gives 100 − 10 + 30 = 120. */
  const bool bytes_ordered =
      edit.start_byte <= edit.old_end_byte && edit.old_end_byte <= text.end_byte &&
      edit.start_byte <= edit.new_end_byte &&
      (uint64_t)edit.new_end_byte - edit.start_byte <=
          UINT32_MAX - ((uint64_t)text.end_byte - (edit.old_end_byte - edit.start_byte));
  const bool points_ordered = !morv_point_lt(edit.old_end_point, edit.start_point) &&
                              !morv_point_lt(text.end_point, edit.old_end_point) &&
                              !morv_point_lt(edit.new_end_point, edit.start_point);
  if (bytes_ordered && points_ordered) {
    return edit;
  }
  /* An incoherent edit becomes a replacement of the whole text, from 0 to its end, with the edit's
     new end. */
  TSInputEdit whole = {
      .start_byte = 0,
      .old_end_byte = text.end_byte,
      .new_end_byte = edit.new_end_byte,
      .start_point = {0, 0},
      .old_end_point = text.end_point,
      .new_end_point = edit.new_end_point,
  };
  /* An empty new text puts the new end point at the origin. */
  if (whole.new_end_byte == 0) {
    whole.new_end_point = whole.start_point;
  }
  return whole;
}

void morv_syntax_apply_edit(MorvSyntax *syntax, TSInputEdit edit) {
  /* The generation advances on every edit, even before anything has been parsed. */
  syntax->generation++;
  if (syntax->root == NULL) {
    return;
  }
  edit = coherent_edit(syntax->root, edit);
  edit_layer(syntax->root, &edit, true);
  /* Earlier edited spans are first moved by this edit, so that they and the new span share the
     same coordinates before they are joined. */
  for (uint32_t i = 0; i < syntax->edited.size; i++) {
    morv_edit_range(&edit, &syntax->edited.items[i]);
  }
  morv_ranges_push(&syntax->edited, (TSRange){edit.start_point, edit.new_end_point, edit.start_byte,
                                              edit.new_end_byte});
  morv_ranges_join(&syntax->edited);
  syntax->edits_pending = true;
}

void morv_syntax_edit(MorvSyntax *syntax, uint32_t start_byte, uint32_t old_end_byte,
                      uint32_t new_end_byte, uint32_t start_row, uint32_t start_column,
                      uint32_t old_end_row, uint32_t old_end_column, uint32_t new_end_row,
                      uint32_t new_end_column) {
  if (syntax == NULL) {
    return;
  }
  const TSInputEdit edit = {
      .start_byte = start_byte,
      .old_end_byte = old_end_byte,
      .new_end_byte = new_end_byte,
      .start_point = {start_row, start_column},
      .old_end_point = {old_end_row, old_end_column},
      .new_end_point = {new_end_row, new_end_column},
  };
  morv_syntax_apply_edit(syntax, edit);
}

bool morv_syntax_parse_utf16(MorvSyntax *syntax, const void *text, uint32_t byte_length,
                             const volatile uint32_t *cancel_flag, uint64_t timeout_micros) {
  if (syntax == NULL || (text == NULL && byte_length != 0)) {
    return false;
  }
  /* The length is rounded down to whole 2-byte units (7 becomes 6). A null text with zero length
     is passed as an empty string. */
  return morv_syntax_run_parse(syntax, text != NULL ? text : "", byte_length & ~1u, cancel_flag,
                               timeout_micros);
}

uint32_t morv_syntax_changed_ranges(const MorvSyntax *syntax, MorvRange *ranges,
                                    uint32_t capacity) {
  if (syntax == NULL || (ranges == NULL && capacity != 0)) {
    return 0;
  }
  /* The full count is returned even when it exceeds `capacity`, so a call with capacity 0 gives
     the size a buffer needs. */
  const uint32_t count = syntax->changed.size;
  const uint32_t written = count < capacity ? count : capacity;
  if (written > 0) {
    memcpy(ranges, syntax->changed.items, (size_t)written * sizeof *ranges);
  }
  return count;
}

/* A layer with the offsets from its stored positions to the current ones. */
typedef struct Placed {
  const MorvLayer *layer;
  /* Sum of the pending byte offsets of the slots on the path from the root down to this layer. */
  int64_t bytes;
  int64_t rows;
} Placed;

typedef struct PlacedList {
  Placed *items;
  uint32_t size;
  uint32_t capacity;
  bool failed;
} PlacedList;

/* Walks the layers depth first, adding each slot's pending offsets on the way down. When growth
   fails, the list is marked failed and this layer and its subtree are left out. */
static void place(PlacedList *list, const MorvLayer *layer, int64_t bytes, int64_t rows) {
  if (list->size == list->capacity) {
    const uint64_t capacity = list->capacity == 0 ? 64 : 2 * (uint64_t)list->capacity;
    Placed *items = capacity > UINT32_MAX ? NULL : realloc(list->items, capacity * sizeof *items);
    if (items == NULL) {
      list->failed = true;
      return;
    }
    list->items = items;
    list->capacity = (uint32_t)capacity;
  }
  list->items[list->size++] = (Placed){layer, bytes, rows};
  for (uint32_t i = 0; i < layer->children.size; i++) {
    const MorvChildSlot *slot = &layer->children.items[i];
    place(list, slot->layer, bytes + slot->pending_bytes, rows + slot->pending_rows);
  }
}

static int placed_order(const void *left, const void *right) {
  const Placed *a = left;
  const Placed *b = right;
  /* Compares the layers at their current positions, using the accumulated byte offsets. */
  return morv_layer_compare(a->layer, a->bytes, b->layer, b->bytes);
}

uint32_t morv_syntax_layers(const MorvSyntax *syntax, MorvSyntaxLayer *layers, uint32_t capacity) {
  if (syntax == NULL || (layers == NULL && capacity != 0) || syntax->root == NULL) {
    return 0;
  }
  PlacedList list = {0};
  place(&list, syntax->root, 0, 0);
  if (list.failed) {
    free(list.items);
    return 0;
  }
  /* Sorting is skipped when nothing will be written. */
  if (capacity > 0 && list.size > 1) {
    qsort(list.items, list.size, sizeof *list.items, placed_order);
  }
  const uint32_t count = list.size;
  for (uint32_t i = 0; i < count && i < capacity; i++) {
    const Placed *placed = &list.items[i];
    const MorvLayer *layer = placed->layer;
    TSRange extent = morv_layer_extent(layer);
    /* The extent moves by the accumulated bytes and rows; the columns stay as stored. */
    extent.start_byte = (uint32_t)((int64_t)extent.start_byte + placed->bytes);
    extent.end_byte = (uint32_t)((int64_t)extent.end_byte + placed->bytes);
    extent.start_point.row = (uint32_t)((int64_t)extent.start_point.row + placed->rows);
    extent.end_point.row = (uint32_t)((int64_t)extent.end_point.row + placed->rows);
    layers[i] = (MorvSyntaxLayer){
        .language = layer->language,
        .depth = layer->depth,
        .range_count = layer->ranges.size,
        .flags = (layer->combined ? MorvSyntaxLayerCombined : 0u) |
                 (layer->has_error ? MorvSyntaxLayerHasError : 0u),
    };
    /* Copies the extent's bytes into the caller's record field as they are. */
    memcpy(&layers[i].extent, &extent, sizeof extent);
  }
  free(list.items);
  return count;
}
