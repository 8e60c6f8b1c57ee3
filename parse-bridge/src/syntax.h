#ifndef MORV_TS_SYNTAX_H_
#define MORV_TS_SYNTAX_H_

/*
 * The syntax engine's shared structures: the language set with its compiled
 * queries, and a syntax as a tree of layers.
 *
 * Positions. A layer's `ranges` are document positions, except that edits
 * entirely before a layer are not applied to it at once: its parent's child
 * slot accumulates them as a translation (`pending_bytes`, `pending_rows`),
 * so an edit costs the layers it touches and the slots of the layers around
 * it, not every layer of the document. A layer's current positions are its
 * stored ones plus the pending translations of the slots on its path from
 * the root. Its tree is edited only when an edit touches the layer; until
 * then it keeps the positions it was parsed with, and the difference between
 * the first range of the tree and the first range of the layer translates
 * between the two (the locals index keeps the tree's positions too).
 */

#include <stdbool.h>
#include <stdint.h>

#include <tree_sitter/api.h>

#include "morv_ts.h"
#include "predicates.h"
#include "query_properties.h"
#include "query_run.h"
#include "range_list.h"

#define MORV_NO_HIGHLIGHT 0xffffu
#define MORV_NO_CAPTURE UINT32_MAX

/* What a highlights pattern says about local variables. */
typedef enum MorvLocalRule {
  MORV_LOCAL_ANY = 0,
  MORV_LOCAL_ONLY = 1, /* (#is? local) */
  MORV_LOCAL_NOT = 2,  /* (#is-not? local) */
} MorvLocalRule;

/* How an injections pattern names its language. */
typedef enum MorvInjectionName {
  MORV_INJECT_NONE,
  MORV_INJECT_NAMED,  /* injection.language, or a captured name */
  MORV_INJECT_SELF,   /* injection.self */
  MORV_INJECT_PARENT, /* injection.parent */
} MorvInjectionName;

typedef struct MorvInjectionPattern {
  MorvInjectionName name_kind;
  /*
   * The name that `injection.language` sets, in the query's string table;
   * looked up when the pattern is used, so that languages and aliases added
   * later count. Null when the pattern sets none.
   */
  const char *name;
  uint32_t name_length;
  bool include_children;
  bool combined;
} MorvInjectionPattern;

typedef struct MorvSetQuery {
  TSQuery *query; /* null when the language has no such query */
  MorvPredicateTable *predicates;
  MorvPropertyTable properties;
} MorvSetQuery;

typedef struct MorvSetLanguage {
  char *name;
  const TSLanguage *language;
  MorvSetQuery highlights;
  MorvSetQuery injections;
  MorvSetQuery locals;
  /* highlights: capture id -> configured highlight or MORV_NO_HIGHLIGHT */
  uint16_t *capture_highlight;
  /* highlights: per pattern, a MorvLocalRule */
  uint8_t *pattern_local;
  /* injections */
  uint32_t content_capture;
  uint32_t language_capture;
  MorvInjectionPattern *injection_patterns;
  /* locals */
  uint32_t scope_capture;
  uint32_t definition_capture;
  uint32_t value_capture;
  uint32_t reference_capture;
  /* per locals pattern: false when the pattern sets local.scope-inherits false */
  bool *scope_inherits;
} MorvSetLanguage;

typedef struct MorvAlias {
  char *name;
  int32_t language;
} MorvAlias;

struct MorvLanguageSet {
  MorvSetLanguage *languages;
  uint32_t language_count;
  uint32_t language_capacity;
  MorvAlias *aliases;
  uint32_t alias_count;
  uint32_t alias_capacity;
  char **highlight_names;
  uint32_t highlight_count;
  /* Counts the configurations: runs painted under another one are stale. */
  uint64_t configured;
};

/* Maps the highlights captures of one language to the set's configured names. */
bool morv_language_map_highlights(const MorvLanguageSet *set, MorvSetLanguage *language);

/* The id of a name or alias given as `length` bytes, ignoring ASCII case; -1 for none. */
int32_t morv_language_set_find_bytes(const MorvLanguageSet *set, const char *name, uint32_t length);

/*
 * The locals index of a layer: its scopes and definitions in the positions
 * of the layer's tree, kept sorted, with a table from definition text to the
 * definitions of that text (locals.c).
 */
typedef struct MorvLocals MorvLocals;

struct MorvLayer;

typedef struct MorvChildSlot {
  struct MorvLayer *layer;
  /* The translation not yet applied to the layer and everything in it. */
  int64_t pending_bytes;
  int64_t pending_rows;
  /*
   * The layer's extent in its stored positions, kept here so that a walk
   * over thousands of children reads one array, not every child.
   */
  uint32_t start_byte;
  uint32_t end_byte;
  uint32_t start_row;
  /* The layer's own flags, kept here for the same reason. */
  bool combined;
  /* An edit reached the layer since its last parse (the layer's `touched`). */
  bool touched;
} MorvChildSlot;

typedef struct MorvChildList {
  MorvChildSlot *items;
  uint32_t size;
  uint32_t capacity;
} MorvChildList;

typedef struct MorvLayer {
  uint32_t language;
  uint32_t depth;
  /* The parent's injections pattern that made the layer; MORV_NO_CAPTURE for the root. */
  uint32_t pattern;
  bool combined;
  /* An edit touched the layer's ranges since its last parse: it must be parsed again. */
  bool touched;
  bool has_error;
  /* Made by the parse in progress, and freed with it if that parse stops. */
  bool fresh;
  MorvRangeList ranges;
  TSTree *tree;
  MorvLocals *locals;
  MorvChildList children;
  struct MorvLayer *parent;
  /* What the parse in progress replaces; null when it changes nothing of the layer. */
  struct MorvLayerNext *next;
} MorvLayer;

typedef struct MorvLayerNext {
  TSTree *tree;
  MorvRangeList ranges;
  MorvChildList children;
  MorvLocals *locals;
  bool has_error;
  bool children_set;
} MorvLayerNext;

struct MorvPaintScratch;

struct MorvSyntax {
  const MorvLanguageSet *set;
  uint32_t language;
  MorvParser *parser;
  MorvLayer *root;
  /* The length of the text of the last successful parse. */
  uint32_t parsed_length;
  /* Edits reported since the last successful parse, as ranges of the new text. */
  MorvRangeList edited;
  bool edits_pending;
  /* The changed ranges of the last successful parse. */
  MorvRangeList changed;
  /*
   * Scratch memory of the parse and of painting, kept between calls so that
   * a keystroke allocates little; calls on one syntax never overlap.
   */
  MorvQueryScratch scratch;
  struct MorvPaintScratch *paint;
  /* Counts the edits and parses: runs painted before the last of them are stale. */
  uint64_t generation;
};

/* From the start of the layer's first stored range to the end of its last. */
TSRange morv_layer_extent(const MorvLayer *layer);

/* Frees a layer, its tree, its index and every layer below it. */
void morv_layer_free(MorvLayer *layer);

/* Frees one layer and what it owns, but not the layers below it. */
void morv_layer_free_one(MorvLayer *layer);

/*
 * Orders layers as `morv_syntax_layers` hands them out, each with the byte
 * offset from its stored positions to the current ones.
 */
int morv_layer_compare(const MorvLayer *a, int64_t a_offset, const MorvLayer *b, int64_t b_offset);

/*
 * Moves a layer's stored positions by the translation that its slot holds
 * and hands it down to the layer's own children; the slot is then empty.
 */
void morv_layer_settle(MorvChildSlot *slot);

/*
 * Edits the layer's tree and locals index to the layer's current positions,
 * which edits before the layer moved without touching the tree.
 */
void morv_layer_sync_tree(MorvLayer *layer);

/* The byte offset from the layer's tree positions to its stored positions. */
int64_t morv_layer_tree_offset(const MorvLayer *layer);

/* Appends a slot; false when memory runs out. */
bool morv_children_push(MorvChildList *list, MorvChildSlot slot);
/* Makes room for `capacity` slots in all; false when memory runs out. */
bool morv_children_reserve(MorvChildList *list, uint32_t capacity);

/* A slot for a layer without pending translation; the extent is that of `ranges`. */
MorvChildSlot morv_slot_of(struct MorvLayer *layer, const MorvRangeList *ranges);

/* Takes the slot's extent from its layer's stored ranges again. */
void morv_slot_refresh(MorvChildSlot *slot);
/* Sorts the slots into layer order. */
void morv_children_sort(MorvChildList *list);
/* Merges the sorted `other` into the sorted list; false when memory runs out. */
bool morv_children_merge(MorvChildList *list, const MorvChildList *other);
void morv_children_free(MorvChildList *list);

/* Applies an edit, made coherent, to every layer (syntax.c). */
void morv_syntax_apply_edit(MorvSyntax *syntax, TSInputEdit edit);

/* The parse: syntax_parse.c. */
bool morv_syntax_run_parse(MorvSyntax *syntax, const void *text, uint32_t byte_length,
                           const volatile uint32_t *cancel_flag, uint64_t timeout_micros);

#endif /* MORV_TS_SYNTAX_H_ */
