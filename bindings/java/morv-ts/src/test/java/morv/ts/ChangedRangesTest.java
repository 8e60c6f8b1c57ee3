package morv.ts;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The ranges that a re-parse changed cover every node the old tree does not have. */
class ChangedRangesTest {
    record Shape(int symbol, int start, int end) {}

    static Set<Shape> shapes(Tree tree) {
        Set<Shape> result = new HashSet<>();
        try (TreeExport export = new TreeExport()) {
            NodeRecords records = new NodeRecords(4096);
            export.start(tree.root());
            while (export.next(records) > 0) {
                for (int i = 0; i < records.size(); i++) {
                    result.add(new Shape(records.symbol(i), records.startByte(i), records.endByte(i)));
                }
            }
        }
        return result;
    }

    /** What is inserted in the middle of a real file, and how many chars are removed there. */
    static Stream<Arguments> edits() {
        return Stream.of(
                Arguments.of("x", 0),
                Arguments.of("{", 0),
                Arguments.of("", 1),
                Arguments.of("/*", 0),
                Arguments.of("int q = 1; ", 0),
                Arguments.of("\"", 0),
                Arguments.of("", 0));
    }

    @ParameterizedTest(name = "insert \"{0}\", remove {1}")
    @MethodSource("edits")
    void changedRangesCoverTheChangedNodes(String inserted, int removed) {
        Language java = TestFiles.language("java");
        String source = TestFiles.read(TestFiles.sourceFile(TestFiles.JAVA_SOURCE));
        // A method declaration in the file's second half.
        int lineStart = source.indexOf("\n    public ", source.length() / 2) + 1;
        assertTrue(lineStart > 0, "the file has a public method in its second half");
        int middle = lineStart + 4;
        try (Parser parser = new Parser(java)) {
            Utf16Text text = Utf16Text.of(source);
            try (Tree old = parser.parse(text, null, null, 0)) {
                int row = (int) source.substring(0, middle).chars().filter(ch -> ch == '\n').count();
                int column = 2 * (middle - lineStart);
                InputEdit edit = text.replace(middle, middle + removed, inserted, new Point(row, column));
                old.edit(edit);
                try (Tree fresh = parser.parse(text, old, null, 0)) {
                    List<Range> ranges = fresh.changedRanges(old);
                    Set<Shape> differing = new HashSet<>(shapes(fresh));
                    differing.removeAll(shapes(old));
                    boolean covered = true;
                    for (Shape s : differing) {
                        boolean hit = false;
                        for (Range r : ranges) {
                            hit |= s.start() < r.endByte() && s.end() > r.startByte()
                                    || (s.start() == s.end() && s.start() >= r.startByte() && s.start() <= r.endByte());
                        }
                        covered &= hit;
                    }
                    boolean ordered = true;
                    for (int i = 0; i < ranges.size(); i++) {
                        Range r = ranges.get(i);
                        ordered &= r.startByte() <= r.endByte() && r.endByte() <= text.byteLength()
                                && (i == 0 || ranges.get(i - 1).endByte() <= r.startByte());
                    }
                    assertTrue(covered,
                            ranges + " cover every node the old tree does not have (" + differing.size() + ")");
                    assertTrue(ordered, ranges + " are in order and within the text");
                    assertEquals(differing.isEmpty(), ranges.isEmpty(),
                            ranges + " are empty exactly when the structure is unchanged");
                }
            }
        }
    }
}
