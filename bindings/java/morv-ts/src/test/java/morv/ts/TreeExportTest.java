package morv.ts;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The bulk export against the tree cursor, whole and cut by byte range and depth. */
class TreeExportTest {
    record Rec(int start, int end, int startRow, int endRow, int depth, int children, int symbol, int field,
            int flags) {}

    static String source;
    static Parser parser;
    static Tree tree;
    static List<Rec> all;

    @BeforeAll
    static void parse() {
        // With a syntax error, so that the error flags are exercised too.
        source = TestFiles.read(TestFiles.sourceFile(TestFiles.JAVA_SOURCE)) + "\nclass Broken { int x = ; }\n";
        parser = new Parser(TestFiles.language("java"));
        tree = parser.parse(source, null, null, 0);
        all = cursorRecords(tree.root());
    }

    @AfterAll
    static void close() {
        tree.close();
        parser.close();
    }

    static List<Rec> exported(TreeExport export, NodeRecords records) {
        List<Rec> out = new ArrayList<>();
        while (export.next(records) > 0) {
            for (int i = 0; i < records.size(); i++) {
                out.add(new Rec(records.startByte(i), records.endByte(i), records.startRow(i), records.endRow(i),
                        records.depth(i), records.childCount(i), records.symbol(i), records.fieldId(i),
                        records.flags(i) & ~NodeRecords.HAS_CHANGES));
            }
        }
        return out;
    }

    static List<Rec> cursorRecords(Node root) {
        List<Rec> out = new ArrayList<>();
        try (TreeCursor cursor = new TreeCursor(root)) {
            while (true) {
                Node n = cursor.currentNode();
                int flags = (n.isNamed() ? NodeRecords.NAMED : 0) | (n.isMissing() ? NodeRecords.MISSING : 0)
                        | (n.isError() ? NodeRecords.ERROR : 0) | (n.hasError() ? NodeRecords.HAS_ERROR : 0)
                        | (n.isExtra() ? NodeRecords.EXTRA : 0);
                out.add(new Rec(n.startByte(), n.endByte(), n.startPoint().row(), n.endPoint().row(),
                        cursor.currentDepth(), n.childCount(), n.symbol(), cursor.currentFieldId(), flags));
                if (cursor.gotoFirstChild()) {
                    continue;
                }
                while (!cursor.gotoNextSibling()) {
                    if (!cursor.gotoParent()) {
                        return out;
                    }
                }
            }
        }
    }

    /** What is exported, its byte range and depth, and how many records one call takes. */
    static Stream<Arguments> cuts() {
        int from = source.length();   // bytes: the middle of the text
        int to = from + 400;
        Object[][] cases = {
            {"the whole tree", 0, 0, TreeExport.NO_DEPTH_LIMIT},
            {"a byte range", from, to, TreeExport.NO_DEPTH_LIMIT},
            {"down to depth 3", 0, 0, 3},
            {"a byte range down to depth 4", from, to, 4},
            {"from the end", 2 * source.length(), 0, TreeExport.NO_DEPTH_LIMIT},
        };
        List<Arguments> result = new ArrayList<>();
        for (Object[] c : cases) {
            int size = expected((Integer) c[1], (Integer) c[2], (Integer) c[3]).size();
            for (int capacity : new int[] {size - 1, size, 1000}) {
                if (capacity > 0) {
                    result.add(Arguments.of(c[0], c[1], c[2], c[3], capacity));
                }
            }
        }
        return result.stream();
    }

    static List<Rec> expected(int start, int end, int depth) {
        List<Rec> expected = new ArrayList<>();
        for (Rec r : all) {
            if ((end == 0 || r.start() < end) && r.end() >= start && (depth < 0 || r.depth() <= depth)) {
                expected.add(r);
            }
        }
        return expected;
    }

    @ParameterizedTest(name = "{0}, {4} records per call")
    @MethodSource("cuts")
    void theExportEqualsTheCursorsWalk(String what, int start, int end, int depth, int capacity) {
        List<Rec> expected = expected(start, end, depth);
        try (TreeExport export = new TreeExport()) {
            export.start(tree.root(), start, end, depth);
            List<Rec> got = exported(export, new NodeRecords(capacity));
            assertTrue(got.equals(expected), "the export equals the cursor (" + got.size() + " vs " + expected.size()
                    + ")");
        }
    }

    @Test
    void theFileHasErrorsAndExtras() {
        assertTrue(all.stream().anyMatch(r -> (r.flags() & NodeRecords.ERROR) != 0), "an error");
        assertTrue(all.stream().anyMatch(r -> (r.flags() & NodeRecords.EXTRA) != 0), "an extra");
    }

    @Test
    void aSubtreesExportStartsAtDepth0WithoutAField() {
        int from = source.length();
        Node method = tree.root().namedDescendantForByteRange(from, from);
        try (TreeExport export = new TreeExport()) {
            export.start(method);
            List<Rec> sub = exported(export, new NodeRecords(64));
            assertEquals(method.descendantCount(), sub.size());
            assertEquals(0, sub.get(0).depth());
            assertEquals(0, sub.get(0).field());
        }
    }

    @Test
    void aStartAfterTheEndIsRefused() {
        try (TreeExport export = new TreeExport()) {
            assertThrows(IllegalArgumentException.class, () -> export.start(tree.root(), 10, 4, 1));
        }
    }
}
