package morv.ts;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** A closed handle, and everything that depends on it, refuses every use; closing twice does nothing. */
class ClosedHandleTest {
    static final String SOURCE = ParserTest.SOURCE;

    static Language java;
    // Open handles, each used against a closed one.
    static Parser parser;
    static Tree tree;
    static Node root;
    static Query query;
    static QueryCursor cursor;
    // Runs whose tree or query was closed while they went on.
    static Tree runTree;
    static QueryCursor treeRun;
    static Query runQuery;
    static QueryCursor queryRun;
    // Closed handles.
    static Tree other;
    static Node otherRoot;
    static QueryCursor closedCursor;
    static Parser closedParser;
    static Query closedQuery;
    static Language closedLanguage;

    @BeforeAll
    static void open() {
        java = TestFiles.language("java");
        parser = new Parser(java);
        tree = parser.parse(SOURCE);
        root = tree.root();
        query = Query.compile(java, "(identifier) @id");
        cursor = new QueryCursor();

        runTree = parser.parse(SOURCE);
        treeRun = new QueryCursor();
        treeRun.exec(query, runTree.root());
        runQuery = Query.compile(java, "(identifier) @id");
        queryRun = new QueryCursor();
        queryRun.exec(runQuery, tree.root());
        assertTrue(treeRun.nextCapture() && queryRun.nextCapture(), "the runs start");
        runTree.close();
        runQuery.close();

        other = parser.parse(SOURCE);
        otherRoot = other.root();
        other.close();
        closedCursor = new QueryCursor();
        closedCursor.close();
        closedParser = new Parser(java);
        closedParser.close();
        closedQuery = Query.compile(java, "(identifier) @id");
        closedQuery.close();
        closedLanguage = Language.load(TestFiles.grammarLibrary("java").toString(), "java");
        closedLanguage.close();
    }

    @AfterAll
    static void close() {
        for (AutoCloseable handle : new AutoCloseable[] {treeRun, queryRun, cursor, query, tree, parser}) {
            try {
                handle.close();
            } catch (Exception e) {
                throw new AssertionError(e);
            }
        }
    }

    static Stream<Arguments> uses() {
        return Stream.of(
                Arguments.of("parse with a closed parser", (Executable) () -> closedParser.parse(SOURCE)),
                Arguments.of("set the language of a closed parser", (Executable) () -> closedParser.setLanguage(java)),
                Arguments.of("reset a closed parser", (Executable) closedParser::reset),
                Arguments.of("root of a closed tree", (Executable) other::root),
                Arguments.of("edit a closed tree", (Executable) () -> other.edit(0, 0, 2, 0, 0, 0, 0, 0, 2)),
                Arguments.of("child count of a node of a closed tree", (Executable) otherRoot::childCount),
                Arguments.of("child of a node of a closed tree", (Executable) () -> otherRoot.child(0)),
                Arguments.of("start byte of a node of a closed tree", (Executable) otherRoot::startByte),
                Arguments.of("S-expression of a node of a closed tree", (Executable) otherRoot::toSexp),
                Arguments.of("a closed tree as the old tree", (Executable) () -> parser.parse(other, SOURCE)),
                Arguments.of("run a closed query", (Executable) () -> cursor.exec(closedQuery, root)),
                Arguments.of("run over a node of a closed tree", (Executable) () -> cursor.exec(query, otherRoot)),
                Arguments.of("next capture of a closed cursor", (Executable) closedCursor::nextCapture),
                Arguments.of("exec on a closed cursor", (Executable) () -> closedCursor.exec(query, root)),
                Arguments.of("byte range of a closed cursor", (Executable) () -> closedCursor.setByteRange(0, 0)),
                Arguments.of("next capture of a run whose tree was closed", (Executable) treeRun::nextCapture),
                Arguments.of("capture of a run whose tree was closed", (Executable) treeRun::startByte),
                Arguments.of("next capture of a run whose query was closed", (Executable) queryRun::nextCapture),
                Arguments.of("a closed language on a parser", (Executable) () -> new Parser(closedLanguage)),
                Arguments.of("a closed language for a query",
                        (Executable) () -> Query.compile(closedLanguage, "(identifier) @id")));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("uses")
    void throwsIllegalStateException(String what, Executable use) {
        assertThrows(IllegalStateException.class, use);
    }

    @Test
    void whatAlreadyUsesAClosedLanguageGoesOn() {
        try (Parser usesIt = new Parser(Language.load(TestFiles.grammarLibrary("java").toString(), "java"))) {
            usesIt.language().close();
            try (Tree parsed = usesIt.parse(SOURCE)) {
                assertEquals(root.toSexp(), parsed.root().toSexp(),
                        "a parser whose language was closed afterwards still parses");
            }
        }
    }

    @Test
    void everyHandleClosesTwice() throws Exception {
        // A second close does nothing: a double delete would abort the process here.
        Parser p = new Parser(java);
        Tree t = p.parse(SOURCE);
        Query q = Query.compile(java, "(identifier) @id");
        QueryCursor c = new QueryCursor();
        c.exec(q, t.root());
        TreeCursor walk = new TreeCursor(t.root());
        TreeExport export = new TreeExport();
        export.start(t.root());
        Language l = Language.load(TestFiles.grammarLibrary("java").toString(), "java");
        AutoCloseable[] handles = {c, walk, export, q, t, p, l, closedCursor, closedParser, closedQuery,
            closedLanguage, other, runTree, runQuery};
        for (AutoCloseable h : handles) {
            h.close();
            h.close();
        }
        assertTrue(!t.isOpen() && !q.isOpen() && l.isClosed(), "the handles are closed");
    }
}
