package morv.ts;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Paths;
import java.util.Random;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The highlighter: spans read match by match in the order of a run of captures, kept current per keystroke. */
class HighlighterTest {
    /** The spans of one run of captures, in the order the library hands them out. */
    static SpanList captureRun(QueryCursor cursor, Query query, Tree tree, Utf16Text text) {
        cursor.execText(query, tree.root(), text);
        SpanList spans = new SpanList();
        spans.addRun(cursor, new SpanBuffer(512));
        return spans;
    }

    static Stream<Arguments> realFiles() {
        return CaptureSpanTest.realFiles();
    }

    @ParameterizedTest(name = "{0}: {1}")
    @MethodSource("realFiles")
    void theSpansAreThoseOfARunOfCapturesInItsOrder(String grammar, String file) {
        Language language = TestFiles.language(grammar);
        Utf16Text text = Utf16Text.of(TestFiles.read(Paths.get(file)));
        try (Parser parser = new Parser(language); Tree tree = parser.parse(text, null, null, 0);
                Query query = Query.compile(language, TestFiles.highlights(grammar));
                QueryCursor cursor = new QueryCursor(); Highlighter highlighter = new Highlighter(query, 7)) {
            SpanList expected = captureRun(cursor, query, tree, text);
            SpanList got = new SpanList();
            highlighter.highlight(tree, text, got);
            assertTrue(expected.size() > 100, "the file has spans: " + expected.size());
            assertTrue(got.sameSpans(expected), "the highlighter's spans are the captures' in their order ("
                    + got.size() + " and " + expected.size() + ")");
        }
    }

    @Test
    void underTheMatchLimitTheHighlighterLosesNothing() {
        // Error recovery puts the words between the name and the function into
        // the declarator: its match holds the name until the value shows whether
        // it is a function, and the captures of every word in between wait
        // behind it in a run of captures; past the limit, that run drops matches.
        Language js = TestFiles.language("javascript");
        StringBuilder source = new StringBuilder("var f = ");
        for (int i = 0; i < 200; i++) {
            source.append('x').append(i).append(" y ");
        }
        Utf16Text text = Utf16Text.of(source.append("function () {};\n").toString());
        int limit = 32;
        try (Parser parser = new Parser(js); Query query = Query.compile(js, TestFiles.highlights("javascript"));
                Highlighter free = new Highlighter(query, 512); Highlighter limited = new Highlighter(query, 64, limit);
                QueryCursor plain = new QueryCursor()) {
            Tree tree = parser.parse(text, null, null, 0);
            SpanList expected = new SpanList();
            free.highlight(tree, text, expected);
            plain.setMatchLimit(limit);
            SpanList lossy = captureRun(plain, query, tree, text);
            assertTrue(plain.didExceedMatchLimit() && lossy.size() < expected.size(),
                    "a run of captures under the limit drops spans: " + lossy.size() + " of " + expected.size());
            SpanList got = new SpanList();
            limited.highlight(tree, text, got);
            assertTrue(got.sameSpans(expected) && !limited.didExceedMatchLimit(),
                    "the highlighter under the same limit loses nothing: " + got.size() + " of " + expected.size());

            // The keystroke loop under the limit, against a full highlight.
            Random random = new Random(11);
            SpanList held = got;
            SpanList full = new SpanList();
            int mismatches = 0;
            for (int i = 0; i < 40; i++) {
                int at = 8 + random.nextInt(text.length() - 30);
                InputEdit edit = i % 2 == 0
                        ? text.replace(at, at, typed(random, "a(){};\" ", 7), new Point(0, 2 * at))
                        : text.replace(at, at + 1, "", new Point(0, 2 * at));
                tree.edit(edit);
                Tree next = parser.parse(text, tree, null, 0);
                limited.update(tree, next, edit, text, held);
                tree.close();
                tree = next;
                free.highlight(tree, text, full);
                if (!held.sameSpans(full) || limited.didExceedMatchLimit()) {
                    mismatches++;
                    limited.highlight(tree, text, held);
                }
            }
            assertEquals(0, mismatches,
                    "edits after which the spans kept under the limit differ from a full highlight");
            tree.close();
        }
    }

    @Test
    void aHighlightThatDroppedMatchesSaysSo() {
        // A pattern that forks on every pair of a long list keeps that many
        // matches in progress whichever way it is read.
        Language js = TestFiles.language("javascript");
        String list = "const flat = [" + "1, ".repeat(60) + "1];\n";
        try (Parser parser = new Parser(js); Tree tree = parser.parse(list, null, null, 0);
                Query query = Query.compile(js, "(array (number) @a (number) @b)");
                Highlighter limited = new Highlighter(query, 512, 8)) {
            limited.highlight(tree, Utf16Text.of(list), new SpanList());
            assertTrue(limited.didExceedMatchLimit());
        }
    }

    static Stream<Arguments> edited() {
        return Stream.of(
                Arguments.of("java", TestFiles.sourceFile(TestFiles.JAVA_SOURCE).toString()),
                Arguments.of("javascript", TestFiles.packageFile("tree-sitter-javascript/grammar.js").toString()));
    }

    @ParameterizedTest(name = "{0}: {1}")
    @MethodSource("edited")
    void afterEachRandomEditTheHeldSpansEqualAFullHighlight(String grammar, String file) {
        Language language = TestFiles.language(grammar);
        Utf16Text text = Utf16Text.of(TestFiles.read(Paths.get(file)));
        Random random = new Random(7);
        String alphabet = "a{}();\"'/* \n=1.";
        try (Parser parser = new Parser(language); Query query = Query.compile(language, TestFiles.highlights(grammar));
                Highlighter highlighter = new Highlighter(query, 512)) {
            Tree tree = parser.parse(text, null, null, 0);
            SpanList held = new SpanList();
            highlighter.highlight(tree, text, held);
            SpanList full = new SpanList();
            StringBuilder differences = new StringBuilder();
            for (int i = 0; i < 150; i++) {
                int at = text.length() / 4 + random.nextInt(text.length() / 2);
                String model = text.toString();
                int row = 0;
                for (int k = 0; k < at; k++) {
                    row += model.charAt(k) == '\n' ? 1 : 0;
                }
                Point point = new Point(row, 2 * (at - model.lastIndexOf('\n', at - 1) - 1));
                InputEdit edit = random.nextBoolean() || at + 1 >= text.length()
                        ? text.replace(at, at, typed(random, alphabet, alphabet.length()), point)
                        : text.replace(at, at + 1, "", point);
                tree.edit(edit);
                Tree next = parser.parse(text, tree, null, 0);
                highlighter.update(tree, next, edit, text, held);
                tree.close();
                tree = next;
                highlighter.highlight(tree, text, full);
                if (!held.sameSpans(full)) {
                    differences.append("\n").append(difference(edit, highlighter, query, held, full));
                    highlighter.highlight(tree, text, held);
                }
            }
            tree.close();
            assertEquals("", differences.toString(), "edits after which the held spans differ from a full highlight");
        }
    }

    /** One of the first {@code choices} chars of {@code alphabet}. */
    static String typed(Random random, String alphabet, int choices) {
        return String.valueOf(alphabet.charAt(random.nextInt(choices)));
    }

    static String difference(InputEdit edit, Highlighter highlighter, Query query, SpanList held, SpanList full) {
        int k = 0;
        while (k < Math.min(held.size(), full.size()) && held.starts()[k] == full.starts()[k]
                && held.ends()[k] == full.ends()[k] && held.captureIds()[k] == full.captureIds()[k]) {
            k++;
        }
        return "edit " + edit + " range " + highlighter.lastStart() + ".." + highlighter.lastEnd() + " sizes "
                + held.size() + "/" + full.size() + " first difference at " + k + ": "
                + (k < held.size() ? held.starts()[k] + ".." + held.ends()[k] + " "
                        + query.captureName(held.captureIds()[k]) : "-")
                + " vs " + (k < full.size() ? full.starts()[k] + ".." + full.ends()[k] + " "
                        + query.captureName(full.captureIds()[k]) : "-");
    }

    /**
     * Edits after which error recovery inserts a missing token, an empty
     * node, at an end of the range that the update re-queries: the text, what
     * the edit follows, and what it inserts (nothing: it deletes one char).
     */
    static Stream<Arguments> missingTokens() {
        return Stream.of(
                Arguments.of("if (typeof oldVal === \"object\") { node = oldVal } else { node = {} }\n", "typ", "("),
                Arguments.of("f(a, b);\ng(c);\n", "f(a, b", ""),
                Arguments.of("var x = [1, 2];\nvar y = 3;\n", "[1, 2", ")"));
    }

    @ParameterizedTest(name = "{0} after \"{1}\": \"{2}\"")
    @MethodSource("missingTokens")
    void aMissingTokenAtAnEndOfTheRangeIsKept(String source, String after, String inserted) {
        Language js = TestFiles.language("javascript");
        try (Parser parser = new Parser(js); Query query = Query.compile(js, TestFiles.highlights("javascript"));
                Highlighter highlighter = new Highlighter(query, 64)) {
            Utf16Text text = Utf16Text.of(source);
            try (Tree tree = parser.parse(text, null, null, 0)) {
                SpanList held = new SpanList();
                highlighter.highlight(tree, text, held);
                int at = source.indexOf(after) + after.length();
                InputEdit edit = inserted.isEmpty() ? text.replace(at, at + 1, "", new Point(0, 2 * at))
                        : text.replace(at, at, inserted, new Point(0, 2 * at));
                tree.edit(edit);
                try (Tree next = parser.parse(text, tree, null, 0)) {
                    highlighter.update(tree, next, edit, text, held);
                    SpanList full = new SpanList();
                    highlighter.highlight(next, text, full);
                    assertTrue(held.sameSpans(full), "the held spans equal a full highlight (" + held.size() + " and "
                            + full.size() + ")");
                    assertFalse(full.size() == 0, "the text has spans");
                }
            }
        }
    }
}
