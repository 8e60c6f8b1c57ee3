package morv.ts;

import com.sun.jna.Memory;
import com.sun.jna.Native;
import com.sun.jna.Pointer;

import java.lang.ref.Reference;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;

/**
 * A parser: turns UTF-16 text into {@link Tree}s of its {@link Language}.
 *
 * <p>The caller owns the parser and closes it; a parser nobody closed is
 * deleted once it becomes unreachable. Closing it leaves the trees it made
 * alone. A parser is used by one thread at a time; its read and progress
 * functions run on that thread before {@link #parse} returns.
 */
public final class Parser implements AutoCloseable {
    private final NativeHandle handle;
    private final ReadAdapter reader = new ReadAdapter();
    private final ProgressAdapter progress = new ProgressAdapter();
    private Language language;

    /**
     * A parser without a language; set one with {@link #setLanguage} before
     * the first parse.
     *
     * @throws NativeAllocationException when the native parser cannot be allocated
     */
    public Parser() {
        long pointer = Bridge.morv_parser_create();
        if (pointer == 0) {
            throw new NativeAllocationException("morv_parser_create");
        }
        handle = new NativeHandle(this, pointer, Bridge::morv_parser_delete, "parser");
    }

    /**
     * A parser for {@code language}.
     *
     * @param language the language of the parses, held by the parser
     * @throws IllegalArgumentException when the language's ABI version is not supported
     * @throws IllegalStateException when the language is closed
     * @throws NativeAllocationException when the native parser cannot be allocated
     */
    public Parser(Language language) {
        this();
        try {
            setLanguage(language);
        } catch (RuntimeException e) {
            close();
            throw e;
        }
    }

    /**
     * Sets the language of the following parses; null leaves the parser
     * without one. The parser holds the language from now on.
     *
     * @param language the language, or null
     * @throws IllegalArgumentException when the language's ABI version is not
     *     supported; the parser is then left without a language
     * @throws IllegalStateException when the parser or the language is closed
     */
    public void setLanguage(Language language) {
        long parser = handle.get();
        long pointer = language == null ? 0 : language.pointerForNewUse();
        boolean accepted = Bridge.morv_parser_set_language(parser, pointer) != 0;
        Reference.reachabilityFence(this);
        if (!accepted) {
            this.language = null;
            throw new IllegalArgumentException(language + " has the unsupported ABI version "
                    + language.abiVersion());
        }
        this.language = language;
    }

    /**
     * The language of the following parses.
     *
     * @return the language, or null when the parser has none
     */
    public Language language() {
        return language;
    }

    /**
     * Parses {@code text} afresh.
     *
     * @param text the document
     * @return a new tree, owned by the caller
     * @throws IllegalStateException when the parser is closed or has no language
     */
    public Tree parse(CharSequence text) {
        return parse(null, text);
    }

    /**
     * Parses {@code text}, reusing {@code oldTree} after its edits were
     * reported with {@link Tree#edit}.
     *
     * @param oldTree the tree of the text before the edits, or null; only read
     * @param text the document
     * @return a new tree, owned by the caller
     * @throws IllegalStateException when the parser or the old tree is closed,
     *     or the parser has no language
     */
    public Tree parse(Tree oldTree, CharSequence text) {
        ByteBuffer utf16 = utf16(text);
        return parse(oldTree, (byteIndex, row, column) ->
                byteIndex >= utf16.limit() ? null : utf16.slice(byteIndex, utf16.limit() - byteIndex),
                null);
    }

    /**
     * Parses the text that {@code read} hands out, reusing {@code oldTree}
     * (null for a fresh parse; it is only read and stays the caller's). An
     * old tree of another language is not reused.
     *
     * <p>When {@code progress} stops the parse, the parser keeps the stopped
     * parse's state, which the next parse of the same text resumes and
     * {@link #reset} drops.
     *
     * @param oldTree the tree of the text before its edits, or null
     * @param read hands out the document's text
     * @param progress asked now and then whether to stop, or null
     * @return a new tree, owned by the caller, or null when {@code progress}
     *     stopped the parse
     * @throws IllegalStateException when the parser or the old tree is closed,
     *     or the parser has no language
     * @throws NativeAllocationException when the native tree cannot be allocated
     * @throws RuntimeException as thrown by {@code read} or {@code progress};
     *     the parse is then dropped and the parser reset (an {@link Error}
     *     thrown there is thrown as it is)
     */
    public Tree parse(Tree oldTree, TextReader read, ProgressFunction progress) {
        long parser = handle.get();
        Language current = languageForParse();
        long old = reusable(oldTree, current);
        reader.start(read);
        this.progress.start(progress, reader);
        long tree;
        try {
            tree = Bridge.morv_parser_parse(parser, old, reader, 0,
                    progress != null ? this.progress : null, 0);
        } finally {
            this.progress.finish();
            Reference.reachabilityFence(oldTree);
        }
        Throwable failure = reader.finish();
        if (failure == null) {
            failure = this.progress.failure;
        }
        boolean stopped = this.progress.stopped;
        this.progress.failure = null;
        if (failure != null) {
            Bridge.morv_tree_delete(tree);
            Bridge.morv_parser_reset(parser);
            Reference.reachabilityFence(this);
            if (failure instanceof RuntimeException) {
                throw (RuntimeException) failure;
            }
            if (failure instanceof Error) {
                throw (Error) failure;
            }
            throw new IllegalStateException("the read function failed", failure);
        }
        Reference.reachabilityFence(this);
        if (tree == 0 && !stopped) {
            // Nothing stopped the parse: the library had no memory for its tree.
            throw new NativeAllocationException("morv_parser_parse");
        }
        return tree == 0 ? null : new Tree(tree, current);
    }

    private Language languageForParse() {
        Language current = language;
        if (current == null) {
            throw new IllegalStateException("the parser has no language");
        }
        return current;
    }

    /**
     * The old tree's handle for a parse in {@code current}, or 0 when there
     * is none or it is of another language: its nodes would be read with the
     * wrong grammar's tables.
     *
     * @throws IllegalStateException when the old tree is closed
     */
    private static long reusable(Tree oldTree, Language current) {
        if (oldTree == null) {
            return 0;
        }
        long old = oldTree.pointer();
        if (oldTree.language().pointer() != current.pointer()) {
            return 0;
        }
        return old;
    }

    /**
     * Parses {@code text} in place, with no call back into Java, reusing
     * {@code oldTree} (null for a fresh parse; only read, it stays the
     * caller's) after its edits were reported with {@link Tree#edit}; an old
     * tree of another language is not reused. The parse stops when
     * {@code cancel} is set, from any thread, or after {@code timeoutMicros}
     * microseconds; it then returns null and the parser starts the next parse
     * afresh, since a caller stops a parse because its text is out of date.
     * The text must not change until this returns.
     *
     * @param text the document
     * @param oldTree the tree of the text before its edits, or null
     * @param cancel a flag that stops the parse once set, or null
     * @param timeoutMicros the longest the parse may take, in microseconds; 0 for no limit
     * @return a new tree owned by the caller, or null when stopped
     * @throws IllegalStateException when the parser or the old tree is closed,
     *     or the parser has no language
     * @throws IllegalArgumentException for a negative timeout
     * @throws NativeAllocationException when the native tree cannot be allocated
     */
    public Tree parse(Utf16Text text, Tree oldTree, CancelFlag cancel, long timeoutMicros) {
        if (timeoutMicros < 0) {
            throw new IllegalArgumentException("negative timeout " + timeoutMicros);
        }
        long parser = handle.get();
        Language current = languageForParse();
        long old = reusable(oldTree, current);
        ByteBuffer held = text.buffer();
        long tree = Bridge.morv_parser_parse_utf16(parser, old, text.address(), text.byteLength(),
                cancel == null ? 0 : cancel.address(), timeoutMicros);
        Reference.reachabilityFence(held);
        Reference.reachabilityFence(cancel);
        Reference.reachabilityFence(oldTree);
        Reference.reachabilityFence(this);
        if (tree == 0 && cancel == null && timeoutMicros == 0) {
            // Nothing could stop the parse: the library had no memory for its tree.
            throw new NativeAllocationException("morv_parser_parse_utf16");
        }
        return tree == 0 ? null : new Tree(tree, current);
    }

    /**
     * Parses a copy of {@code text}; see {@link #parse(Utf16Text, Tree, CancelFlag, long)}.
     *
     * @param text the document
     * @param oldTree the tree of the text before its edits, or null
     * @param cancel a flag that stops the parse once set, or null
     * @param timeoutMicros the longest the parse may take, in microseconds; 0 for no limit
     * @return a new tree owned by the caller, or null when stopped
     */
    public Tree parse(String text, Tree oldTree, CancelFlag cancel, long timeoutMicros) {
        return parse(Utf16Text.of(text), oldTree, cancel, timeoutMicros);
    }

    /**
     * Parses a copy of {@code text}; see {@link #parse(Utf16Text, Tree, CancelFlag, long)}.
     *
     * @param text the document
     * @param oldTree the tree of the text before its edits, or null
     * @param cancel a flag that stops the parse once set, or null
     * @param timeoutMicros the longest the parse may take, in microseconds; 0 for no limit
     * @return a new tree owned by the caller, or null when stopped
     */
    public Tree parse(char[] text, Tree oldTree, CancelFlag cancel, long timeoutMicros) {
        return parse(Utf16Text.of(text), oldTree, cancel, timeoutMicros);
    }

    /**
     * Makes the following parses read only {@code ranges} of the document (an
     * embedded language), in document order and not overlapping (one may
     * start where the previous ends); an empty list reads the whole document
     * again. Nodes keep document offsets.
     *
     * @param ranges the ranges of the document to parse
     * @return true when the ranges are set; false, leaving the ranges as they
     *     were, for ranges out of order or overlapping
     * @throws IllegalStateException when the parser is closed
     */
    public boolean setIncludedRanges(java.util.List<Range> ranges) {
        long parser = handle.get();
        Scratch block = new Scratch(Math.max(1, ranges.size()) * Bridge.RANGE_SIZE);
        for (int i = 0; i < ranges.size(); i++) {
            ranges.get(i).write(block.buffer, i * Bridge.RANGE_SIZE);
        }
        boolean result = Bridge.morv_parser_set_included_ranges(parser, block.address, ranges.size()) != 0;
        Reference.reachabilityFence(block);
        Reference.reachabilityFence(this);
        return result;
    }

    /**
     * Drops the state of a parse that a progress function stopped.
     *
     * @throws IllegalStateException when the parser is closed
     */
    public void reset() {
        Bridge.morv_parser_reset(handle.get());
        Reference.reachabilityFence(this);
    }

    /** Deletes the parser; a second close does nothing, any other use then throws. */
    @Override
    public void close() {
        handle.close();
    }

    /**
     * The text as UTF-16LE in a direct buffer, as {@link TextReader} hands it out.
     *
     * @param text the text
     * @return a new buffer from 0 to the text's end
     */
    public static ByteBuffer utf16(CharSequence text) {
        ByteBuffer buffer = ByteBuffer.allocateDirect(Math.max(2, text.length() * 2))
                .order(ByteOrder.LITTLE_ENDIAN);
        for (int i = 0; i < text.length(); i++) {
            buffer.putChar(text.charAt(i));
        }
        buffer.clear();
        return buffer.limit(text.length() * 2);
    }

    private static final class ReadAdapter implements Bridge.ReadFunction {
        private final Peek count = new Peek();
        private TextReader read;
        private ByteBuffer current;
        private Memory copy;
        private Throwable failure;

        void start(TextReader read) {
            this.read = read;
            failure = null;
        }

        Throwable finish() {
            Throwable result = failure;
            read = null;
            current = null;
            failure = null;
            return result;
        }

        boolean failed() {
            return failure != null;
        }

        @Override
        public long invoke(long context, int byteIndex, int row, int column, long bytesRead) {
            count.at(bytesRead).setInt(0, 0);
            if (failure != null) {
                return 0;
            }
            try {
                ByteBuffer text = read.read(byteIndex, row, column);
                if (text == null || !text.hasRemaining()) {
                    return 0;
                }
                // Kept reachable until the next call: the library reads it until then.
                current = text;
                long address;
                if (text.isDirect()) {
                    address = Pointer.nativeValue(Native.getDirectBufferPointer(text)) + text.position();
                } else {
                    if (copy == null || copy.size() < text.remaining()) {
                        copy = new Memory(Math.max(4096, text.remaining()));
                    }
                    copy.write(0, text.array(), text.arrayOffset() + text.position(), text.remaining());
                    address = Pointer.nativeValue(copy);
                }
                count.at(bytesRead).setInt(0, text.remaining());
                return address;
            } catch (Throwable t) {
                failure = t;
                return 0;
            }
        }
    }

    private static final class ProgressAdapter implements Bridge.ProgressFunction {
        private ProgressFunction progress;
        private ReadAdapter reader;
        Throwable failure;
        boolean stopped;  // this parse was told to stop

        void start(ProgressFunction progress, ReadAdapter reader) {
            this.progress = progress;
            this.reader = reader;
            failure = null;
            stopped = false;
        }

        void finish() {
            progress = null;
            reader = null;
        }

        @Override
        public byte invoke(long context, int byteOffset) {
            if (failure == null && !reader.failed()) {
                try {
                    if (!progress.stop(byteOffset)) {
                        return 0;
                    }
                } catch (Throwable t) {
                    failure = t;
                }
            }
            stopped = true;
            return 1;
        }
    }
}
