package morv.ts;

/**
 * One reusable block of native memory into which {@link TreeExport#next}
 * writes node records, 32 bytes each; the accessors read them in place with
 * absolute loads and allocate nothing. The records stay until the next fill.
 * The memory belongs to this object and the garbage collector frees it. One
 * thread at a time.
 */
public final class NodeRecords extends RecordBlock {
    /** The flag bit of {@link #flags} for a named node ({@link Node#isNamed}). */
    public static final int NAMED = 1;
    /** The flag bit of {@link #flags} for a missing node ({@link Node#isMissing}). */
    public static final int MISSING = 2;
    /** The flag bit of {@link #flags} for an error node ({@link Node#isError}). */
    public static final int ERROR = 4;
    /** The flag bit of {@link #flags} for a subtree with an error ({@link Node#hasError}). */
    public static final int HAS_ERROR = 8;
    /** The flag bit of {@link #flags} for an extra ({@link Node#isExtra}). */
    public static final int EXTRA = 16;
    /** The flag bit of {@link #flags} for a node that an edit of its tree touched. */
    public static final int HAS_CHANGES = 32;

    /**
     * A block for up to {@code capacity} records per fill.
     *
     * @param capacity the most records one fill writes, at least 1
     * @throws IllegalArgumentException for a capacity below 1
     */
    public NodeRecords(int capacity) {
        super(capacity, Bridge.RECORD_SIZE);
    }

    /**
     * Where a node starts.
     *
     * @param i the record's index in the last fill
     * @return the offset of the node's first byte
     * @throws IndexOutOfBoundsException unless {@code 0 <= i < size()}
     */
    public int startByte(int i) {
        return buffer().getInt(offset(i));
    }

    /**
     * Where a node ends.
     *
     * @param i the record's index in the last fill
     * @return the offset just past the node's last byte
     * @throws IndexOutOfBoundsException unless {@code 0 <= i < size()}
     */
    public int endByte(int i) {
        return buffer().getInt(offset(i) + 4);
    }

    /**
     * The row on which a node starts.
     *
     * @param i the record's index in the last fill
     * @return the row of the node's start point
     * @throws IndexOutOfBoundsException unless {@code 0 <= i < size()}
     */
    public int startRow(int i) {
        return buffer().getInt(offset(i) + 8);
    }

    /**
     * The row on which a node ends.
     *
     * @param i the record's index in the last fill
     * @return the row of the node's end point
     * @throws IndexOutOfBoundsException unless {@code 0 <= i < size()}
     */
    public int endRow(int i) {
        return buffer().getInt(offset(i) + 12);
    }

    /**
     * How deep a node lies.
     *
     * @param i the record's index in the last fill
     * @return the levels below the node the export started from
     * @throws IndexOutOfBoundsException unless {@code 0 <= i < size()}
     */
    public int depth(int i) {
        return buffer().getInt(offset(i) + 16);
    }

    /**
     * How many children a node has.
     *
     * @param i the record's index in the last fill
     * @return the children, anonymous ones included, exported or not
     * @throws IndexOutOfBoundsException unless {@code 0 <= i < size()}
     */
    public int childCount(int i) {
        return buffer().getInt(offset(i) + 20);
    }

    /**
     * A node's type as a number ({@link Node#symbol}).
     *
     * @param i the record's index in the last fill
     * @return the node's symbol
     * @throws IndexOutOfBoundsException unless {@code 0 <= i < size()}
     */
    public int symbol(int i) {
        return buffer().getShort(offset(i) + 24) & 0xffff;
    }

    /**
     * The field under which the parent holds a node.
     *
     * @param i the record's index in the last fill
     * @return the field's id; 0 for none and for the export's start node
     * @throws IndexOutOfBoundsException unless {@code 0 <= i < size()}
     */
    public int fieldId(int i) {
        return buffer().getShort(offset(i) + 26) & 0xffff;
    }

    /**
     * What kind of node a record describes.
     *
     * @param i the record's index in the last fill
     * @return the {@link #NAMED}, {@link #MISSING}, ... bits
     * @throws IndexOutOfBoundsException unless {@code 0 <= i < size()}
     */
    public int flags(int i) {
        return buffer().getShort(offset(i) + 28) & 0xffff;
    }

    /**
     * Whether a node is named.
     *
     * @param i the record's index in the last fill
     * @return whether {@link #NAMED} is set
     * @throws IndexOutOfBoundsException unless {@code 0 <= i < size()}
     */
    public boolean isNamed(int i) {
        return (flags(i) & NAMED) != 0;
    }
}
