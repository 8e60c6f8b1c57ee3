#include <stdlib.h>

#include "handles.h"

/* The library's own records: subtrees, lengths, the grammar's alias and field tables. */
#include "language.h"
#include "length.h"
#include "subtree.h"
#include "tree.h"

/*
 * The changed ranges of an edited tree and its re-parse, from one walk of
 * the two trees side by side.
 *
 * The library's own comparison misses a token that keeps its extent but
 * changes its symbol, which error recovery does far from the edit: an `else`
 * keyword becomes an identifier half a megabyte on, and no range covers it.
 * An editor that re-highlights only the changed ranges then keeps the stale
 * colour for good. The walk here finds that token, and what the library's
 * comparison reports as well, so that the library's need not run: it tells
 * apart two symbols that an alias shows under one name, reads an extra's
 * alias the way the library does, and starts a range where the whitespace
 * before a changed node starts, where the library's walk may stand.
 *
 * The walk reads the library's subtrees rather than going through its node
 * and cursor functions, for speed: the cursor functions visit every visible
 * child of every level they enter, thousands at the top of a large file,
 * while a keystroke leaves most of the tree either shared between the two
 * versions, which the walk passes over by identity, or rebuilt in the same
 * shape, which it compares in a tight loop of its own (`same_structure`).
 */

typedef struct RangeList {
  TSRange *items;
  uint32_t size;
  uint32_t capacity;
  bool failed;
} RangeList;

static void add_range(RangeList *list, Length start, Length end) {
  if (list->failed) {
    return;
  }
  if (list->size == list->capacity) {
    const uint32_t capacity = list->capacity == 0 ? 16 : 2 * list->capacity;
    TSRange *items = realloc(list->items, (size_t)capacity * sizeof *items);
    if (items == NULL) {
      list->failed = true;
      return;
    }
    list->items = items;
    list->capacity = capacity;
  }
  list->items[list->size++] = (TSRange){start.extent, end.extent, start.bytes, end.bytes};
}

/*
 * One level of the walk on one side: the children of a node, from the one
 * at `index` on, whose whitespace starts at `position`. A visible node (or
 * the root) opens a level of the comparison; a hidden one is opened within
 * the level of its visible ancestor, whose children its children then are.
 */
typedef struct Frame {
  const Subtree *children;
  uint32_t count;
  uint32_t index;
  uint32_t structural_index;
  uint16_t production_id;
  /* The field that a child without one of its own inherits from a hidden parent. */
  TSFieldId field;
  bool level;
  Length position;
} Frame;

/* The next child of a side's current level, read once each time the side moves. */
typedef struct Head {
  bool present;
  bool visible;
  /*
   * The parent's alias table at the child's place. It names an alias for an
   * extra too, where none applies; the library's comparison reads it for
   * both, and so does this one.
   */
  TSSymbol table_alias;
  Subtree tree;
  uint32_t start_byte;
  uint32_t end_byte;
} Head;

typedef struct Side {
  const TSTree *tree;
  const TSLanguage *language;
  Frame *frames;
  uint32_t size;
  uint32_t capacity;
  Head head;
} Side;

/* Frames for a walk that stays this shallow need no allocation. */
#define LOCAL_FRAMES 48

static void load_head(Side *side) {
  const Frame *frame = &side->frames[side->size - 1];
  Head *head = &side->head;
  if (frame->index == frame->count) {
    head->present = false;
    return;
  }
  const Subtree child = frame->children[frame->index];
  head->present = true;
  head->tree = child;
  head->table_alias =
      ts_language_alias_at(side->language, frame->production_id, frame->structural_index);
  head->visible = ts_subtree_visible(child) || (head->table_alias != 0 && !ts_subtree_extra(child));
  head->start_byte = frame->position.bytes + ts_subtree_padding(child).bytes;
  head->end_byte = head->start_byte + ts_subtree_size(child).bytes;
}

static bool push_frame(Side *side, RangeList *out, Subtree parent, Length position, TSFieldId field,
                       bool level) {
  if (side->size == side->capacity) {
    const uint32_t capacity = 2 * side->capacity;
    Frame *frames = side->capacity == LOCAL_FRAMES
                        ? malloc((size_t)capacity * sizeof *frames)
                        : realloc(side->frames, (size_t)capacity * sizeof *frames);
    if (frames == NULL) {
      out->failed = true;
      return false;
    }
    if (side->capacity == LOCAL_FRAMES) {
      memcpy(frames, side->frames, (size_t)side->size * sizeof *frames);
    }
    side->frames = frames;
    side->capacity = capacity;
  }
  side->frames[side->size++] = (Frame){
      .children = ts_subtree_children(parent),
      .count = parent.ptr->child_count,
      .index = 0,
      .structural_index = 0,
      .production_id = parent.ptr->production_id,
      .field = field,
      .level = level,
      .position = position,
  };
  load_head(side);
  return true;
}

/* The field of the current child, as a cursor standing on it (or its first visible descendant)
 * tells it. */
static TSFieldId head_field(const Side *side) {
  const Frame *frame = &side->frames[side->size - 1];
  if (ts_subtree_extra(side->head.tree)) {
    return 0;
  }
  const TSFieldMapEntry *map;
  const TSFieldMapEntry *end;
  ts_language_field_map(side->language, frame->production_id, &map, &end);
  for (; map < end; map++) {
    if (!map->inherited && map->child_index == frame->structural_index) {
      return map->field_id;
    }
  }
  return frame->field;
}

/* Where the current child's whitespace starts, where the child starts, and where it ends. */
static void head_extent(const Side *side, Length *position, Length *start, Length *end) {
  const Frame *frame = &side->frames[side->size - 1];
  *position = frame->position;
  *start = length_add(frame->position, ts_subtree_padding(side->head.tree));
  *end = length_add(*start, ts_subtree_size(side->head.tree));
}

/*
 * Moves past the current child. A hidden parent whose children are all
 * passed is itself passed in its own parent; a level's end stays for the
 * walk to see.
 */
static void advance(Side *side) {
  Frame *frame = &side->frames[side->size - 1];
  for (;;) {
    const Subtree child = frame->children[frame->index];
    frame->position = length_add(frame->position, ts_subtree_total_size(child));
    if (!ts_subtree_extra(child)) {
      frame->structural_index++;
    }
    frame->index++;
    if (frame->index < frame->count || frame->level) {
      break;
    }
    side->size--;
    frame--;
  }
  load_head(side);
}

/* Opens the current child, a hidden one, or passes over it when nothing visible lies inside. */
static void open_hidden(Side *side, RangeList *out) {
  const Subtree tree = side->head.tree;
  if (ts_subtree_visible_child_count(tree) == 0) {
    advance(side);
    return;
  }
  push_frame(side, out, tree, side->frames[side->size - 1].position, head_field(side), false);
}

static bool same_field(const Side *a, const Side *b) {
  const Frame *x = &a->frames[a->size - 1];
  const Frame *y = &b->frames[b->size - 1];
  /* One place in one production: the same field, without a look at the field map. */
  if (x->production_id == y->production_id && x->structural_index == y->structural_index &&
      x->field == y->field) {
    return true;
  }
  return head_field(a) == head_field(b);
}

/*
 * How deep below a pair of nodes `same_structure` looks, and so how long
 * the path to a difference that it leaves for the walk may be. Below that
 * depth the walk asks again at each level it opens.
 */
#define PATH_DEPTH 64

/*
 * The path from a pair of nodes that `same_structure` found different to
 * the first pair below them that differs: at each level the two lists of
 * children and the index of the child on the path. Every pair before that
 * child is equal, so the walk, which opens the pairs along the path in
 * step, passes over them without a look, and nothing is compared twice.
 */
typedef struct Path {
  struct {
    const Subtree *x;
    const Subtree *y;
    uint32_t index;
    uint32_t count;
  } levels[PATH_DEPTH];
  uint32_t size;
} Path;

static bool alike(Subtree x, Subtree y) {
  return ts_subtree_symbol(x) == ts_subtree_symbol(y) &&
         ts_subtree_production_id(x) == ts_subtree_production_id(y) &&
         ts_subtree_child_count(x) == ts_subtree_child_count(y) &&
         ts_subtree_extra(x) == ts_subtree_extra(y) &&
         ts_subtree_missing(x) == ts_subtree_missing(y) &&
         ts_subtree_padding(x).bytes == ts_subtree_padding(y).bytes &&
         ts_subtree_size(x).bytes == ts_subtree_size(y).bytes;
}

/*
 * Asks the memory for the nodes of the children that differ: they are
 * compared next, and a large tree is mostly out of the caches, so waiting
 * for them one by one would take most of the time.
 */
static void prefetch_children(const Subtree *x, const Subtree *y, uint32_t count) {
#if defined(__GNUC__)
  for (uint32_t i = 0; i < count; i++) {
    if (x[i].ptr != y[i].ptr && !x[i].data.is_inline && !y[i].data.is_inline) {
      __builtin_prefetch(x[i].ptr);
      __builtin_prefetch(y[i].ptr);
    }
  }
#else
  (void)x;
  (void)y;
  (void)count;
#endif
}

/*
 * Whether two subtrees at one place hold the same nodes: of one symbol,
 * production, missing flag and extent, with children that are the same
 * subtrees or hold the same in turn. A re-parse builds anew much of what
 * it could have taken over: the repetitions that hold a file's declarations
 * are rebuilt around the declarations in the same shape, and nodes that the
 * parser read two ways (modifiers before a member, say) are read again each
 * time. Finding such a pair equal here costs a fraction of walking it with
 * the frames. One production on both sides gives the children the same
 * aliases and fields. When the two differ below a pair that is alike,
 * `path` receives the way down to the first difference; it is left empty
 * otherwise.
 */
static bool same_structure(Subtree x, Subtree y, Path *path) {
  path->size = 0;
  if (!alike(x, y)) {
    return false;
  }
  if (ts_subtree_child_count(x) == 0) {
    return true;
  }
  uint32_t depth = 0;
  const Subtree *xs = ts_subtree_children(x);
  const Subtree *ys = ts_subtree_children(y);
  uint32_t count = x.ptr->child_count;
  uint32_t index = 0;
  prefetch_children(xs, ys, count);
  for (;;) {
    if (index == count) {
      if (depth == 0) {
        return true;
      }
      depth--;
      xs = path->levels[depth].x;
      ys = path->levels[depth].y;
      index = path->levels[depth].index + 1;
      count = path->levels[depth].count;
      continue;
    }
    const Subtree cx = xs[index];
    const Subtree cy = ys[index];
    if (cx.ptr == cy.ptr) {
      index++;
      continue;
    }
    const bool same = alike(cx, cy);
    if (same && ts_subtree_child_count(cx) == 0) {
      index++;
      continue;
    }
    if (!same || depth == PATH_DEPTH - 1) {
      path->levels[depth].x = xs;
      path->levels[depth].y = ys;
      path->levels[depth].index = index;
      path->levels[depth].count = count;
      path->size = depth + 1;
      return false;
    }
    path->levels[depth].x = xs;
    path->levels[depth].y = ys;
    path->levels[depth].index = index;
    path->levels[depth].count = count;
    depth++;
    xs = ts_subtree_children(cx);
    ys = ts_subtree_children(cy);
    count = cx.ptr->child_count;
    index = 0;
    prefetch_children(xs, ys, count);
  }
}

/*
 * What the path says of the current children of the two sides: -1 when
 * they are a pair before the path's child at a level of it (equal), 1 when
 * they are the path's child (different), 0 when it says nothing.
 */
static int path_verdict(const Path *path, const Side *a, const Side *b) {
  const Frame *x = &a->frames[a->size - 1];
  const Frame *y = &b->frames[b->size - 1];
  for (uint32_t level = path->size; level-- > 0;) {
    if (path->levels[level].x == x->children && path->levels[level].y == y->children) {
      if (x->index != y->index || x->position.bytes != y->position.bytes) {
        return 0;
      }
      return x->index < path->levels[level].index    ? -1
             : x->index == path->levels[level].index ? 1
                                                     : 0;
    }
  }
  return 0;
}

/* One subtree, at one place, seen through one alias and field: equal throughout. */
static bool shared(const Side *a, const Side *b) {
  return a->head.tree.ptr == b->head.tree.ptr &&
         a->frames[a->size - 1].position.bytes == b->frames[b->size - 1].position.bytes &&
         a->head.table_alias == b->head.table_alias && same_field(a, b);
}

/*
 * The symbols compared are the ones the trees store, alias and the
 * grammar's own, so that a keyword and an identifier shown under one alias
 * still differ.
 */
static bool same_kind(const Side *a, const Side *b) {
  const Subtree x = a->head.tree;
  const Subtree y = b->head.tree;
  return a->head.table_alias == b->head.table_alias &&
         ts_subtree_symbol(x) == ts_subtree_symbol(y) &&
         ts_subtree_missing(x) == ts_subtree_missing(y) && same_field(a, b);
}

static Length earlier(Length a, Length b) { return a.bytes <= b.bytes ? a : b; }
static Length later(Length a, Length b) { return a.bytes >= b.bytes ? a : b; }

/*
 * Where the whitespace before a node that starts at `start` starts, within
 * the text that the tree was parsed from. A tree parsed over included ranges
 * counts the text outside them as whitespace: the first node of a region
 * embedded a megabyte into a document has a megabyte before it, none of which
 * the tree holds. The whitespace then starts where the included range that
 * holds the node starts.
 */
static Length whitespace_start(const Side *side, Length position, Length start) {
  const TSRange *ranges = side->tree->included_ranges;
  uint32_t count = side->tree->included_range_count;
  if (position.bytes == start.bytes || count == 0 || (count == 1 && ranges[0].start_byte == 0)) {
    return position;
  }
  /* The last included range that starts at or before the node. */
  uint32_t low = 0;
  while (count > 0) {
    const uint32_t half = count / 2;
    if (ranges[low + half].start_byte <= start.bytes) {
      low += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  if (low == 0) {
    return start;
  }
  const TSRange *holder = &ranges[low - 1];
  if (position.bytes >= holder->start_byte) {
    return position;
  }
  return (Length){holder->start_byte, holder->start_point};
}

/* A child without a partner, from the whitespace before it. */
static void add_head(RangeList *out, const Side *side) {
  Length position;
  Length start;
  Length end;
  head_extent(side, &position, &start, &end);
  add_range(out, whitespace_start(side, position, start), end);
}

/*
 * Compares the current children of the two sides, visible nodes that start
 * together, and returns whether the walk must compare their children:
 *   - partners of different symbols, missing flags or fields changed over
 *     the extent of both, with the whitespace before either;
 *   - partners of one kind changed between their ends, and their children
 *     are compared; a leaf against a node with children changed throughout.
 * Leaves of one kind and extent count as equal: a change of their text lies
 * in the edited range, which the caller knows.
 */
static bool compare_partners(RangeList *out, const Side *a, const Side *b) {
  Length x_position, x_start, x_end;
  Length y_position, y_start, y_end;
  head_extent(a, &x_position, &x_start, &x_end);
  head_extent(b, &y_position, &y_start, &y_end);
  if (!same_kind(a, b)) {
    add_range(
        out,
        earlier(whitespace_start(a, x_position, x_start), whitespace_start(b, y_position, y_start)),
        later(x_end, y_end));
    return false;
  }
  if (x_end.bytes != y_end.bytes) {
    add_range(out, earlier(x_end, y_end), later(x_end, y_end));
  }
  const bool x_parent = ts_subtree_visible_child_count(a->head.tree) > 0;
  const bool y_parent = ts_subtree_visible_child_count(b->head.tree) > 0;
  if (x_parent != y_parent) {
    add_range(
        out,
        earlier(whitespace_start(a, x_position, x_start), whitespace_start(b, y_position, y_start)),
        later(x_end, y_end));
  }
  return x_parent && y_parent;
}

/*
 * Walks the old (edited) and the new tree side by side, each side a stack
 * of frames, the two at the same level of visible nodes. At each level the
 * two lists of visible children, hidden nodes opened up, are merged by start
 * byte:
 *   - one subtree at the same place on both sides (the re-parse took it
 *     over) is equal throughout, and the walk passes over it, hidden or
 *     not, without opening it;
 *   - a visible child without a partner that starts with it is new or gone:
 *     its extent changed;
 *   - a visible child and its partner are compared as above.
 * Two children that start together are first compared whole with
 * `same_structure`, unless the path it left from an earlier pair already
 * tells. A hidden child is opened when it comes first, so a subtree that
 * both sides share is met whole on both as long as their hidden nodes above
 * it start at the same place; of two that start together the longer opens
 * first, since the shorter may be a part of it.
 * The frames are the walk's only stack, so deep trees cost no machine stack.
 */
static void compare_trees(const TSTree *old_tree, const TSTree *new_tree, RangeList *out) {
  const Subtree old_root = old_tree->root;
  const Subtree new_root = new_tree->root;
  if (old_root.ptr == new_root.ptr) {
    return;
  }
  /* The roots are partners, seen from a level above them. */
  Frame old_top[LOCAL_FRAMES];
  Frame new_top[LOCAL_FRAMES];
  Side a = {old_tree, old_tree->language, old_top, 1, LOCAL_FRAMES, {0}};
  Side b = {new_tree, new_tree->language, new_top, 1, LOCAL_FRAMES, {0}};
  old_top[0] = (Frame){&old_tree->root, 1, 0, 0, 0, 0, true, length_zero()};
  new_top[0] = (Frame){&new_tree->root, 1, 0, 0, 0, 0, true, length_zero()};
  load_head(&a);
  load_head(&b);
  Path path;
  path.size = 0;
  /* Whitespace at the start of the text that grew or shrank. */
  const Length old_start = ts_subtree_padding(old_root);
  const Length new_start = ts_subtree_padding(new_root);
  if (old_start.bytes != new_start.bytes) {
    add_range(out, earlier(old_start, new_start), later(old_start, new_start));
  }
  if (compare_partners(out, &a, &b) && push_frame(&a, out, old_root, length_zero(), 0, true)) {
    push_frame(&b, out, new_root, length_zero(), 0, true);
  }
  while (!out->failed && a.size > 1) {
    const Head *x = &a.head;
    const Head *y = &b.head;
    if (!x->present && !y->present) {
      /* Both lists ended: the partners whose children they were are done. */
      a.size--;
      b.size--;
      if (a.size > 1) {
        advance(&a);
        advance(&b);
      }
      continue;
    }
    if (x->present && y->present && shared(&a, &b)) {
      advance(&a);
      advance(&b);
      continue;
    }
    if (x->present && y->present && x->start_byte == y->start_byte) {
      const int verdict = path_verdict(&path, &a, &b);
      if (verdict < 0) {
        advance(&a);
        advance(&b);
        continue;
      }
      /*
       * A path says nothing more once the walk is past its child at any
       * of its levels, as it is wherever the path is silent: a new one
       * may take its place.
       */
      if (verdict == 0 && x->table_alias == y->table_alias && same_field(&a, &b) &&
          same_structure(x->tree, y->tree, &path)) {
        advance(&a);
        advance(&b);
        continue;
      }
    }
    if (!y->present || (x->present && x->start_byte < y->start_byte)) {
      if (x->visible) {
        add_head(out, &a);
        advance(&a);
      } else {
        open_hidden(&a, out);
      }
      continue;
    }
    if (!x->present || y->start_byte < x->start_byte) {
      if (y->visible) {
        add_head(out, &b);
        advance(&b);
      } else {
        open_hidden(&b, out);
      }
      continue;
    }
    if (!x->visible || !y->visible) {
      const bool open_x = !x->visible && (y->visible || x->end_byte >= y->end_byte);
      const bool open_y = !y->visible && (x->visible || y->end_byte >= x->end_byte);
      if (open_x) {
        open_hidden(&a, out);
      }
      if (open_y) {
        open_hidden(&b, out);
      }
      continue;
    }
    const Subtree x_tree = x->tree;
    const Subtree y_tree = y->tree;
    if (compare_partners(out, &a, &b)) {
      const Length x_position = a.frames[a.size - 1].position;
      const Length y_position = b.frames[b.size - 1].position;
      if (push_frame(&a, out, x_tree, x_position, 0, true)) {
        push_frame(&b, out, y_tree, y_position, 0, true);
      }
      continue;
    }
    advance(&a);
    advance(&b);
  }
  if (a.frames != old_top) {
    free(a.frames);
  }
  if (b.frames != new_top) {
    free(b.frames);
  }
}

static int by_start(const void *left, const void *right) {
  const TSRange *a = left;
  const TSRange *b = right;
  if (a->start_byte != b->start_byte) {
    return a->start_byte < b->start_byte ? -1 : 1;
  }
  return a->end_byte < b->end_byte ? -1 : a->end_byte > b->end_byte;
}

/* Sorts the ranges and joins those that overlap or touch. */
static void join(RangeList *list) {
  if (list->size == 0) {
    return;
  }
  qsort(list->items, list->size, sizeof *list->items, by_start);
  uint32_t kept = 0;
  for (uint32_t i = 1; i < list->size; i++) {
    TSRange *last = &list->items[kept];
    const TSRange *next = &list->items[i];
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

/*
 * Trees of two languages have nothing to compare: their symbols mean
 * different things, and the whole text counts as changed. So does
 * everything when memory runs out.
 */
static TSRange whole_extent(const TSTree *old_tree, const TSTree *new_tree) {
  const TSNode a = ts_tree_root_node(old_tree);
  const TSNode b = ts_tree_root_node(new_tree);
  const TSPoint end_a = ts_node_end_point(a);
  const TSPoint end_b = ts_node_end_point(b);
  const bool b_later =
      end_b.row > end_a.row || (end_b.row == end_a.row && end_b.column > end_a.column);
  const uint32_t end_byte_a = ts_node_end_byte(a);
  const uint32_t end_byte_b = ts_node_end_byte(b);
  TSRange range = {
      .start_point = {0, 0},
      .end_point = b_later ? end_b : end_a,
      .start_byte = 0,
      .end_byte = end_byte_b > end_byte_a ? end_byte_b : end_byte_a,
  };
  return range;
}

uint32_t morv_tree_changed_ranges(const MorvTree *old_tree, const MorvTree *new_tree,
                                  MorvRange *ranges, uint32_t capacity) {
  if (old_tree == NULL || new_tree == NULL || (ranges == NULL && capacity != 0)) {
    return 0;
  }
  RangeList list = {0};
  if (ts_tree_language(old_tree->tree) == ts_tree_language(new_tree->tree)) {
    compare_trees(old_tree->tree, new_tree->tree, &list);
    join(&list);
  } else {
    list.failed = true;
  }
  if (list.failed) {
    free(list.items);
    if (ranges != NULL && capacity > 0) {
      const TSRange whole = whole_extent(old_tree->tree, new_tree->tree);
      memcpy(ranges, &whole, sizeof whole);
    }
    return 1;
  }
  const uint32_t written = list.size < capacity ? list.size : capacity;
  if (written > 0) {
    memcpy(ranges, list.items, (size_t)written * sizeof *list.items);
  }
  free(list.items);
  return list.size;
}
