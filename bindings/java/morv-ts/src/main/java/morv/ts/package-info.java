/**
 * The Java side of morv-ts: parsing UTF-16 text into syntax trees, walking
 * their nodes and running queries, in the native morv-ts library; and the
 * editor's syntax engine, which parses a document with every language
 * injected into it and paints it.
 *
 * <p>Ownership: {@link morv.ts.Parser}, {@link morv.ts.Tree},
 * {@link morv.ts.Query}, {@link morv.ts.QueryCursor},
 * {@link morv.ts.TreeCursor}, {@link morv.ts.TreeExport},
 * {@link morv.ts.LanguageSet} and {@link morv.ts.Syntax} each own one
 * native object; the caller closes them (a second close does nothing, any
 * other use of a closed one throws {@link java.lang.IllegalStateException}),
 * and a cleaner deletes those nobody closed once they are unreachable. When
 * the native heap cannot hold a new one, its creation throws
 * {@link morv.ts.NativeAllocationException}.
 * {@link morv.ts.Language} owns no native memory but keeps its grammar's
 * library loaded. Lifetimes follow reachability: a node holds its tree, a
 * tree, parser or query its language, a language its library, a cursor's run
 * its query and tree, a syntax its language set, a set its languages. A
 * language set's native object outlives a close for as long as syntaxes of
 * it live.
 *
 * <p>Threads: one handle, and the nodes of one tree, are used by one thread at
 * a time; callbacks run on the thread that parses.
 */
package morv.ts;
