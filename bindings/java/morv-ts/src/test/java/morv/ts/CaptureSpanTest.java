package morv.ts;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.function.IntPredicate;
import java.util.regex.Pattern;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Captures in bulk with the text predicates applied by the library, against
 * a reference evaluation of the predicates written here with java.util.regex;
 * the rules of a bulk run; the match limit.
 */
class CaptureSpanTest {
    /** One capture as handed out: start, end, capture id, pattern, match id. */
    record Span(int start, int end, int capture, int pattern, int match) {}

    /** The nodes of one match, as the last capture of the match showed them. */
    record Match(int pattern, int[] captureIds, int[] starts, int[] ends) {}

    static List<Span> bulk(QueryCursor cursor, SpanBuffer buffer) {
        List<Span> spans = new ArrayList<>();
        while (cursor.nextSpans(buffer) > 0) {
            for (int i = 0; i < buffer.size(); i++) {
                spans.add(new Span(buffer.startByte(i), buffer.endByte(i), buffer.captureId(i),
                        buffer.patternIndex(i), buffer.matchId(i)));
            }
        }
        return spans;
    }

    /** The predicates as the library documentation defines them, on the text of the match's nodes. */
    static boolean passes(Query query, Match m, String text) {
        for (Predicate p : query.predicates(m.pattern())) {
            String op = p.operator();
            List<Predicate.Argument> args = p.arguments();
            boolean any;
            boolean negated;
            String base;
            if (op.equals("any-of?") || op.equals("not-any-of?")) {
                // every node must (not) be one of the strings
                any = false;
                negated = op.startsWith("not-");
                base = "of?";
            } else {
                any = op.startsWith("any-");
                base = any ? op.substring(4) : op;
                negated = base.startsWith("not-");
                base = negated ? base.substring(4) : base;
                if (!base.equals("eq?") && !base.equals("match?")) {
                    continue;  // directives and unknown predicates never filter
                }
            }
            List<String> nodes = texts(m, args.get(0).captureId(), text);
            boolean result;
            if (base.equals("eq?") && args.get(1).isCapture()) {
                List<String> others = texts(m, args.get(1).captureId(), text);
                result = quantify(Math.min(nodes.size(), others.size()), any, negated,
                        i -> nodes.get(i).equals(others.get(i)), !any && nodes.size() == others.size());
            } else {
                String kind = base;
                Pattern regex = kind.equals("match?") ? Pattern.compile(args.get(1).string()) : null;
                Set<String> set = new HashSet<>();
                for (Predicate.Argument a : args.subList(1, args.size())) {
                    set.add(a.string());
                }
                result = quantify(nodes.size(), any, negated, i -> {
                    String node = nodes.get(i);
                    return kind.equals("eq?") ? node.equals(args.get(1).string())
                            : kind.equals("match?") ? regex.matcher(node).find() : set.contains(node);
                }, !any);
            }
            if (!result) {
                return false;
            }
        }
        return true;
    }

    /**
     * Whether {@code hit}, or its negation, holds for some ({@code any}) or
     * for every index below {@code n}; {@code undecided} when no index decides.
     */
    static boolean quantify(int n, boolean any, boolean negated, IntPredicate hit, boolean undecided) {
        for (int i = 0; i < n; i++) {
            boolean ok = hit.test(i) != negated;
            if (any && ok) {
                return true;
            }
            if (!any && !ok) {
                return false;
            }
        }
        return undecided;
    }

    static List<String> texts(Match m, int captureId, String text) {
        List<String> result = new ArrayList<>();
        for (int i = 0; i < m.captureIds().length; i++) {
            if (m.captureIds()[i] == captureId) {
                result.add(text.substring(m.starts()[i] / 2, m.ends()[i] / 2));
            }
        }
        return result;
    }

    /** Quantified captures with predicates, beside the grammars' own patterns. */
    static final Map<String, String> QUANTIFIED = Map.of(
            "json", "(array (string)+ @q.strings (#any-eq? @q.strings \"\\\"string\\\"\"))\n"
                    + "(array (string)+ @q.all (#match? @q.all \"^\\\"[a-z_]+\\\"$\"))\n"
                    + "(object (pair key: (string) @q.k) (#not-any-of? @q.k \"\\\"type\\\"\" \"\\\"named\\\"\"))\n",
            "javascript", "(arguments (_)+ @q.args (#not-match? @q.args \"^\\\\$\\\\.\"))\n"
                    + "(arguments (_)+ @q.some (#any-match? @q.some \"^'\"))\n"
                    + "(arguments (_) @q.a . (_) @q.b (#any-not-eq? @q.a @q.b))\n",
            "python", "(block (expression_statement)+ @q.stmts (#any-match? @q.stmts \"print|append\"))\n"
                    + "((comment)+ @q.comments (#match? @q.comments \"^# [A-Z]\"))\n",
            "java", "(argument_list (identifier)+ @q.ids (#match? @q.ids \"^[a-z]\"))\n"
                    + "(argument_list (_)+ @q.some (#any-eq? @q.some \"text\"))\n"
                    + "(binary_expression left: (_) @q.l right: (_) @q.r (#not-eq? @q.l @q.r))\n");

    static String firstDifference(List<Span> got, List<Span> expected) {
        for (int i = 0; i < Math.max(got.size(), expected.size()); i++) {
            Span a = i < got.size() ? got.get(i) : null;
            Span b = i < expected.size() ? expected.get(i) : null;
            if (a == null || !a.equals(b)) {
                return "; first difference at " + i + ": " + a + " vs " + b;
            }
        }
        return "";
    }

    static Stream<Arguments> realFiles() {
        return Stream.of(TestFiles.realFiles()).map(c -> Arguments.of(c[0], c[1]));
    }

    @ParameterizedTest(name = "{0}: {1}")
    @MethodSource("realFiles")
    void spansEqualTheReferenceEvaluation(String grammar, String file) {
        String text = TestFiles.read(Paths.get(file));
        Language language = TestFiles.language(grammar);
        Utf16Text utf16 = Utf16Text.of(text);
        try (Parser parser = new Parser(language); Tree tree = parser.parse(utf16, null, null, 0);
                Query query = Query.compile(language, TestFiles.highlights(grammar) + QUANTIFIED.get(grammar));
                QueryCursor cursor = new QueryCursor()) {
            assertFalse(tree.root().hasError(), file + " parses without errors");
            // One capture at a time, every capture, with the nodes of its match.
            List<Span> all = new ArrayList<>();
            Map<Integer, Match> matches = new HashMap<>();
            cursor.exec(query, tree.root());
            while (cursor.nextCapture()) {
                all.add(new Span(cursor.startByte(), cursor.endByte(), cursor.captureId(), cursor.patternIndex(),
                        cursor.matchId()));
                int n = cursor.captureCount();
                int[] ids = new int[n];
                int[] starts = new int[n];
                int[] ends = new int[n];
                for (int i = 0; i < n; i++) {
                    Node node = cursor.node(i);
                    ids[i] = cursor.captureId(i);
                    starts[i] = node.startByte();
                    ends[i] = node.endByte();
                }
                matches.put(cursor.matchId(), new Match(cursor.patternIndex(), ids, starts, ends));
            }
            List<Span> expected = new ArrayList<>();
            Set<Integer> quantifiedKept = new HashSet<>();
            Set<Integer> quantifiedLeftOut = new HashSet<>();
            for (Span s : all) {
                boolean pass = passes(query, matches.get(s.match()), text);
                if (pass) {
                    expected.add(s);
                }
                if (query.captureName(s.capture()).startsWith("q.")) {
                    (pass ? quantifiedKept : quantifiedLeftOut).add(s.capture());
                }
            }
            // Without text: exactly the single captures, through a buffer smaller than the run.
            SpanBuffer small = new SpanBuffer(7);
            cursor.exec(query, tree.root());
            List<Span> plain = bulk(cursor, small);
            assertTrue(plain.equals(all), "spans without text equal nextCapture's captures"
                    + firstDifference(plain, all));
            cursor.execText(query, tree.root(), utf16);
            List<Span> got = bulk(cursor, small);
            assertTrue(got.equals(expected), "spans with text equal the reference evaluation (" + got.size() + " vs "
                    + expected.size() + " of " + all.size() + ")" + firstDifference(got, expected));
            assertTrue(expected.size() < all.size(), "the predicates leave captures out");
            assertTrue(!quantifiedKept.isEmpty() && !quantifiedLeftOut.isEmpty(),
                    "quantified captures both kept and left out: " + quantifiedKept + " / " + quantifiedLeftOut);
        }
    }

    @Test
    void theRulesOfABulkRun() {
        Language java = TestFiles.language("java");
        Utf16Text text = Utf16Text.of("class A { int a = b; }");
        try (Parser parser = new Parser(java); Tree tree = parser.parse(text, null, null, 0);
                Query query = Query.compile(java, "(identifier) @id"); QueryCursor cursor = new QueryCursor()) {
            SpanBuffer buffer = new SpanBuffer(4);
            cursor.execText(query, tree.root(), text);
            assertEquals(3, cursor.nextSpans(buffer), "a bulk run hands out every identifier");
            assertEquals(2 * text.toString().indexOf('b'), buffer.startByte(2));
            cursor.execText(query, tree.root(), text);
            text.replace(0, 0, " ", new Point(0, 0));
            assertThrows(IllegalStateException.class, () -> cursor.nextSpans(buffer),
                    "a bulk run refuses to go on over changed text");
            cursor.exec(query, tree.root());
            cursor.nextCapture();
            assertThrows(IllegalStateException.class, () -> cursor.nextSpans(buffer),
                    "nextSpans refuses a run that nextCapture started reading");
            cursor.execText(query, tree.root(), Utf16Text.of(text.subSequence(1, text.length())));
            assertThrows(IllegalStateException.class, cursor::nextCapture, "nextCapture refuses a bulk run");
            assertThrows(IndexOutOfBoundsException.class, () -> buffer.startByte(buffer.size()),
                    "a span beyond the fill is refused");
        }
    }

    @Test
    void aRunOverItsMatchLimitSaysSoAndHandsOutFewerCaptures() {
        Language js = TestFiles.language("javascript");
        // Every pair of numbers in a long flat list starts a match in progress.
        String list = "[" + "1, ".repeat(60) + "1];";
        try (Parser parser = new Parser(js); Tree tree = parser.parse(list, null, null, 0);
                Query query = Query.compile(js, "(array (number) @a (number) @b)");
                QueryCursor limited = new QueryCursor(); QueryCursor free = new QueryCursor()) {
            SpanBuffer buffer = new SpanBuffer(256);
            limited.setMatchLimit(8);
            limited.exec(query, tree.root());
            SpanList a = new SpanList();
            a.addRun(limited, buffer);
            free.exec(query, tree.root());
            SpanList b = new SpanList();
            b.addRun(free, buffer);
            assertTrue(limited.didExceedMatchLimit(), "the limited run reports its match limit");
            assertFalse(free.didExceedMatchLimit(), "without a limit there is nothing to report");
            assertTrue(a.size() < b.size(),
                    "the limited run hands out fewer captures: " + a.size() + " vs " + b.size());
        }
    }
}
