package morv.ts;

/**
 * Keeps a document's painted runs current per keystroke, every injected
 * language included: {@link #edit} reports each change to the
 * {@link Syntax} and moves the held runs behind it; {@link #update} parses
 * the new text and re-paints only the ranges whose painting the parse
 * changed (see {@link Syntax#changedRanges}), swapping their runs in the
 * held {@link RunList}. The first update paints the whole document, also
 * when the syntax was parsed before.
 *
 * <pre>{@code
 * SyntaxPainter painter = new SyntaxPainter(syntax, 4096);
 * painter.update(text, null, 0);                   // the whole document
 * painter.edit(text.replace(at, at, "x", point));  // per keystroke...
 * painter.update(text, cancel, 20_000);            // ...when the text should show
 * RunList runs = painter.runs();
 * }</pre>
 *
 * <p>Several edits may come before an update, and an update that a
 * {@link CancelFlag} or its timeout stopped leaves the runs as they were
 * (moved by the edits, out of date around them) for the next update, which
 * does the whole work. Runs come over in bulk through one reusable native
 * buffer and are read with absolute loads, changed ranges too; a steady
 * state allocates nothing on the Java heap.
 *
 * <p>The painter must see every edit and every parse of its syntax: edit and
 * parse the syntax through the painter only. The syntax stays the caller's,
 * who closes it; the painter holds it. One thread at a time, the cancel flag
 * aside.
 */
public final class SyntaxPainter {
    private final Syntax syntax;
    private final HighlightRuns buffer;
    private final RunList runs = new RunList();
    private final RunList.Buffer fresh = new RunList.Buffer(256);
    private int[] repainted = new int[32];
    private int repaintedCount;
    private boolean painted;  // the held runs are those of some parse of the syntax

    /**
     * A painter of a syntax's runs; it holds none until the first {@link #update}.
     *
     * @param syntax the document's syntax, which stays the caller's
     * @param bufferRuns how many runs one native call hands over, at least 1
     * @throws IllegalArgumentException for a buffer below 1 run
     */
    public SyntaxPainter(Syntax syntax, int bufferRuns) {
        this.syntax = syntax;
        this.buffer = new HighlightRuns(bufferRuns);
    }

    /**
     * The syntax this painter paints.
     *
     * @return the syntax given at construction
     */
    public Syntax syntax() {
        return syntax;
    }

    /**
     * The document's runs as of the last {@link #update}, moved by the edits since.
     *
     * @return the painter's own list, which later calls change
     */
    public RunList runs() {
        return runs;
    }

    /**
     * Reports one change of the text to the syntax and moves the held runs
     * to the text after it. Call it for every change, in order, before the
     * {@link #update} that takes the text in.
     *
     * @param edit the change, as {@link Utf16Text#replace} reports it
     * @throws IllegalStateException when the syntax is closed
     */
    public void edit(InputEdit edit) {
        syntax.edit(edit);
        runs.applyEdit(edit);
    }

    /**
     * Parses the text with every edit reported so far and re-paints the
     * ranges whose painting may have changed. When {@code cancel} or the
     * timeout stops the parse, nothing changes and the next update does it.
     *
     * @param text the document's whole text
     * @param cancel a flag that stops the parse once set, or null
     * @param timeoutMicros the longest the parse may take, in microseconds; 0 for no limit
     * @return true when the runs are current; false when the parse was stopped
     * @throws IllegalArgumentException for a negative timeout
     * @throws IllegalStateException when the syntax is closed
     * @throws NativeAllocationException as {@link Syntax#parse} throws it
     */
    public boolean update(Utf16Text text, CancelFlag cancel, long timeoutMicros) {
        if (!syntax.parse(text, cancel, timeoutMicros)) {
            return false;
        }
        if (!painted) {
            // The syntax may have been parsed before the painter came: all of it is new here.
            repainted[0] = 0;
            repainted[1] = text.byteLength();
            repaintedCount = 1;
            collect(text, 0, text.byteLength());
            runs.clear();
            runs.append(fresh);
            painted = true;
            return true;
        }
        int count = syntax.loadChangedRanges();
        if (2 * count > repainted.length) {
            repainted = new int[Math.max(2 * count, 2 * repainted.length)];
        }
        for (int i = 0; i < count; i++) {
            int from = syntax.changedStart(i);
            int to = syntax.changedEnd(i);
            repainted[2 * i] = from;
            repainted[2 * i + 1] = to;
            collect(text, from, to);
            runs.replace(from, to, fresh);
        }
        repaintedCount = count;
        return true;
    }

    /**
     * How many ranges the last successful {@link #update} re-painted: what an
     * editor redraws.
     *
     * @return the number of ranges
     */
    public int repaintedCount() {
        return repaintedCount;
    }

    /**
     * Where a range that the last successful {@link #update} re-painted starts.
     *
     * @param i the range's index, in document order
     * @return its first byte
     * @throws IndexOutOfBoundsException unless {@code 0 <= i < repaintedCount()}
     */
    public int repaintedStart(int i) {
        return repainted[checked(i)];
    }

    /**
     * Where a range that the last successful {@link #update} re-painted ends.
     *
     * @param i the range's index, in document order
     * @return the end of the range
     * @throws IndexOutOfBoundsException unless {@code 0 <= i < repaintedCount()}
     */
    public int repaintedEnd(int i) {
        return repainted[checked(i) + 1];
    }

    private int checked(int i) {
        if (i < 0 || i >= repaintedCount) {
            throw new IndexOutOfBoundsException(i);
        }
        return 2 * i;
    }

    /**
     * Paints a range afresh, whatever the held runs say: the runs of
     * {@code [startByte, endByte)}, clipped to it, replace the content of
     * {@code into}. A whole painting ({@code 0, 0}) of the text of the last
     * update equals {@link #runs}.
     *
     * @param text the text of the last successful update
     * @param startByte the range's first byte
     * @param endByte the range's end; 0 for the end of the text
     * @param into receives the runs
     * @throws IllegalStateException as {@link Syntax#highlight} throws it
     */
    public void paint(Utf16Text text, int startByte, int endByte, RunList into) {
        int to = endByte == 0 ? text.byteLength() : endByte;
        into.clear();
        int at = startByte;
        while (at < to) {
            int n = syntax.highlight(text, at, to, buffer);
            fresh.clear();
            fresh.addAll(buffer, startByte, to);
            into.append(fresh);
            if (n < buffer.capacity()) {
                break;
            }
            at = buffer.endByte(n - 1);
        }
    }

    /** The runs of {@code [from, to)} into {@link #fresh}, page by page. */
    private void collect(Utf16Text text, int from, int to) {
        fresh.clear();
        int at = from;
        while (at < to) {
            int n = syntax.highlight(text, at, to, buffer);
            fresh.addAll(buffer, from, to);
            if (n < buffer.capacity()) {
                break;
            }
            at = buffer.endByte(n - 1);
        }
    }
}
