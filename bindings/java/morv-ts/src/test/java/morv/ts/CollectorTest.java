package morv.ts;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.Arrays;
import java.util.List;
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

    /** A set of one language, Java, with a highlights query. */
    static LanguageSet javaSet(Language java) {
        LanguageSet set = new LanguageSet();
        set.add("java", java, "(identifier) @variable", null, null);
        set.configure(List.of("variable"));
        return set;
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
        long[] expected = {rounds, 2 * rounds, rounds, rounds, rounds, rounds, 0, 0};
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
        long[] once = {1, 1, 1, 1, 1, 1, 0, 0};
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

    /** A syntax of a new set of its own, parsed; neither is closed, and nothing else holds the set. */
    static Syntax syntaxOfItsOwnSet(Language java) {
        Syntax syntax = new Syntax(javaSet(java), 0);
        assertTrue(syntax.parse(Utf16Text.of(SOURCE), null, 0));
        return syntax;
    }

    @Test
    void aLanguageSetIsDeletedAfterItsLastSyntaxWhateverGoesFirst() throws Exception {
        Language java = TestFiles.language("java");
        int set = BridgeProbe.Kind.LANGUAGE_SET.ordinal();
        int syntaxes = BridgeProbe.Kind.SYNTAX.ordinal();
        long early = BridgeProbe.earlySetDeletes();
        long[] before = deletes();

        // Closed before its syntaxes: the syntaxes go on, the set waits for the last of them.
        LanguageSet closedFirst = javaSet(java);
        Syntax a = new Syntax(closedFirst, 0);
        Syntax b = new Syntax(closedFirst, 0);
        closedFirst.close();
        assertThrows(IllegalStateException.class, () -> new Syntax(closedFirst, 0), "a closed set makes no syntax");
        Utf16Text text = Utf16Text.of(SOURCE);
        assertTrue(a.parse(text, null, 0) && a.highlight(text, 0, 0, new HighlightRuns(64)) > 0,
                "a syntax of a closed set parses and paints");
        a.close();
        a.close();
        closedFirst.close();
        assertEquals(0, since(before)[set], "the set waits while a syntax of it lives");
        b.close();
        b.close();
        assertEquals(1, since(before)[set], "the set goes with its last syntax");
        assertEquals(2, since(before)[syntaxes], "each syntax is deleted once");
        // Closed after its syntaxes: at once.
        LanguageSet closedLast = javaSet(java);
        new Syntax(closedLast, 0).close();
        closedLast.close();
        closedLast.close();
        assertEquals(List.of(2L, 3L), List.of(since(before)[set], since(before)[syntaxes]));

        // Dropped together: the collector finds both unreachable and runs their cleaners in any order.
        int rounds = 200;
        for (int i = 0; i < rounds; i++) {
            syntaxOfItsOwnSet(java);
        }
        // Dropped syntaxes of a set closed in time.
        LanguageSet shared = javaSet(java);
        for (int i = 0; i < 10; i++) {
            assertTrue(new Syntax(shared, 0).parse(text, null, 0));
        }
        shared.close();
        assertTrue(TestFiles.collectUntil(() -> since(before)[set] == rounds + 3
                && since(before)[syntaxes] == rounds + 13), "the collector deleted every set and syntax: "
                + Arrays.toString(since(before)));
        TestFiles.collectGarbage();
        assertEquals(List.of(rounds + 3L, rounds + 13L), List.of(since(before)[set], since(before)[syntaxes]),
                "each once");
        assertEquals(early, BridgeProbe.earlySetDeletes(), "no set was deleted while a syntax of it lived");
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
