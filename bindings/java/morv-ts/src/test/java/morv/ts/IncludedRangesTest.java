package morv.ts;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import morv.ts.testing.ScriptRanges;

import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/** The scripts of an HTML page parsed in place as JavaScript, through included ranges. */
class IncludedRangesTest {
    static String page;
    static Utf16Text document;
    static List<Range> scripts;
    static Language js;
    static Parser parser;

    @BeforeAll
    static void findScripts() {
        page = TestFiles.read(TestFiles.sourceFile("tests/bridge/fixtures/page.html"));
        document = Utf16Text.of(page);
        try (Parser html = new Parser(TestFiles.language("html")); Tree tree = html.parse(page, null, null, 0)) {
            scripts = ScriptRanges.of(tree);
        }
        js = TestFiles.language("javascript");
        parser = new Parser(js);
    }

    @AfterAll
    static void close() {
        parser.close();
    }

    @Test
    void eachScriptParsedInPlaceIsItsTextParsedAlone() {
        assertTrue(scripts.size() >= 2, "the page has scripts: " + scripts.size());
        try (Parser alone = new Parser(js); Query query = Query.compile(js, TestFiles.highlights("javascript"));
                QueryCursor cursor = new QueryCursor()) {
            SpanBuffer buffer = new SpanBuffer(64);
            for (Range script : scripts) {
                assertTrue(parser.setIncludedRanges(List.of(script)), "one script's range is accepted");
                String extracted = page.substring(script.startByte() / 2, script.endByte() / 2);
                Utf16Text extractedText = Utf16Text.of(extracted);
                try (Tree embedded = parser.parse(document, null, null, 0);
                        Tree reference = alone.parse(extractedText, null, null, 0)) {
                    assertEquals(List.of(script), embedded.includedRanges(), "the tree reports its range");
                    assertFalse(reference.root().hasError(), "the script parses alone without errors");
                    assertEquals(reference.root().toSexp(), embedded.root().toSexp(),
                            "the script parsed in place has the structure of the extracted text");
                    SpanList inPlace = new SpanList();
                    cursor.setByteRange(0, 0);
                    cursor.execText(query, embedded.root(), document);
                    inPlace.addRun(cursor, buffer);
                    SpanList shifted = new SpanList();
                    SpanList raw = new SpanList();
                    cursor.execText(query, reference.root(), extractedText);
                    raw.addRun(cursor, buffer);
                    for (int i = 0; i < raw.size(); i++) {
                        shifted.add(raw.starts()[i] + script.startByte(), raw.ends()[i] + script.startByte(),
                                raw.captureIds()[i], raw.patterns()[i]);
                    }
                    assertTrue(raw.size() > 5 && inPlace.sameSpans(shifted),
                            "its spans are those of the extracted text, at document offsets");
                }
            }
        }
    }

    @Test
    void rangesOfEveryScriptOrNoneAndRangesOutOfOrder() {
        assertTrue(parser.setIncludedRanges(scripts), "the ranges of all scripts are accepted");
        try (Tree embedded = parser.parse(document, null, null, 0)) {
            assertEquals(scripts, embedded.includedRanges(), "a tree of every script reports their ranges");
            assertFalse(embedded.root().hasError());
        }
        List<Range> reversed = new ArrayList<>(scripts);
        Collections.reverse(reversed);
        assertFalse(parser.setIncludedRanges(reversed), "ranges out of order are refused");
        try (Tree embedded = parser.parse(document, null, null, 0)) {
            assertEquals(scripts, embedded.includedRanges(), "a refused set leaves the earlier ranges");
        }
        assertTrue(parser.setIncludedRanges(List.of()), "no ranges: the whole document again");
        try (Tree whole = parser.parse(document, null, null, 0)) {
            assertEquals(1, whole.includedRanges().size(), "the whole document is one range");
            assertEquals(0, whole.includedRanges().get(0).startByte());
        }
    }
}
