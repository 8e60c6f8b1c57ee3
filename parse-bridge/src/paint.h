#ifndef MORV_TS_PAINT_H_
#define MORV_TS_PAINT_H_

/*
 * Painting: the highlight runs of a syntax, computed on demand from its
 * current trees, so that they depend on nothing but the trees and the text.
 */

#include <stdbool.h>
#include <stdint.h>

#include <tree_sitter/api.h>

#include "query_run.h"
#include "range_list.h"
#include "syntax.h"

typedef struct MorvPaintScratch MorvPaintScratch;

MorvPaintScratch *morv_paint_scratch_new(void);
void morv_paint_scratch_free(MorvPaintScratch *scratch);

/*
 * Appends to `out` the extents of the nodes that paint something and that
 * the highlights matches rooted in `ranges` capture, predicates not
 * evaluated: as far as a change inside `ranges` may move the painting of
 * one tree's nodes.
 */
void morv_paint_reach(MorvQueryScratch *scratch, const MorvSetLanguage *language, TSNode root,
                      const MorvRangeList *ranges, MorvRangeList *out);

#endif /* MORV_TS_PAINT_H_ */
