#ifndef MORV_TS_QUERY_RUN_H_
#define MORV_TS_QUERY_RUN_H_

/*
 * Runs of a query over a layer's tree for the syntax engine, read match by
 * match: matches come out as soon as they are complete, so none waits behind
 * a match in progress, whatever the order. The caller sorts what it needs
 * sorted.
 */

#include <stdbool.h>
#include <stdint.h>

#include <tree_sitter/api.h>

#include "parse_text.h"
#include "predicates.h"

/* A cursor and the scratch state of regular-expression predicates, reused across runs. */
typedef struct MorvQueryScratch {
  TSQueryCursor *cursor;
  pcre2_match_data_16 *match_data;
  pcre2_match_context_16 *match_context;
} MorvQueryScratch;

bool morv_query_scratch_init(MorvQueryScratch *scratch);
void morv_query_scratch_free(MorvQueryScratch *scratch);

/*
 * The text a run reads predicates from: the document's text, and the offset
 * that takes the tree's positions to the document's (a layer that edits
 * before it moved keeps its tree's positions until it is parsed again).
 */
typedef struct MorvRunText {
  const unsigned char *text; /* null: predicates are not evaluated, every match passes */
  uint32_t byte_length;
  int64_t offset;
} MorvRunText;

/* Called for each match that passes; returning false ends the run. */
typedef bool (*MorvMatchVisitor)(void *payload, const TSQueryMatch *match);

/*
 * Runs `query` over `node`, limited to matches whose pattern's first node
 * intersects [start, end) in tree positions (end 0: no limit), calling
 * `visit` for each match whose text predicates pass (all of them when
 * `text->text` is null or `predicates` is null). Checks `stop` now and then;
 * returns false when it asked to stop or `visit` ended the run.
 */
bool morv_query_run(MorvQueryScratch *scratch, const TSQuery *query,
                    const MorvPredicateTable *predicates, TSNode node, uint32_t start, uint32_t end,
                    const MorvRunText *text, const MorvStop *stop, MorvMatchVisitor visit,
                    void *payload);

/* 64-bit FNV-1a of `length` bytes: the key under which local names are looked up. */
uint64_t morv_text_hash(const unsigned char *text, uint32_t length);

#endif /* MORV_TS_QUERY_RUN_H_ */
