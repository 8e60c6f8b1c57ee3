/*
 * Builds and incrementally updates a layer's index of scopes and definitions, against which
 * references are resolved. A locals query run feeds collect_match, which appends to a growable
 * Found. found_sort then orders and dedups those entries, and index_from hands the arrays to a
 * MorvLocals. There index_finish links each scope to its parent, gives each definition its
 * innermost scope, and groups definitions by text hash in an open-addressed table with
 * counting-sorted member lists. morv_locals_update reruns the query only over affected ranges of
 * both trees, merges the result into the old entries, rebuilds the index and records in `reach`
 * the spans to repaint. morv_locals_resolve walks one hash group backward from a reference to the
 * nearest visible definition.
 */
#include "locals.h"

#include <stdlib.h>
#include <string.h>

/* Scopes and definitions as a query run finds them, before they are sorted into an index. */
typedef struct Found {
  MorvScope *scopes;
  uint32_t scope_count;
  uint32_t scope_capacity;
  MorvDefinition *definitions;
  uint32_t definition_count;
  uint32_t definition_capacity;
  /* Set when a grow fails inside the callback, so run_into reports failure even if the query run
     itself returns as finished. */
  bool failed;
} Found;

/* Everything collect_match needs, passed through the query run's single void payload. */
typedef struct Collect {
  const MorvSetLanguage *language;
  /* May be null or hold a null text; definitions then keep a hash of 0. */
  const MorvRunText *text;
  Found *found;
} Collect;

/* Makes room for one more item at index `size`: capacity starts at 16 and doubles (16, 32, 64,
   ...). A capacity that would pass UINT32_MAX, or a failed realloc, returns false and leaves the
   old array in place, so found_free can still release it. */
static bool grow(void **items, uint32_t *capacity, uint32_t size, size_t item_size) {
  if (size < *capacity) {
    return true;
  }
  const uint64_t next = *capacity == 0 ? 16 : 2 * (uint64_t)*capacity;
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

static void found_free(Found *found) {
  free(found->scopes);
  free(found->definitions);
  /* Zeroed so a second found_free, or a later reuse of the struct, starts from empty arrays. */
  memset(found, 0, sizeof *found);
}

static bool collect_match(void *payload, const TSQueryMatch *match) {
  Collect *collect = payload;
  const MorvSetLanguage *language = collect->language;
  Found *found = collect->found;
  uint32_t value_start = 0;
  uint32_t value_end = 0;
  /* A first pass finds the value capture, so a definition gets its value span whatever order the
     captures come in; value_end stays 0 when the match has none, and other code reads 0 as "no
     value". */
  for (uint16_t i = 0; i < match->capture_count; i++) {
    if (match->captures[i].index == language->value_capture) {
      value_start = ts_node_start_byte(match->captures[i].node);
      value_end = ts_node_end_byte(match->captures[i].node);
    }
  }
  /* Appends every scope and definition capture of the match; a match may yield several of each. */
  for (uint16_t i = 0; i < match->capture_count; i++) {
    const TSNode node = match->captures[i].node;
    const uint32_t index = match->captures[i].index;
    if (index == language->scope_capture) {
      if (!grow((void **)&found->scopes, &found->scope_capacity, found->scope_count,
                sizeof(MorvScope))) {
        /* Returning false is the callback's signal to stop the run; `failed` records that the stop
           came from memory, not from `stop`. */
        found->failed = true;
        return false;
      }
      found->scopes[found->scope_count++] = (MorvScope){
          .start = ts_node_start_byte(node),
          .end = ts_node_end_byte(node),
          .start_point = ts_node_start_point(node),
          .end_point = ts_node_end_point(node),
          .parent = MORV_NO_SCOPE,
          .inherits = language->scope_inherits[match->pattern_index],
      };
    } else if (index == language->definition_capture) {
      if (!grow((void **)&found->definitions, &found->definition_capacity, found->definition_count,
                sizeof(MorvDefinition))) {
        found->failed = true;
        return false;
      }
      MorvDefinition definition = {
          .start = ts_node_start_byte(node),
          .end = ts_node_end_byte(node),
          .start_point = ts_node_start_point(node),
          .end_point = ts_node_end_point(node),
          .value_start = value_start,
          .value_end = value_end,
          .hash = 0,
      };
      const MorvRunText *text = collect->text;
      if (text != NULL && text->text != NULL) {
        /* Tree positions are shifted by the text's offset into its buffer, e.g. a definition at
           byte 100 with offset -40 is hashed from text byte 60. Spans outside the buffer keep hash
           0. */
        const int64_t at = (int64_t)definition.start + text->offset;
        const int64_t end = (int64_t)definition.end + text->offset;
        if (at >= 0 && end <= (int64_t)text->byte_length && at <= end) {
          definition.hash = morv_text_hash(text->text + at, (uint32_t)(end - at));
        }
      }
      found->definitions[found->definition_count++] = definition;
    }
  }
  return true;
}

/* Orders scopes by start, and for equal starts the longer (outer) scope first, so a parent always
   precedes its children; equal spans compare 0. */
static int scope_order(const void *left, const void *right) {
  const MorvScope *a = left;
  const MorvScope *b = right;
  if (a->start != b->start) {
    return a->start < b->start ? -1 : 1;
  }
  return a->end > b->end ? -1 : a->end < b->end;
}

/* Orders definitions by start, then by shorter end first; equal spans compare 0, which both dedup
   and binary search rely on. */
static int definition_order(const void *left, const void *right) {
  const MorvDefinition *a = left;
  const MorvDefinition *b = right;
  if (a->start != b->start) {
    return a->start < b->start ? -1 : 1;
  }
  return a->end < b->end ? -1 : a->end > b->end;
}

/* Sorts what a run found and drops what two patterns found twice. */
static void found_sort(Found *found) {
  /* qsort is not stable, so which of two equal-span duplicates ends up first is unspecified; the
     merge below does not depend on it. */
  if (found->scope_count > 1) {
    qsort(found->scopes, found->scope_count, sizeof *found->scopes, scope_order);
  }
  uint32_t kept = 0;
  for (uint32_t i = 0; i < found->scope_count; i++) {
    /* After sorting, duplicates are adjacent, so comparing against the last kept entry finds each
       of them. */
    if (kept > 0 && scope_order(&found->scopes[kept - 1], &found->scopes[i]) == 0) {
      /* A scope that one pattern closes stays closed. */
      found->scopes[kept - 1].inherits &= found->scopes[i].inherits;
    } else {
      found->scopes[kept++] = found->scopes[i];
    }
  }
  found->scope_count = kept;
  if (found->definition_count > 1) {
    qsort(found->definitions, found->definition_count, sizeof *found->definitions,
          definition_order);
  }
  kept = 0;
  for (uint32_t i = 0; i < found->definition_count; i++) {
    if (kept == 0 || definition_order(&found->definitions[kept - 1], &found->definitions[i]) != 0) {
      found->definitions[kept++] = found->definitions[i];
    } else if (found->definitions[kept - 1].value_end == 0) {
      found->definitions[kept - 1].value_start = found->definitions[i].value_start;
      found->definitions[kept - 1].value_end = found->definitions[i].value_end;
    }
  }
  found->definition_count = kept;
}

/* Runs the locals query over [start, end) of `root` and appends its results to `found`, which may
   already hold results of earlier runs. False means the run stopped or an append ran out of
   memory. */
static bool run_into(MorvQueryScratch *scratch, const MorvSetLanguage *language, TSNode root,
                     uint32_t start, uint32_t end, const MorvRunText *text, const MorvStop *stop,
                     Found *found) {
  Collect collect = {language, text, found};
  const bool finished = morv_query_run(scratch, language->locals.query, language->locals.predicates,
                                       root, start, end, text, stop, collect_match, &collect);
  return finished && !found->failed;
}

void morv_locals_free(MorvLocals *locals) {
  if (locals == NULL) {
    return;
  }
  free(locals->scopes);
  free(locals->definitions);
  free(locals->group_hash);
  free(locals->group_of_slot);
  free(locals->group_start);
  free(locals->members);
  free(locals);
}

/* Links each scope to its parent and groups the definitions by text. */
static bool index_finish(MorvLocals *locals) {
  /* One extra slot keeps the allocation nonzero when there are no scopes. The stack holds the
     chain of open ancestors of the current scope. */
  uint32_t *stack = malloc(((size_t)locals->scope_count + 1) * sizeof *stack);
  if (stack == NULL) {
    return false;
  }
  uint32_t depth = 0;
  for (uint32_t i = 0; i < locals->scope_count; i++) {
    MorvScope *scope = &locals->scopes[i];
    /* Scopes arrive outer-first by start, so popping ancestors that do not contain this scope
       leaves its innermost container on top. E.g. for [0,100), [10,20), [30,40), at [30,40) the
       entry [10,20) is popped and [0,100) becomes its parent. */
    while (depth > 0) {
      const MorvScope *top = &locals->scopes[stack[depth - 1]];
      if (top->start <= scope->start && scope->end <= top->end) {
        break;
      }
      depth--;
    }
    scope->parent = depth > 0 ? stack[depth - 1] : MORV_NO_SCOPE;
    stack[depth++] = i;
    /* Recorded so resolve can skip the barrier search when every scope inherits. */
    locals->any_closed |= !scope->inherits;
  }
  free(stack);
  /* Must follow the parent links above, since morv_locals_scope_at walks them. */
  for (uint32_t i = 0; i < locals->definition_count; i++) {
    MorvDefinition *definition = &locals->definitions[i];
    definition->scope = morv_locals_scope_at(locals, definition->start, definition->end);
  }

  const uint32_t count = locals->definition_count;
  uint32_t slots = 16;
  /* At least 2*count+1 slots, a power of two of at least 16, so probes find empty slots. E.g. 10
     definitions need 21, giving 32 slots and mask 31. */
  while (slots < 2 * (uint64_t)count + 1 && slots < (1u << 31)) {
    slots *= 2;
  }
  locals->slot_mask = slots - 1;
  locals->group_hash = malloc((size_t)slots * sizeof *locals->group_hash);
  locals->group_of_slot = malloc((size_t)slots * sizeof *locals->group_of_slot);
  uint32_t *group_of = malloc(((size_t)count + 1) * sizeof *group_of);
  /* One extra leading entry lets sizes[g + 1] count group g, so the prefix sum below turns it into
     the start offsets group_start[0..groups]. */
  uint32_t *sizes = calloc((size_t)count + 2, sizeof *sizes);
  locals->members = malloc(((size_t)count + 1) * sizeof *locals->members);
  /* Arrays already attached to `locals` are released by the caller through morv_locals_free; only
     the temporaries are freed here. */
  if (locals->group_hash == NULL || locals->group_of_slot == NULL || group_of == NULL ||
      sizes == NULL || locals->members == NULL) {
    free(group_of);
    free(sizes);
    return false;
  }
  /* Every byte 0xff makes each slot UINT32_MAX, the empty marker; group_hash of an empty slot is
     never read. */
  memset(locals->group_of_slot, 0xff, (size_t)slots * sizeof *locals->group_of_slot);
  uint32_t groups = 0;
  for (uint32_t i = 0; i < count; i++) {
    const uint64_t hash = locals->definitions[i].hash;
    uint32_t slot = (uint32_t)(hash ^ (hash >> 32)) & locals->slot_mask;
    /* Linear probing: groups are keyed by the 64-bit hash alone, so texts whose hashes collide
       share a group and same_text tells them apart later. */
    while (locals->group_of_slot[slot] != UINT32_MAX && locals->group_hash[slot] != hash) {
      slot = (slot + 1) & locals->slot_mask;
    }
    if (locals->group_of_slot[slot] == UINT32_MAX) {
      locals->group_of_slot[slot] = groups++;
      locals->group_hash[slot] = hash;
    }
    group_of[i] = locals->group_of_slot[slot];
    sizes[group_of[i] + 1]++;
  }
  for (uint32_t g = 0; g < groups; g++) {
    sizes[g + 1] += sizes[g];
  }
  locals->group_start = malloc(((size_t)groups + 1) * sizeof *locals->group_start);
  if (locals->group_start == NULL) {
    free(group_of);
    free(sizes);
    return false;
  }
  memcpy(locals->group_start, sizes, ((size_t)groups + 1) * sizeof *sizes);
  /* Definitions are visited in start order, so each group's members come out sorted by start,
     which members_before's binary search needs. */
  for (uint32_t i = 0; i < count; i++) {
    locals->members[sizes[group_of[i]]++] = i;
  }
  locals->group_count = groups;
  free(group_of);
  free(sizes);
  return true;
}

/* Takes ownership of found's arrays and zeroes `found`, so a caller's found_free after this is
   harmless. On any failure everything, including those arrays, is freed. */
static MorvLocals *index_from(Found *found) {
  MorvLocals *locals = calloc(1, sizeof *locals);
  if (locals == NULL) {
    found_free(found);
    return NULL;
  }
  locals->scopes = found->scopes;
  locals->scope_count = found->scope_count;
  locals->definitions = found->definitions;
  locals->definition_count = found->definition_count;
  memset(found, 0, sizeof *found);
  if (!index_finish(locals)) {
    morv_locals_free(locals);
    return NULL;
  }
  return locals;
}

MorvLocals *morv_locals_build(MorvQueryScratch *scratch, const MorvSetLanguage *language,
                              TSNode root, const MorvRunText *text, const MorvStop *stop) {
  Found found = {0};
  if (!run_into(scratch, language, root, 0, 0, text, stop, &found)) {
    found_free(&found);
    return NULL;
  }
  /* The index needs sorted, deduplicated entries, since parent linking, scope_at and
     find_definition all depend on that order. */
  found_sort(&found);
  return index_from(&found);
}

void morv_locals_edit(MorvLocals *locals, const TSInputEdit *edit) {
  if (locals == NULL) {
    return;
  }
  for (uint32_t i = 0; i < locals->scope_count; i++) {
    MorvScope *scope = &locals->scopes[i];
    morv_edit_position(edit, &scope->start, &scope->start_point);
    morv_edit_position(edit, &scope->end, &scope->end_point);
  }
  for (uint32_t i = 0; i < locals->definition_count; i++) {
    MorvDefinition *definition = &locals->definitions[i];
    morv_edit_position(edit, &definition->start, &definition->start_point);
    morv_edit_position(edit, &definition->end, &definition->end_point);
    TSPoint ignored = {0, 0};
    /* A value_end of 0 means no value was captured; its points are not stored, so they are moved
       into a throwaway. */
    if (definition->value_end != 0) {
      morv_edit_position(edit, &definition->value_start, &ignored);
      morv_edit_position(edit, &definition->value_end, &ignored);
    }
  }
}

uint32_t morv_locals_scope_at(const MorvLocals *locals, uint32_t start, uint32_t end) {
  /* The last scope that starts at or before `start`; every scope around it is among its parents. */
  uint32_t low = 0;
  /* Binary search for the first scope starting after `start`; low - 1 is then the last scope
     starting at or before it. The walk up its parents finds the innermost one that also contains
     `end`. E.g. with [0,100) and [10,20), the query [25,26) tries [10,20), fails, and returns
     [0,100). */
  uint32_t high = locals->scope_count;
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    if (locals->scopes[mid].start <= start) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  uint32_t scope = low == 0 ? MORV_NO_SCOPE : low - 1;
  while (scope != MORV_NO_SCOPE &&
         !(locals->scopes[scope].start <= start && end <= locals->scopes[scope].end &&
           (start < locals->scopes[scope].end || start == end))) {
    scope = locals->scopes[scope].parent;
  }
  return scope;
}

/* Returns the group whose stored hash equals `hash`, probing linearly from the same home slot
   index_finish used. An empty slot ends the search with UINT32_MAX. */
static uint32_t group_of_hash(const MorvLocals *locals, uint64_t hash) {
  uint32_t slot = (uint32_t)(hash ^ (hash >> 32)) & locals->slot_mask;
  while (locals->group_of_slot[slot] != UINT32_MAX) {
    if (locals->group_hash[slot] == hash) {
      return locals->group_of_slot[slot];
    }
    slot = (slot + 1) & locals->slot_mask;
  }
  return UINT32_MAX;
}

/* The number of a group's members that start before `position`. */
static uint32_t members_before(const MorvLocals *locals, const uint32_t *members, uint32_t count,
                               uint32_t position) {
  /* Lower bound: the first member whose start is at or after `position`. */
  uint32_t low = 0;
  uint32_t high = count;
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    if (locals->definitions[members[mid]].start < position) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

/* Containment by bytes; a scope counts as within itself. */
static bool scope_within(const MorvScope *inner, const MorvScope *outer) {
  return outer->start <= inner->start && inner->end <= outer->end;
}

uint32_t morv_locals_resolve(const MorvLocals *locals, uint32_t start, uint32_t end, uint64_t hash,
                             bool (*same_text)(void *payload, const MorvDefinition *definition),
                             void *payload) {
  if (locals == NULL || locals->definition_count == 0) {
    return UINT32_MAX;
  }
  const uint32_t group = group_of_hash(locals, hash);
  if (group == UINT32_MAX) {
    return UINT32_MAX;
  }
  /* Look-ups stop at the innermost scope around the reference that lets none out. */
  uint32_t barrier = locals->any_closed ? morv_locals_scope_at(locals, start, end) : MORV_NO_SCOPE;
  while (barrier != MORV_NO_SCOPE && locals->scopes[barrier].inherits) {
    barrier = locals->scopes[barrier].parent;
  }
  const uint32_t *members = locals->members + locals->group_start[group];
  /* Candidates are the group's members starting before the reference, tried from the nearest
     backward, so the latest visible definition wins. */
  uint32_t k = members_before(locals, members,
                              locals->group_start[group + 1] - locals->group_start[group], start);
  while (k > 0) {
    const uint32_t index = members[k - 1];
    const MorvDefinition *definition = &locals->definitions[index];
    /* A reference inside the definition's own value, such as the right-hand side of its
       initializer, does not see it. */
    if (definition->value_start <= start && start < definition->value_end) {
      k--;
      continue;
    }
    const uint32_t scope = definition->scope;
    if (scope != MORV_NO_SCOPE &&
        !(locals->scopes[scope].start <= start && end <= locals->scopes[scope].end)) {
      /* A scope that ends before the reference hides every definition inside it. */
      k = members_before(locals, members, k - 1, locals->scopes[scope].start);
      continue;
    }
    if (barrier != MORV_NO_SCOPE &&
        (scope == MORV_NO_SCOPE ||
         !scope_within(&locals->scopes[scope], &locals->scopes[barrier]))) {
      /* Everything earlier lies outside the closed scope too. */
      return UINT32_MAX;
    }
    /* Same hash is not proof of same text; on a collision the search goes on to earlier members. */
    if (same_text(payload, definition)) {
      return index;
    }
    k--;
  }
  return UINT32_MAX;
}

/* The end of the definition's scope, or of the layer. */
static void scope_end(const MorvLocals *locals, const MorvDefinition *definition,
                      TSRange layer_extent, uint32_t *end, TSPoint *end_point) {
  /* Looks the scope up by position in the given index rather than reading definition->scope, so it
     works for an entry of either the old or the new index. */
  const uint32_t scope = morv_locals_scope_at(locals, definition->start, definition->end);
  if (scope == MORV_NO_SCOPE) {
    *end = layer_extent.end_byte;
    *end_point = layer_extent.end_point;
  } else {
    *end = locals->scopes[scope].end;
    *end_point = locals->scopes[scope].end_point;
  }
}

static void add_reach(MorvRangeList *reach, const MorvLocals *locals,
                      const MorvDefinition *definition, TSRange layer_extent) {
  uint32_t end;
  TSPoint end_point;
  scope_end(locals, definition, layer_extent, &end, &end_point);
  /* An empty or inverted stretch is not pushed. */
  if (end > definition->start) {
    morv_ranges_push(reach, (TSRange){definition->start_point, end_point, definition->start, end});
  }
}

/* The index of the definition at exactly [start, end), or UINT32_MAX. */
static uint32_t find_definition(const MorvDefinition *items, uint32_t count,
                                const MorvDefinition *key) {
  /* Lower bound under definition_order, then a check for an exact span match; `items` must be
     sorted by that same order. */
  uint32_t low = 0;
  uint32_t high = count;
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    if (definition_order(&items[mid], key) < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low < count && definition_order(&items[low], key) == 0 ? low : UINT32_MAX;
}

/* Same search as find_definition over scopes, reporting only whether the exact span is present. */
static bool find_scope(const MorvScope *items, uint32_t count, const MorvScope *key) {
  uint32_t low = 0;
  uint32_t high = count;
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    if (scope_order(&items[mid], key) < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low < count && scope_order(&items[low], key) == 0;
}

/*
 * Merges the kept entries of the old index (those not in `dropped`) with the
 * new ones, both sorted; an entry in both is taken once, from `added`.
 */
static bool merge_scopes(const MorvLocals *old, const Found *dropped, const Found *added,
                         Found *out) {
  /* The extra one keeps the allocation nonzero when both inputs are empty. Copied parent fields
     are stale until index_finish relinks them. */
  const uint32_t capacity = old->scope_count + added->scope_count + 1;
  out->scopes = malloc((size_t)capacity * sizeof *out->scopes);
  if (out->scopes == NULL) {
    return false;
  }
  uint32_t i = 0, j = 0, n = 0;
  /* A three-way merge: old entries found in `dropped` are skipped, and on equal spans the added
     entry replaces the old one. E.g. old A,B,C, dropped B, added B',D gives A,B',C,D. */
  while (i < old->scope_count || j < added->scope_count) {
    if (i < old->scope_count &&
        find_scope(dropped->scopes, dropped->scope_count, &old->scopes[i])) {
      i++;
      continue;
    }
    int order = i >= old->scope_count     ? 1
                : j >= added->scope_count ? -1
                                          : scope_order(&old->scopes[i], &added->scopes[j]);
    if (order < 0) {
      out->scopes[n++] = old->scopes[i++];
    } else {
      out->scopes[n++] = added->scopes[j++];
      if (order == 0) {
        i++;
      }
    }
  }
  out->scope_count = n;
  return true;
}

static bool merge_definitions(const MorvLocals *old, const Found *dropped, const Found *added,
                              Found *out) {
  /* Definitions copied from `old` keep their hashes and stale scope fields; index_finish
     recomputes each scope. */
  const uint32_t capacity = old->definition_count + added->definition_count + 1;
  out->definitions = malloc((size_t)capacity * sizeof *out->definitions);
  if (out->definitions == NULL) {
    return false;
  }
  uint32_t i = 0, j = 0, n = 0;
  while (i < old->definition_count || j < added->definition_count) {
    if (i < old->definition_count &&
        find_definition(dropped->definitions, dropped->definition_count, &old->definitions[i]) !=
            UINT32_MAX) {
      i++;
      continue;
    }
    int order = i >= old->definition_count ? 1
                : j >= added->definition_count
                    ? -1
                    : definition_order(&old->definitions[i], &added->definitions[j]);
    if (order < 0) {
      out->definitions[n++] = old->definitions[i++];
    } else {
      out->definitions[n++] = added->definitions[j++];
      if (order == 0) {
        i++;
      }
    }
  }
  out->definition_count = n;
  return true;
}

MorvLocals *morv_locals_update(MorvQueryScratch *scratch, const MorvSetLanguage *language,
                               const MorvLocals *old, TSNode old_root, TSNode new_root,
                               const MorvRangeList *affected, const MorvRangeList *repainted,
                               const MorvRunText *text, TSRange layer_extent, const MorvStop *stop,
                               MorvRangeList *reach) {
  Found dropped = {0};
  Found added = {0};
  Found merged = {0};
  const MorvRunText no_text = {NULL, 0, 0};
  bool ok = true;
  /* Each affected range is queried in the old tree for what to drop and in the new tree for what
     to add; stops at the first failed run. */
  for (uint32_t r = 0; ok && r < affected->size; r++) {
    const TSRange *range = &affected->items[r];
    /* No text is given for the old tree, so dropped entries carry hash 0; comparisons below use
       the old index's own entry instead. */
    ok = run_into(scratch, language, old_root, range->start_byte, range->end_byte, &no_text, stop,
                  &dropped) &&
         run_into(scratch, language, new_root, range->start_byte, range->end_byte, text, stop,
                  &added);
  }
  if (!ok) {
    found_free(&dropped);
    found_free(&added);
    return NULL;
  }
  /* Sorting also collapses duplicates that overlapping affected ranges produced twice. */
  found_sort(&dropped);
  found_sort(&added);
  if (!merge_scopes(old, &dropped, &added, &merged) ||
      !merge_definitions(old, &dropped, &added, &merged)) {
    found_free(&dropped);
    found_free(&added);
    found_free(&merged);
    return NULL;
  }
  /* On failure index_from has already freed `merged`. */
  MorvLocals *next = index_from(&merged);
  if (next == NULL) {
    found_free(&dropped);
    found_free(&added);
    return NULL;
  }
  /*
   * Definitions that vanished reach as far as their old scope did, those that
   * appeared or changed their text or scope as far as their new one does.
   */
  for (uint32_t i = 0; i < dropped.definition_count; i++) {
    const MorvDefinition *before = &dropped.definitions[i];
    /* Dropped entries come from the old tree's query, so they are looked up in `old` to get the
       stored hash; one not in the index is skipped. */
    const uint32_t at_old = find_definition(old->definitions, old->definition_count, before);
    const uint32_t at_new = find_definition(next->definitions, next->definition_count, before);
    if (at_old == UINT32_MAX) {
      continue;
    }
    const MorvDefinition *was = &old->definitions[at_old];
    /* Gone from the new index, or present with different text: everything its old scope covered
       may now resolve differently. */
    if (at_new == UINT32_MAX || next->definitions[at_new].hash != was->hash) {
      add_reach(reach, old, was, layer_extent);
      continue;
    }
    uint32_t old_end, new_end;
    TSPoint old_point, new_point;
    scope_end(old, was, layer_extent, &old_end, &old_point);
    scope_end(next, &next->definitions[at_new], layer_extent, &new_end, &new_point);
    /* Same span and text but a different scope end: both the old and the new stretch are reported. */
    if (old_end != new_end) {
      add_reach(reach, old, was, layer_extent);
      add_reach(reach, next, &next->definitions[at_new], layer_extent);
    }
  }
  for (uint32_t i = 0; i < added.definition_count; i++) {
    const MorvDefinition *now = &added.definitions[i];
    /* Only spans that were not also dropped are new; those that were were handled above. */
    if (find_definition(dropped.definitions, dropped.definition_count, now) == UINT32_MAX) {
      const uint32_t at_new = find_definition(next->definitions, next->definition_count, now);
      if (at_new != UINT32_MAX) {
        add_reach(reach, next, &next->definitions[at_new], layer_extent);
      }
    }
  }
  /* A definition whose own painting may have changed passes that on to its references. */
  for (uint32_t r = 0; r < repainted->size; r++) {
    const TSRange *range = &repainted->items[r];
    /* Lower bound by start among all definitions of the new index for this repainted range. */
    uint32_t low = 0, high = next->definition_count;
    while (low < high) {
      const uint32_t mid = low + (high - low) / 2;
      if (next->definitions[mid].start < range->start_byte) {
        low = mid + 1;
      } else {
        high = mid;
      }
    }
    /* Names do not nest: only the one definition before may reach into the range. */
    if (low > 0 && next->definitions[low - 1].end > range->start_byte) {
      low--;
    }
    /* Every definition overlapping the range reports its reach in the new index. */
    for (uint32_t i = low;
         i < next->definition_count && next->definitions[i].start < range->end_byte; i++) {
      if (next->definitions[i].end > range->start_byte) {
        add_reach(reach, next, &next->definitions[i], layer_extent);
      }
    }
  }
  found_free(&dropped);
  found_free(&added);
  return next;
}

size_t morv_locals_memory(const MorvLocals *locals) {
  if (locals == NULL) {
    return 0;
  }
  /* Estimated from counts and table size rather than actual allocation sizes: scopes, definitions
     with two uint32_t per definition, a hash and a group per slot, and group starts. */
  return sizeof *locals + (size_t)locals->scope_count * sizeof(MorvScope) +
         (size_t)locals->definition_count * (sizeof(MorvDefinition) + 2 * sizeof(uint32_t)) +
         ((size_t)locals->slot_mask + 1) * (sizeof(uint64_t) + sizeof(uint32_t)) +
         ((size_t)locals->group_count + 1) * sizeof(uint32_t);
}
