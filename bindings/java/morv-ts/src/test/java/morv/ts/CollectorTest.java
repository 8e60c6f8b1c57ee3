package morv.ts;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.Arrays;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;

/**
 * The cleaner as the safety net: the probe library counts the native deletes
 * of every kind of handle, so the test sees that a handle nobody closed is
 * deleted once it becomes unreachable, and that a closed one is deleted once.
 */
@Tag("probe")
class CollectorTest {
    static final String SOURCE = ParserTest.SOURCE;
    static final BridgeProbe.Kind[] KINDS = BridgeProbe.Kind.values();

    static long[] deletes() {
        long[] counts = new long[KINDS.length];
        for (BridgeProbe.Kind kind : KINDS) {
            counts[kind.ordinal()] = BridgeProbe.deletes(kind);
        }
        return counts;
    }

    static long[] since(long[] before) {
        long[] now = deletes();
        for (int i = 0; i < now.length; i++) {
            now[i] -= before[i];
        }
        return now;
    }

    @BeforeEach
    void settle() throws InterruptedException {
        // Whatever earlier tests left to the collector goes before counting starts.
        TestFiles.collectGarbage();
    }

    /** One handle of each kind, two trees, none closed. */
    static void dropOneOfEach(Language java, Query query) {
        Parser parser = new Parser(java);
        Node root = parser.parse(SOURCE).root();
        new QueryCursor().exec(query, parser.parse(SOURCE).root());
        new TreeCursor(root).gotoFirstChild();
        new TreeExport().start(root);
        Query.compile(java, "(identifier) @id").captureCount();
    }

    @Test
    void handlesNobodyClosedAreDeletedByTheCollector() throws Exception {
        Language java = TestFiles.language("java");
        int rounds = 200;
        long[] before = deletes();
        try (Query query = Query.compile(java, "(identifier) @id")) {
            for (int i = 0; i < rounds; i++) {
                dropOneOfEach(java, query);
            }
        }
        // Per round: a parser, two trees, a query, a query cursor, a tree cursor, an export.
        long[] expected = {rounds, 2 * rounds, rounds, rounds, rounds, rounds};
        expected[BridgeProbe.Kind.QUERY.ordinal()]++;  // the one closed above
        assertTrue(TestFiles.collectUntil(() -> {
            long[] got = since(before);
            for (int i = 0; i < got.length; i++) {
                if (got[i] < expected[i]) {
                    return false;
                }
            }
            return true;
        }), "the collector deleted every dropped handle: " + Arrays.toString(since(before)) + " of "
                + Arrays.toString(expected) + " (" + Arrays.toString(KINDS) + ")");
        TestFiles.collectGarbage();
        assertArrayEquals(expected, since(before), "each handle was deleted once");
    }

    @Test
    void aClosedHandleIsDeletedOnceAndNeverAgain() throws Exception {
        Language java = TestFiles.language("java");
        long[] before = deletes();
        Parser parser = new Parser(java);
        Tree tree = parser.parse(SOURCE);
        Query query = Query.compile(java, "(identifier) @id");
        QueryCursor cursor = new QueryCursor();
        cursor.exec(query, tree.root());
        TreeCursor walk = new TreeCursor(tree.root());
        TreeExport export = new TreeExport();
        export.start(tree.root());
        AutoCloseable[] handles = {cursor, walk, export, query, tree, parser};
        for (AutoCloseable handle : handles) {
            handle.close();
            handle.close();
        }
        long[] once = {1, 1, 1, 1, 1, 1};
        assertArrayEquals(once, since(before), "close deletes each handle once");
        handles = null;
        parser = null;
        tree = null;
        query = null;
        cursor = null;
        walk = null;
        export = null;
        TestFiles.collectGarbage();
        assertArrayEquals(once, since(before), "the collector does not delete a closed handle again");
    }

    @Test
    void aQueryRefusedForAMalformedPredicateIsDeletedOnce() throws Exception {
        Language java = TestFiles.language("java");
        long[] before = deletes();
        for (int i = 0; i < 20; i++) {
            assertThrows(QueryException.class, () -> Query.compile(java, "(identifier) @id (#eq? @id)"));
        }
        TestFiles.collectGarbage();
        assertEquals(20, since(before)[BridgeProbe.Kind.QUERY.ordinal()],
                "the native query of each refused source is deleted, once");
    }
}
