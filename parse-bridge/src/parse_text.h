#ifndef MORV_TS_PARSE_TEXT_H_
#define MORV_TS_PARSE_TEXT_H_

/*
 * Parsing UTF-16 text read in place, stopped by a cancel flag or a deadline:
 * the machinery of `morv_parser_parse_utf16`, shared with the syntax engine,
 * whose one deadline spans the parses of all its layers.
 */

#include <stdbool.h>
#include <stdint.h>

#include <tree_sitter/api.h>

/* The library's monotonic clock, which it also builds for Windows. */
#include "clock.h"

#include "morv_ts.h"

typedef struct MorvStop {
  const volatile uint32_t *cancel_flag;
  TSClock deadline; /* null: none */
} MorvStop;

/* A stop rule for a flag (may be null) and a timeout from now (0: none). */
MorvStop morv_stop_new(const volatile uint32_t *cancel_flag, uint64_t timeout_micros);

/* Whether the flag is set or the deadline has passed. */
bool morv_stop_requested(const MorvStop *stop);

/*
 * Parses `byte_length` bytes of UTF-16LE text (an odd last byte ignored),
 * reusing `old_tree` unless it is of another language. Returns the library's
 * tree, or null when the parser has no language or the parse was stopped; a
 * stopped parse leaves the parser's reset to its next use, as
 * `morv_parser_parse_utf16` says.
 */
TSTree *morv_parse_text(MorvParser *parser, const TSTree *old_tree, const void *text,
                        uint32_t byte_length, const MorvStop *stop);

#endif /* MORV_TS_PARSE_TEXT_H_ */
