package morv.ts;

import com.sun.jna.Function;

/**
 * The test's view of the probe library that the probe suite loads as the
 * bridge ({@code src/test/c/bridge_probe.c}): the deletes it counted, and the
 * switch that makes the bridge's allocations fail.
 */
final class BridgeProbe {
    /** The kinds of handle, in the probe's order. */
    enum Kind { PARSER, TREE, QUERY, QUERY_CURSOR, TREE_CURSOR, TREE_EXPORT, LANGUAGE_SET, SYNTAX }

    private BridgeProbe() {}

    /** A function of the probe, which is the library that the bridge class loaded. */
    private static Function function(String name) {
        return Bridge.LIBRARY.getFunction(name);
    }

    /** The handles of a kind deleted so far, by close or by the cleaner. */
    static long deletes(Kind kind) {
        return function("probe_deletes").invokeLong(new Object[] {kind.ordinal()});
    }

    /** The language sets deleted so far while a syntax of theirs lived: the bridge's readers of freed memory. */
    static long earlySetDeletes() {
        return function("probe_early_set_deletes").invokeLong(new Object[0]);
    }

    /** Makes the bridge's allocations of handles fail, or succeed again. */
    static void failAllocations(boolean fail) {
        function("probe_fail_allocations").invokeVoid(new Object[] {fail ? 1 : 0});
    }
}
