package morv.ts;

import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/** A grammar's highlight query run one capture at a time: order, byte ranges and its own text predicates. */
class QueryTest {
    static final String SOURCE = ParserTest.SOURCE;

    static Language java;
    static Parser parser;
    static Tree tree;
    static Query highlights;

    @BeforeAll
    static void compile() {
        java = TestFiles.language("java");
        parser = new Parser(java);
        tree = parser.parse(SOURCE);
        highlights = Query.compile(java, TestFiles.highlights("java"));
    }

    @AfterAll
    static void close() {
        highlights.close();
        tree.close();
        parser.close();
    }

    /** The captures of a run, as "name=text", with or without the text predicates. */
    static List<String> captures(Query query, Node node, String text, boolean predicates) {
        List<String> result = new ArrayList<>();
        try (QueryCursor cursor = new QueryCursor()) {
            cursor.exec(query, node, predicates ? text : null);
            while (cursor.nextCapture()) {
                result.add(query.captureName(cursor.captureId()) + "="
                        + text.substring(cursor.startByte() / 2, cursor.endByte() / 2));
            }
        }
        return result;
    }

    @Test
    void capturesComeInDocumentOrderWithTheirNames() {
        assertTrue(highlights.patternCount() > 10, "highlights.scm has its patterns");
        List<String> all = new ArrayList<>();
        int last = -1;
        boolean ordered = true;
        try (QueryCursor cursor = new QueryCursor()) {
            cursor.exec(highlights, tree.root(), SOURCE);
            while (cursor.nextCapture()) {
                ordered &= cursor.startByte() >= last;
                last = cursor.startByte();
                all.add(highlights.captureName(cursor.captureId()) + "=" + cursor.node().text(SOURCE));
            }
            assertFalse(cursor.nextCapture(), "no capture after the last");
        }
        assertTrue(ordered, "captures come in document order");
        assertTrue(all.contains("type=Hello"), "the class name is highlighted as a type: " + all);
        assertTrue(all.contains("function.method=println"), "the method call is highlighted: " + all);
        assertTrue(all.contains("string=\"Grüße, 世界 😀\""), "the string literal is highlighted: " + all);
        assertTrue(all.contains("comment=// Grüße"), "the comment is highlighted: " + all);
    }

    @Test
    void aByteRangeLimitsTheCaptures() {
        int all = captures(highlights, tree.root(), SOURCE, true).size();
        int body = 2 * SOURCE.indexOf("    int answer");
        try (QueryCursor cursor = new QueryCursor()) {
            assertTrue(cursor.setByteRange(body, 0), "a byte range with an open end is taken");
            assertFalse(cursor.setByteRange(10, 5), "a byte range that starts after its end is refused");
            cursor.exec(highlights, tree.root(), SOURCE);
            int limited = 0;
            boolean inside = true;
            while (cursor.nextCapture()) {
                inside &= cursor.endByte() > body;
                limited++;
            }
            assertTrue(limited > 0 && limited < all && inside,
                    "the byte range limits the captures: " + limited + " of " + all);
        }
    }

    @Test
    void theGrammarsOwnTextPredicatesApply() {
        // An upper-case identifier is a constant, another is not.
        String constants = "class K { int MAX_VALUE = 1; int low = MAX_VALUE; }";
        try (Tree k = parser.parse(constants)) {
            List<String> applied = captures(highlights, k.root(), constants, true);
            List<String> raw = captures(highlights, k.root(), constants, false);
            assertTrue(applied.contains("constant=MAX_VALUE") && !applied.contains("constant=low"),
                    "#match? applied to highlights.scm: " + applied);
            assertTrue(raw.contains("constant=low"), "without the text no predicate filters: " + raw);
        }
    }
}
