/*
 * Keeps a registry of languages: each entry holds a grammar, its name, up to three compiled
 * queries (highlights, injections, locals) and tables read from their pattern properties. The set
 * also holds aliases and the configured highlight names. Adding validates and compiles an entry,
 * reads its pattern properties and maps its highlight captures before appending it, while
 * configuring replaces the names and remaps every language. Lookup by name ignores ASCII case and
 * tries names before aliases. Names are kept unique, and since entries live in a realloc-grown
 * array, pointers to entries go stale after a growing add.
 */
#include <stdlib.h>
#include <string.h>

#include "handles.h"
#include "pin.h"
#include "syntax.h"

/* Zeroed memory is an empty set, with no languages, aliases or configured names. */
MorvLanguageSet *morv_language_set_new(void) { return calloc(1, sizeof(MorvLanguageSet)); }

/* Frees one compiled query and what was built from it, then zeroes it so the language keeps no
   stale pointers. */
static void query_free(MorvSetQuery *query) {
  if (query->query != NULL) {
    ts_query_delete(query->query);
  }
  morv_predicates_free(query->predicates);
  morv_properties_free(&query->properties);
  memset(query, 0, sizeof *query);
}

/* Frees everything an entry owns, including the property tables that injection pattern names point
   into. It serves both entries in the set and a half-built entry when morv_language_set_add fails. */
static void language_free(MorvSetLanguage *language) {
  free(language->name);
  query_free(&language->highlights);
  query_free(&language->injections);
  query_free(&language->locals);
  free(language->capture_highlight);
  free(language->pattern_local);
  free(language->injection_patterns);
  free(language->scope_inherits);
  memset(language, 0, sizeof *language);
}

static void free_names(MorvLanguageSet *set) {
  for (uint32_t i = 0; i < set->highlight_count; i++) {
    free(set->highlight_names[i]);
  }
  free(set->highlight_names);
  set->highlight_names = NULL;
  set->highlight_count = 0;
}

/* A null set is ignored. */
void morv_language_set_delete(MorvLanguageSet *set) {
  if (set == NULL) {
    return;
  }
  for (uint32_t i = 0; i < set->language_count; i++) {
    language_free(&set->languages[i]);
  }
  free(set->languages);
  for (uint32_t i = 0; i < set->alias_count; i++) {
    free(set->aliases[i].name);
  }
  free(set->aliases);
  free_names(set);
  free(set);
}

/* Case folding covers ASCII letters only; other bytes compare exactly. */
static char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

/* Compares a NUL-terminated name with `other_length` counted bytes, ignoring ASCII case, and both
   must end together. Example: "Rust" against "rust" with length 4 matches, while "rust" against
   "ru" with length 2 fails because name[2] is not NUL. */
static bool same_name(const char *name, const char *other, uint32_t other_length) {
  uint32_t i = 0;
  for (; i < other_length; i++) {
    if (name[i] == '\0' || lower(name[i]) != lower(other[i])) {
      return false;
    }
  }
  return name[i] == '\0';
}

int32_t morv_language_set_find_bytes(const MorvLanguageSet *set, const char *name,
                                     uint32_t length) {
  /* Language names are tried before aliases and the first match wins. An alias returns the
     language index it was stored with. */
  for (uint32_t i = 0; i < set->language_count; i++) {
    if (same_name(set->languages[i].name, name, length)) {
      return (int32_t)i;
    }
  }
  for (uint32_t i = 0; i < set->alias_count; i++) {
    if (same_name(set->aliases[i].name, name, length)) {
      return set->aliases[i].language;
    }
  }
  return -1;
}

int32_t morv_language_set_find(const MorvLanguageSet *set, const char *name) {
  if (set == NULL || name == NULL) {
    return -1;
  }
  return morv_language_set_find_bytes(set, name, (uint32_t)strlen(name));
}

/* A new name must be non-empty, fit a 32-bit length and not already name a language or alias in
   any case, so no two entries share a name. */
static bool name_usable(const MorvLanguageSet *set, const char *name) {
  const size_t length = strlen(name);
  return length > 0 && length < UINT32_MAX &&
         morv_language_set_find_bytes(set, name, (uint32_t)length) < 0;
}

/* Returns NULL when allocation fails, which callers treat as memory running out. */
static char *copy_string(const char *s) {
  const size_t length = strlen(s);
  char *copy = malloc(length + 1);
  if (copy != NULL) {
    memcpy(copy, s, length + 1);
  }
  return copy;
}

/* Whether the `length` bytes at `s` are one of the dot-separated parts of `parts`. */
static bool has_part(const char *parts, uint32_t parts_length, const char *s, uint32_t length) {
  /* Splits `parts` at each dot and compares each piece byte for byte. Example: for parts
     "function.method" and s "method", the piece 0..8 "function" fails, and the next runs from 9 to
     15 and matches. Because the loop runs while start <= parts_length, a trailing dot yields a
     final empty piece. */
  uint32_t start = 0;
  while (start <= parts_length) {
    uint32_t end = start;
    while (end < parts_length && parts[end] != '.') {
      end++;
    }
    if (end - start == length && memcmp(parts + start, s, length) == 0) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

/*
 * The configured highlight of a capture name: every part of the configured
 * name must be a part of the capture's, the most parts win, the first given
 * among equals.
 */
static uint16_t highlight_of(const MorvLanguageSet *set, const char *capture, uint32_t length) {
  /* An empty capture name, or one starting with an underscore, never gets a highlight. */
  if (length == 0 || capture[0] == '_') {
    return MORV_NO_HIGHLIGHT;
  }
  uint16_t best = MORV_NO_HIGHLIGHT;
  uint32_t best_parts = 0;
  for (uint32_t i = 0; i < set->highlight_count; i++) {
    const char *name = set->highlight_names[i];
    uint32_t parts = 0;
    bool matches = true;
    const char *part = name;
    /* Counts the configured name's dot-separated parts and stops at the first one that is not
       among the capture's parts. */
    while (matches) {
      const char *dot = strchr(part, '.');
      const uint32_t part_length = dot != NULL ? (uint32_t)(dot - part) : (uint32_t)strlen(part);
      matches = has_part(capture, length, part, part_length);
      parts++;
      if (dot == NULL) {
        break;
      }
      part = dot + 1;
    }
    /* Strictly greater, so among equally specific names the earlier one stays. Example: with
       configured "function" and "function.method", the capture "function.method.call" matches both
       with 1 and 2 parts, and index 1 wins. */
    if (matches && parts > best_parts) {
      best = (uint16_t)i;
      best_parts = parts;
    }
  }
  return best;
}

bool morv_language_map_highlights(const MorvLanguageSet *set, MorvSetLanguage *language) {
  const TSQuery *query = language->highlights.query;
  if (query == NULL) {
    return true;
  }
  /* One entry per capture id, plus one so the allocation is never zero bytes. The old map is
     replaced only once the new one is complete, so a failure leaves it in place. */
  const uint32_t count = ts_query_capture_count(query);
  uint16_t *map = malloc(((size_t)count + 1) * sizeof *map);
  if (map == NULL) {
    return false;
  }
  for (uint32_t id = 0; id < count; id++) {
    uint32_t length = 0;
    const char *name = ts_query_capture_name_for_id(query, id, &length);
    map[id] = highlight_of(set, name, length);
  }
  free(language->capture_highlight);
  language->capture_highlight = map;
  return true;
}

/* Matches a capture name exactly and with case; MORV_NO_CAPTURE means the query has no capture by
   that name. */
static uint32_t capture_id(const TSQuery *query, const char *name) {
  const uint32_t count = ts_query_capture_count(query);
  for (uint32_t id = 0; id < count; id++) {
    uint32_t length = 0;
    const char *capture = ts_query_capture_name_for_id(query, id, &length);
    if (strlen(name) == length && memcmp(capture, name, length) == 0) {
      return id;
    }
  }
  return MORV_NO_CAPTURE;
}

/* True only when the property has a value with exactly the bytes and length of `value`. */
static bool value_is(const MorvProperty *property, const char *value) {
  return property->value != NULL && strlen(value) == property->value_length &&
         memcmp(property->value, value, property->value_length) == 0;
}

/* Reads what the three queries' patterns mean; false only when memory runs out. */
static bool read_patterns(MorvSetLanguage *language) {
  const TSQuery *highlights = language->highlights.query;
  if (highlights != NULL) {
    const uint32_t count = ts_query_pattern_count(highlights);
    /* One zeroed byte per pattern, plus one, so a pattern with neither property keeps 0. The
       is-not "local" test comes first, so it wins when a pattern has both. */
    language->pattern_local = calloc((size_t)count + 1, 1);
    if (language->pattern_local == NULL) {
      return false;
    }
    const MorvPropertyTable *table = &language->highlights.properties;
    for (uint32_t p = 0; p < count; p++) {
      if (morv_properties_find(table, p, MORV_PROPERTY_IS_NOT, "local", false) != NULL) {
        language->pattern_local[p] = MORV_LOCAL_NOT;
      } else if (morv_properties_find(table, p, MORV_PROPERTY_IS, "local", false) != NULL) {
        language->pattern_local[p] = MORV_LOCAL_ONLY;
      }
    }
  }
  /* The capture ids start as none, so a language without this query reports no captures rather
     than leftover values. */
  language->content_capture = MORV_NO_CAPTURE;
  language->language_capture = MORV_NO_CAPTURE;
  const TSQuery *injections = language->injections.query;
  if (injections != NULL) {
    language->content_capture = capture_id(injections, "injection.content");
    language->language_capture = capture_id(injections, "injection.language");
    const uint32_t count = ts_query_pattern_count(injections);
    /* Zeroed, so a pattern that names no language in any of the three ways keeps name kind 0 and
       both flags false. */
    language->injection_patterns = calloc((size_t)count + 1, sizeof(MorvInjectionPattern));
    if (language->injection_patterns == NULL) {
      return false;
    }
    const MorvPropertyTable *table = &language->injections.properties;
    for (uint32_t p = 0; p < count; p++) {
      MorvInjectionPattern *pattern = &language->injection_patterns[p];
      const MorvProperty *named =
          morv_properties_find(table, p, MORV_PROPERTY_SET, "injection.language", false);
      if (named != NULL && named->value != NULL) {
        pattern->name_kind = MORV_INJECT_NAMED;
        /* The name borrows the property's bytes, which stay in the injections query's property
           table until language_free. */
        pattern->name = named->value;
        pattern->name_length = named->value_length;
      } else if (morv_properties_find(table, p, MORV_PROPERTY_SET, "injection.self", false)) {
        pattern->name_kind = MORV_INJECT_SELF;
      } else if (morv_properties_find(table, p, MORV_PROPERTY_SET, "injection.parent", false)) {
        pattern->name_kind = MORV_INJECT_PARENT;
      }
      pattern->include_children = morv_properties_find(table, p, MORV_PROPERTY_SET,
                                                       "injection.include-children", false) != NULL;
      pattern->combined =
          morv_properties_find(table, p, MORV_PROPERTY_SET, "injection.combined", false) != NULL;
    }
  }
  language->scope_capture = MORV_NO_CAPTURE;
  language->definition_capture = MORV_NO_CAPTURE;
  language->value_capture = MORV_NO_CAPTURE;
  language->reference_capture = MORV_NO_CAPTURE;
  const TSQuery *locals = language->locals.query;
  if (locals != NULL) {
    language->scope_capture = capture_id(locals, "local.scope");
    language->definition_capture = capture_id(locals, "local.definition");
    language->value_capture = capture_id(locals, "local.definition-value");
    language->reference_capture = capture_id(locals, "local.reference");
    const uint32_t count = ts_query_pattern_count(locals);
    language->scope_inherits = malloc(((size_t)count + 1) * sizeof(bool));
    if (language->scope_inherits == NULL) {
      return false;
    }
    for (uint32_t p = 0; p < count; p++) {
      const MorvProperty *inherits = morv_properties_find(
          &language->locals.properties, p, MORV_PROPERTY_SET, "local.scope-inherits", false);
      /* A scope inherits unless the property is set with the value "false"; a missing property, or
         one with no value, means it inherits. */
      language->scope_inherits[p] = inherits == NULL || !value_is(inherits, "false");
    }
  }
  return true;
}

/*
 * Compiles one query with its predicate table and directives. Returns false
 * with `*error` set when it does not compile, with `*error` 0 when memory ran
 * out.
 */
static bool compile(const TSLanguage *language, const char *source, uint32_t length,
                    MorvSetQuery *out, uint32_t *offset, TSQueryError *error) {
  *error = TSQueryErrorNone;
  *offset = 0;
  /* An empty source leaves the query NULL and is not an error. Other code reads a NULL query as no
     query of that kind. */
  if (length == 0) {
    return true;
  }
  out->query = ts_query_new(language, source, length, offset, error);
  if (out->query == NULL) {
    return false;
  }
  out->predicates = morv_predicates_build(out->query);
  /* A predicate or property failure leaves *error at none, which the caller reports as no query at
     fault. */
  return out->predicates != NULL && morv_properties_read(out->query, &out->properties);
}

static void set_errors(uint32_t *error_query, uint32_t *error_offset, MorvQueryError *error_type,
                       uint32_t query, uint32_t offset, MorvQueryError type) {
  /* Each out-parameter is optional. */
  if (error_query != NULL) {
    *error_query = query;
  }
  if (error_offset != NULL) {
    *error_offset = offset;
  }
  if (error_type != NULL) {
    *error_type = type;
  }
}

int32_t morv_language_set_add(MorvLanguageSet *set, const char *name, const TSLanguage *language,
                              const char *highlights, uint32_t highlights_length,
                              const char *injections, uint32_t injections_length,
                              const char *locals, uint32_t locals_length, uint32_t *error_query,
                              uint32_t *error_offset, MorvQueryError *error_type) {
  /* Bad arguments, a name already taken and a full set all report query UINT32_MAX with no error
     type. */
  if (set == NULL || name == NULL || language == NULL || !name_usable(set, name) ||
      (highlights == NULL && highlights_length != 0) ||
      (injections == NULL && injections_length != 0) || (locals == NULL && locals_length != 0) ||
      set->language_count >= INT32_MAX) {
    set_errors(error_query, error_offset, error_type, UINT32_MAX, 0, MorvQueryErrorNone);
    return -1;
  }
  /* A grammar whose ABI version is outside the range the linked library accepts is refused with
     the language error type. */
  const uint32_t abi = ts_language_abi_version(language);
  if (abi < TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION || abi > TREE_SITTER_LANGUAGE_VERSION) {
    set_errors(error_query, error_offset, error_type, UINT32_MAX, 0, MorvQueryErrorLanguage);
    return -1;
  }
  morv_language_pin(language);
  MorvSetLanguage entry;
  memset(&entry, 0, sizeof entry);
  entry.language = language;
  /* Compiled in this order, so the query index reported on error is 0 for highlights, 1 for
     injections and 2 for locals. */
  const char *sources[3] = {highlights, injections, locals};
  const uint32_t lengths[3] = {highlights_length, injections_length, locals_length};
  MorvSetQuery *queries[3] = {&entry.highlights, &entry.injections, &entry.locals};
  for (uint32_t q = 0; q < 3; q++) {
    uint32_t offset = 0;
    TSQueryError error = TSQueryErrorNone;
    if (!compile(language, sources[q], lengths[q], queries[q], &offset, &error)) {
      language_free(&entry);
      /* A compile error names its query index. A failure with no error type blames no query and
         reports UINT32_MAX. */
      set_errors(error_query, error_offset, error_type, error != TSQueryErrorNone ? q : UINT32_MAX,
                 offset, (MorvQueryError)error);
      return -1;
    }
  }
  entry.name = copy_string(name);
  /* Highlight captures are mapped against the names configured now, and a later configure maps
     them again. */
  bool ok =
      entry.name != NULL && read_patterns(&entry) && morv_language_map_highlights(set, &entry);
  if (ok && set->language_count == set->language_capacity) {
    /* Grows by doubling from 8. The entry is stored only after the array has room, so a failed
       grow leaves the set unchanged. */
    const uint32_t capacity = set->language_capacity == 0 ? 8 : 2 * set->language_capacity;
    MorvSetLanguage *languages = realloc(set->languages, (size_t)capacity * sizeof *languages);
    ok = languages != NULL;
    if (ok) {
      set->languages = languages;
      set->language_capacity = capacity;
    }
  }
  if (!ok) {
    language_free(&entry);
    set_errors(error_query, error_offset, error_type, UINT32_MAX, 0, MorvQueryErrorNone);
    return -1;
  }
  /* The entry is copied in by value, and the index returned is its position before the count is
     raised. */
  set->languages[set->language_count] = entry;
  return (int32_t)set->language_count++;
}

bool morv_language_set_alias(MorvLanguageSet *set, const char *alias, int32_t language) {
  /* An alias must point at an existing language and pass the same uniqueness checks as a language
     name. */
  if (set == NULL || alias == NULL || language < 0 || (uint32_t)language >= set->language_count ||
      !name_usable(set, alias)) {
    return false;
  }
  if (set->alias_count == set->alias_capacity) {
    /* Room is made before the name is copied, so a failed copy leaves a larger array with the same
       count. */
    const uint32_t capacity = set->alias_capacity == 0 ? 8 : 2 * set->alias_capacity;
    MorvAlias *aliases = realloc(set->aliases, (size_t)capacity * sizeof *aliases);
    if (aliases == NULL) {
      return false;
    }
    set->aliases = aliases;
    set->alias_capacity = capacity;
  }
  char *copy = copy_string(alias);
  if (copy == NULL) {
    return false;
  }
  set->aliases[set->alias_count++] = (MorvAlias){copy, language};
  return true;
}

bool morv_language_set_configure(MorvLanguageSet *set, const char *const *names, uint32_t count) {
  /* Allows at most MORV_NO_HIGHLIGHT names, so every index from 0 to count-1 fits a uint16_t map
     entry and differs from the no-highlight value. */
  if (set == NULL || (names == NULL && count != 0) || count > MORV_NO_HIGHLIGHT) {
    return false;
  }
  for (uint32_t i = 0; i < count; i++) {
    /* Null or empty names are refused before anything is allocated, leaving the set unchanged. */
    if (names[i] == NULL || names[i][0] == '\0') {
      return false;
    }
  }
  /* All copies are made first, so a failed copy frees only them and leaves the current names in
     use. */
  char **copies = calloc((size_t)count + 1, sizeof *copies);
  if (copies == NULL) {
    return false;
  }
  for (uint32_t i = 0; i < count; i++) {
    copies[i] = copy_string(names[i]);
    if (copies[i] == NULL) {
      for (uint32_t k = 0; k < i; k++) {
        free(copies[k]);
      }
      free(copies);
      return false;
    }
  }
  /* Even a configuration that fails may have remapped some languages on its way. */
  set->configured++;
  /* Snapshot of the set, kept for its old name array and count, which are restored on failure and
     freed on success. */
  MorvLanguageSet old = *set;
  set->highlight_names = copies;
  set->highlight_count = count;
  for (uint32_t i = 0; i < set->language_count; i++) {
    /* Each remap replaces a language's map only on success, so language i keeps its old map when
       this fails. */
    if (!morv_language_map_highlights(set, &set->languages[i])) {
      /* Back to the earlier names; maps already made for the new ones are made again. */
      set->highlight_names = old.highlight_names;
      set->highlight_count = old.highlight_count;
      for (uint32_t k = 0; k < count; k++) {
        free(copies[k]);
      }
      free(copies);
      /* Languages before i were already mapped to the new names, and mapping them again against
         the restored names puts their old mapping back. */
      for (uint32_t k = 0; k < i; k++) {
        morv_language_map_highlights(set, &set->languages[k]);
      }
      return false;
    }
  }
  /* On success nothing refers to the old names any more, so they are freed. */
  for (uint32_t i = 0; i < old.highlight_count; i++) {
    free(old.highlight_names[i]);
  }
  free(old.highlight_names);
  return true;
}
