package morv.ts;

/**
 * A document's painted runs held on the Java side, as {@link SyntaxPainter}
 * keeps them: in document order, neither overlapping nor touching with the
 * same paint (two adjacent runs never have the same highlight, depth and
 * language), bytes that nothing paints in no run. Read them by index, from
 * {@link #indexAt} on for a part of the document.
 *
 * <p>The runs live in blocks of a thousand or so, each with its own offset
 * translation, so that an edit moves the runs behind it by changing a number
 * per block, and a re-painted range swaps runs within a block or two: a
 * keystroke costs the same in a document of a million runs as in one of a
 * hundred. Blocks that empty out are kept for reuse, so a steady state
 * allocates nothing per run. One thread at a time.
 */
public final class RunList {
    /** The most runs a block holds. */
    static final int BLOCK = 1024;
    /** How full a block is cut: the rest is room for runs inserted later. */
    private static final int CUT = BLOCK * 3 / 4;

    private static final class Block {
        // Stored offsets; a run's document offsets are these plus shift.
        final int[] starts = new int[BLOCK];
        final int[] ends = new int[BLOCK];
        final int[] styles = new int[BLOCK];  // highlight | depth << 16
        final int[] languages = new int[BLOCK];
        int count;
        int shift;
        int first;  // the list index of its first run
    }

    /**
     * Runs in plain arrays with document offsets: a range's fresh runs, and
     * the scratch of a splice. {@link #add} joins a run to the last one when
     * they touch and are painted alike, so the runs stay maximal.
     */
    static final class Buffer {
        int[] starts;
        int[] ends;
        int[] styles;
        int[] languages;
        int size;

        Buffer(int capacity) {
            starts = new int[capacity];
            ends = new int[capacity];
            styles = new int[capacity];
            languages = new int[capacity];
        }

        void clear() {
            size = 0;
        }

        void add(int start, int end, int style, int language) {
            if (start >= end) {
                return;
            }
            if (size > 0 && ends[size - 1] == start && styles[size - 1] == style
                    && languages[size - 1] == language) {
                ends[size - 1] = end;
                return;
            }
            ensure(size + 1);
            starts[size] = start;
            ends[size] = end;
            styles[size] = style;
            languages[size] = language;
            size++;
        }

        /** Makes room for {@code capacity} runs, growing at once to what is needed. */
        void ensure(int capacity) {
            if (capacity > starts.length) {
                int grown = Math.max(capacity, 2 * starts.length);
                starts = java.util.Arrays.copyOf(starts, grown);
                ends = java.util.Arrays.copyOf(ends, grown);
                styles = java.util.Arrays.copyOf(styles, grown);
                languages = java.util.Arrays.copyOf(languages, grown);
            }
        }

        /** Appends the runs of the buffer's last fill, clipped to {@code [from, to)}. */
        void addAll(HighlightRuns runs, int from, int to) {
            int n = runs.size();
            ensure(size + n);
            for (int i = 0; i < n; i++) {
                add(Math.max(from, runs.startByte(i)), Math.min(to, runs.endByte(i)),
                        style(runs.highlight(i), runs.depth(i)), runs.language(i));
            }
        }
    }

    private Block[] blocks = new Block[8];
    private int blockCount;
    private Block[] pool = new Block[8];
    private int pooled;
    private int size;
    private int lastBlock;  // the block of the last lookup by index
    private final Buffer seq = new Buffer(64);
    private final Buffer gather = new Buffer(64);

    /** An empty list. */
    public RunList() {}

    static int style(int highlight, int depth) {
        return (highlight & 0xffff) | depth << 16;
    }

    /**
     * The number of runs.
     *
     * @return how many runs the list holds; indexes run below it
     */
    public int size() {
        return size;
    }

    /**
     * Where a run starts.
     *
     * @param i the run's index
     * @return the offset of its first byte
     * @throws IndexOutOfBoundsException unless {@code 0 <= i < size()}
     */
    public int startByte(int i) {
        Block b = blocks[blockOf(i)];
        return b.starts[i - b.first] + b.shift;
    }

    /**
     * Where a run ends.
     *
     * @param i the run's index
     * @return the offset just past its last byte
     * @throws IndexOutOfBoundsException unless {@code 0 <= i < size()}
     */
    public int endByte(int i) {
        Block b = blocks[blockOf(i)];
        return b.ends[i - b.first] + b.shift;
    }

    /**
     * What a run is painted with.
     *
     * @param i the run's index
     * @return the highlight's id, an index into the set's {@link LanguageSet#highlightNames}
     * @throws IndexOutOfBoundsException unless {@code 0 <= i < size()}
     */
    public int highlight(int i) {
        Block b = blocks[blockOf(i)];
        return b.styles[i - b.first] & 0xffff;
    }

    /**
     * How deep the layer that painted a run lies.
     *
     * @param i the run's index
     * @return 0 for the document's own language, 1 for a language injected into it, and so on
     * @throws IndexOutOfBoundsException unless {@code 0 <= i < size()}
     */
    public int depth(int i) {
        Block b = blocks[blockOf(i)];
        return b.styles[i - b.first] >>> 16;
    }

    /**
     * The language of the layer that painted a run.
     *
     * @param i the run's index
     * @return the language's id in the set
     * @throws IndexOutOfBoundsException unless {@code 0 <= i < size()}
     */
    public int language(int i) {
        Block b = blocks[blockOf(i)];
        return b.languages[i - b.first];
    }

    /**
     * The first run that ends after a byte: where the runs of a part of the
     * document that starts there begin.
     *
     * @param byteOffset the offset
     * @return the index of the first run whose end lies after {@code byteOffset}; {@link #size} when none does
     */
    public int indexAt(int byteOffset) {
        int lo = 0;
        int hi = blockCount;
        while (lo < hi) {
            int mid = (lo + hi) >>> 1;
            Block b = blocks[mid];
            if (b.ends[b.count - 1] + b.shift > byteOffset) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        if (lo == blockCount) {
            return size;
        }
        Block b = blocks[lo];
        int target = byteOffset - b.shift;
        int l = 0;
        int h = b.count - 1;
        while (l < h) {
            int m = (l + h) >>> 1;
            if (b.ends[m] > target) {
                h = m;
            } else {
                l = m + 1;
            }
        }
        return b.first + l;
    }

    /** The first run that starts at or after a byte; {@link #size} when none does. */
    private int indexStartingAt(int byteOffset) {
        int lo = 0;
        int hi = blockCount;
        while (lo < hi) {
            int mid = (lo + hi) >>> 1;
            Block b = blocks[mid];
            if (b.starts[b.count - 1] + b.shift >= byteOffset) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        if (lo == blockCount) {
            return size;
        }
        Block b = blocks[lo];
        int target = byteOffset - b.shift;
        int l = 0;
        int h = b.count - 1;
        while (l < h) {
            int m = (l + h) >>> 1;
            if (b.starts[m] >= target) {
                h = m;
            } else {
                l = m + 1;
            }
        }
        return b.first + l;
    }

    /** Removes every run; the blocks are kept for reuse. */
    public void clear() {
        for (int k = 0; k < blockCount; k++) {
            recycle(blocks[k]);
            blocks[k] = null;
        }
        blockCount = 0;
        size = 0;
        lastBlock = 0;
    }

    /**
     * Whether two lists hold the same runs.
     *
     * @param other the other list
     * @return true when every run has the same offsets, highlight, depth and language
     */
    public boolean sameRuns(RunList other) {
        return firstDifference(other) < 0;
    }

    /**
     * The index of the first run in which two lists differ.
     *
     * @param other the other list
     * @return the index of the first run that differs in offsets, highlight,
     *     depth or language, or where one list ends before the other; -1 when
     *     they hold the same runs
     */
    public int firstDifference(RunList other) {
        int n = Math.min(size, other.size);
        for (int i = 0; i < n; i++) {
            Block a = blocks[blockOf(i)];
            Block b = other.blocks[other.blockOf(i)];
            int x = i - a.first;
            int y = i - b.first;
            if (a.starts[x] + a.shift != b.starts[y] + b.shift || a.ends[x] + a.shift != b.ends[y] + b.shift
                    || a.styles[x] != b.styles[y] || a.languages[x] != b.languages[y]) {
                return i;
            }
        }
        return size == other.size ? -1 : n;
    }

    private int blockOf(int index) {
        if (index < 0 || index >= size) {
            throw new IndexOutOfBoundsException(index);
        }
        Block cached = lastBlock < blockCount ? blocks[lastBlock] : null;
        if (cached != null && cached.first <= index && index < cached.first + cached.count) {
            return lastBlock;
        }
        if (cached != null && lastBlock + 1 < blockCount && index == cached.first + cached.count) {
            return ++lastBlock;
        }
        int lo = 0;
        int hi = blockCount - 1;
        while (lo < hi) {
            int mid = (lo + hi + 1) >>> 1;
            if (blocks[mid].first <= index) {
                lo = mid;
            } else {
                hi = mid - 1;
            }
        }
        lastBlock = lo;
        return lo;
    }

    /** Appends runs after the last one (the caller keeps the order); used to fill a list from scratch. */
    void append(Buffer runs) {
        int i = 0;
        if (size > 0 && runs.size > 0) {
            // The first new run may join the last one.
            Block b = blocks[blockCount - 1];
            int last = b.count - 1;
            if (b.ends[last] + b.shift == runs.starts[0] && b.styles[last] == runs.styles[0]
                    && b.languages[last] == runs.languages[0]) {
                b.ends[last] = runs.ends[0] - b.shift;
                i = 1;
            }
        }
        while (i < runs.size) {
            Block b = blockCount == 0 ? null : blocks[blockCount - 1];
            if (b == null || b.count >= CUT) {
                b = take();
                b.first = size;
                insertBlocks(blockCount, 1);
                blocks[blockCount - 1] = b;
            }
            int n = Math.min(CUT - b.count, runs.size - i);
            for (int j = 0; j < n; j++) {
                b.starts[b.count + j] = runs.starts[i + j] - b.shift;
                b.ends[b.count + j] = runs.ends[i + j] - b.shift;
            }
            System.arraycopy(runs.styles, i, b.styles, b.count, n);
            System.arraycopy(runs.languages, i, b.languages, b.count, n);
            b.count += n;
            size += n;
            i += n;
        }
    }

    /**
     * Moves the runs to the text after {@code edit}: offsets at or behind the
     * replaced text's end move by the change in length, offsets inside it
     * move to the edit's start; runs that shrink to nothing go, and the runs
     * on either side of the edit join when they are painted alike. The runs
     * in and around the edit are out of date until a {@link #replace}.
     */
    void applyEdit(InputEdit edit) {
        int start = edit.startByte();
        int oldEnd = edit.oldEndByte();
        int delta = edit.newEndByte() - oldEnd;
        int k = 0;
        int hi = blockCount;
        while (k < hi) {
            int mid = (k + hi) >>> 1;
            Block b = blocks[mid];
            if (b.ends[b.count - 1] + b.shift > start) {
                hi = mid;
            } else {
                k = mid + 1;
            }
        }
        boolean removed = false;
        for (; k < blockCount; k++) {
            Block b = blocks[k];
            if (b.starts[0] + b.shift >= oldEnd) {
                // This block and every one after it lie behind the edit.
                for (int j = k; j < blockCount; j++) {
                    blocks[j].shift += delta;
                }
                break;
            }
            int out = 0;
            for (int j = 0; j < b.count; j++) {
                int s = shift(b.starts[j] + b.shift, start, oldEnd, delta) - b.shift;
                int e = shift(b.ends[j] + b.shift, start, oldEnd, delta) - b.shift;
                if (s < e) {
                    b.starts[out] = s;
                    b.ends[out] = e;
                    b.styles[out] = b.styles[j];
                    b.languages[out] = b.languages[j];
                    out++;
                }
            }
            if (out != b.count) {
                size -= b.count - out;
                b.count = out;
                removed = true;
            }
        }
        if (removed) {
            dropEmptyBlocks();
        }
        joinAt(indexStartingAt(start));
    }

    private static int shift(int offset, int start, int oldEnd, int delta) {
        return offset >= oldEnd ? offset + delta : offset > start ? start : offset;
    }

    /** Joins run {@code index} to the one before it when they touch and are painted alike. */
    private void joinAt(int index) {
        if (index <= 0 || index >= size) {
            return;
        }
        Block a = blocks[blockOf(index - 1)];
        int x = index - 1 - a.first;
        int kb = blockOf(index);
        Block b = blocks[kb];
        int y = index - b.first;
        if (a.ends[x] + a.shift != b.starts[y] + b.shift || a.styles[x] != b.styles[y]
                || a.languages[x] != b.languages[y]) {
            return;
        }
        a.ends[x] = b.ends[y] + b.shift - a.shift;
        System.arraycopy(b.starts, y + 1, b.starts, y, b.count - y - 1);
        System.arraycopy(b.ends, y + 1, b.ends, y, b.count - y - 1);
        System.arraycopy(b.styles, y + 1, b.styles, y, b.count - y - 1);
        System.arraycopy(b.languages, y + 1, b.languages, y, b.count - y - 1);
        b.count--;
        size--;
        if (b.count == 0) {
            dropEmptyBlocks();
        } else {
            renumber(kb + 1);
        }
    }

    /**
     * Replaces the runs of {@code [from, to)} by {@code fresh}, runs of that
     * range in document order: a run that reaches into the range from outside
     * keeps its part outside, and the runs at either end of the range join
     * their neighbours when painted alike.
     */
    void replace(int from, int to, Buffer fresh) {
        int a = indexAt(from);
        int b = Math.max(a, indexStartingAt(to));
        // The neighbours on either side come along, so that they can join.
        int first = Math.max(0, a - 1);
        int end = Math.min(size, b + 1);
        seq.clear();
        seq.ensure(fresh.size + 4);
        for (int i = first; i < a; i++) {
            addRun(seq, i);
        }
        if (a < b && startByte(a) < from) {
            Block r = blocks[blockOf(a)];
            seq.add(startByte(a), from, r.styles[a - r.first], r.languages[a - r.first]);
        }
        for (int i = 0; i < fresh.size; i++) {
            seq.add(Math.max(from, fresh.starts[i]), Math.min(to, fresh.ends[i]), fresh.styles[i],
                    fresh.languages[i]);
        }
        if (a < b && endByte(b - 1) > to) {
            Block r = blocks[blockOf(b - 1)];
            seq.add(to, endByte(b - 1), r.styles[b - 1 - r.first], r.languages[b - 1 - r.first]);
        }
        for (int i = b; i < end; i++) {
            addRun(seq, i);
        }
        splice(first, end, seq);
    }

    private void addRun(Buffer into, int i) {
        Block r = blocks[blockOf(i)];
        int x = i - r.first;
        into.add(r.starts[x] + r.shift, r.ends[x] + r.shift, r.styles[x], r.languages[x]);
    }

    /** Replaces the runs {@code [a, b)} by {@code runs}. */
    private void splice(int a, int b, Buffer runs) {
        if (a == 0 && b == size) {
            clear();
            append(runs);
            return;
        }
        if (runs.size == b - a) {
            for (int i = 0; i < runs.size; i++) {
                Block r = blocks[blockOf(a + i)];
                int x = a + i - r.first;
                r.starts[x] = runs.starts[i] - r.shift;
                r.ends[x] = runs.ends[i] - r.shift;
                r.styles[x] = runs.styles[i];
                r.languages[x] = runs.languages[i];
            }
            return;
        }
        int ka = a < size ? blockOf(a) : blockCount - 1;
        int kb = b > a ? blockOf(b - 1) : ka;
        Block first = blocks[ka];
        Block last = blocks[kb];
        int head = Math.min(a - first.first, first.count);
        int tail = b > a ? b - last.first : head;
        int changed = runs.size - (b - a);
        if (ka == kb && first.count + changed <= BLOCK) {
            // Within one block: move its tail, write the runs between.
            int moved = first.count - tail;
            System.arraycopy(first.starts, tail, first.starts, head + runs.size, moved);
            System.arraycopy(first.ends, tail, first.ends, head + runs.size, moved);
            System.arraycopy(first.styles, tail, first.styles, head + runs.size, moved);
            System.arraycopy(first.languages, tail, first.languages, head + runs.size, moved);
            for (int i = 0; i < runs.size; i++) {
                first.starts[head + i] = runs.starts[i] - first.shift;
                first.ends[head + i] = runs.ends[i] - first.shift;
            }
            System.arraycopy(runs.styles, 0, first.styles, head, runs.size);
            System.arraycopy(runs.languages, 0, first.languages, head, runs.size);
            first.count += changed;
            size += changed;
            if (first.count == 0) {
                dropEmptyBlocks();
                return;
            }
            renumber(ka + 1);
            joinSmall(ka);
            return;
        }
        // Across blocks, or more than one block holds: the blocks' kept runs
        // and the new ones, cut into new blocks.
        gather.clear();
        gather.ensure(head + runs.size + last.count - tail);
        for (int i = 0; i < head; i++) {
            gatherRun(first, i);
        }
        for (int i = 0; i < runs.size; i++) {
            gatherRaw(runs.starts[i], runs.ends[i], runs.styles[i], runs.languages[i]);
        }
        for (int i = tail; i < last.count; i++) {
            gatherRun(last, i);
        }
        int firstIndex = first.first;
        for (int k = ka; k <= kb; k++) {
            recycle(blocks[k]);
        }
        int cut = (gather.size + CUT - 1) / CUT;
        int removedBlocks = kb - ka + 1;
        if (cut > removedBlocks) {
            insertBlocks(kb + 1, cut - removedBlocks);
        } else if (cut < removedBlocks) {
            removeBlocks(ka + cut, removedBlocks - cut);
        }
        for (int c = 0; c < cut; c++) {
            Block nb = take();
            int from = c * CUT;
            int n = Math.min(CUT, gather.size - from);
            System.arraycopy(gather.starts, from, nb.starts, 0, n);
            System.arraycopy(gather.ends, from, nb.ends, 0, n);
            System.arraycopy(gather.styles, from, nb.styles, 0, n);
            System.arraycopy(gather.languages, from, nb.languages, 0, n);
            nb.count = n;
            nb.first = firstIndex + from;
            blocks[ka + c] = nb;
        }
        size += changed;
        renumber(ka + cut);
        lastBlock = 0;
        if (cut > 0) {
            joinSmall(ka + cut - 1);
        }
    }

    /** Adds a block's run, with document offsets, to the gather buffer without joining it. */
    private void gatherRun(Block b, int x) {
        gatherRaw(b.starts[x] + b.shift, b.ends[x] + b.shift, b.styles[x], b.languages[x]);
    }

    private void gatherRaw(int start, int end, int style, int language) {
        Buffer g = gather;
        g.ensure(g.size + 1);
        g.starts[g.size] = start;
        g.ends[g.size] = end;
        g.styles[g.size] = style;
        g.languages[g.size] = language;
        g.size++;
    }

    /**
     * Joins block {@code k}, when it holds less than a quarter of a block, to
     * a neighbour that has room for its runs, so that blocks do not dwindle
     * and multiply as their runs come and go.
     */
    private void joinSmall(int k) {
        if (k < 0 || k >= blockCount || blocks[k].count >= BLOCK / 4) {
            return;
        }
        if (k > 0 && blocks[k - 1].count + blocks[k].count <= BLOCK) {
            joinBlocks(k - 1);
        } else if (k + 1 < blockCount && blocks[k].count + blocks[k + 1].count <= BLOCK) {
            joinBlocks(k);
        }
    }

    /** Moves the runs of block {@code k + 1} into block {@code k}, which has room for them. */
    private void joinBlocks(int k) {
        Block a = blocks[k];
        Block b = blocks[k + 1];
        for (int j = 0; j < b.count; j++) {
            a.starts[a.count + j] = b.starts[j] + b.shift - a.shift;
            a.ends[a.count + j] = b.ends[j] + b.shift - a.shift;
        }
        System.arraycopy(b.styles, 0, a.styles, a.count, b.count);
        System.arraycopy(b.languages, 0, a.languages, a.count, b.count);
        a.count += b.count;
        recycle(b);
        removeBlocks(k + 1, 1);
        renumber(k + 1);
    }

    private void dropEmptyBlocks() {
        int out = 0;
        for (int k = 0; k < blockCount; k++) {
            if (blocks[k].count == 0) {
                recycle(blocks[k]);
            } else {
                blocks[out++] = blocks[k];
            }
        }
        for (int k = out; k < blockCount; k++) {
            blocks[k] = null;
        }
        blockCount = out;
        renumber(0);
        lastBlock = 0;
    }

    /** Sets the first index of every block from {@code k} on. */
    private void renumber(int k) {
        for (int j = Math.max(0, k); j < blockCount; j++) {
            blocks[j].first = j == 0 ? 0 : blocks[j - 1].first + blocks[j - 1].count;
        }
    }

    /** Opens {@code n} slots at block position {@code at}. */
    private void insertBlocks(int at, int n) {
        if (blockCount + n > blocks.length) {
            blocks = java.util.Arrays.copyOf(blocks, Math.max(blockCount + n, 2 * blocks.length));
        }
        System.arraycopy(blocks, at, blocks, at + n, blockCount - at);
        blockCount += n;
    }

    /** Closes {@code n} slots at block position {@code at}; their blocks were recycled. */
    private void removeBlocks(int at, int n) {
        System.arraycopy(blocks, at + n, blocks, at, blockCount - at - n);
        for (int k = blockCount - n; k < blockCount; k++) {
            blocks[k] = null;
        }
        blockCount -= n;
        lastBlock = 0;
    }

    private Block take() {
        Block b = pooled > 0 ? pool[--pooled] : new Block();
        pool[pooled] = null;
        b.count = 0;
        b.shift = 0;
        return b;
    }

    private void recycle(Block b) {
        if (pooled == pool.length) {
            pool = java.util.Arrays.copyOf(pool, 2 * pool.length);
        }
        pool[pooled++] = b;
    }
}
