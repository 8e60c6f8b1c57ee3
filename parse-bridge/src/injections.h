#ifndef MORV_TS_INJECTIONS_H_
#define MORV_TS_INJECTIONS_H_

/*
 * The injected regions of one layer: what its language's injections query
 * says is parsed in another language, with the ranges of each region.
 */

#include <stdbool.h>
#include <stdint.h>

#include <tree_sitter/api.h>

#include "query_run.h"
#include "range_list.h"
#include "syntax.h"

/* One match's region; its ranges are `count` items of the list's pool from `first`. */
typedef struct MorvRegion {
  uint32_t language;
  uint32_t pattern;
  bool combined;
  uint32_t first;
  uint32_t count;
} MorvRegion;

typedef struct MorvRegionList {
  MorvRegion *items;
  uint32_t size;
  uint32_t capacity;
  MorvRangeList pool;
  bool failed;
} MorvRegionList;

void morv_regions_free(MorvRegionList *list);

/* The layer whose regions are sought: its language, its parent's, and its own ranges. */
typedef struct MorvInjectionHost {
  uint32_t language;
  int32_t parent_language; /* -1 for the document's own layer */
  const TSRange *ranges;
  uint32_t range_count;
} MorvInjectionHost;

/*
 * Appends the regions of the matches whose first node intersects
 * [start, end) (0, 0: the whole tree) to `out`, one per match, each with its
 * ranges clipped to the host's. Matches of unknown languages and empty
 * regions add nothing. Returns false when `stop` asked to stop or memory ran
 * out. Tree positions are document positions here: only a freshly parsed
 * layer is searched.
 */
bool morv_injections_find(MorvQueryScratch *scratch, const MorvLanguageSet *set,
                          const MorvInjectionHost *host, TSNode root, uint32_t start, uint32_t end,
                          const MorvRunText *text, const MorvStop *stop, MorvRegionList *out);

/*
 * Appends to `out` the extents of the nodes that the matches whose first node
 * intersects [start, end) capture, predicates not evaluated: where the
 * regions of an old tree lay that a change may have moved or removed.
 */
bool morv_injections_sites(MorvQueryScratch *scratch, const MorvSetLanguage *language, TSNode root,
                           uint32_t start, uint32_t end, const MorvStop *stop, MorvRangeList *out);

#endif /* MORV_TS_INJECTIONS_H_ */
