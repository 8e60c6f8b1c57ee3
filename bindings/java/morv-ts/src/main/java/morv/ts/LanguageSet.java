package morv.ts;

import java.lang.ref.Reference;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;

/**
 * The languages an editor knows, each with its highlights, injections and
 * locals queries (as the grammars ship them), and the highlight names the
 * editor paints: what a {@link Syntax} needs to parse a document together
 * with every language injected into it and to paint it.
 *
 * <p>A set is filled ({@link #add}, {@link #alias}) and configured
 * ({@link #configure}) first; then syntaxes are made of it. While a syntax of
 * the set lives, the set cannot be changed: its syntaxes read its languages
 * and queries on every call. A syntax that nobody closed counts as living
 * until the collector has deleted it, so close syntaxes before changing the
 * set.
 *
 * <p>The caller owns the set and closes it; a set nobody closed is deleted
 * once it becomes unreachable. Every syntax holds its set, and closing the
 * set while syntaxes of it live does not delete the native set at once: the
 * set can no longer be used or give new syntaxes, but the syntaxes go on, and
 * the native set is deleted with the last of them (closed or collected). So
 * no syntax ever reads a deleted set. The set holds the {@link Language}s
 * added to it.
 *
 * <p>A set, and the syntaxes made of it, are used by one thread at a time.
 */
public final class LanguageSet implements AutoCloseable {
    /** Which of a language's queries. */
    public enum QueryRole {
        /** The highlights query: what paints which node. */
        HIGHLIGHTS,
        /** The injections query: which regions another language parses. */
        INJECTIONS,
        /** The locals query: scopes, definitions and references of local variables. */
        LOCALS
    }

    private final SharedHandle handle;
    private final List<Language> languages = new ArrayList<>();
    private final List<String> names = new ArrayList<>();
    private List<String> highlightNames = List.of();

    /**
     * An empty set without highlight names.
     *
     * @throws NativeAllocationException when the native set cannot be allocated
     */
    public LanguageSet() {
        long pointer = Bridge.morv_language_set_new();
        if (pointer == 0) {
            throw new NativeAllocationException("morv_language_set_new");
        }
        handle = new SharedHandle(this, pointer, Bridge::morv_language_set_delete, "language set");
    }

    /**
     * Adds a language with its queries; its id is the number of languages
     * added before it (0, 1, 2, ...). A query that is null or empty is no
     * query. Nothing is added when this throws.
     *
     * @param name the language's name, which injections use to name it
     *     (compared without ASCII case; unique among names and aliases)
     * @param language the grammar; the set holds it
     * @param highlights the highlights query, or null
     * @param injections the injections query, or null
     * @param locals the locals query, or null
     * @return the language's id
     * @throws QueryException when a query does not compile: it names the
     *     language and the query, with the error's kind and offset
     * @throws IllegalArgumentException for an empty name, one with a NUL,
     *     one already taken, or a language whose ABI version is not supported
     * @throws IllegalStateException when the set or the language is closed,
     *     or syntaxes of the set live
     */
    public int add(String name, Language language, String highlights, String injections, String locals) {
        byte[] key = name(name);
        long grammar = language.pointerForNewUse();
        long set = unused();
        if (Bridge.morv_language_set_find(set, key) >= 0) {
            throw new IllegalArgumentException("the name " + name + " is taken");
        }
        byte[][] sources = {utf8(highlights), utf8(injections), utf8(locals)};
        int[] errorQuery = new int[1];
        int[] errorOffset = new int[1];
        int[] errorType = new int[1];
        int id = Bridge.morv_language_set_add(set, key, grammar,
                sources[0], length(sources[0]), sources[1], length(sources[1]), sources[2], length(sources[2]),
                errorQuery, errorOffset, errorType);
        Reference.reachabilityFence(this);
        if (id >= 0) {
            languages.add(language);
            names.add(name);
            return id;
        }
        QueryException.Kind[] kinds = QueryException.Kind.values();
        if (errorQuery[0] >= 0 && errorQuery[0] < QueryRole.values().length) {
            QueryRole role = QueryRole.values()[errorQuery[0]];
            QueryException.Kind kind = errorType[0] > 0 && errorType[0] < QueryException.Kind.PREDICATE.ordinal()
                    ? kinds[errorType[0]] : QueryException.Kind.SYNTAX;
            throw new QueryException(kind, errorOffset[0], "the " + role.name().toLowerCase(Locale.ROOT)
                    + " query of " + name + " does not compile: " + kind + " error at byte " + errorOffset[0],
                    name, role);
        }
        if (errorType[0] == QueryException.Kind.LANGUAGE.ordinal()) {
            throw new IllegalArgumentException(language + " has the unsupported ABI version "
                    + language.abiVersion());
        }
        // The checks above leave only the native heap.
        throw new NativeAllocationException("morv_language_set_add");
    }

    /**
     * Adds another name for a language, as {@code "js"} for {@code "javascript"}.
     *
     * @param alias the other name (compared without ASCII case)
     * @param language the id of the language
     * @throws IllegalArgumentException for an empty alias, one with a NUL,
     *     one already taken by a name or an alias, or an id the set does not have
     * @throws IllegalStateException when the set is closed or syntaxes of it live
     */
    public void alias(String alias, int language) {
        byte[] key = name(alias);
        if (language < 0 || language >= languages.size()) {
            throw new IllegalArgumentException("no language " + language + " in the set");
        }
        long set = unused();
        if (Bridge.morv_language_set_find(set, key) >= 0) {
            throw new IllegalArgumentException("the name " + alias + " is taken");
        }
        boolean added = Bridge.morv_language_set_alias(set, key, language) != 0;
        Reference.reachabilityFence(this);
        if (!added) {
            throw new NativeAllocationException("morv_language_set_alias");
        }
    }

    /**
     * The language with a name or alias, compared without ASCII case.
     *
     * @param name the name or alias
     * @return the language's id, or -1 when the set has none of that name
     * @throws IllegalStateException when the set is closed
     */
    public int find(String name) {
        if (name.isEmpty() || name.indexOf('\0') >= 0) {
            return -1;
        }
        int id = Bridge.morv_language_set_find(handle.get(), nulTerminated(name));
        Reference.reachabilityFence(this);
        return id;
    }

    /**
     * Sets the highlight names the editor paints, in the order of their ids
     * ({@link HighlightRuns#highlight}), replacing the earlier ones. A capture
     * name matches a configured name when every dot-separated part of the
     * configured name is one of the capture name's parts; of the names that
     * match, the one with the most parts wins, the first given among equals
     * ({@code function.builtin} paints {@code @function.builtin.static},
     * {@code function} paints {@code @function.method}). A capture that
     * matches none, or whose name starts with {@code _}, paints nothing.
     * Until a set is configured, nothing paints.
     *
     * @param highlightNames the names, at most 65535, none empty or with a NUL
     * @throws IllegalArgumentException for an empty name, one with a NUL, or too many names
     * @throws IllegalStateException when the set is closed or syntaxes of it live
     */
    public void configure(List<String> highlightNames) {
        List<String> copy = List.copyOf(highlightNames);
        if (copy.size() > 0xffff) {
            throw new IllegalArgumentException(copy.size() + " highlight names; at most 65535");
        }
        byte[][] encoded = new byte[copy.size()][];
        int bytes = 0;
        for (int i = 0; i < encoded.length; i++) {
            encoded[i] = name(copy.get(i));
            bytes += encoded[i].length;
        }
        // One block: the pointer table, then the NUL-terminated names it points at.
        Scratch block = new Scratch(Math.max(8, 8 * encoded.length + bytes));
        int at = 8 * encoded.length;
        for (int i = 0; i < encoded.length; i++) {
            block.buffer.putLong(8 * i, block.address + at);
            block.buffer.put(at, encoded[i]);
            at += encoded[i].length;
        }
        long set = unused();
        boolean configured = Bridge.morv_language_set_configure(set, block.address, encoded.length) != 0;
        Reference.reachabilityFence(block);
        Reference.reachabilityFence(this);
        if (!configured) {
            throw new IllegalArgumentException("the native set refused the highlight names");
        }
        this.highlightNames = copy;
    }

    /**
     * The highlight names given to {@link #configure}.
     *
     * @return the names in the order of their ids; an unmodifiable list
     */
    public List<String> highlightNames() {
        return highlightNames;
    }

    /**
     * The number of languages.
     *
     * @return how many languages were added; ids run below it
     */
    public int size() {
        return languages.size();
    }

    /**
     * The grammar of a language.
     *
     * @param id the language's id
     * @return the grammar given to {@link #add}
     * @throws IndexOutOfBoundsException unless {@code 0 <= id < size()}
     */
    public Language language(int id) {
        return languages.get(id);
    }

    /**
     * The name of a language.
     *
     * @param id the language's id
     * @return the name given to {@link #add}
     * @throws IndexOutOfBoundsException unless {@code 0 <= id < size()}
     */
    public String name(int id) {
        return names.get(id);
    }

    /**
     * Whether the set can still be used.
     *
     * @return false once closed
     */
    public boolean isOpen() {
        return handle.isOpen();
    }

    /**
     * Ends the caller's use of the set: every later use throws, and no new
     * syntax can be made of it. The native set is deleted now when no syntax
     * of it lives, otherwise with the last of them. A second close does
     * nothing.
     */
    @Override
    public void close() {
        handle.close();
    }

    /** The native set for a new syntax, which must run the returned release when it goes. */
    Runnable acquire() {
        return handle.acquire();
    }

    long pointer() {
        return handle.get();
    }

    /** The native set for a change, which no syntax of it may see. */
    private long unused() {
        long set = handle.get();
        int living = handle.dependants();
        if (living > 0) {
            throw new IllegalStateException("the language set cannot change while " + living
                    + " syntaxes of it live");
        }
        return set;
    }

    private static byte[] name(String name) {
        if (name.isEmpty() || name.indexOf('\0') >= 0) {
            throw new IllegalArgumentException("the name \"" + name + "\" is empty or holds a NUL");
        }
        return nulTerminated(name);
    }

    private static byte[] nulTerminated(String name) {
        byte[] bytes = name.getBytes(StandardCharsets.UTF_8);
        return Arrays.copyOf(bytes, bytes.length + 1);
    }

    private static byte[] utf8(String source) {
        return source == null || source.isEmpty() ? null : source.getBytes(StandardCharsets.UTF_8);
    }

    private static int length(byte[] source) {
        return source == null ? 0 : source.length;
    }

    @Override
    public String toString() {
        return "LanguageSet" + names + (isOpen() ? "" : " (closed)");
    }
}
