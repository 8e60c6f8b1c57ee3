#ifndef MORV_TS_QUERY_PROPERTIES_H_
#define MORV_TS_QUERY_PROPERTIES_H_

/*
 * The properties that a query's patterns state with the directives `#set!`,
 * `#is?` and `#is-not?`, read once from the predicate steps. The library
 * hands these over as plain predicates and leaves their meaning to the
 * caller: here they say which language a region is injected in, whether
 * regions are combined, whether a scope lets look-ups out, and whether a
 * highlight applies to local variables.
 */

#include <stdbool.h>
#include <stdint.h>

#include <tree_sitter/api.h>

typedef enum MorvPropertyKind {
  MORV_PROPERTY_SET,
  MORV_PROPERTY_IS,
  MORV_PROPERTY_IS_NOT,
} MorvPropertyKind;

/*
 * One directive of a pattern. `key` and `value` point into the query's string
 * table (not NUL-terminated); `value` is null when the directive has none.
 * `capture` is the capture the directive names, or UINT32_MAX.
 */
typedef struct MorvProperty {
  MorvPropertyKind kind;
  const char *key;
  uint32_t key_length;
  const char *value;
  uint32_t value_length;
  uint32_t capture;
} MorvProperty;

typedef struct MorvPropertyTable {
  uint32_t pattern_count;
  /* Pattern i owns properties[pattern_start[i] .. pattern_start[i + 1]). */
  uint32_t *pattern_start;
  MorvProperty *properties;
} MorvPropertyTable;

/* Reads the directives of every pattern; false only when memory runs out. */
bool morv_properties_read(const TSQuery *query, MorvPropertyTable *table);

void morv_properties_free(MorvPropertyTable *table);

/*
 * The pattern's directive of the kind with the key, or null. A directive
 * that names a capture counts only when `capture_too` is set.
 */
const MorvProperty *morv_properties_find(const MorvPropertyTable *table, uint32_t pattern,
                                         MorvPropertyKind kind, const char *key, bool capture_too);

#endif /* MORV_TS_QUERY_PROPERTIES_H_ */
