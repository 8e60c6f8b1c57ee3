package morv.ts;

/**
 * One reusable block of native memory into which
 * {@link QueryCursor#nextSpans} writes captures in bulk, 16 bytes each; the
 * accessors read them in place with absolute loads, so reading a span
 * allocates nothing. The spans stay until the next fill. The memory belongs
 * to this object and the garbage collector frees it. One thread at a time.
 */
public final class SpanBuffer extends RecordBlock {
    /**
     * A buffer for up to {@code capacity} spans per fill.
     *
     * @param capacity the most spans one fill writes, at least 1
     * @throws IllegalArgumentException for a capacity below 1
     */
    public SpanBuffer(int capacity) {
        super(capacity, Bridge.SPAN_SIZE);
    }

    /**
     * Where a captured node starts.
     *
     * @param i the span's index in the last fill
     * @return the offset of the node's first byte
     * @throws IndexOutOfBoundsException unless {@code 0 <= i < size()}
     */
    public int startByte(int i) {
        return buffer().getInt(offset(i));
    }

    /**
     * Where a captured node ends.
     *
     * @param i the span's index in the last fill
     * @return the offset just past the node's last byte
     * @throws IndexOutOfBoundsException unless {@code 0 <= i < size()}
     */
    public int endByte(int i) {
        return buffer().getInt(offset(i) + 4);
    }

    /**
     * What a span captures.
     *
     * @param i the span's index in the last fill
     * @return the capture id, an index into the query's capture names
     * @throws IndexOutOfBoundsException unless {@code 0 <= i < size()}
     */
    public int captureId(int i) {
        return buffer().getShort(offset(i) + 8) & 0xffff;
    }

    /**
     * Which pattern of the query matched.
     *
     * @param i the span's index in the last fill
     * @return the pattern's index
     * @throws IndexOutOfBoundsException unless {@code 0 <= i < size()}
     */
    public int patternIndex(int i) {
        return buffer().getShort(offset(i) + 10) & 0xffff;
    }

    /**
     * Which match a span belongs to.
     *
     * @param i the span's index in the last fill
     * @return the id of the span's match within its run
     * @throws IndexOutOfBoundsException unless {@code 0 <= i < size()}
     */
    public int matchId(int i) {
        return buffer().getInt(offset(i) + 12);
    }
}
