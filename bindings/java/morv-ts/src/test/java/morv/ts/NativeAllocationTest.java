package morv.ts;

import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import morv.ts.testing.ChunkedText;

import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** When the native heap has no room for a handle, its creation throws the library's own exception. */
@Tag("probe")
class NativeAllocationTest {
    static final String SOURCE = ParserTest.SOURCE;

    static Language java;
    static Parser parser;
    static Tree tree;
    static Query query;
    static TreeCursor cursor;
    static LanguageSet set;
    static Syntax syntax;

    @BeforeAll
    static void open() {
        java = TestFiles.language("java");
        parser = new Parser(java);
        tree = parser.parse(SOURCE);
        query = Query.compile(java, "(identifier) @id");
        cursor = new TreeCursor(tree.root());
        set = CollectorTest.javaSet(java);
        syntax = new Syntax(set, 0);
    }

    @AfterAll
    static void close() {
        syntax.close();
        set.close();
        cursor.close();
        query.close();
        tree.close();
        parser.close();
    }

    @AfterEach
    void allocate() {
        BridgeProbe.failAllocations(false);
    }

    interface Creation {
        AutoCloseable create();
    }

    /** What is created, the native function that fails, and the creation. */
    static Stream<Arguments> creations() {
        return Stream.of(
                Arguments.of("a parser", "morv_parser_create", (Creation) Parser::new),
                Arguments.of("a parser for a language", "morv_parser_create", (Creation) () -> new Parser(java)),
                Arguments.of("a query cursor", "morv_cursor_create", (Creation) QueryCursor::new),
                Arguments.of("a highlighter", "morv_cursor_create", (Creation) () -> new Highlighter(query, 16)),
                Arguments.of("a tree cursor", "morv_tree_cursor_create",
                        (Creation) () -> new TreeCursor(tree.root())),
                Arguments.of("a copy of a tree cursor", "morv_tree_cursor_copy", (Creation) cursor::copy),
                Arguments.of("a tree export", "morv_tree_export_create", (Creation) TreeExport::new),
                Arguments.of("a copy of a tree", "morv_tree_copy", (Creation) tree::copy),
                Arguments.of("a query", "morv_query_new", (Creation) () -> Query.compile(java, "(identifier) @id")),
                Arguments.of("a tree from a read function", "morv_parser_parse",
                        (Creation) () -> parser.parse(null, ChunkedText.direct(SOURCE, 64), null)),
                Arguments.of("a tree from a char sequence", "morv_parser_parse", (Creation) () -> parser.parse(SOURCE)),
                Arguments.of("a tree from native text", "morv_parser_parse_utf16",
                        (Creation) () -> parser.parse(Utf16Text.of(SOURCE), null, null, 0)),
                Arguments.of("a language set", "morv_language_set_new", (Creation) LanguageSet::new),
                Arguments.of("a syntax", "morv_syntax_new", (Creation) () -> new Syntax(set, 0)),
                Arguments.of("the layers of a syntax parse", "morv_syntax_parse_utf16", (Creation) () -> {
                    syntax.parse(Utf16Text.of(SOURCE), null, 0);
                    return () -> {};
                }));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("creations")
    void throwsNativeAllocationException(String what, String function, Creation creation) throws Exception {
        BridgeProbe.failAllocations(true);
        NativeAllocationException e = assertThrows(NativeAllocationException.class, creation::create);
        assertTrue(e.getMessage().contains(function), e.getMessage());
        BridgeProbe.failAllocations(false);
        try (AutoCloseable created = creation.create()) {
            assertNotNull(created, "with room the same creation succeeds");
        }
    }
}
