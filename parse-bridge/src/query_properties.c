/*
 * Builds, for each pattern of a query, a flat table of the `set!`, `is?` and `is-not?` directives
 * found among its predicate steps, and looks them up by pattern, kind and key.
 * `morv_properties_read` first counts every predicate step to size one property array, then splits
 * each pattern's steps at their done steps and keeps each group that `read_directive` accepts.
 * `pattern_start` gives each pattern a contiguous slice of that array, which
 * `morv_properties_find` walks. `morv_properties_free` zeroes the table, so a freed table answers
 * every lookup with null.
 */
#include "query_properties.h"

#include <stdlib.h>
#include <string.h>

/* Compares a counted string with a NUL-terminated literal. The length check comes first, so
   `memcmp` never reads past either string: "is?" (3 bytes) against "is-not?" (7 bytes) fails on
   the lengths alone. */
static bool is_string(const char *s, uint32_t length, const char *literal) {
  return strlen(literal) == length && memcmp(s, literal, length) == 0;
}

/*
 * Reads one directive from its steps (the operator's step and the done step
 * excluded): an optional capture, then a key and an optional value, all
 * strings. Anything else is no directive the engine understands and is
 * skipped.
 */
static bool read_directive(const TSQuery *query, MorvPropertyKind kind,
                           const TSQueryPredicateStep *args, uint32_t count, MorvProperty *out) {
  /* `out` is filled in even when the steps are rejected; the caller does not advance its count
     then, so the next directive overwrites that slot. Example: [capture @x, string "k", string
     "v"] gives capture x, key "k" and value "v". */
  uint32_t at = 0;
  out->kind = kind;
  out->capture = UINT32_MAX;
  out->value = NULL;
  out->value_length = 0;
  if (at < count && args[at].type == TSQueryPredicateStepTypeCapture) {
    out->capture = args[at].value_id;
    at++;
  }
  /* The key step is required: a group made only of a capture, or one whose next step is a capture,
     is rejected. */
  if (at >= count || args[at].type != TSQueryPredicateStepTypeString) {
    return false;
  }
  out->key = ts_query_string_value_for_id(query, args[at].value_id, &out->key_length);
  at++;
  if (at < count) {
    if (args[at].type != TSQueryPredicateStepTypeString) {
      return false;
    }
    out->value = ts_query_string_value_for_id(query, args[at].value_id, &out->value_length);
    at++;
  }
  /* A fourth step, or any step left over after the value, rejects the whole directive. */
  return at == count;
}

bool morv_properties_read(const TSQuery *query, MorvPropertyTable *table) {
  memset(table, 0, sizeof *table);
  const uint32_t pattern_count = ts_query_pattern_count(query);
  /* Each kept directive uses at least its name step and its key step, so the total step count
     bounds the number of directives. */
  size_t step_total = 0;
  for (uint32_t p = 0; p < pattern_count; ++p) {
    uint32_t count = 0;
    ts_query_predicates_for_pattern(query, p, &count);
    step_total += count;
  }
  table->pattern_count = pattern_count;
  /* `pattern_count + 1` entries, so `pattern_start[pattern_count]` can hold the end of the last
     pattern's slice. The `+ 1` in both allocations also keeps `calloc` from being asked for zero
     elements. */
  table->pattern_start = calloc((size_t)pattern_count + 1, sizeof(uint32_t));
  table->properties = calloc(step_total + 1, sizeof(MorvProperty));
  if (table->pattern_start == NULL || table->properties == NULL) {
    morv_properties_free(table);
    return false;
  }
  uint32_t written = 0;
  for (uint32_t p = 0; p < pattern_count; ++p) {
    /* A slice starts where the previous one ended, so a pattern without directives gets an empty
       slice. */
    table->pattern_start[p] = written;
    uint32_t count = 0;
    const TSQueryPredicateStep *steps = ts_query_predicates_for_pattern(query, p, &count);
    uint32_t start = 0;
    while (start < count) {
      uint32_t end = start;
      while (end < count && steps[end].type != TSQueryPredicateStepTypeDone) {
        ++end;
      }
      /* Skips empty groups (two done steps in a row) and groups that start with a capture. `end >
         start` also keeps `end - start - 1` below from underflowing. */
      if (end > start && steps[start].type == TSQueryPredicateStepTypeString) {
        uint32_t length = 0;
        const char *name = ts_query_string_value_for_id(query, steps[start].value_id, &length);
        MorvPropertyKind kind;
        bool known = true;
        if (is_string(name, length, "set!")) {
          kind = MORV_PROPERTY_SET;
        } else if (is_string(name, length, "is?")) {
          kind = MORV_PROPERTY_IS;
        } else if (is_string(name, length, "is-not?")) {
          kind = MORV_PROPERTY_IS_NOT;
        } else {
          known = false;
        }
        /* `+ 1` skips the operator's name step, and the count leaves out the done step at `end`. */
        if (known && read_directive(query, kind, steps + start + 1, end - start - 1,
                                    &table->properties[written])) {
          written++;
        }
      }
      /* Steps past the done step that closed this group. */
      start = end + 1;
    }
  }
  table->pattern_start[pattern_count] = written;
  return true;
}

void morv_properties_free(MorvPropertyTable *table) {
  free(table->pattern_start);
  free(table->properties);
  memset(table, 0, sizeof *table);
}

const MorvProperty *morv_properties_find(const MorvPropertyTable *table, uint32_t pattern,
                                         MorvPropertyKind kind, const char *key, bool capture_too) {
  /* A zeroed or freed table has no `pattern_start`, so every lookup returns null. */
  if (table->pattern_start == NULL || pattern >= table->pattern_count) {
    return NULL;
  }
  for (uint32_t i = table->pattern_start[pattern]; i < table->pattern_start[pattern + 1]; ++i) {
    const MorvProperty *property = &table->properties[i];
    /* Directives are searched in pattern order, and the first one that matches wins. */
    if (property->kind == kind && (capture_too || property->capture == UINT32_MAX) &&
        is_string(property->key, property->key_length, key)) {
      return property;
    }
  }
  return NULL;
}
