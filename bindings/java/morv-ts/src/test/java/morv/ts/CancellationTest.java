package morv.ts;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/** Parses of native text that a flag, set from another thread, or a timeout stops. */
class CancellationTest {
    static final String OTHER = "class Other { void f() { g(1); } }";

    static Language java;
    static Utf16Text big;
    static Utf16Text other;

    @BeforeAll
    static void load() {
        java = TestFiles.language("java");
        big = Utf16Text.of(bigJava(60_000));
        other = Utf16Text.of(OTHER);
    }

    /** A Java class of {@code methods} methods, for parses long enough to stop. */
    static String bigJava(int methods) {
        StringBuilder b = new StringBuilder("class Big {\n");
        for (int i = 0; i < methods; i++) {
            b.append("  int m").append(i).append("(int x) { return x * ").append(i).append(" + \"s\".length(); }\n");
        }
        return b.append("}\n").toString();
    }

    static String expected() {
        try (Parser reference = new Parser(java); Tree tree = reference.parse(other, null, null, 0)) {
            return tree.root().toSexp();
        }
    }

    @Test
    void aFlagSetFromAnotherThreadStopsTheParse() throws Exception {
        try (Parser parser = new Parser(java)) {
            CancelFlag flag = new CancelFlag();
            Thread setter = new Thread(() -> {
                try {
                    Thread.sleep(20);
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                }
                flag.set();
            });
            setter.start();
            Tree stopped = parser.parse(big, null, flag, 0);
            setter.join();
            assertTrue(stopped == null && flag.isSet(), "a flag set from another thread stops a running parse");
            assertNull(parser.parse(other, null, flag, 0), "a set flag stops the next parse at once");
            flag.clear();
            try (Tree fresh = parser.parse(other, null, flag, 0)) {
                assertNotNull(fresh);
                assertEquals(expected(), fresh.root().toSexp(),
                        "after a stopped parse, the next parse of another text equals a fresh parse");
            }
        }
    }

    @Test
    void aTimeoutStopsALongParse() {
        try (Parser parser = new Parser(java)) {
            assertNull(parser.parse(big, null, null, 1), "a timeout of one microsecond stops a long parse");
            try (Tree after = parser.parse(other, null, null, 1_000_000_000L)) {
                assertNotNull(after);
                assertEquals(expected(), after.root().toSexp(), "after a timeout, the next parse equals a fresh parse");
            }
            assertThrows(IllegalArgumentException.class, () -> parser.parse(other, null, null, -1),
                    "a negative timeout is refused");
        }
    }

    @Test
    void stringsAndCharsParseAsTheText() {
        try (Parser parser = new Parser(java); Tree fromString = parser.parse(OTHER, null, null, 0);
                Tree fromChars = parser.parse(OTHER.toCharArray(), null, null, 0)) {
            assertEquals(expected(), fromString.root().toSexp());
            assertEquals(expected(), fromChars.root().toSexp());
        }
    }
}
