/*
 * Runs a query over a node with one reusable cursor and passes each match that survives the text
 * predicates to a visitor. `morv_query_scratch_init` creates the cursor, a regex match-data block
 * for one pair, and a match context, and releases all of them when any one fails. Each
 * `morv_query_run` re-executes that same cursor, so a scratch serves one run at a time.
 * `morv_text_hash` supplies the lookup key for local names.
 */
#include "query_run.h"

#include <string.h>

#include "handles.h"

bool morv_query_scratch_init(MorvQueryScratch *scratch) {
  memset(scratch, 0, sizeof *scratch);
  scratch->cursor = ts_query_cursor_new();
  scratch->match_data = pcre2_match_data_create_16(1, NULL);
  scratch->match_context = morv_predicates_match_context();
  if (scratch->cursor == NULL || scratch->match_data == NULL || scratch->match_context == NULL) {
    morv_query_scratch_free(scratch);
    return false;
  }
  /* The match limit is set once here and kept across every later `exec` on this cursor. */
  ts_query_cursor_set_match_limit(scratch->cursor, MORV_MATCH_LIMIT_MAX);
  return true;
}

void morv_query_scratch_free(MorvQueryScratch *scratch) {
  if (scratch->cursor != NULL) {
    ts_query_cursor_delete(scratch->cursor);
  }
  /* The PCRE2 free functions do nothing when given null, so this also handles a scratch that was
     only partly built. */
  pcre2_match_data_free_16(scratch->match_data);
  pcre2_match_context_free_16(scratch->match_context);
  memset(scratch, 0, sizeof *scratch);
}

/* How many matches pass between two looks at the stop rule. */
#define MORV_STOP_EVERY 256u

bool morv_query_run(MorvQueryScratch *scratch, const TSQuery *query,
                    const MorvPredicateTable *predicates, TSNode node, uint32_t start, uint32_t end,
                    const MorvRunText *text, const MorvStop *stop, MorvMatchVisitor visit,
                    void *payload) {
  TSQueryCursor *cursor = scratch->cursor;
  /* An `end` of 0 is widened to the largest byte, which means no upper bound. */
  ts_query_cursor_set_byte_range(cursor, start, end == 0 ? UINT32_MAX : end);
  ts_query_cursor_exec(cursor, query, node);
  MorvPredicateContext context = {0};
  /* Predicates are evaluated only when both the predicate table and the document text are present;
     otherwise every match is passed on. */
  const bool filter = predicates != NULL && text != NULL && text->text != NULL;
  if (filter) {
    /*
     * Tree positions read the document's text through the offset: a node at
     * tree byte b lies at document byte b + offset.
     */
    context.text = text->text + text->offset;
    /* Example: for a 500-byte document and an offset of 100, the predicates see the 400 bytes from
       document byte 100 onward. */
    context.byte_length = (uint32_t)((int64_t)text->byte_length - text->offset);
    context.match_data = scratch->match_data;
    context.match_context = scratch->match_context;
  }
  TSQueryMatch match;
  uint32_t count = 0;
  while (ts_query_cursor_next_match(cursor, &match)) {
    /* The counter advances only when a stop rule exists, and the rule is consulted on every 256th
       match, so up to 255 matches can go by between two checks. */
    if (stop != NULL && ++count % MORV_STOP_EVERY == 0 && morv_stop_requested(stop)) {
      return false;
    }
    /* Predicates are tested only for patterns that `morv_predicates_filter` selects; a failing
       match is dropped and the run goes on. */
    if (filter && morv_predicates_filter(predicates, match.pattern_index) &&
        !morv_predicates_pass(predicates, &match, &context)) {
      continue;
    }
    if (!visit(payload, &match)) {
      return false;
    }
  }
  return true;
}

uint64_t morv_text_hash(const unsigned char *text, uint32_t length) {
  /* These are the 64-bit FNV-1a offset basis and prime. An empty text hashes to the basis itself. */
  uint64_t hash = 0xcbf29ce484222325ull;
  for (uint32_t i = 0; i < length; i++) {
    hash = (hash ^ text[i]) * 0x100000001b3ull;
  }
  return hash;
}
