package morv.ts;

/**
 * A position in the document.
 *
 * @param row the line, from 0
 * @param column the offset within the line, in bytes of UTF-16 text
 */
public record Point(int row, int column) {
}
