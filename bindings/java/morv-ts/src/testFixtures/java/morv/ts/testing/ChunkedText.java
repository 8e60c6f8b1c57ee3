package morv.ts.testing;

import morv.ts.Parser;
import morv.ts.TextReader;

import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;

/**
 * Hands a document to the parser from one buffer of UTF-16LE text, at most
 * {@code chunk} bytes per read, counting the reads and the bytes handed out.
 */
public final class ChunkedText implements TextReader {
    private final ByteBuffer utf16;
    private final int chunk;
    private long reads;
    private long bytes;

    /** Hands out {@code utf16} (from 0 to its limit) in chunks of at most {@code chunk} bytes. */
    public ChunkedText(ByteBuffer utf16, int chunk) {
        this.utf16 = utf16;
        this.chunk = chunk;
    }

    /** {@code text} from a direct buffer, read in place by the parser. */
    public static ChunkedText direct(String text, int chunk) {
        return new ChunkedText(Parser.utf16(text), chunk);
    }

    /** {@code text} from a heap buffer, which the parser copies into native memory first. */
    public static ChunkedText onHeap(String text, int chunk) {
        return new ChunkedText(ByteBuffer.wrap(text.getBytes(StandardCharsets.UTF_16LE)), chunk);
    }

    @Override
    public ByteBuffer read(int byteIndex, int row, int column) {
        reads++;
        int size = utf16.limit();
        if (byteIndex >= size) {
            return null;
        }
        int n = Math.min(chunk, size - byteIndex);
        bytes += n;
        return utf16.slice(byteIndex, n);
    }

    /** The number of reads so far. */
    public long reads() {
        return reads;
    }

    /** The number of bytes handed out so far. */
    public long bytes() {
        return bytes;
    }
}
