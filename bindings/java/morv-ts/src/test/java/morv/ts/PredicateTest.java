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

/** Every form of text predicate, over quantified captures; malformed queries. */
class PredicateTest {
    // Methods whose calls differ.
    static final String CALLS = "class F {\n  void m1() { a(); a(); }\n  void m2() { a(); b(); }\n"
            + "  void m3() { b(); b(); }\n  void m4() { x1(); y2(); }\n  void m5() { }\n}\n";
    // One match per method, @arg holding the names of all the calls in its body.
    static final String ARGS = "(method_declaration name: (identifier) @m body: (block \"{\" . "
            + "((expression_statement (method_invocation name: (identifier) @arg)) . "
            + "(expression_statement (method_invocation name: (identifier) @arg))*)? . \"}\") ";
    // One match per method with exactly two calls, @x and @y their names.
    static final String PAIR = "(block \"{\" . (expression_statement (method_invocation name: (identifier) @x)) . "
            + "(expression_statement (method_invocation name: (identifier) @y)) . \"}\" ";

    static Language java;
    static Parser parser;
    static Tree tree;

    @BeforeAll
    static void parse() {
        java = TestFiles.language("java");
        parser = new Parser(java);
        tree = parser.parse(CALLS);
    }

    @AfterAll
    static void close() {
        tree.close();
        parser.close();
    }

    /**
     * A case: the predicates after one of the patterns, then the captures of
     * the matches that pass: a match's captures joined by commas, the matches
     * by spaces, in document order.
     */
    static Arguments calls(String pattern, String predicates, String expected) {
        return Arguments.of((pattern.equals(ARGS) ? "@arg " : "@x @y ") + predicates, pattern + predicates, expected);
    }

    static Stream<Arguments> predicates() {
        return Stream.of(
                calls(ARGS, ")", "a,a a,b b,b x1,y2"),
                calls(ARGS, "(#eq? @arg \"a\"))", "a,a"),
                calls(ARGS, "(#any-eq? @arg \"a\"))", "a,a a,b"),
                calls(ARGS, "(#not-eq? @arg \"a\"))", "b,b x1,y2"),
                calls(ARGS, "(#any-not-eq? @arg \"a\"))", "a,b b,b x1,y2"),
                calls(ARGS, "(#match? @arg \"^[a-z]$\"))", "a,a a,b b,b"),
                calls(ARGS, "(#not-match? @arg \"1\"))", "a,a a,b b,b"),
                calls(ARGS, "(#any-match? @arg \"[0-9]\"))", "x1,y2"),
                calls(ARGS, "(#any-not-match? @arg \"1\"))", "a,a a,b b,b x1,y2"),
                calls(ARGS, "(#match? @arg \"^x\"))", ""),
                calls(ARGS, "(#any-match? @arg \"^y\"))", "x1,y2"),
                calls(ARGS, "(#any-of? @arg \"a\" \"x1\"))", "a,a"),
                calls(ARGS, "(#any-of? @arg \"a\" \"b\"))", "a,a a,b b,b"),
                calls(ARGS, "(#not-any-of? @arg \"a\" \"y2\"))", "b,b"),
                calls(ARGS, "(#eq? @arg \"b\") (#any-eq? @arg \"b\"))", "b,b"),
                calls(ARGS, "(#match? @arg \"(\"))", ""),
                calls(ARGS, "(#not-match? @arg \"(\"))", ""),
                calls(ARGS, "(#set! priority \"1\") (#is? local) (#is-not? local) (#no-such-predicate? @arg))",
                        "a,a a,b b,b x1,y2"),
                calls(PAIR, "(#eq? @x @y))", "a,a b,b"),
                calls(PAIR, "(#not-eq? @x @y))", "a,b x1,y2"),
                calls(PAIR, "(#any-eq? @x @y))", "a,a b,b"),
                calls(PAIR, "(#any-not-eq? @y @x))", "a,b x1,y2"),
                calls(PAIR, "(#eq? @x \"x1\") (#not-eq? @y @x))", "x1,y2"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("predicates")
    void onlyTheMatchesWhosePredicatesPassAreHandedOut(String name, String source, String expected) {
        try (Query query = Query.compile(java, source); QueryCursor cursor = new QueryCursor()) {
            List<String> matches = new ArrayList<>();
            List<Integer> ids = new ArrayList<>();
            cursor.exec(query, tree.root(), CALLS);
            while (cursor.nextCapture()) {
                if (query.captureName(cursor.captureId()).equals("m")) {
                    continue;
                }
                int at = ids.indexOf(cursor.matchId());
                if (at < 0) {
                    ids.add(cursor.matchId());
                    matches.add(cursor.node().text(CALLS));
                } else {
                    matches.set(at, matches.get(at) + "," + cursor.node().text(CALLS));
                }
            }
            assertEquals(expected, String.join(" ", matches));
        }
    }

    @Test
    void thePredicatesAsWritten() {
        try (Query query = Query.compile(java, ARGS + "(#set! priority \"1\") (#eq? @arg \"a\"))")) {
            List<Predicate> predicates = query.predicates(0);
            assertEquals(2, predicates.size(), predicates.toString());
            assertEquals("set!", predicates.get(0).operator());
            assertEquals(query.captureId("arg"), predicates.get(1).arguments().get(0).captureId());
        }
    }

    @Test
    void aPredicateOverAMegabyteOfNodeTextEndsTheRun() {
        // A regular expression that recurses per character.
        String longText = "class L { String s = \"" + "ab".repeat(500_000) + "\"; }";
        try (Tree big = parser.parse(longText);
                Query query = Query.compile(java, "((string_literal) @s (#match? @s \"^.(a|b)*.$\"))")) {
            List<String> found = QueryTest.captures(query, big.root(), longText, true);
            assertTrue(found.size() <= 1, found.size() + " captures");
        }
    }

    static Stream<Arguments> malformed() {
        return Stream.of(
                Arguments.of("(identifier) @id (#eq? @id)", QueryException.Kind.PREDICATE),
                Arguments.of("((identifier) @id (#match? @id @id))", QueryException.Kind.PREDICATE),
                Arguments.of("((identifier) @id (#eq? @id \"a\")", QueryException.Kind.SYNTAX),
                Arguments.of("(no_such_node) @x", QueryException.Kind.NODE_TYPE));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("malformed")
    void aMalformedQueryIsRefusedWithItsKind(String source, QueryException.Kind kind) {
        QueryException e = assertThrows(QueryException.class, () -> Query.compile(java, source).close());
        assertEquals(kind, e.kind());
    }
}
