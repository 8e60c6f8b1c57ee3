/*
 * The parse of a syntax: the document's own layer with its old tree, then,
 * layer by layer, only what the changes reach.
 *
 * Nothing that the syntax shows is changed until the whole parse succeeded:
 * every layer that the parse changes gets its new tree, ranges, index and
 * children in `next`, new layers are marked `fresh`, and dropped layers are
 * listed. Only then are they swapped in; a stopped parse frees what it made
 * and leaves the syntax as it was, edits included. (It may have moved the
 * positions of a layer's tree to the layer's, which changes nothing it
 * shows.)
 */
#include <stdlib.h>
#include <string.h>

#include "handles.h"
#include "injections.h"
#include "locals.h"
#include "paint.h"
#include "parse_text.h"
#include "syntax.h"

/* The library's tree, for the included ranges a tree was parsed with. */
#include "tree.h"

typedef struct LayerList {
  MorvLayer **items;
  uint32_t size;
  uint32_t capacity;
} LayerList;

typedef struct Parse {
  MorvSyntax *syntax;
  const MorvLanguageSet *set;
  MorvRunText text;
  MorvStop stop;
  MorvRangeList changed;
  LayerList staged;
  LayerList fresh;
  LayerList vanished;
  bool stopped;
  bool failed;
} Parse;

static bool list_push(Parse *parse, LayerList *list, MorvLayer *layer) {
  if (list->size == list->capacity) {
    const uint64_t capacity = list->capacity == 0 ? 16 : 2 * (uint64_t)list->capacity;
    MorvLayer **items =
        capacity > UINT32_MAX ? NULL : realloc(list->items, capacity * sizeof *items);
    if (items == NULL) {
      parse->failed = true;
      return false;
    }
    list->items = items;
    list->capacity = (uint32_t)capacity;
  }
  list->items[list->size++] = layer;
  return true;
}

static bool going(const Parse *parse) { return !parse->stopped && !parse->failed; }

/* Parses one layer's text; null when the parse was stopped. */
static TSTree *parse_tree(Parse *parse, uint32_t language, const TSRange *ranges, uint32_t count,
                          const TSTree *old_tree) {
  MorvParser *parser = parse->syntax->parser;
  const TSLanguage *grammar = parse->set->languages[language].language;
  if (ts_parser_language(parser->parser) != grammar) {
    ts_parser_set_language(parser->parser, grammar);
  }
  ts_parser_set_included_ranges(parser->parser, ranges, count);
  TSTree *tree =
      morv_parse_text(parser, old_tree, parse->text.text, parse->text.byte_length, &parse->stop);
  if (tree == NULL) {
    parse->stopped = true;
  }
  return tree;
}

static void add_changed(Parse *parse, const TSRange *ranges, uint32_t count, int64_t bytes,
                        int64_t rows) {
  for (uint32_t i = 0; i < count; i++) {
    TSRange range = ranges[i];
    range.start_byte = (uint32_t)((int64_t)range.start_byte + bytes);
    range.end_byte = (uint32_t)((int64_t)range.end_byte + bytes);
    range.start_point.row = (uint32_t)((int64_t)range.start_point.row + rows);
    range.end_point.row = (uint32_t)((int64_t)range.end_point.row + rows);
    morv_ranges_push(&parse->changed, range);
  }
}

static void vanish(Parse *parse, const MorvChildSlot *slot) {
  const MorvLayer *layer = slot->layer;
  add_changed(parse, layer->ranges.items, layer->ranges.size, slot->pending_bytes,
              slot->pending_rows);
  list_push(parse, &parse->vanished, (MorvLayer *)layer);
}

static MorvInjectionHost host_of(const MorvLayer *layer, const MorvRangeList *ranges) {
  return (MorvInjectionHost){
      .language = layer->language,
      .parent_language = layer->parent != NULL ? (int32_t)layer->parent->language : -1,
      .ranges = ranges->items,
      .range_count = ranges->size,
  };
}

static bool build_layer(Parse *parse, MorvLayer *layer);
static bool update_layer(Parse *parse, MorvLayer *layer, TSTree *old_tree, TSTree *new_tree,
                         MorvRangeList *ranges);

/* A region's ranges, sorted, in their own list. */
static bool region_ranges(const MorvRegionList *regions, const MorvRegion *region,
                          MorvRangeList *out) {
  morv_ranges_append(out, regions->pool.items + region->first, region->count);
  morv_ranges_sort_unique(out);
  return !out->failed;
}

/* A new layer for a region of `parent`, parsed and built; null when stopped. */
static MorvLayer *new_layer(Parse *parse, MorvLayer *parent, uint32_t language, uint32_t pattern,
                            bool combined, MorvRangeList *ranges) {
  MorvLayer *layer = calloc(1, sizeof *layer);
  if (layer == NULL || !list_push(parse, &parse->fresh, layer)) {
    free(layer);
    morv_ranges_free(ranges);
    parse->failed = true;
    return NULL;
  }
  layer->language = language;
  layer->depth = parent->depth + 1;
  layer->pattern = pattern;
  layer->combined = combined;
  layer->fresh = true;
  layer->parent = parent;
  layer->ranges = *ranges;
  memset(ranges, 0, sizeof *ranges);
  layer->tree = parse_tree(parse, language, layer->ranges.items, layer->ranges.size, NULL);
  if (layer->tree == NULL) {
    return NULL;
  }
  layer->has_error = ts_node_has_error(ts_tree_root_node(layer->tree));
  add_changed(parse, layer->ranges.items, layer->ranges.size, 0, 0);
  return build_layer(parse, layer) ? layer : NULL;
}

/* The combined regions of one pattern and language: all their ranges as one. */
typedef struct Group {
  uint32_t pattern;
  uint32_t language;
  MorvRangeList ranges;
  bool claimed;
} Group;

typedef struct Groups {
  Group *items;
  uint32_t size;
  uint32_t capacity;
} Groups;

static void groups_free(Groups *groups) {
  for (uint32_t i = 0; i < groups->size; i++) {
    morv_ranges_free(&groups->items[i].ranges);
  }
  free(groups->items);
  memset(groups, 0, sizeof *groups);
}

static Group *group_for(Groups *groups, uint32_t pattern, uint32_t language) {
  for (uint32_t i = 0; i < groups->size; i++) {
    if (groups->items[i].pattern == pattern && groups->items[i].language == language) {
      return &groups->items[i];
    }
  }
  if (groups->size == groups->capacity) {
    const uint32_t capacity = groups->capacity == 0 ? 4 : 2 * groups->capacity;
    Group *items = realloc(groups->items, (size_t)capacity * sizeof *items);
    if (items == NULL) {
      return NULL;
    }
    groups->items = items;
    groups->capacity = capacity;
  }
  Group *group = &groups->items[groups->size++];
  memset(group, 0, sizeof *group);
  group->pattern = pattern;
  group->language = language;
  return group;
}

/* Gathers the combined regions by pattern and language. */
static bool group_regions(const MorvRegionList *regions, Groups *groups) {
  for (uint32_t i = 0; i < regions->size; i++) {
    const MorvRegion *region = &regions->items[i];
    if (!region->combined) {
      continue;
    }
    Group *group = group_for(groups, region->pattern, region->language);
    if (group == NULL) {
      return false;
    }
    morv_ranges_append(&group->ranges, regions->pool.items + region->first, region->count);
  }
  for (uint32_t i = 0; i < groups->size; i++) {
    morv_ranges_sort_unique(&groups->items[i].ranges);
    if (groups->items[i].ranges.failed) {
      return false;
    }
  }
  return true;
}

/* Makes the children of a layer whose tree is new: every region is a new layer. */
static bool build_children(Parse *parse, MorvLayer *layer, const TSTree *tree,
                           const MorvRangeList *ranges, MorvChildList *children) {
  if (layer->depth >= MORV_SYNTAX_MAX_DEPTH) {
    return true;
  }
  MorvRegionList regions = {0};
  Groups groups = {0};
  const MorvInjectionHost host = host_of(layer, ranges);
  bool ok =
      morv_injections_find(&parse->syntax->scratch, parse->set, &host, ts_tree_root_node(tree), 0,
                           0, &parse->text, &parse->stop, &regions);
  if (!ok) {
    if (!regions.failed) {
      parse->stopped = true;
    }
    parse->failed |= regions.failed;
  }
  ok = ok && group_regions(&regions, &groups);
  parse->failed |= !ok && going(parse);
  for (uint32_t i = 0; ok && i < regions.size; i++) {
    const MorvRegion *region = &regions.items[i];
    if (region->combined) {
      continue;
    }
    MorvRangeList own = {0};
    ok = region_ranges(&regions, region, &own);
    MorvLayer *child =
        ok ? new_layer(parse, layer, region->language, region->pattern, false, &own) : NULL;
    morv_ranges_free(&own);
    ok = child != NULL && morv_children_push(children, morv_slot_of(child, &child->ranges));
  }
  for (uint32_t i = 0; ok && i < groups.size; i++) {
    Group *group = &groups.items[i];
    MorvLayer *child =
        new_layer(parse, layer, group->language, group->pattern, true, &group->ranges);
    ok = child != NULL && morv_children_push(children, morv_slot_of(child, &child->ranges));
  }
  if (!ok && going(parse)) {
    parse->failed = true;
  }
  morv_regions_free(&regions);
  groups_free(&groups);
  morv_children_sort(children);
  return ok;
}

/* Builds a layer whose tree was just parsed without an old one: its index and children. */
static bool build_layer(Parse *parse, MorvLayer *layer) {
  const MorvSetLanguage *language = &parse->set->languages[layer->language];
  if (language->locals.query != NULL) {
    layer->locals = morv_locals_build(&parse->syntax->scratch, language,
                                      ts_tree_root_node(layer->tree), &parse->text, &parse->stop);
    if (layer->locals == NULL) {
      parse->stopped |= morv_stop_requested(&parse->stop);
      parse->failed |= !parse->stopped;
      return false;
    }
  }
  return build_children(parse, layer, layer->tree, &layer->ranges, &layer->children);
}

/*
 * A layer this small is parsed afresh even when its old tree could serve: a
 * grammar whose external scanner decides a token by text further on (the
 * emphasis of Markdown's inline grammar) may re-parse incrementally into a
 * tree without errors that a fresh parse of the same text does not give, and
 * a paragraph or a regular expression costs next to nothing to parse anew.
 */
#define MORV_SMALL_LAYER 4096u

/*
 * Parses an existing layer again for new ranges, with its old tree when the
 * tree's edited ranges are the new ones. An old tree parsed with other
 * ranges than the new ones is never reused: the library then builds a tree
 * that differs from a fresh parse of the same ranges (a string split into two
 * fragments where the fresh parse has one), so the layer's result would
 * depend on the path its ranges took.
 */
static bool reparse_layer(Parse *parse, MorvLayer *layer, MorvRangeList *ranges) {
  morv_layer_sync_tree(layer);
  const TSTree *old = layer->tree;
  uint64_t size = 0;
  for (uint32_t i = 0; i < ranges->size; i++) {
    size += ranges->items[i].end_byte - ranges->items[i].start_byte;
  }
  const bool reuse = old != NULL && size > MORV_SMALL_LAYER &&
                     morv_ranges_equal(old->included_ranges, old->included_range_count,
                                       ranges->items, ranges->size);
  TSTree *tree =
      parse_tree(parse, layer->language, ranges->items, ranges->size, reuse ? old : NULL);
  if (tree == NULL) {
    morv_ranges_free(ranges);
    return false;
  }
  return update_layer(parse, layer, layer->tree, tree, ranges);
}

/*
 * Whether any of a layer's ranges, moved by `bytes`, shares a byte with
 * `area`: then the node it came from intersects the area, and a query over
 * the area finds the layer's match again if it is still there.
 */
static bool layer_overlaps(const MorvChildSlot *slot, const MorvRangeList *area) {
  const int64_t bytes = slot->pending_bytes;
  if (area->size == 0) {
    return false;
  }
  /* Most children lie far from a keystroke: their slot's extent tells, without reading the layer.
   */
  if ((int64_t)slot->end_byte + bytes < (int64_t)area->items[0].start_byte ||
      (int64_t)slot->start_byte + bytes > (int64_t)area->items[area->size - 1].end_byte) {
    return false;
  }
  const MorvLayer *layer = slot->layer;
  for (uint32_t i = 0; i < layer->ranges.size; i++) {
    const int64_t start = (int64_t)layer->ranges.items[i].start_byte + bytes;
    const int64_t end = (int64_t)layer->ranges.items[i].end_byte + bytes;
    if (morv_ranges_overlap(area->items, area->size, (uint32_t)start, (uint32_t)end)) {
      return true;
    }
  }
  return false;
}

static bool region_touches_layer(const MorvRegionList *regions, const MorvRegion *region,
                                 const MorvLayer *layer) {
  for (uint32_t i = 0; i < region->count; i++) {
    const TSRange *range = &regions->pool.items[region->first + i];
    if (morv_ranges_touch(layer->ranges.items, layer->ranges.size, range->start_byte,
                          range->end_byte)) {
      return true;
    }
  }
  return false;
}

/*
 * The children of a layer parsed again: the regions of the matches rooted in
 * the affected ranges are sought again; children that no such region or old
 * match reaches are kept as they are, without parsing or querying them;
 * the others are matched with the new regions (kept when their ranges are
 * unchanged and untouched, parsed again otherwise) or dropped, and regions
 * left over become new layers.
 */
static bool update_children(Parse *parse, MorvLayer *layer, const TSTree *old_tree,
                            const TSTree *new_tree, const MorvRangeList *ranges,
                            const MorvRangeList *affected, MorvChildList *children) {
  const MorvSetLanguage *language = &parse->set->languages[layer->language];
  MorvRangeList suspect = {0};
  MorvRegionList regions = {0};
  Groups groups = {0};
  bool *claimed = NULL;
  bool ok = true;
  if (layer->depth < MORV_SYNTAX_MAX_DEPTH) {
    morv_ranges_append(&suspect, affected->items, affected->size);
    const MorvInjectionHost host = host_of(layer, ranges);
    for (uint32_t r = 0; ok && r < affected->size; r++) {
      const TSRange *range = &affected->items[r];
      ok = morv_injections_sites(&parse->syntax->scratch, language, ts_tree_root_node(old_tree),
                                 range->start_byte, range->end_byte, &parse->stop, &suspect);
    }
    morv_ranges_join(&suspect);
    /*
     * The new tree's regions are sought wherever an old match lay, not only
     * where the tree changed: every child those places reach must find its
     * region again or go, and a child reached only through an old match that
     * spans the change (a template around a regular expression) lies outside
     * the changed ranges.
     */
    for (uint32_t r = 0; ok && r < suspect.size; r++) {
      const TSRange *range = &suspect.items[r];
      ok = morv_injections_find(&parse->syntax->scratch, parse->set, &host,
                                ts_tree_root_node(new_tree), range->start_byte, range->end_byte,
                                &parse->text, &parse->stop, &regions);
    }
    if (!ok) {
      parse->failed |= suspect.failed || regions.failed;
      parse->stopped |= !parse->failed;
    }
    ok = ok && !suspect.failed && group_regions(&regions, &groups);
    claimed = ok ? calloc((size_t)regions.size + 1, sizeof *claimed) : NULL;
    ok = ok && claimed != NULL;
  }
  if (!ok) {
    parse->failed |= going(parse);
  }
  /* A match rooted in two affected ranges was found twice: its second region is no new one. */
  for (uint32_t i = 0; ok && i < regions.size; i++) {
    for (uint32_t k = 0; k < i && !claimed[i]; k++) {
      const MorvRegion *a = &regions.items[i];
      const MorvRegion *b = &regions.items[k];
      claimed[i] = a->pattern == b->pattern && a->language == b->language &&
                   morv_ranges_equal(regions.pool.items + a->first, a->count,
                                     regions.pool.items + b->first, b->count);
    }
  }
  /* Nearly every child is kept: one allocation holds them all. */
  ok = ok && morv_children_reserve(children, layer->children.size);
  for (uint32_t i = 0; ok && i < layer->children.size; i++) {
    /*
     * Settling moves a slot's translation into its layer, which stays right
     * whatever becomes of this parse; so it is done on the slot itself.
     */
    MorvChildSlot *const held = &layer->children.items[i];
    if (layer->depth >= MORV_SYNTAX_MAX_DEPTH) {
      vanish(parse, held);
      continue;
    }
    /* The slot decides for the children far from the changes, without reading them. */
    const bool reached = held->touched || layer_overlaps(held, &suspect);
    if (!reached && !held->combined) {
      children->items[children->size++] = *held;
      continue;
    }
    MorvLayer *child = held->layer;
    if (held->combined) {
      Group *group = group_for(&groups, child->pattern, child->language);
      if (group == NULL) {
        ok = false;
        break;
      }
      group->claimed = true;
      if (!reached && group->ranges.size == 0) {
        ok = morv_children_push(children, *held);
        continue;
      }
      /* The child's ranges outside the changes, and those found inside them. */
      morv_layer_settle(held);
      MorvRangeList next = {0};
      for (uint32_t k = 0; k < child->ranges.size; k++) {
        const TSRange *range = &child->ranges.items[k];
        if (!morv_ranges_overlap(suspect.items, suspect.size, range->start_byte, range->end_byte)) {
          morv_ranges_push(&next, *range);
        }
      }
      morv_ranges_append(&next, group->ranges.items, group->ranges.size);
      morv_ranges_sort_unique(&next);
      if (next.failed) {
        morv_ranges_free(&next);
        ok = false;
        break;
      }
      if (next.size == 0) {
        morv_ranges_free(&next);
        vanish(parse, held);
        continue;
      }
      if (!child->touched &&
          morv_ranges_equal(next.items, next.size, child->ranges.items, child->ranges.size)) {
        morv_ranges_free(&next);
        ok = morv_children_push(children, *held);
        continue;
      }
      ok = reparse_layer(parse, child, &next) &&
           morv_children_push(children, morv_slot_of(child, &child->next->ranges));
      continue;
    }
    morv_layer_settle(held);
    uint32_t found = UINT32_MAX;
    for (uint32_t r = 0; r < regions.size && found == UINT32_MAX; r++) {
      const MorvRegion *region = &regions.items[r];
      if (!claimed[r] && !region->combined && region->pattern == child->pattern &&
          region->language == child->language && region_touches_layer(&regions, region, child)) {
        found = r;
      }
    }
    if (found == UINT32_MAX) {
      vanish(parse, held);
      continue;
    }
    claimed[found] = true;
    MorvRangeList next = {0};
    if (!region_ranges(&regions, &regions.items[found], &next)) {
      morv_ranges_free(&next);
      ok = false;
      break;
    }
    if (!child->touched &&
        morv_ranges_equal(next.items, next.size, child->ranges.items, child->ranges.size)) {
      morv_ranges_free(&next);
      ok = morv_children_push(children, *held);
      continue;
    }
    ok = reparse_layer(parse, child, &next) &&
         morv_children_push(children, morv_slot_of(child, &child->next->ranges));
  }
  /* New layers are sorted among themselves, then merged into the kept ones, which are in order. */
  MorvChildList added = {0};
  for (uint32_t r = 0; ok && r < regions.size; r++) {
    const MorvRegion *region = &regions.items[r];
    if (claimed[r] || region->combined) {
      continue;
    }
    MorvRangeList own = {0};
    ok = region_ranges(&regions, region, &own);
    MorvLayer *child =
        ok ? new_layer(parse, layer, region->language, region->pattern, false, &own) : NULL;
    morv_ranges_free(&own);
    ok = child != NULL && morv_children_push(&added, morv_slot_of(child, &child->ranges));
  }
  for (uint32_t g = 0; ok && g < groups.size; g++) {
    Group *group = &groups.items[g];
    if (group->claimed || group->ranges.size == 0) {
      continue;
    }
    MorvLayer *child =
        new_layer(parse, layer, group->language, group->pattern, true, &group->ranges);
    ok = child != NULL && morv_children_push(&added, morv_slot_of(child, &child->ranges));
  }
  if (ok && added.size > 0) {
    morv_children_sort(&added);
    morv_children_sort(children);
    ok = morv_children_merge(children, &added);
  }
  if (!ok && going(parse)) {
    parse->failed = true;
  }
  morv_children_free(&added);
  morv_children_sort(children);
  free(claimed);
  morv_ranges_free(&suspect);
  morv_regions_free(&regions);
  groups_free(&groups);
  return ok;
}

/*
 * Takes a layer parsed again into the parse: its new tree and ranges, the
 * changes they make, its index and its children. `old_tree` is the layer's
 * edited tree, whether or not the parse reused it.
 */
static bool update_layer(Parse *parse, MorvLayer *layer, TSTree *old_tree, TSTree *new_tree,
                         MorvRangeList *ranges) {
  MorvLayerNext *next = calloc(1, sizeof *next);
  if (next == NULL || !list_push(parse, &parse->staged, layer)) {
    free(next);
    ts_tree_delete(new_tree);
    morv_ranges_free(ranges);
    parse->failed = true;
    return false;
  }
  layer->next = next;
  next->tree = new_tree;
  next->ranges = *ranges;
  memset(ranges, 0, sizeof *ranges);
  next->has_error = ts_node_has_error(ts_tree_root_node(new_tree));

  /* What changed: the trees' changed ranges, the edits, and the ranges the layer gained or lost. */
  MorvRangeList affected = {0};
  const MorvTree old_cell = {old_tree};
  const MorvTree new_cell = {new_tree};
  /* The comparison is the dearest part of a keystroke: it runs once, unless the ranges overflow. */
  MorvRange few[32];
  uint32_t count = morv_tree_changed_ranges(&old_cell, &new_cell, few, 32);
  if (count <= 32) {
    morv_ranges_append(&affected, (const TSRange *)few, count);
  } else {
    MorvRange *tree_changes = malloc((size_t)count * sizeof *tree_changes);
    if (tree_changes == NULL) {
      parse->failed = true;
      return false;
    }
    count = morv_tree_changed_ranges(&old_cell, &new_cell, tree_changes, count);
    morv_ranges_append(&affected, (const TSRange *)tree_changes, count);
    free(tree_changes);
  }
  const MorvRangeList *edited = &parse->syntax->edited;
  const TSRange extent = morv_layer_extent(layer);
  const TSRange next_extent = {
      next->ranges.items[0].start_point, next->ranges.items[next->ranges.size - 1].end_point,
      next->ranges.items[0].start_byte, next->ranges.items[next->ranges.size - 1].end_byte};
  for (uint32_t i = 0; i < edited->size; i++) {
    const TSRange *edit = &edited->items[i];
    if ((edit->end_byte >= extent.start_byte && edit->start_byte <= extent.end_byte) ||
        (edit->end_byte >= next_extent.start_byte && edit->start_byte <= next_extent.end_byte)) {
      morv_ranges_push(&affected, *edit);
    }
  }
  morv_ranges_difference(&affected, layer->ranges.items, layer->ranges.size, next->ranges.items,
                         next->ranges.size);
  /* One code unit more on each side: a change at a node's edge reaches the node. */
  morv_ranges_widen(&affected, 2, parse->text.byte_length);
  morv_ranges_append(&parse->changed, affected.items, affected.size);

  /* What the changed captures reach, and what local variables carry further. */
  const MorvSetLanguage *language = &parse->set->languages[layer->language];
  MorvRangeList repainted = {0};
  morv_paint_reach(&parse->syntax->scratch, language, ts_tree_root_node(old_tree), &affected,
                   &repainted);
  morv_paint_reach(&parse->syntax->scratch, language, ts_tree_root_node(new_tree), &affected,
                   &repainted);
  morv_ranges_join(&repainted);
  morv_ranges_append(&parse->changed, repainted.items, repainted.size);
  bool ok = !affected.failed && !repainted.failed;
  if (ok && language->locals.query != NULL) {
    if (layer->locals != NULL) {
      next->locals =
          morv_locals_update(&parse->syntax->scratch, language, layer->locals,
                             ts_tree_root_node(old_tree), ts_tree_root_node(new_tree), &affected,
                             &repainted, &parse->text, next_extent, &parse->stop, &parse->changed);
    } else {
      next->locals = morv_locals_build(&parse->syntax->scratch, language,
                                       ts_tree_root_node(new_tree), &parse->text, &parse->stop);
    }
    if (next->locals == NULL) {
      parse->stopped |= morv_stop_requested(&parse->stop);
      ok = false;
    }
  }
  if (ok) {
    next->children_set = true;
    ok = update_children(parse, layer, old_tree, new_tree, &next->ranges, &affected,
                         &next->children);
  }
  if (!ok && going(parse)) {
    parse->failed = true;
  }
  morv_ranges_free(&affected);
  morv_ranges_free(&repainted);
  return ok;
}

/* The end point of the text: the root's, and the rows and columns of what follows it. */
static TSPoint text_end_point(const TSTree *tree, const MorvRunText *text) {
  const TSNode root = ts_tree_root_node(tree);
  uint32_t at = ts_node_end_byte(root);
  TSPoint point = ts_node_end_point(root);
  if (at > text->byte_length) {
    at = 0;
    point = (TSPoint){0, 0};
  }
  for (; at + 1 < text->byte_length; at += 2) {
    if (text->text[at] == '\n' && text->text[at + 1] == 0) {
      point.row++;
      point.column = 0;
    } else {
      point.column += 2;
    }
  }
  return point;
}

static void discard(Parse *parse) {
  for (uint32_t i = 0; i < parse->staged.size; i++) {
    MorvLayer *layer = parse->staged.items[i];
    MorvLayerNext *next = layer->next;
    if (next == NULL) {
      continue;
    }
    if (next->tree != NULL) {
      ts_tree_delete(next->tree);
    }
    morv_ranges_free(&next->ranges);
    morv_children_free(&next->children);
    morv_locals_free(next->locals);
    free(next);
    layer->next = NULL;
  }
  for (uint32_t i = 0; i < parse->fresh.size; i++) {
    morv_layer_free_one(parse->fresh.items[i]);
  }
}

static void commit(Parse *parse) {
  for (uint32_t i = 0; i < parse->staged.size; i++) {
    MorvLayer *layer = parse->staged.items[i];
    MorvLayerNext *next = layer->next;
    if (layer->tree != NULL) {
      ts_tree_delete(layer->tree);
    }
    layer->tree = next->tree;
    morv_ranges_free(&layer->ranges);
    layer->ranges = next->ranges;
    layer->has_error = next->has_error;
    if (next->locals != NULL) {
      morv_locals_free(layer->locals);
      layer->locals = next->locals;
    }
    if (next->children_set) {
      morv_children_free(&layer->children);
      /* Every child in it was made for this layer, with the layer as its parent. */
      layer->children = next->children;
    } else {
      morv_children_free(&next->children);
    }
    layer->touched = false;
    free(next);
    layer->next = NULL;
  }
  for (uint32_t i = 0; i < parse->fresh.size; i++) {
    parse->fresh.items[i]->fresh = false;
  }
  for (uint32_t i = 0; i < parse->vanished.size; i++) {
    morv_layer_free(parse->vanished.items[i]);
  }
}

bool morv_syntax_run_parse(MorvSyntax *syntax, const void *text, uint32_t byte_length,
                           const volatile uint32_t *cancel_flag, uint64_t timeout_micros) {
  Parse parse = {
      .syntax = syntax,
      .set = syntax->set,
      .text = {text, byte_length, 0},
      .stop = morv_stop_new(cancel_flag, timeout_micros),
  };
  /* Whatever its outcome, a parse may leave other trees behind. */
  syntax->generation++;
  MorvLayer *root = syntax->root;
  if (root != NULL && !syntax->edits_pending && byte_length != syntax->parsed_length) {
    /* Text of another length with no edit reported: nothing of the old trees can be trusted. */
    const TSRange whole = morv_layer_extent(root);
    TSPoint end = {0, 0};
    for (uint32_t at = 0; at + 1 < byte_length; at += 2) {
      const bool newline = parse.text.text[at] == '\n' && parse.text.text[at + 1] == 0;
      end = newline ? (TSPoint){end.row + 1, 0} : (TSPoint){end.row, end.column + 2};
    }
    morv_syntax_apply_edit(
        syntax, (TSInputEdit){0, whole.end_byte, byte_length, {0, 0}, whole.end_point, end});
  }
  bool ok;
  if (root == NULL) {
    root = calloc(1, sizeof *root);
    ok = root != NULL && list_push(&parse, &parse.fresh, root);
    if (!ok) {
      free(root);
      root = NULL;
    } else {
      root->language = syntax->language;
      root->pattern = MORV_NO_CAPTURE;
      root->fresh = true;
      root->tree = parse_tree(&parse, root->language, NULL, 0, NULL);
      ok = root->tree != NULL;
      if (ok) {
        root->has_error = ts_node_has_error(ts_tree_root_node(root->tree));
        morv_ranges_push(
            &root->ranges,
            (TSRange){{0, 0}, text_end_point(root->tree, &parse.text), 0, byte_length});
        ok = !root->ranges.failed && build_layer(&parse, root);
      }
    }
    morv_ranges_clear(&parse.changed);
    if (ok) {
      morv_ranges_append(&parse.changed, root->ranges.items, root->ranges.size);
    }
  } else {
    TSTree *tree = parse_tree(&parse, root->language, NULL, 0, root->tree);
    ok = tree != NULL;
    if (ok) {
      MorvRangeList ranges = {0};
      morv_ranges_push(&ranges,
                       (TSRange){{0, 0}, text_end_point(tree, &parse.text), 0, byte_length});
      ok = !ranges.failed && update_layer(&parse, root, root->tree, tree, &ranges);
      morv_ranges_free(&ranges);
    }
  }
  ok = ok && going(&parse) && !parse.changed.failed;
  if (!ok) {
    discard(&parse);
  } else {
    commit(&parse);
    syntax->root = root;
    syntax->parsed_length = byte_length;
    morv_ranges_clear(&syntax->edited);
    syntax->edits_pending = false;
    morv_ranges_join(&parse.changed);
    MorvRangeList old = syntax->changed;
    syntax->changed = parse.changed;
    memset(&parse.changed, 0, sizeof parse.changed);
    morv_ranges_free(&old);
  }
  morv_ranges_free(&parse.changed);
  free(parse.staged.items);
  free(parse.fresh.items);
  free(parse.vanished.items);
  return ok;
}
