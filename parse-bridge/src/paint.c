/*
 * Painting a stretch of a syntax.
 *
 * Each layer that the stretch meets is painted alone: its highlights matches
 * (and, with a locals query, its definitions and references) in the stretch
 * are read match by match into one array of records, sorted by node, and
 * swept once with a stack of open nodes, the innermost painting. The layers'
 * results are then laid over one another, deeper layers (and, at one depth,
 * later layers) over shallower ones, each clipped to its own ranges.
 *
 * Nothing here allocates per capture: the records, nodes and segments live in
 * arrays of the syntax's scratch that grow to the largest stretch painted.
 */
#include "paint.h"

#include <stdlib.h>
#include <string.h>

#include "handles.h"
#include "locals.h"

/* The library's tree, for the included ranges a tree was parsed with. */
#include "tree.h"

enum { KIND_CAPTURE = 0, KIND_DEFINITION = 1, KIND_REFERENCE = 2 };

/* One capture, or one local role, of a node, in the positions of the layer's tree. */
typedef struct Record {
  uint32_t start;
  uint32_t end;
  const void *id;
  uint16_t highlight;
  uint16_t pattern;
  uint8_t kind;
  uint8_t rule;
} Record;

/* A node that paints, in tree positions. */
typedef struct Painted {
  uint32_t start;
  uint32_t end;
  uint16_t highlight;
} Painted;

/* A painted stretch in document positions; `rank` orders layers of one depth. */
typedef struct Segment {
  uint32_t start;
  uint32_t end;
  uint16_t highlight;
  uint16_t depth;
  uint32_t language;
  uint32_t rank;
} Segment;

#define VECTOR(T, name)                                                                            \
  typedef struct name {                                                                            \
    T *items;                                                                                      \
    uint32_t size;                                                                                 \
    uint32_t capacity;                                                                             \
  } name

VECTOR(Record, Records);
VECTOR(Painted, PaintedList);
VECTOR(Segment, Segments);
VECTOR(uint32_t, Indexes);

/*
 * A layer that the stretch meets, with the offset to its current positions;
 * visits are listed layer before the layers below it, and `parent` is the
 * index of the visit of the layer it is injected in.
 */
typedef struct Visit {
  const MorvLayer *layer;
  int64_t bytes;
  uint32_t rank;
  uint32_t parent;
  uint32_t self;
} Visit;

VECTOR(Visit, Visits);

struct MorvPaintScratch {
  Records records;
  Records group;
  PaintedList painted;
  Indexes stack;
  Visits visits;
  Visits sorted;
  /* Per depth: a layer's own segments with those below laid over them, and those below. */
  Segments own[MORV_SYNTAX_MAX_DEPTH + 2];
  Segments below[MORV_SYNTAX_MAX_DEPTH + 2];
  Segments work;
  Segments result;
  MorvRangeList ranges;
  /* Definition highlights by layer and start: open addressing, a null layer is an empty slot. */
  struct MapKey *map_keys;
  uint16_t *map_values;
  uint32_t map_mask;
  uint32_t map_size;
  bool failed;
  /*
   * The last stretch painted: `result` holds its segments over [kept_start,
   * kept_end), painted from `kept_text` under the syntax's generation and
   * the set's configuration noted here. A caller that pages with a small
   * buffer asks next from inside it, and its runs are taken from here
   * instead of being painted again; the stretches that follow go on growing
   * from `kept_stretch`, so that such paging paints about what one call with
   * a large buffer paints.
   */
  bool kept;
  const void *kept_text;
  uint32_t kept_length;
  uint32_t kept_start;
  uint32_t kept_end;
  uint64_t kept_stretch;
  uint64_t kept_generation;
  uint64_t kept_configured;
};

static bool grow(void **items, uint32_t *capacity, uint32_t needed, size_t item_size) {
  if (needed <= *capacity) {
    return true;
  }
  uint64_t next = *capacity == 0 ? 64 : *capacity;
  while (next < needed) {
    next *= 2;
  }
  if (next > UINT32_MAX) {
    return false;
  }
  void *grown = realloc(*items, (size_t)next * item_size);
  if (grown == NULL) {
    return false;
  }
  *items = grown;
  *capacity = (uint32_t)next;
  return true;
}

#define PUSH(scratch, vector, value)                                                               \
  do {                                                                                             \
    if ((vector)->size == (vector)->capacity &&                                                    \
        !grow((void **)&(vector)->items, &(vector)->capacity, (vector)->size + 1,                  \
              sizeof *(vector)->items)) {                                                          \
      (scratch)->failed = true;                                                                    \
    } else {                                                                                       \
      (vector)->items[(vector)->size++] = (value);                                                 \
    }                                                                                              \
  } while (0)

MorvPaintScratch *morv_paint_scratch_new(void) { return calloc(1, sizeof(MorvPaintScratch)); }

void morv_paint_scratch_free(MorvPaintScratch *scratch) {
  if (scratch == NULL) {
    return;
  }
  free(scratch->records.items);
  free(scratch->group.items);
  free(scratch->painted.items);
  free(scratch->stack.items);
  free(scratch->visits.items);
  free(scratch->sorted.items);
  for (uint32_t i = 0; i < MORV_SYNTAX_MAX_DEPTH + 2; i++) {
    free(scratch->own[i].items);
    free(scratch->below[i].items);
  }
  free(scratch->work.items);
  free(scratch->result.items);
  morv_ranges_free(&scratch->ranges);
  free(scratch->map_keys);
  free(scratch->map_values);
  free(scratch);
}

/*
 * The highlights of definitions met during one call, by layer and start: a
 * reference anywhere in the call's stretches finds its definition's
 * highlight here once the definition was painted or looked up.
 */
typedef struct MapKey {
  const void *layer;
  uint32_t start;
} MapKey;

static uint32_t map_slot(MapKey key, uint32_t mask) {
  const uint64_t h =
      ((uint64_t)(uintptr_t)key.layer * 0x9e3779b97f4a7c15ull) ^ (key.start * 2654435761u);
  return (uint32_t)(h ^ (h >> 29)) & mask;
}

static void map_clear(MorvPaintScratch *scratch) {
  if (scratch->map_size > 0) {
    memset(scratch->map_keys, 0, ((size_t)scratch->map_mask + 1) * sizeof *scratch->map_keys);
    scratch->map_size = 0;
  }
}

static bool map_put(MorvPaintScratch *scratch, MapKey key, uint16_t value) {
  if (scratch->map_keys == NULL ||
      2 * ((uint64_t)scratch->map_size + 1) > (uint64_t)scratch->map_mask + 1) {
    const uint32_t old_slots = scratch->map_keys == NULL ? 0 : scratch->map_mask + 1;
    const uint64_t slots = old_slots == 0 ? 64 : 2 * (uint64_t)old_slots;
    MapKey *keys = slots > UINT32_MAX ? NULL : calloc((size_t)slots, sizeof *keys);
    uint16_t *values = keys == NULL ? NULL : malloc((size_t)slots * sizeof *values);
    if (values == NULL) {
      free(keys);
      return false;
    }
    for (uint32_t i = 0; i < old_slots; i++) {
      if (scratch->map_keys[i].layer != NULL) {
        uint32_t slot = map_slot(scratch->map_keys[i], (uint32_t)(slots - 1));
        while (keys[slot].layer != NULL) {
          slot = (slot + 1) & (uint32_t)(slots - 1);
        }
        keys[slot] = scratch->map_keys[i];
        values[slot] = scratch->map_values[i];
      }
    }
    free(scratch->map_keys);
    free(scratch->map_values);
    scratch->map_keys = keys;
    scratch->map_values = values;
    scratch->map_mask = (uint32_t)(slots - 1);
  }
  uint32_t slot = map_slot(key, scratch->map_mask);
  while (scratch->map_keys[slot].layer != NULL && !(scratch->map_keys[slot].layer == key.layer &&
                                                    scratch->map_keys[slot].start == key.start)) {
    slot = (slot + 1) & scratch->map_mask;
  }
  if (scratch->map_keys[slot].layer == NULL) {
    scratch->map_size++;
  }
  scratch->map_keys[slot] = key;
  scratch->map_values[slot] = value;
  return true;
}

static bool map_get(const MorvPaintScratch *scratch, MapKey key, uint16_t *value) {
  if (scratch->map_size == 0) {
    return false;
  }
  uint32_t slot = map_slot(key, scratch->map_mask);
  while (scratch->map_keys[slot].layer != NULL) {
    if (scratch->map_keys[slot].layer == key.layer && scratch->map_keys[slot].start == key.start) {
      *value = scratch->map_values[slot];
      return true;
    }
    slot = (slot + 1) & scratch->map_mask;
  }
  return false;
}

/* What painting one layer needs. */
typedef struct LayerPaint {
  MorvPaintScratch *scratch;
  MorvQueryScratch *query;
  const MorvSetLanguage *language;
  const MorvLayer *layer;
  MorvRunText text;
  /* The stretch in tree positions. */
  uint32_t start;
  uint32_t end;
} LayerPaint;

static bool collect_highlights(void *payload, const TSQueryMatch *match) {
  LayerPaint *paint = payload;
  const MorvSetLanguage *language = paint->language;
  for (uint16_t i = 0; i < match->capture_count; i++) {
    const uint16_t highlight = language->capture_highlight[match->captures[i].index];
    if (highlight == MORV_NO_HIGHLIGHT) {
      continue;
    }
    const TSNode node = match->captures[i].node;
    const Record record = {
        .start = ts_node_start_byte(node),
        .end = ts_node_end_byte(node),
        .id = node.id,
        .highlight = highlight,
        .pattern = match->pattern_index,
        .kind = KIND_CAPTURE,
        .rule = language->pattern_local[match->pattern_index],
    };
    PUSH(paint->scratch, &paint->scratch->records, record);
  }
  return !paint->scratch->failed;
}

static bool collect_locals(void *payload, const TSQueryMatch *match) {
  LayerPaint *paint = payload;
  const MorvSetLanguage *language = paint->language;
  for (uint16_t i = 0; i < match->capture_count; i++) {
    const uint32_t index = match->captures[i].index;
    const uint8_t kind = index == language->definition_capture  ? KIND_DEFINITION
                         : index == language->reference_capture ? KIND_REFERENCE
                                                                : KIND_CAPTURE;
    if (kind == KIND_CAPTURE) {
      continue;
    }
    const TSNode node = match->captures[i].node;
    const Record record = {
        .start = ts_node_start_byte(node),
        .end = ts_node_end_byte(node),
        .id = node.id,
        .highlight = MORV_NO_HIGHLIGHT,
        .pattern = UINT16_MAX,
        .kind = kind,
        .rule = 0,
    };
    PUSH(paint->scratch, &paint->scratch->records, record);
  }
  return !paint->scratch->failed;
}

/*
 * Records in node order: by start, the longer first, then by node, and the
 * captures of one node by pattern. Nodes of one extent are put parent first
 * afterwards.
 */
static int record_order(const void *left, const void *right) {
  const Record *a = left;
  const Record *b = right;
  if (a->start != b->start) {
    return a->start < b->start ? -1 : 1;
  }
  if (a->end != b->end) {
    return a->end > b->end ? -1 : 1;
  }
  if (a->id != b->id) {
    return (uintptr_t)a->id < (uintptr_t)b->id ? -1 : 1;
  }
  if (a->kind != b->kind) {
    return a->kind < b->kind ? -1 : 1;
  }
  return a->pattern < b->pattern ? -1 : a->pattern > b->pattern;
}

/*
 * Puts the nodes of one extent parent first (a child paints over its
 * parent). Their order by address says nothing and differs between two trees
 * of the same text; the tree tells it: from the smallest node of the extent
 * up, its ancestors of the same extent come in order. Rare: most runs of one
 * extent are one node.
 */
static bool order_equal_extents(MorvPaintScratch *scratch, const TSTree *tree) {
  Record *records = scratch->records.items;
  const uint32_t count = scratch->records.size;
  uint32_t i = 0;
  while (i < count) {
    uint32_t j = i + 1;
    bool several = false;
    while (j < count && records[j].start == records[i].start && records[j].end == records[i].end) {
      several |= records[j].id != records[i].id;
      j++;
    }
    if (several) {
      scratch->group.size = 0;
      if (!grow((void **)&scratch->group.items, &scratch->group.capacity, j - i,
                sizeof *scratch->group.items)) {
        return false;
      }
      Record *group = scratch->group.items;
      memcpy(group, records + i, (size_t)(j - i) * sizeof *group);
      /* The nodes of the extent, deepest first. */
      const void *chain[64];
      uint32_t depth = 0;
      TSNode node = ts_node_descendant_for_byte_range(ts_tree_root_node(tree), records[i].start,
                                                      records[i].end);
      while (!ts_node_is_null(node) && ts_node_start_byte(node) == records[i].start &&
             ts_node_end_byte(node) == records[i].end && depth < 64) {
        chain[depth++] = node.id;
        node = ts_node_parent(node);
      }
      /* Outermost first: copy the group's records node by node in that order. */
      uint32_t out = i;
      for (uint32_t d = depth; d-- > 0;) {
        for (uint32_t k = 0; k < j - i; k++) {
          if (group[k].id == chain[d]) {
            records[out++] = group[k];
          }
        }
      }
      /* A node the walk did not meet (zero-width siblings) keeps its place after the others. */
      for (uint32_t k = 0; k < j - i && out < j; k++) {
        bool met = false;
        for (uint32_t d = 0; d < depth; d++)
          met |= group[k].id == chain[d];
        if (!met)
          records[out++] = group[k];
      }
    }
    i = j;
  }
  return true;
}

typedef struct TextCheck {
  const MorvRunText *text;
  uint32_t start;
  uint32_t end;
} TextCheck;

static bool same_text(void *payload, const MorvDefinition *definition) {
  const TextCheck *check = payload;
  const uint32_t length = check->end - check->start;
  if (definition->end - definition->start != length) {
    return false;
  }
  const int64_t a = (int64_t)check->start + check->text->offset;
  const int64_t b = (int64_t)definition->start + check->text->offset;
  if (a < 0 || b < 0 || a + length > check->text->byte_length ||
      b + length > check->text->byte_length) {
    return false;
  }
  return memcmp(check->text->text + a, check->text->text + b, length) == 0;
}

static uint64_t hash_at(const MorvRunText *text, uint32_t start, uint32_t end) {
  const int64_t a = (int64_t)start + text->offset;
  const int64_t b = (int64_t)end + text->offset;
  if (a < 0 || b > (int64_t)text->byte_length || a > b) {
    return 0;
  }
  return morv_text_hash(text->text + a, (uint32_t)(b - a));
}

/* The highlight that a node's captures give it, local roles applied. */
static uint16_t own_highlight(const Record *records, uint32_t count, bool local) {
  uint16_t highlight = MORV_NO_HIGHLIGHT;
  uint16_t pattern = 0;
  bool any = false;
  for (uint32_t i = 0; i < count; i++) {
    const Record *record = &records[i];
    if (record->kind != KIND_CAPTURE) {
      continue;
    }
    if ((record->rule == MORV_LOCAL_NOT && local) || (record->rule == MORV_LOCAL_ONLY && !local)) {
      continue;
    }
    /* The last pattern in the query wins. */
    if (!any || record->pattern >= pattern) {
      highlight = record->highlight;
      pattern = record->pattern;
      any = true;
    }
  }
  return highlight;
}

typedef struct Finder {
  const MorvSetLanguage *language;
  uint32_t start;
  uint32_t end;
  const void *id;
  Records *records;
  MorvPaintScratch *scratch;
} Finder;

static bool find_definition_node(void *payload, const TSQueryMatch *match) {
  Finder *finder = payload;
  for (uint16_t i = 0; i < match->capture_count; i++) {
    const TSNode node = match->captures[i].node;
    if (match->captures[i].index == finder->language->definition_capture &&
        ts_node_start_byte(node) == finder->start && ts_node_end_byte(node) == finder->end) {
      finder->id = node.id;
      return false;
    }
  }
  return true;
}

static bool find_definition_captures(void *payload, const TSQueryMatch *match) {
  Finder *finder = payload;
  for (uint16_t i = 0; i < match->capture_count; i++) {
    const TSNode node = match->captures[i].node;
    const uint16_t highlight = finder->language->capture_highlight[match->captures[i].index];
    if (node.id == finder->id && highlight != MORV_NO_HIGHLIGHT) {
      const Record record = {
          .start = finder->start,
          .end = finder->end,
          .id = node.id,
          .highlight = highlight,
          .pattern = match->pattern_index,
          .kind = KIND_CAPTURE,
          .rule = finder->language->pattern_local[match->pattern_index],
      };
      PUSH(finder->scratch, finder->records, record);
    }
  }
  return !finder->scratch->failed;
}

/*
 * The highlight of a definition outside the stretch being painted: its node
 * is found with the locals query, its captures with the highlights query,
 * both limited to the definition.
 */
static uint16_t definition_highlight(LayerPaint *paint, const MorvDefinition *definition) {
  uint16_t cached;
  const MapKey key = {paint->layer, definition->start};
  if (map_get(paint->scratch, key, &cached)) {
    return cached;
  }
  const TSNode root = ts_tree_root_node(paint->layer->tree);
  Finder finder = {paint->language, definition->start, definition->end, NULL, NULL, paint->scratch};
  morv_query_run(paint->query, paint->language->locals.query, paint->language->locals.predicates,
                 root, definition->start, definition->end, &paint->text, NULL, find_definition_node,
                 &finder);
  uint16_t highlight = MORV_NO_HIGHLIGHT;
  if (finder.id != NULL && paint->language->highlights.query != NULL) {
    Records found = {0};
    finder.records = &found;
    morv_query_run(paint->query, paint->language->highlights.query,
                   paint->language->highlights.predicates, root, definition->start, definition->end,
                   &paint->text, NULL, find_definition_captures, &finder);
    highlight = own_highlight(found.items, found.size, true);
    free(found.items);
  }
  map_put(paint->scratch, key, highlight);
  return highlight;
}

/*
 * Paints one layer's stretch into `painted`: one entry per node that paints,
 * in node order.
 */
static bool paint_nodes(LayerPaint *paint) {
  MorvPaintScratch *scratch = paint->scratch;
  const MorvSetLanguage *language = paint->language;
  const MorvLayer *layer = paint->layer;
  scratch->records.size = 0;
  scratch->painted.size = 0;
  const TSNode root = ts_tree_root_node(layer->tree);
  if (language->highlights.query != NULL &&
      !morv_query_run(paint->query, language->highlights.query, language->highlights.predicates,
                      root, paint->start, paint->end, &paint->text, NULL, collect_highlights,
                      paint)) {
    return false;
  }
  const bool locals = language->locals.query != NULL && layer->locals != NULL;
  if (locals &&
      !morv_query_run(paint->query, language->locals.query, language->locals.predicates, root,
                      paint->start, paint->end, &paint->text, NULL, collect_locals, paint)) {
    return false;
  }
  Record *records = scratch->records.items;
  const uint32_t count = scratch->records.size;
  if (count > 1) {
    qsort(records, count, sizeof *records, record_order);
  }
  if (!order_equal_extents(scratch, layer->tree)) {
    scratch->failed = true;
    return false;
  }
  records = scratch->records.items;
  uint32_t i = 0;
  while (i < count) {
    uint32_t j = i + 1;
    while (j < count && records[j].id == records[i].id && records[j].start == records[i].start) {
      j++;
    }
    bool definition = false;
    bool reference = false;
    for (uint32_t k = i; k < j; k++) {
      definition |= records[k].kind == KIND_DEFINITION;
      reference |= records[k].kind == KIND_REFERENCE;
    }
    uint16_t highlight;
    if (definition) {
      highlight = own_highlight(records + i, j - i, true);
      /*
       * A definition that starts before the stretch comes with the match of
       * a pattern around it, but without the captures of the patterns that
       * start at its own node, so its highlight here may be none: only one
       * inside the stretch is remembered for the references to it.
       */
      if (records[i].start >= paint->start &&
          !map_put(scratch, (MapKey){layer, records[i].start}, highlight)) {
        scratch->failed = true;
        return false;
      }
    } else if (reference && locals) {
      TextCheck check = {&paint->text, records[i].start, records[i].end};
      const uint32_t found = morv_locals_resolve(
          layer->locals, records[i].start, records[i].end,
          hash_at(&paint->text, records[i].start, records[i].end), same_text, &check);
      if (found != UINT32_MAX) {
        const uint16_t inherited = definition_highlight(paint, &layer->locals->definitions[found]);
        highlight =
            inherited != MORV_NO_HIGHLIGHT ? inherited : own_highlight(records + i, j - i, true);
      } else {
        highlight = own_highlight(records + i, j - i, false);
      }
    } else {
      highlight = own_highlight(records + i, j - i, false);
    }
    if (highlight != MORV_NO_HIGHLIGHT) {
      const Painted node = {records[i].start, records[i].end, highlight};
      PUSH(scratch, &scratch->painted, node);
    }
    i = j;
  }
  return !scratch->failed;
}

/*
 * Sweeps the painted nodes with a stack of open nodes and appends the
 * stretches that each paints innermost, moved to document positions and
 * clipped to the stretch and to the layer's own ranges (given in document
 * positions).
 */
static bool sweep(MorvPaintScratch *scratch, const Visit *visit, int64_t offset, uint32_t start,
                  uint32_t end, const TSRange *ranges, uint32_t range_count, Segments *out) {
  const Painted *nodes = scratch->painted.items;
  const uint32_t count = scratch->painted.size;
  uint32_t clip = 0;
  uint32_t *stack = NULL;
  uint32_t depth = 0;
  if (!grow((void **)&scratch->stack.items, &scratch->stack.capacity, count + 1,
            sizeof *scratch->stack.items)) {
    return false;
  }
  stack = scratch->stack.items;
  int64_t at = 0;
  /* Emits [from, to) in tree positions with a highlight, clipped. */
#define EMIT(from, to, highlight_)                                                                 \
  do {                                                                                             \
    int64_t a_ = (int64_t)(from) + offset;                                                         \
    int64_t b_ = (int64_t)(to) + offset;                                                           \
    if (a_ < start)                                                                                \
      a_ = start;                                                                                  \
    if (b_ > end)                                                                                  \
      b_ = end;                                                                                    \
    while (a_ < b_ && clip < range_count) {                                                        \
      if (ranges[clip].end_byte <= a_) {                                                           \
        clip++;                                                                                    \
        continue;                                                                                  \
      }                                                                                            \
      const int64_t s_ = a_ > ranges[clip].start_byte ? a_ : ranges[clip].start_byte;              \
      const int64_t e_ = b_ < ranges[clip].end_byte ? b_ : ranges[clip].end_byte;                  \
      if (s_ < e_) {                                                                               \
        const Segment segment_ = {(uint32_t)s_,           (uint32_t)e_,                            \
                                  (highlight_),           (uint16_t)visit->layer->depth,           \
                                  visit->layer->language, visit->rank};                            \
        if (out->size > 0 && out->items[out->size - 1].end == segment_.start &&                    \
            out->items[out->size - 1].highlight == segment_.highlight) {                           \
          out->items[out->size - 1].end = segment_.end;                                            \
        } else {                                                                                   \
          PUSH(scratch, out, segment_);                                                            \
        }                                                                                          \
      }                                                                                            \
      if (ranges[clip].end_byte >= b_)                                                             \
        break;                                                                                     \
      a_ = ranges[clip].end_byte;                                                                  \
    }                                                                                              \
  } while (0)
  for (uint32_t i = 0; i < count; i++) {
    const Painted *node = &nodes[i];
    while (depth > 0 && nodes[stack[depth - 1]].end <= node->start) {
      const Painted *top = &nodes[stack[depth - 1]];
      if (at < top->end) {
        EMIT(at, top->end, top->highlight);
        at = top->end;
      }
      depth--;
    }
    if (depth > 0 && at < node->start) {
      EMIT(at, node->start, nodes[stack[depth - 1]].highlight);
    }
    if (at < node->start) {
      at = node->start;
    }
    stack[depth++] = i;
  }
  while (depth > 0) {
    const Painted *top = &nodes[stack[depth - 1]];
    if (at < top->end) {
      EMIT(at, top->end, top->highlight);
      at = top->end;
    }
    depth--;
  }
#undef EMIT
  return !scratch->failed;
}

/* Whether segment a paints over segment b where both lie. */
static bool above(const Segment *a, const Segment *b) {
  return a->depth != b->depth ? a->depth > b->depth : a->rank > b->rank;
}

/*
 * Lays `top` over the end of `base` (both sorted and disjoint): where two
 * segments meet, the one above wins. Only the part of `base` from the first
 * segment that `top` reaches is rewritten, so laying the small layers of a
 * large one over it in document order costs what they cover.
 */
static bool overlay(MorvPaintScratch *scratch, Segments *base, const Segment *top,
                    uint32_t top_count, Segments *work) {
  if (top_count == 0) {
    return true;
  }
  uint32_t from = base->size;
  while (from > 0 && base->items[from - 1].end > top[0].start) {
    from--;
  }
  if (from == base->size) {
    for (uint32_t i = 0; i < top_count; i++) {
      PUSH(scratch, base, top[i]);
    }
    return !scratch->failed;
  }
  work->size = 0;
  uint32_t i = from, j = 0;
  /* Sweep over both lists; `a` and `b` are the current remainders of their segments. */
  Segment a = base->items[i];
  Segment b = top[0];
  bool has_a = true, has_b = true;
  while (has_a || has_b) {
    Segment next;
    if (has_a && (!has_b || a.end <= b.start)) {
      next = a;
      has_a = ++i < base->size;
      if (has_a)
        a = base->items[i];
    } else if (has_b && (!has_a || b.end <= a.start)) {
      next = b;
      has_b = ++j < top_count;
      if (has_b)
        b = top[j];
    } else {
      /* They overlap: emit what precedes the later start, then the overlap's winner. */
      if (a.start < b.start) {
        next = a;
        next.end = b.start;
        a.start = b.start;
      } else if (b.start < a.start) {
        next = b;
        next.end = a.start;
        b.start = a.start;
      } else {
        const uint32_t stop = a.end < b.end ? a.end : b.end;
        next = above(&a, &b) ? a : b;
        next.end = stop;
        a.start = stop;
        b.start = stop;
        if (a.start >= a.end) {
          has_a = ++i < base->size;
          if (has_a)
            a = base->items[i];
        }
        if (b.start >= b.end) {
          has_b = ++j < top_count;
          if (has_b)
            b = top[j];
        }
      }
    }
    if (next.start < next.end) {
      PUSH(scratch, work, next);
    }
  }
  base->size = from;
  for (uint32_t k = 0; k < work->size; k++) {
    PUSH(scratch, base, work->items[k]);
  }
  return !scratch->failed;
}

/* The current ranges of a visited layer, into `out`. */
static void current_ranges(const Visit *visit, MorvRangeList *out) {
  morv_ranges_clear(out);
  for (uint32_t i = 0; i < visit->layer->ranges.size; i++) {
    TSRange range = visit->layer->ranges.items[i];
    range.start_byte = (uint32_t)((int64_t)range.start_byte + visit->bytes);
    range.end_byte = (uint32_t)((int64_t)range.end_byte + visit->bytes);
    morv_ranges_push(out, range);
  }
}

/* Lists the layers whose current extent meets [start, end), each before those below it. */
static void gather(MorvPaintScratch *scratch, const MorvLayer *layer, int64_t bytes,
                   uint32_t parent, uint32_t start, uint32_t end) {
  const uint32_t self = scratch->visits.size;
  const Visit visit = {layer, bytes, 0, parent, self};
  PUSH(scratch, &scratch->visits, visit);
  for (uint32_t i = 0; i < layer->children.size; i++) {
    const MorvChildSlot *slot = &layer->children.items[i];
    const int64_t offset = bytes + slot->pending_bytes;
    if ((int64_t)slot->end_byte + offset > start && (int64_t)slot->start_byte + offset < end) {
      gather(scratch, slot->layer, offset, self, start, end);
    }
  }
}

static int visit_order(const void *left, const void *right) {
  const Visit *a = left;
  const Visit *b = right;
  return morv_layer_compare(a->layer, a->bytes, b->layer, b->bytes);
}

typedef struct Stretch {
  MorvSyntax *syntax;
  const void *text;
  uint32_t byte_length;
  uint32_t start;
  uint32_t end;
} Stretch;

/* Paints one layer's own segments into `out`. */
static bool paint_layer(const Stretch *stretch, const Visit *visit, Segments *out) {
  MorvPaintScratch *scratch = stretch->syntax->paint;
  const MorvLayer *layer = visit->layer;
  const MorvSetLanguage *language = &stretch->syntax->set->languages[layer->language];
  out->size = 0;
  if (layer->tree == NULL || language->highlights.query == NULL) {
    return true;
  }
  const int64_t offset = visit->bytes + morv_layer_tree_offset(layer);
  const int64_t tree_start = (int64_t)stretch->start - offset;
  const int64_t tree_end = (int64_t)stretch->end - offset;
  LayerPaint paint = {
      .scratch = scratch,
      .query = &stretch->syntax->scratch,
      .language = language,
      .layer = layer,
      .text = {stretch->text, stretch->byte_length, offset},
      .start = tree_start < 0 ? 0 : (uint32_t)tree_start,
      .end = tree_end <= 0 ? 1 : (uint32_t)tree_end,
  };
  current_ranges(visit, &scratch->ranges);
  return !scratch->ranges.failed && paint_nodes(&paint) &&
         sweep(scratch, visit, offset, stretch->start, stretch->end, scratch->ranges.items,
               scratch->ranges.size, out);
}

/*
 * Paints the layer of visit `index` with every layer below it into
 * `own[level]`, and returns the index of the next visit that is not below it.
 * The layers below are laid over one another in document order, then over
 * the layer's own segments in one pass, so each segment is handled once per
 * level.
 */
static uint32_t paint_tree(const Stretch *stretch, uint32_t index, uint32_t level, bool *ok) {
  MorvPaintScratch *scratch = stretch->syntax->paint;
  Segments *own = &scratch->own[level];
  Segments *below = &scratch->below[level];
  *ok = *ok && paint_layer(stretch, &scratch->visits.items[index], own);
  below->size = 0;
  uint32_t next = index + 1;
  while (*ok && next < scratch->visits.size && scratch->visits.items[next].parent == index) {
    const uint32_t child = next;
    next = paint_tree(stretch, child, level + 1, ok);
    *ok = *ok && overlay(scratch, below, scratch->own[level + 1].items,
                         scratch->own[level + 1].size, &scratch->work);
  }
  *ok = *ok && overlay(scratch, own, below->items, below->size, &scratch->work);
  return next;
}

/*
 * Paints [start, end) of the syntax into `out`: sorted, disjoint segments,
 * adjacent ones of one highlight, depth and language joined.
 */
static bool paint_stretch(MorvSyntax *syntax, const void *text, uint32_t byte_length,
                          uint32_t start, uint32_t end, Segments *out) {
  MorvPaintScratch *scratch = syntax->paint;
  scratch->failed = false;
  scratch->visits.size = 0;
  gather(scratch, syntax->root, 0, UINT32_MAX, start, end);
  const uint32_t count = scratch->visits.size;
  out->size = 0;
  if (count == 0) {
    return !scratch->failed;
  }
  if (scratch->failed || !grow((void **)&scratch->sorted.items, &scratch->sorted.capacity,
                               count + 1, sizeof *scratch->sorted.items)) {
    return false;
  }
  /* Ranks order the layers as `morv_syntax_layers` does: at one depth, the later paints on top. */
  memcpy(scratch->sorted.items, scratch->visits.items, (size_t)count * sizeof(Visit));
  if (count > 1) {
    qsort(scratch->sorted.items, count, sizeof(Visit), visit_order);
  }
  for (uint32_t i = 0; i < count; i++) {
    scratch->visits.items[scratch->sorted.items[i].self].rank = i;
  }
  const Stretch stretch = {syntax, text, byte_length, start, end};
  bool ok = true;
  paint_tree(&stretch, 0, 0, &ok);
  if (!ok) {
    return false;
  }
  const Segments *painted = &scratch->own[0];
  for (uint32_t i = 0; i < painted->size; i++) {
    const Segment *segment = &painted->items[i];
    if (out->size > 0) {
      /* Runs are maximal: neighbours of one highlight, depth and language are one run. */
      Segment *last = &out->items[out->size - 1];
      if (last->end == segment->start && last->highlight == segment->highlight &&
          last->depth == segment->depth && last->language == segment->language) {
        last->end = segment->end;
        continue;
      }
    }
    PUSH(scratch, out, *segment);
  }
  return !scratch->failed;
}

/*
 * A page of runs is painted stretch by stretch from its start, each stretch
 * twice as long as the one before, until the page is full: a caller that
 * pages through a large range with a small buffer pays for what it gets, and
 * one with a large buffer paints in few stretches. The first stretch allows
 * a few bytes per run the buffer holds. What the last stretch painted past
 * the full page is kept for the call that goes on from there, which starts
 * with it and then goes on growing the stretches where this call stopped.
 */
#define MORV_PAINT_FIRST_STRETCH 8192u
#define MORV_PAINT_BYTES_PER_RUN 8u
/*
 * No stretch is longer: the records of a stretch then stay in the caches
 * while they are sorted and swept, which a stretch of megabytes does not.
 */
#define MORV_PAINT_LONGEST_STRETCH (256u * 1024u)

/* Whether the kept stretch holds `start_byte` of the same trees and text. */
static bool kept_holds(const MorvSyntax *syntax, const void *text, uint32_t byte_length,
                       uint32_t start_byte) {
  const MorvPaintScratch *scratch = syntax->paint;
  return scratch->kept && scratch->kept_text == text && scratch->kept_length == byte_length &&
         scratch->kept_generation == syntax->generation &&
         scratch->kept_configured == syntax->set->configured && scratch->kept_start <= start_byte &&
         start_byte < scratch->kept_end;
}

/* The index of the first segment that ends after `position`. */
static uint32_t first_after(const Segments *segments, uint32_t position) {
  uint32_t low = 0;
  uint32_t high = segments->size;
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    if (segments->items[mid].end <= position) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

uint32_t morv_syntax_highlight(const MorvSyntax *syntax, const void *text, uint32_t byte_length,
                               uint32_t start_byte, uint32_t end_byte, MorvHighlightRun *runs,
                               uint32_t capacity) {
  if (syntax == NULL || text == NULL || runs == NULL || capacity == 0 || syntax->root == NULL ||
      syntax->edits_pending || byte_length != syntax->parsed_length ||
      (end_byte != 0 && start_byte > end_byte)) {
    return 0;
  }
  const uint32_t end = end_byte == 0 || end_byte > byte_length ? byte_length : end_byte;
  if (start_byte >= end) {
    return 0;
  }
  /* Painting reads the trees only; its scratch memory is the syntax's. */
  MorvSyntax *self = (MorvSyntax *)syntax;
  MorvPaintScratch *scratch = self->paint;
  Segments piece = scratch->result;
  uint64_t stretch = (uint64_t)capacity * MORV_PAINT_BYTES_PER_RUN;
  if (stretch < MORV_PAINT_FIRST_STRETCH) {
    stretch = MORV_PAINT_FIRST_STRETCH;
  }
  if (stretch > MORV_PAINT_LONGEST_STRETCH) {
    stretch = MORV_PAINT_LONGEST_STRETCH;
  }
  /* The first stretch may be the rest of the one the last call painted. */
  bool reuse = kept_holds(syntax, text, byte_length, start_byte);
  if (reuse && scratch->kept_stretch > stretch) {
    stretch = scratch->kept_stretch;
  }
  map_clear(scratch);
  uint32_t written = 0;
  uint32_t from = start_byte;
  bool ok = true;
  for (;;) {
    /* The segments of [from, until): those of `piece` from `first`, clipped to it. */
    uint32_t until;
    uint32_t first = 0;
    if (reuse) {
      until = scratch->kept_end < end ? scratch->kept_end : end;
      first = first_after(&piece, from);
    } else {
      until = (uint64_t)from + stretch >= end ? end : (uint32_t)(from + stretch);
      scratch->kept = false;
      if (!paint_stretch(self, text, byte_length, from, until, &piece)) {
        ok = false;
        break;
      }
      scratch->kept = true;
      scratch->kept_start = from;
      scratch->kept_end = until;
      scratch->kept_stretch = stretch;
    }
    reuse = false;
    /*
     * Each byte's paint is its own, whatever the stretch: the stretches'
     * runs put together, with a run cut at a stretch's end joined to its
     * rest, are the runs of the whole.
     */
    uint32_t i = first;
    for (; i < piece.size && piece.items[i].start < until; i++) {
      const Segment *segment = &piece.items[i];
      const uint32_t run_start = segment->start > from ? segment->start : from;
      const uint32_t run_end = segment->end < until ? segment->end : until;
      if (written > 0) {
        MorvHighlightRun *last = &runs[written - 1];
        if (last->end_byte == run_start && last->highlight == segment->highlight &&
            last->depth == segment->depth && last->language == segment->language) {
          last->end_byte = run_end;
          continue;
        }
      }
      if (written == capacity) {
        break;
      }
      runs[written++] = (MorvHighlightRun){run_start, run_end, segment->highlight, segment->depth,
                                           segment->language};
    }
    if ((i < piece.size && piece.items[i].start < until) || until == end) {
      /* The page is full, with a run after its last one: every run written is whole. */
      break;
    }
    if (written == capacity && runs[written - 1].end_byte < until) {
      break;
    }
    from = until;
    if (stretch < MORV_PAINT_LONGEST_STRETCH) {
      stretch *= 2;
    }
  }
  scratch->result = piece;
  if (!ok) {
    return 0;
  }
  if (scratch->kept) {
    scratch->kept_text = text;
    scratch->kept_length = byte_length;
    scratch->kept_generation = syntax->generation;
    scratch->kept_configured = syntax->set->configured;
  }
  return written;
}

typedef struct Reach {
  const MorvSetLanguage *language;
  MorvRangeList *out;
} Reach;

static bool reach_match(void *payload, const TSQueryMatch *match) {
  Reach *reach = payload;
  for (uint16_t i = 0; i < match->capture_count; i++) {
    if (reach->language->capture_highlight[match->captures[i].index] == MORV_NO_HIGHLIGHT) {
      continue;
    }
    const TSNode node = match->captures[i].node;
    morv_ranges_push(reach->out, (TSRange){ts_node_start_point(node), ts_node_end_point(node),
                                           ts_node_start_byte(node), ts_node_end_byte(node)});
  }
  return !reach->out->failed;
}

void morv_paint_reach(MorvQueryScratch *scratch, const MorvSetLanguage *language, TSNode root,
                      const MorvRangeList *ranges, MorvRangeList *out) {
  if (language->highlights.query == NULL) {
    return;
  }
  Reach reach = {language, out};
  for (uint32_t i = 0; i < ranges->size; i++) {
    morv_query_run(scratch, language->highlights.query, NULL, root, ranges->items[i].start_byte,
                   ranges->items[i].end_byte, NULL, NULL, reach_match, &reach);
  }
}
