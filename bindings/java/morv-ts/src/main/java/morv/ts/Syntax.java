package morv.ts;

import java.lang.ref.Reference;
import java.nio.ByteBuffer;
import java.util.List;

/**
 * One document's syntax: its own language and every language injected into
 * it (a script or a style in a page, the fenced code of a Markdown file, a
 * regular expression in a script), each injected region a layer with its own
 * tree, kept current per edit at the cost of what the edit touched, with
 * local variables resolved; and the painted highlight runs of any range,
 * handed over in bulk.
 *
 * <p>Per keystroke: {@link #edit} with the change, {@link #parse} with the
 * new text, then {@link #changedRanges} says where the painting may differ
 * and {@link #highlight} paints those ranges. {@link SyntaxPainter} does that
 * and keeps the document's runs.
 *
 * <p>The caller owns the syntax and closes it; a syntax nobody closed is
 * deleted once it becomes unreachable. A syntax holds its {@link LanguageSet},
 * whose native set lives as long as any syntax of it. One thread at a time
 * (see {@link LanguageSet}); a {@link CancelFlag} may be set from any thread.
 */
public final class Syntax implements AutoCloseable {
    /**
     * One layer of a syntax: a region of the document that one language
     * parses into one tree.
     *
     * @param language the layer's language, an id of the set
     * @param depth 0 for the document's own language, its parent's depth + 1 for an injected one
     * @param rangeCount how many ranges of the document the layer parses
     * @param combined whether the layer joins every region of its injection
     *     pattern with its language ({@code injection.combined})
     * @param hasError whether its tree holds an error or a missing node
     * @param extent from the start of its first range to the end of its last
     */
    public record Layer(int language, int depth, int rangeCount, boolean combined, boolean hasError,
            Range extent) {}

    private final NativeHandle handle;
    private final LanguageSet set;
    private final int language;
    private Scratch ranges = new Scratch(16 * Bridge.RANGE_SIZE);
    private Scratch layers;  // made on first use
    private boolean parsed;
    private boolean editsPending;
    private Utf16Text parsedText;
    private long parsedVersion;

    /**
     * A syntax of a document whose own language is {@code language}; it has
     * no layer until its first {@link #parse}.
     *
     * @param set the languages; the syntax holds the set, which cannot change while the syntax lives
     * @param language the id of the document's language in the set
     * @throws IllegalArgumentException for an id the set does not have
     * @throws IllegalStateException when the set is closed
     * @throws NativeAllocationException when the native syntax cannot be allocated
     */
    public Syntax(LanguageSet set, int language) {
        if (language < 0 || language >= set.size()) {
            throw new IllegalArgumentException("no language " + language + " in " + set);
        }
        Runnable release = set.acquire();
        long pointer = Bridge.morv_syntax_new(set.pointer(), language);
        Reference.reachabilityFence(set);
        if (pointer == 0) {
            release.run();
            throw new NativeAllocationException("morv_syntax_new");
        }
        this.set = set;
        this.language = language;
        // The set is released after the syntax, whoever deletes the syntax.
        this.handle = new NativeHandle(this, pointer, p -> {
            Bridge.morv_syntax_delete(p);
            release.run();
        }, "syntax");
    }

    /**
     * The languages of the syntax.
     *
     * @return the set given at construction, which the syntax holds
     */
    public LanguageSet languageSet() {
        return set;
    }

    /**
     * The document's own language.
     *
     * @return its id in the set
     */
    public int language() {
        return language;
    }

    /**
     * Reports one change of the document's text to every layer; the next
     * {@link #parse} takes it in. Before the first parse it does nothing. An
     * edit that does not fit the text the syntax stands for is taken as a
     * change of the whole text, which the next parse then parses afresh.
     * Until that parse, {@link #highlight} cannot paint.
     *
     * @param edit the change, as {@link Utf16Text#replace} reports it
     * @throws IllegalStateException when the syntax is closed
     */
    public void edit(InputEdit edit) {
        Bridge.morv_syntax_edit(handle.get(), edit.startByte(), edit.oldEndByte(), edit.newEndByte(),
                edit.start().row(), edit.start().column(), edit.oldEnd().row(), edit.oldEnd().column(),
                edit.newEnd().row(), edit.newEnd().column());
        Reference.reachabilityFence(this);
        editsPending = parsed;
    }

    /**
     * Brings every layer up to date with the document's text, read in place
     * with no call back into Java: re-parses what the edits since the last
     * parse touched, keeps the rest. The parse stops when {@code cancel} is
     * set, from any thread, or after {@code timeoutMicros} microseconds, and
     * returns false: the syntax then stays as it was before the call, edits
     * included, and the next parse does the whole work. The text must not
     * change until this returns.
     *
     * @param text the document's whole text, with every edit reported so far
     * @param cancel a flag that stops the parse once set, or null
     * @param timeoutMicros the longest the parse may take, in microseconds; 0 for no limit
     * @return true when every layer is current; false when stopped
     * @throws IllegalArgumentException for a negative timeout
     * @throws IllegalStateException when the syntax is closed
     * @throws NativeAllocationException when nothing could stop the parse
     *     and the native heap could not hold it
     */
    public boolean parse(Utf16Text text, CancelFlag cancel, long timeoutMicros) {
        if (timeoutMicros < 0) {
            throw new IllegalArgumentException("negative timeout " + timeoutMicros);
        }
        long syntax = handle.get();
        ByteBuffer held = text.buffer();
        boolean done = Bridge.morv_syntax_parse_utf16(syntax, text.address(), text.byteLength(),
                cancel == null ? 0 : cancel.address(), timeoutMicros) != 0;
        Reference.reachabilityFence(held);
        Reference.reachabilityFence(cancel);
        Reference.reachabilityFence(this);
        if (!done && cancel == null && timeoutMicros == 0) {
            throw new NativeAllocationException("morv_syntax_parse_utf16");
        }
        if (done) {
            parsed = true;
            editsPending = false;
            parsedText = text;
            parsedVersion = text.version();
        }
        return done;
    }

    /**
     * The ranges whose painting may differ between the last two successful
     * parses: the edited ranges, every re-parsed layer's changed ranges, the
     * extents of layers that appeared or vanished, and the reach of changed
     * local definitions. After the first parse, one range over the whole text.
     *
     * @return the ranges in document order, neither overlapping nor touching;
     *     empty before the first parse
     * @throws IllegalStateException when the syntax is closed
     */
    public List<Range> changedRanges() {
        int count = loadChangedRanges();
        Range[] result = new Range[count];
        for (int i = 0; i < count; i++) {
            result[i] = Range.read(ranges.buffer, i * Bridge.RANGE_SIZE);
        }
        return List.of(result);
    }

    /**
     * The layers, in document order of their extent's start, the shallower
     * first among equal starts. Their positions include the edits reported
     * since the last parse.
     *
     * @return the layers; empty before the first parse
     * @throws IllegalStateException when the syntax is closed
     */
    public List<Layer> layers() {
        long syntax = handle.get();
        int capacity = layers == null ? 0 : layers.buffer.capacity() / Bridge.LAYER_SIZE;
        int count = Bridge.morv_syntax_layers(syntax, layers == null ? 0 : layers.address, capacity);
        if (count > capacity) {
            layers = new Scratch(count * Bridge.LAYER_SIZE);
            count = Math.min(count, Bridge.morv_syntax_layers(syntax, layers.address, count));
        }
        Reference.reachabilityFence(this);
        Layer[] result = new Layer[count];
        ByteBuffer b = count == 0 ? null : layers.buffer;
        for (int i = 0; i < count; i++) {
            int at = i * Bridge.LAYER_SIZE;
            int flags = b.getInt(at + 12);
            result[i] = new Layer(b.getInt(at), b.getInt(at + 4), b.getInt(at + 8), (flags & 1) != 0,
                    (flags & 2) != 0, Range.read(b, at + 16));
        }
        return List.of(result);
    }

    /**
     * Writes the painted runs that overlap {@code [startByte, endByte)},
     * clipped to it, in document order, as many as {@code into} holds, and
     * returns their number. Runs are maximal: two adjacent runs never have the
     * same highlight, depth and language. Bytes that nothing paints are in no
     * run. To go on where a full buffer ended, ask again from the end of its
     * last run. Each call costs what the part it paints costs.
     *
     * @param text the text of the last successful {@link #parse}, unchanged since
     * @param startByte the range's first byte
     * @param endByte the range's end; 0 for no limit
     * @param into receives the runs
     * @return the number of runs written; 0 when the range has none
     * @throws IllegalArgumentException for a negative offset or a start after a non-zero end
     * @throws IllegalStateException when the syntax is closed, has not been
     *     parsed, has edits that no parse took in yet, or {@code text} is not
     *     the text of the last parse as it was then
     */
    public int highlight(Utf16Text text, int startByte, int endByte, HighlightRuns into) {
        long syntax = handle.get();
        if (startByte < 0 || endByte < 0 || (endByte != 0 && startByte > endByte)) {
            throw new IllegalArgumentException("the range [" + startByte + ", " + endByte + ")");
        }
        checkPainted(text);
        ByteBuffer held = text.buffer();
        int count = Bridge.morv_syntax_highlight(syntax, text.address(), text.byteLength(), startByte, endByte,
                into.address(), into.capacity());
        Reference.reachabilityFence(held);
        Reference.reachabilityFence(into);
        Reference.reachabilityFence(this);
        into.filled(count);
        return count;
    }

    private void checkPainted(Utf16Text text) {
        if (!parsed) {
            throw new IllegalStateException("the syntax has not been parsed");
        }
        if (editsPending) {
            throw new IllegalStateException("the syntax has edits that no parse took in yet");
        }
        if (text != parsedText || text.version() != parsedVersion) {
            throw new IllegalStateException("the text is not the one of the last parse");
        }
    }

    /**
     * Whether the syntax is still open.
     *
     * @return false once closed
     */
    public boolean isOpen() {
        return handle.isOpen();
    }

    /** Deletes the syntax with its layers and trees; a second close does nothing, any other use then throws. */
    @Override
    public void close() {
        handle.close();
    }

    /** Reads the changed ranges into the range block; the number of them. */
    int loadChangedRanges() {
        long syntax = handle.get();
        int capacity = ranges.buffer.capacity() / Bridge.RANGE_SIZE;
        int count = Bridge.morv_syntax_changed_ranges(syntax, ranges.address, capacity);
        if (count > capacity) {
            ranges = new Scratch(count * Bridge.RANGE_SIZE);
            count = Math.min(count, Bridge.morv_syntax_changed_ranges(syntax, ranges.address, count));
        }
        Reference.reachabilityFence(this);
        return count;
    }

    /** The start byte of changed range {@code i} of the last {@link #loadChangedRanges}. */
    int changedStart(int i) {
        return ranges.buffer.getInt(i * Bridge.RANGE_SIZE + 16);
    }

    /** The end byte of changed range {@code i} of the last {@link #loadChangedRanges}. */
    int changedEnd(int i) {
        return ranges.buffer.getInt(i * Bridge.RANGE_SIZE + 20);
    }

    @Override
    public String toString() {
        return "Syntax[" + set.name(language) + (isOpen() ? "" : ", closed") + "]";
    }
}
