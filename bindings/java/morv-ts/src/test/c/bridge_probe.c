/*
 * The bridge as the JVM tests that watch its native side load it: this
 * library depends on the real bridge, so every export of the bridge is found
 * through it, and defines its own versions of the functions that create and
 * delete handles, which a lookup in this library finds first. They forward to
 * the bridge's own (the next definition in the loader's search order), count
 * the deletes of non-null handles per kind, and on request fail the creates
 * the way the bridge fails them when the native heap is exhausted. The tests
 * read and steer them through the probe_* functions.
 */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE /* RTLD_NEXT */
#endif
#include <dlfcn.h>
#include <stdatomic.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdlib.h>

#include "morv_ts.h"

#define PROBE_API __attribute__((visibility("default")))

/* The kinds of handle, as BridgeProbe.Kind numbers them. */
enum { PARSER, TREE, QUERY, QUERY_CURSOR, TREE_CURSOR, TREE_EXPORT, KINDS };

static atomic_long deletes[KINDS];
static atomic_bool failing;

PROBE_API long probe_deletes(int kind) {
  return kind >= 0 && kind < KINDS ? atomic_load(&deletes[kind]) : -1;
}

PROBE_API void probe_fail_allocations(int fail) {
  atomic_store(&failing, fail != 0);
}

/* The bridge's definition of `name`; the process cannot go on without it. */
static void *next(const char *name) {
  void *function = dlsym(RTLD_NEXT, name);
  if (function == NULL) {
    abort();
  }
  return function;
}

#define FORWARD(name) ((__typeof__(&name))next(#name))

#define COUNTED_DELETE(name, type, kind)   \
  void name(type *handle) {                \
    if (handle != NULL) {                  \
      atomic_fetch_add(&deletes[kind], 1); \
    }                                      \
    FORWARD(name)(handle);                 \
  }

COUNTED_DELETE(morv_parser_delete, MorvParser, PARSER)
COUNTED_DELETE(morv_tree_delete, MorvTree, TREE)
COUNTED_DELETE(morv_query_delete, MorvQuery, QUERY)
COUNTED_DELETE(morv_cursor_delete, MorvCursor, QUERY_CURSOR)
COUNTED_DELETE(morv_tree_cursor_delete, MorvTreeCursor, TREE_CURSOR)
COUNTED_DELETE(morv_tree_export_delete, MorvTreeExport, TREE_EXPORT)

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
  MorvTree *tree = FORWARD(morv_parser_parse)(parser, old_tree, read, read_context, progress,
                                              progress_context);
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
