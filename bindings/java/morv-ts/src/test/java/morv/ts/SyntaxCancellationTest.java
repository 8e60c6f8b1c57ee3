package morv.ts;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * Syntax parses that a cancel flag (set before the parse or from another
 * thread while it runs) or a timeout stops: the syntax stays as it was,
 * edits included, and the next parse does the whole work, also of other text.
 */
class SyntaxCancellationTest {
    static LanguageSet set;
    static String page;

    @BeforeAll
    static void open() {
        set = TestFiles.shippedSet();
        page = TestFiles.read(TestFiles.sourceFile("tests/bridge/fixtures/syntax/page.html"));
    }

    @AfterAll
    static void close() {
        set.close();
    }

    /** The page's body repeated: {@code copies} styles and scripts, each a layer with its own layers. */
    static String bigPage(int copies) {
        return page.repeat(copies);
    }

    /** The full painting of a text by a syntax made for it alone. */
    static RunList fresh(Utf16Text text) {
        try (Syntax syntax = new Syntax(set, set.find("html"))) {
            assertTrue(syntax.parse(text, null, 0));
            return SyntaxTest.paint(syntax, text, 4096);
        }
    }

    @Test
    void aStoppedParseLeavesTheSyntaxAsItWasAndTheNextDoesTheWork() {
        Utf16Text text = Utf16Text.of(bigPage(400));
        CancelFlag flag = new CancelFlag();
        flag.set();
        try (Syntax syntax = new Syntax(set, set.find("html"))) {
            assertFalse(syntax.parse(text, flag, 0), "a set flag stops the first parse");
            assertEquals(List.of(), syntax.layers(), "a syntax whose first parse stopped has no layer");
            assertFalse(syntax.parse(text, null, 1), "a timeout of a microsecond stops it");
            assertTrue(syntax.parse(text, null, 0));
            int layers = syntax.layers().size();
            assertTrue(layers > 1000, layers + " layers");

            int middle = text.length() / 2;
            syntax.edit(text.replace(middle, middle, "<script>let z = /q/;</script>", SyntaxPainterTest.pointOf(
                    text, middle)));
            List<Syntax.Layer> edited = syntax.layers();
            assertFalse(syntax.parse(text, flag, 0));
            assertFalse(syntax.parse(text, null, 1));
            assertEquals(edited, syntax.layers(), "stopped parses leave the layers as the edit left them");
            assertThrows(IllegalStateException.class, () -> syntax.highlight(text, 0, 0, new HighlightRuns(8)),
                    "the edit is not parsed yet");
            assertTrue(syntax.parse(text, null, 0));
            assertTrue(SyntaxTest.paint(syntax, text, 4096).sameRuns(fresh(text)),
                    "after stopped parses the syntax paints like a fresh one");

            // Other text: the whole document replaced.
            String other = "<p>other</p>\n<style>i { left: 1px }</style>\n";
            syntax.edit(text.replace(0, text.length(), other, new Point(0, 0)));
            assertFalse(syntax.parse(text, flag, 0));
            assertTrue(syntax.parse(text, null, 0));
            assertEquals(2, syntax.layers().size(), "the page and its style");
            assertTrue(SyntaxTest.paint(syntax, text, 4096).sameRuns(fresh(text)));
        }
    }

    @Test
    void aFlagSetFromAnotherThreadStopsARunningParse() throws Exception {
        Utf16Text text = Utf16Text.of(bigPage(4000));
        CancelFlag flag = new CancelFlag();
        try (Syntax syntax = new Syntax(set, set.find("html"))) {
            Thread setter = new Thread(() -> {
                try {
                    Thread.sleep(10);
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                }
                flag.set();
            });
            setter.start();
            boolean done = syntax.parse(text, flag, 0);
            setter.join();
            assertTrue(!done && flag.isSet(), "a flag set from another thread stops a running parse");
            assertEquals(List.of(), syntax.layers());
            flag.clear();
            assertTrue(syntax.parse(text, flag, 0));
            assertTrue(SyntaxTest.paint(syntax, text, 4096).sameRuns(fresh(text)));
        }
    }
}
