/*
 * The bridge as the JVM tests that watch its native side load it: this
 * library depends on the real bridge, so every export of the bridge is found
 * through it, and defines its own versions of the functions that create and
 * delete handles, which a lookup in this library finds first. They forward to
 * the bridge's own (the next definition in the loader's search order), count
 * the deletes of non-null handles per kind, and on request fail the creates
 * the way the bridge fails them when the native heap is exhausted. They also
 * watch the one order the bridge cannot check itself: a language set must
 * outlive its syntaxes. The tests read and steer them through the probe_*
 * functions.
 */
#ifndef _GNU_SOURCE
#  define _GNU_SOURCE /* RTLD_NEXT */
#endif
#include <dlfcn.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdlib.h>

#include "morv_ts.h"

#define PROBE_API __attribute__((visibility("default")))

/* The kinds of handle, as BridgeProbe.Kind numbers them. */
enum { PARSER, TREE, QUERY, QUERY_CURSOR, TREE_CURSOR, TREE_EXPORT, LANGUAGE_SET, SYNTAX, KINDS };

static atomic_long deletes[KINDS];
static atomic_bool failing;

/* The living syntaxes and their sets; deletes come from any thread (the JVM's cleaner). */
typedef struct Living {
  const MorvSyntax *syntax;
  const MorvLanguageSet *set;
} Living;

static pthread_mutex_t living_lock = PTHREAD_MUTEX_INITIALIZER;
static Living *living;
static size_t living_count;
static size_t living_capacity;
static long early_set_deletes;

/* Sets deleted while a syntax of theirs lived. */
PROBE_API long probe_early_set_deletes(void) {
  pthread_mutex_lock(&living_lock);
  const long result = early_set_deletes;
  pthread_mutex_unlock(&living_lock);
  return result;
}

PROBE_API long probe_deletes(int kind) {
  return kind >= 0 && kind < KINDS ? atomic_load(&deletes[kind]) : -1;
}

PROBE_API void probe_fail_allocations(int fail) { atomic_store(&failing, fail != 0); }

/* The bridge's definition of `name`; the process cannot go on without it. */
static void *next(const char *name) {
  void *function = dlsym(RTLD_NEXT, name);
  if (function == NULL) {
    abort();
  }
  return function;
}

#define FORWARD(name) ((__typeof__(&name))next(#name))

#define COUNTED_DELETE(name, type, kind)                                                           \
  void name(type *handle) {                                                                        \
    if (handle != NULL) {                                                                          \
      atomic_fetch_add(&deletes[kind], 1);                                                         \
    }                                                                                              \
    FORWARD(name)(handle);                                                                         \
  }

COUNTED_DELETE(morv_parser_delete, MorvParser, PARSER)
COUNTED_DELETE(morv_tree_delete, MorvTree, TREE)
COUNTED_DELETE(morv_query_delete, MorvQuery, QUERY)
COUNTED_DELETE(morv_cursor_delete, MorvCursor, QUERY_CURSOR)
COUNTED_DELETE(morv_tree_cursor_delete, MorvTreeCursor, TREE_CURSOR)
COUNTED_DELETE(morv_tree_export_delete, MorvTreeExport, TREE_EXPORT)

MorvSyntax *morv_syntax_new(const MorvLanguageSet *set, int32_t language) {
  if (atomic_load(&failing)) {
    return NULL;
  }
  MorvSyntax *syntax = FORWARD(morv_syntax_new)(set, language);
  if (syntax != NULL) {
    pthread_mutex_lock(&living_lock);
    if (living_count == living_capacity) {
      living_capacity = living_capacity == 0 ? 64 : 2 * living_capacity;
      living = realloc(living, living_capacity * sizeof *living);
      if (living == NULL) {
        abort();
      }
    }
    living[living_count++] = (Living){syntax, set};
    pthread_mutex_unlock(&living_lock);
  }
  return syntax;
}

void morv_syntax_delete(MorvSyntax *syntax) {
  if (syntax != NULL) {
    atomic_fetch_add(&deletes[SYNTAX], 1);
    pthread_mutex_lock(&living_lock);
    for (size_t i = 0; i < living_count; i++) {
      if (living[i].syntax == syntax) {
        living[i] = living[--living_count];
        break;
      }
    }
    pthread_mutex_unlock(&living_lock);
  }
  FORWARD(morv_syntax_delete)(syntax);
}

void morv_language_set_delete(MorvLanguageSet *set) {
  if (set != NULL) {
    atomic_fetch_add(&deletes[LANGUAGE_SET], 1);
    pthread_mutex_lock(&living_lock);
    for (size_t i = 0; i < living_count; i++) {
      if (living[i].set == set) {
        early_set_deletes++;
        break;
      }
    }
    pthread_mutex_unlock(&living_lock);
  }
  FORWARD(morv_language_set_delete)(set);
}

MorvLanguageSet *morv_language_set_new(void) {
  return atomic_load(&failing) ? NULL : FORWARD(morv_language_set_new)();
}

/* A parse whose memory runs out: the syntax stays as it was, as after a stop. */
bool morv_syntax_parse_utf16(MorvSyntax *syntax, const void *text, uint32_t byte_length,
                             const volatile uint32_t *cancel_flag, uint64_t timeout_micros) {
  return !atomic_load(&failing) &&
         FORWARD(morv_syntax_parse_utf16)(syntax, text, byte_length, cancel_flag, timeout_micros);
}

MorvParser *morv_parser_create(void) {
  return atomic_load(&failing) ? NULL : FORWARD(morv_parser_create)();
}

MorvCursor *morv_cursor_create(void) {
  return atomic_load(&failing) ? NULL : FORWARD(morv_cursor_create)();
}

MorvTreeCursor *morv_tree_cursor_create(const void *node) {
  return atomic_load(&failing) ? NULL : FORWARD(morv_tree_cursor_create)(node);
}

MorvTreeCursor *morv_tree_cursor_copy(const MorvTreeCursor *cursor) {
  return atomic_load(&failing) ? NULL : FORWARD(morv_tree_cursor_copy)(cursor);
}

MorvTreeExport *morv_tree_export_create(void) {
  return atomic_load(&failing) ? NULL : FORWARD(morv_tree_export_create)();
}

MorvTree *morv_tree_copy(const MorvTree *tree) {
  return atomic_load(&failing) ? NULL : FORWARD(morv_tree_copy)(tree);
}

/* A parse or a query whose handle cell the bridge cannot allocate: the work is done and dropped. */
MorvTree *morv_parser_parse(MorvParser *parser, const MorvTree *old_tree, MorvReadFunction read,
                            void *read_context, MorvProgressFunction progress,
                            void *progress_context) {
  MorvTree *tree =
      FORWARD(morv_parser_parse)(parser, old_tree, read, read_context, progress, progress_context);
  if (tree != NULL && atomic_load(&failing)) {
    FORWARD(morv_tree_delete)(tree);
    return NULL;
  }
  return tree;
}

MorvTree *morv_parser_parse_utf16(MorvParser *parser, const MorvTree *old_tree, const void *text,
                                  uint32_t byte_length, const volatile uint32_t *cancel_flag,
                                  uint64_t timeout_micros) {
  MorvTree *tree = FORWARD(morv_parser_parse_utf16)(parser, old_tree, text, byte_length,
                                                    cancel_flag, timeout_micros);
  if (tree != NULL && atomic_load(&failing)) {
    FORWARD(morv_tree_delete)(tree);
    return NULL;
  }
  return tree;
}

MorvQuery *morv_query_new(const TSLanguage *language, const char *source, uint32_t length,
                          uint32_t *error_offset, uint32_t *error_type) {
  MorvQuery *query = FORWARD(morv_query_new)(language, source, length, error_offset, error_type);
  if (query != NULL && atomic_load(&failing)) {
    FORWARD(morv_query_delete)(query);
    return NULL;
  }
  return query;
}
