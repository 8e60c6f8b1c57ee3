package morv.ts;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import morv.ts.testing.ChunkedText;

import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** Parsing through the read function: chunks, incremental re-parses, stops, and callbacks that throw. */
class ParserTest {
    static final String SOURCE = "// Grüße\npublic class Hello {\n  public static void main(String[] args) {\n"
            + "    System.out.println(\"Grüße, 世界 😀\");\n    int answer = 42;\n  }\n}\n";

    static Language java;
    static Language json;

    @BeforeAll
    static void load() {
        java = TestFiles.language("java");
        json = TestFiles.language("json");
    }

    /** A class of {@code methods} small methods, for parses long enough to stop. */
    static String bigJava(int methods) {
        StringBuilder big = new StringBuilder("class Big {\n");
        for (int i = 0; i < methods; i++) {
            big.append("  int f").append(i).append("() { return ").append(i).append(" + 1; }\n");
        }
        return big.append("}\n").toString();
    }

    @Test
    void parsesTheTextThatTheReadFunctionHandsOutChunkByChunk() {
        try (Parser parser = new Parser(java)) {
            ChunkedText text = ChunkedText.direct(SOURCE, 64);
            Tree tree = parser.parse(null, text, null);
            assertNotNull(tree, "the source parses");
            assertTrue(text.reads() > 1, "the read function was called chunk by chunk: " + text.reads());
            Node root = tree.root();
            assertEquals("program", root.type());
            assertFalse(root.hasError());
            assertEquals(2 * SOURCE.length(), root.endByte(), "the end byte counts UTF-16 bytes");
            assertTrue(root.toSexp().startsWith("(program (line_comment) (class_declaration"), root.toSexp());
            assertNull(root.parent(), "the root has no parent");
            tree.close();
        }
    }

    @Test
    void theEmptyDocumentParsesIntoAnEmptyProgram() {
        try (Parser parser = new Parser(java); Tree tree = parser.parse("")) {
            Node empty = tree.root();
            assertTrue(empty.endByte() == 0 && empty.childCount() == 0 && !empty.hasError(), empty.toSexp());
        }
    }

    @Test
    void aHeapBufferParsesLikeADirectOne() {
        try (Parser parser = new Parser(java);
                Tree direct = parser.parse(null, ChunkedText.direct(SOURCE, 64), null);
                Tree heap = parser.parse(null, ChunkedText.onHeap(SOURCE, 64), null)) {
            assertEquals(direct.root().toSexp(), heap.root().toSexp());
        }
    }

    @Test
    void anIncrementalReparseAgreesWithAFreshOne() {
        // 42 becomes 4242.
        String edited = SOURCE.replace("42;", "4242;");
        int at = 2 * SOURCE.indexOf("42");
        int row = 4;
        int column = 2 * "    int answer = 42".length();
        try (Parser parser = new Parser(java); Tree tree = parser.parse(SOURCE)) {
            tree.edit(at + 4, at + 4, at + 8, row, column, row, column, row, column + 4);
            try (Tree incremental = parser.parse(tree, edited); Tree fresh = parser.parse(edited)) {
                assertEquals(fresh.root().toSexp(), incremental.root().toSexp());
                assertEquals(2 * edited.length(), incremental.root().endByte(),
                        "the incremental tree spans the edited text");
            }
        }
    }

    @Test
    void anOldTreeOfAnotherLanguageGivesAFreshParse() {
        String doc = "{\"a\": [1, 2, {\"b\": null}]}";
        try (Parser parser = new Parser(java); Tree javaTree = parser.parse(SOURCE);
                Parser jsonParser = new Parser(json); Tree mixed = jsonParser.parse(javaTree, doc);
                Tree fresh = jsonParser.parse(doc)) {
            assertEquals(fresh.root().toSexp(), mixed.root().toSexp());
        }
    }

    @Test
    void aProgressFunctionStopsTheParseAndResetStartsAfresh() {
        String big = bigJava(2000);
        int[] calls = {0};
        try (Parser parser = new Parser(java)) {
            assertNull(parser.parse(null, ChunkedText.direct(big, 4096), offset -> ++calls[0] >= 1),
                    "a progress function returning true stops the parse");
            assertEquals(1, calls[0], "the progress function was called once");
            parser.reset();
            try (Tree tree = parser.parse(null, ChunkedText.direct(big, 4096), offset -> false)) {
                assertTrue(tree != null && !tree.root().hasError(), "after reset the next parse completes");
            }
        }
    }

    static Stream<Arguments> progressFunctions() {
        return Stream.of(
                Arguments.of("without a progress function", null),
                Arguments.of("with a progress function", (ProgressFunction) offset -> false));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("progressFunctions")
    void anExceptionOfTheReadFunctionReachesTheCaller(String what, ProgressFunction progress) {
        String big = bigJava(3000);
        try (Parser parser = new Parser(java)) {
            String expected = parser.parse(big).root().toSexp();
            ChunkedText chunks = ChunkedText.direct(big, 4096);
            RuntimeException boom = new IllegalArgumentException("boom");
            TextReader failing = (byteIndex, row, column) -> {
                if (byteIndex > 20000) {
                    throw boom;
                }
                return chunks.read(byteIndex, row, column);
            };
            RuntimeException caught = assertThrows(RuntimeException.class, () -> parser.parse(null, failing, progress));
            assertSame(boom, caught);
            try (Tree after = parser.parse(big)) {
                assertEquals(expected, after.root().toSexp(), "the parser parses afresh after a failed read");
            }
        }
    }

    @Test
    void anExceptionOfTheProgressFunctionReachesTheCaller() {
        String big = bigJava(3000);
        try (Parser parser = new Parser(java)) {
            String expected = parser.parse(big).root().toSexp();
            Error stop = new AssertionError("progress");
            Error caught = assertThrows(Error.class,
                    () -> parser.parse(null, ChunkedText.direct(big, 4096), offset -> {
                        throw stop;
                    }));
            assertSame(stop, caught);
            try (Tree after = parser.parse(big)) {
                assertEquals(expected, after.root().toSexp(), "the parser parses afresh after it");
            }
        }
    }

    static Stream<Arguments> parses() {
        return Stream.of(
                Arguments.of("a char sequence", (ParseCall) p -> p.parse(SOURCE)),
                Arguments.of("a char sequence and an old tree", (ParseCall) p -> p.parse(null, SOURCE)),
                Arguments.of("a read function", (ParseCall) p -> p.parse(null, ChunkedText.direct(SOURCE, 64), null)),
                Arguments.of("a native text", (ParseCall) p -> p.parse(Utf16Text.of(SOURCE), null, null, 0)),
                Arguments.of("a string", (ParseCall) p -> p.parse(SOURCE, null, new CancelFlag(), 0)),
                Arguments.of("chars", (ParseCall) p -> p.parse(SOURCE.toCharArray(), null, null, 1_000_000)));
    }

    interface ParseCall {
        Tree parse(Parser parser);
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("parses")
    void aParseWithoutALanguageThrows(String what, ParseCall call) {
        try (Parser parser = new Parser()) {
            assertThrows(IllegalStateException.class, () -> call.parse(parser), "a parser never given a language");
            parser.setLanguage(java);
            parser.setLanguage(null);
            Executable afterRemoval = () -> call.parse(parser);
            assertThrows(IllegalStateException.class, afterRemoval, "a parser whose language was taken away");
            parser.setLanguage(java);
            try (Tree tree = call.parse(parser)) {
                assertEquals("program", tree.root().type(), "with a language the same call parses");
            }
        }
    }
}
