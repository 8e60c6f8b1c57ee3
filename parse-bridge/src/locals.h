#ifndef MORV_TS_LOCALS_H_
#define MORV_TS_LOCALS_H_

/*
 * The local variables of one layer. A reference needs the definitions of its
 * enclosing scopes before it, up to the layer's root scope, which may begin
 * megabytes earlier; painting a few lines must not run the locals query over
 * all of that. So a layer keeps an index of its scopes and definitions (not
 * its references, which painting finds in the part it paints). The index is
 * a function of the tree alone: a keystroke replaces the entries of the
 * matches rooted in what changed and keeps the rest, so it equals the index
 * of a fresh parse of the same text.
 *
 * Positions are those of the layer's tree; `morv_locals_edit` moves them with
 * the tree.
 */

#include <stdbool.h>
#include <stdint.h>

#include <tree_sitter/api.h>

#include "query_run.h"
#include "range_list.h"
#include "syntax.h"

#define MORV_NO_SCOPE UINT32_MAX

typedef struct MorvScope {
  uint32_t start;
  uint32_t end;
  TSPoint start_point;
  TSPoint end_point;
  /* The innermost scope around this one, or MORV_NO_SCOPE. */
  uint32_t parent;
  bool inherits;
} MorvScope;

typedef struct MorvDefinition {
  uint32_t start;
  uint32_t end;
  TSPoint start_point;
  TSPoint end_point;
  /* The value captured with it: a reference inside does not see the definition. */
  uint32_t value_start;
  uint32_t value_end;
  uint64_t hash;
  /* The innermost scope around the definition, or MORV_NO_SCOPE; set when the index is finished. */
  uint32_t scope;
} MorvDefinition;

struct MorvLocals {
  MorvScope *scopes; /* by start, the outer first among equal starts */
  uint32_t scope_count;
  MorvDefinition *definitions; /* by start */
  uint32_t definition_count;
  /* Whether some scope keeps look-ups inside it. */
  bool any_closed;
  /* Definitions by text: an open-addressed table of hashes, each with its group of definitions. */
  uint64_t *group_hash;
  uint32_t *group_of_slot; /* slot -> group, UINT32_MAX when empty */
  uint32_t slot_mask;
  uint32_t *group_start; /* group g owns members[group_start[g] .. group_start[g + 1]) */
  uint32_t *members;     /* definition indexes, by start within a group */
  uint32_t group_count;
};

/* The locals index of the whole tree; null when the run stopped or memory ran out. */
MorvLocals *morv_locals_build(MorvQueryScratch *scratch, const MorvSetLanguage *language,
                              TSNode root, const MorvRunText *text, const MorvStop *stop);

/*
 * The index of the new tree, made from `old` (in the positions of the old,
 * edited tree) by replacing the entries of the matches rooted in `affected`:
 * those of the old tree are dropped, those of the new tree added. Adds to
 * `reach` the stretches whose references may resolve differently: from each
 * definition that appeared, vanished or changed its scope, and from each of
 * `repainted`'s definitions, to the end of its scope. Null when the run
 * stopped or memory ran out.
 */
MorvLocals *morv_locals_update(MorvQueryScratch *scratch, const MorvSetLanguage *language,
                               const MorvLocals *old, TSNode old_root, TSNode new_root,
                               const MorvRangeList *affected, const MorvRangeList *repainted,
                               const MorvRunText *text, TSRange layer_extent, const MorvStop *stop,
                               MorvRangeList *reach);

/* Moves the index's positions by an edit, as the tree's. */
void morv_locals_edit(MorvLocals *locals, const TSInputEdit *edit);

void morv_locals_free(MorvLocals *locals);

/* The innermost scope around [start, end), or MORV_NO_SCOPE. */
uint32_t morv_locals_scope_at(const MorvLocals *locals, uint32_t start, uint32_t end);

/*
 * The definition that a reference at [start, end) with the text hash `hash`
 * resolves to, or UINT32_MAX. `same_text` confirms that a candidate's text
 * equals the reference's (hashes may collide).
 */
uint32_t morv_locals_resolve(const MorvLocals *locals, uint32_t start, uint32_t end, uint64_t hash,
                             bool (*same_text)(void *payload, const MorvDefinition *definition),
                             void *payload);

/* The memory the index holds, for the benchmarks' accounting. */
size_t morv_locals_memory(const MorvLocals *locals);

#endif /* MORV_TS_LOCALS_H_ */
