package morv.ts;

import java.nio.ByteBuffer;

/**
 * Hands the parser the document's text, in UTF-16 little-endian code units.
 */
@FunctionalInterface
public interface TextReader {
    /**
     * Hands out the text that starts at {@code byteIndex}: the bytes between
     * the buffer's position and its limit, an even number of them. The
     * parser reads the buffer until the next call or the end of the parse, so
     * its contents must not change before then. A direct buffer is read in
     * place; a heap buffer is copied into native memory first.
     *
     * <p>An exception thrown here ends the parse: the parser drops what it
     * has parsed and {@link Parser#parse(Tree, TextReader, ProgressFunction)}
     * throws the same exception.
     *
     * @param byteIndex where the text starts, in bytes of the UTF-16 text
     * @param row the row of that position
     * @param column the column of that position, in bytes within the row
     * @return the text from there on, or null or an empty buffer at the document's end
     */
    ByteBuffer read(int byteIndex, int row, int column);
}
