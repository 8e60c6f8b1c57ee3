package morv.ts;

/**
 * One reusable block of native memory into which {@link Syntax#highlight}
 * writes painted runs in bulk, 16 bytes each; the accessors read them in
 * place with absolute loads, so reading a run allocates nothing. The runs
 * stay until the next fill. The memory belongs to this object and the
 * garbage collector frees it. One thread at a time.
 */
public final class HighlightRuns extends RecordBlock {
    /**
     * A buffer for up to {@code capacity} runs per fill.
     *
     * @param capacity the most runs one fill writes, at least 1
     * @throws IllegalArgumentException for a capacity below 1
     */
    public HighlightRuns(int capacity) {
        super(capacity, Bridge.RUN_SIZE);
    }

    /**
     * Where a run starts.
     *
     * @param i the run's index in the last fill
     * @return the offset of its first byte
     * @throws IndexOutOfBoundsException unless {@code 0 <= i < size()}
     */
    public int startByte(int i) {
        return buffer().getInt(offset(i));
    }

    /**
     * Where a run ends.
     *
     * @param i the run's index in the last fill
     * @return the offset just past its last byte
     * @throws IndexOutOfBoundsException unless {@code 0 <= i < size()}
     */
    public int endByte(int i) {
        return buffer().getInt(offset(i) + 4);
    }

    /**
     * What a run is painted with.
     *
     * @param i the run's index in the last fill
     * @return the highlight's id, an index into the names given to {@link LanguageSet#configure}
     * @throws IndexOutOfBoundsException unless {@code 0 <= i < size()}
     */
    public int highlight(int i) {
        return buffer().getShort(offset(i) + 8) & 0xffff;
    }

    /**
     * How deep the layer that painted a run lies.
     *
     * @param i the run's index in the last fill
     * @return 0 for the document's own language, 1 for a language injected into it, and so on
     * @throws IndexOutOfBoundsException unless {@code 0 <= i < size()}
     */
    public int depth(int i) {
        return buffer().getShort(offset(i) + 10) & 0xffff;
    }

    /**
     * The language of the layer that painted a run.
     *
     * @param i the run's index in the last fill
     * @return the language's id in the set
     * @throws IndexOutOfBoundsException unless {@code 0 <= i < size()}
     */
    public int language(int i) {
        return buffer().getInt(offset(i) + 12);
    }
}
