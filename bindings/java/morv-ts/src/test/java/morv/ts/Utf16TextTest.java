package morv.ts;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The document's native text: replacing a range, and the edit that it reports. */
class Utf16TextTest {
    /** The text, the replaced chars, the new text, the start point, and the old and new end points reported. */
    static Stream<Arguments> replacements() {
        return Stream.of(
                Arguments.of("abcdefg\nhijklmn\nop", 3, 3, "x", new Point(0, 6), new Point(0, 6), new Point(0, 8)),
                Arguments.of("abcxdefg\nhijklmn\nop", 0, 2, "", new Point(0, 0), new Point(0, 4), new Point(0, 0)),
                Arguments.of("cxdefg\nhijklmn\nop", 4, 9, "\n\nab", new Point(0, 8), new Point(1, 4), new Point(2, 4)),
                // Past the text's slack: the buffer is reallocated.
                Arguments.of("cxde\n\nabjklmn\nop", 10, 11, "y".repeat(5000), new Point(1, 6), new Point(1, 8),
                        new Point(1, 10006)));
    }

    @ParameterizedTest(name = "[{1}, {2}) of \"{0}\"")
    @MethodSource("replacements")
    void replaceGivesTheTextAndReportsTheEdit(String before, int start, int end, String with, Point startPoint,
            Point oldEnd, Point newEnd) {
        Utf16Text text = Utf16Text.of(before);
        long version = text.version();
        InputEdit edit = text.replace(start, end, with, startPoint);
        String model = before.substring(0, start) + with + before.substring(end);
        assertEquals(model, text.toString());
        assertEquals(2 * model.length(), text.byteLength());
        assertNotEquals(version, text.version(), "the version moves on");
        assertEquals(new InputEdit(2 * start, 2 * end, 2 * (start + with.length()), startPoint, oldEnd, newEnd), edit);
    }

    @Test
    void aReplaceBeyondTheTextIsRefused() {
        assertThrows(IndexOutOfBoundsException.class, () -> Utf16Text.of("ab").replace(1, 3, "", new Point(0, 0)));
    }

    @Test
    void aTextFromCharsKeepsEveryUtf16Unit() {
        assertEquals("héllo\uD83D\uDE00", Utf16Text.of("héllo\uD83D\uDE00".toCharArray()).toString());
    }
}
