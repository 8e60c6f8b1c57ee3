package morv.ts;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The painter keeps the runs of documents of several languages current
 * through random edits, several of them before one update and updates that a
 * cancel flag stops among them: after every update its runs equal a full
 * painting of the text.
 */
class SyntaxPainterTest {
    static LanguageSet set;

    @BeforeAll
    static void open() {
        set = TestFiles.shippedSet();
    }

    @AfterAll
    static void close() {
        set.close();
    }

    /** Real files of the new grammars' kinds: the language and the file. */
    static Stream<Arguments> documents() {
        return Stream.of(
                Arguments.of("html", TestFiles.sourceFile("tests/bridge/fixtures/syntax/page.html").toString()),
                Arguments.of("html", TestFiles.sourceFile("tests/bridge/fixtures/page.html").toString()),
                Arguments.of("markdown", TestFiles.sourceFile("tests/bridge/fixtures/syntax/notes.md").toString()),
                Arguments.of("markdown", TestFiles.packageFile("tree-sitter/README.md").toString()),
                Arguments.of("javascript", TestFiles.sourceFile("tests/bridge/fixtures/syntax/widgets.js").toString()),
                Arguments.of("css", TestFiles.sourceFile("tests/bridge/fixtures/syntax/theme.css").toString()));
    }

    /** What is typed: characters that open and close regions of every language, and whole regions. */
    static final String[] TYPED = {"a", "1", " ", "\n", "<", ">", "/", "\"", "'", "`", "{", "}", "(", ")", ";",
        "*", "#", "=", "-", "<script>let q = /x+/;</script>", "<style>b { top: 0 }</style>", "```js\nf(1);\n```\n",
        "css`i{}`", "/** @type {T} */"};

    /** The (row, byte column) of a char offset. */
    static Point pointOf(CharSequence text, int at) {
        int row = 0;
        int lineStart = 0;
        for (int i = 0; i < at; i++) {
            if (text.charAt(i) == '\n') {
                row++;
                lineStart = i + 1;
            }
        }
        return new Point(row, 2 * (at - lineStart));
    }

    @ParameterizedTest(name = "{0}: {1}")
    @MethodSource("documents")
    void afterRandomEditsTheHeldRunsEqualAFullPainting(String language, String file) {
        Utf16Text text = Utf16Text.of(TestFiles.read(java.nio.file.Paths.get(file)));
        Random random = new Random(file.length());
        CancelFlag stop = new CancelFlag();
        stop.set();
        List<String> differences = new ArrayList<>();
        int updates = 0;
        int stopped = 0;
        try (Syntax syntax = new Syntax(set, set.find(language))) {
            SyntaxPainter painter = new SyntaxPainter(syntax, 64);
            assertTrue(painter.update(text, null, 0));
            assertEquals(List.of(1, 0, text.byteLength()), List.of(painter.repaintedCount(),
                    painter.repaintedStart(0), painter.repaintedEnd(0)), "the first update paints the whole text");
            RunList full = new RunList();
            for (int round = 0; round < 120; round++) {
                StringBuilder what = new StringBuilder();
                int edits = random.nextInt(4) == 0 ? 1 + random.nextInt(3) : 1;
                for (int e = 0; e < edits; e++) {
                    int at = random.nextInt(text.length() + 1);
                    InputEdit edit;
                    if (random.nextInt(3) == 0 && at < text.length()) {
                        int end = Math.min(text.length(), at + 1 + (random.nextInt(5) == 0 ? random.nextInt(30) : 0));
                        what.append(" delete ").append(at).append("..").append(end);
                        edit = text.replace(at, end, "", pointOf(text, at));
                    } else {
                        String typed = TYPED[random.nextInt(TYPED.length)];
                        what.append(" insert ").append(typed.replace("\n", "\\n")).append(" at ").append(at);
                        edit = text.replace(at, at, typed, pointOf(text, at));
                    }
                    painter.edit(edit);
                }
                if (random.nextInt(6) == 0) {
                    assertFalse(painter.update(text, stop, 0), "a set flag stops the update");
                    stopped++;
                    continue;
                }
                assertTrue(painter.update(text, null, 0));
                updates++;
                painter.paint(text, 0, 0, full);
                int k = painter.runs().firstDifference(full);
                if (k >= 0) {
                    differences.add("round " + round + ":" + what + ": first different run " + k);
                    // The next rounds start from a correct painting.
                    painter.paint(text, 0, 0, painter.runs());
                }
            }
        }
        assertTrue(updates > 60 && stopped > 5, updates + " updates, " + stopped + " stopped");
        assertEquals(List.of(), differences, "updates after which the held runs differ from a full painting");
    }

    @Test
    void aPainterOfASyntaxParsedBeforePaintsItAll() {
        Utf16Text text = Utf16Text.of("<p>a</p>\n<style>i { top: 0 }</style>\n");
        try (Syntax syntax = new Syntax(set, set.find("html"))) {
            assertTrue(syntax.parse(text, null, 0));
            SyntaxPainter painter = new SyntaxPainter(syntax, 4);
            assertTrue(painter.update(text, null, 0));
            RunList full = new RunList();
            painter.paint(text, 0, 0, full);
            assertTrue(full.size() > 10 && painter.runs().sameRuns(full), "held " + painter.runs().size() + " of "
                    + full.size() + " runs");
        }
    }

    @Test
    void repaintedRangesAreTheChangedRanges() {
        Utf16Text text = Utf16Text.of("<p>a</p>\n<script>let a = 1;</script>\n<p>b</p>\n");
        try (Syntax syntax = new Syntax(set, set.find("html"))) {
            SyntaxPainter painter = new SyntaxPainter(syntax, 4);
            assertTrue(painter.update(text, null, 0));
            int at = text.toString().indexOf("1;");
            painter.edit(text.replace(at, at + 1, "\"s\"", pointOf(text, at)));
            assertTrue(painter.update(text, null, 0));
            List<Range> changed = syntax.changedRanges();
            List<Integer> expected = new ArrayList<>();
            for (Range range : changed) {
                expected.add(range.startByte());
                expected.add(range.endByte());
            }
            List<Integer> repainted = new ArrayList<>();
            for (int i = 0; i < painter.repaintedCount(); i++) {
                repainted.add(painter.repaintedStart(i));
                repainted.add(painter.repaintedEnd(i));
            }
            assertEquals(expected, repainted);
            assertTrue(!changed.isEmpty() && changed.get(0).startByte() <= 2 * at
                    && changed.get(changed.size() - 1).endByte() >= 2 * (at + 3), "the edit is repainted: " + changed);
            int string = painter.runs().indexAt(2 * at);
            assertEquals(List.of("string", 2 * at, 2 * (at + 3)), List.of(
                    set.highlightNames().get(painter.runs().highlight(string)), painter.runs().startByte(string),
                    painter.runs().endByte(string)), "the new string is painted");
        }
    }
}
