package morv.ts;

/**
 * A query source that does not compile, or a malformed text predicate in it.
 * For a query of a {@link LanguageSet}'s language, the exception also names
 * the language and which of its queries failed.
 */
public final class QueryException extends IllegalArgumentException {
    private static final long serialVersionUID = 1L;

    /** What is wrong with the query: the library's error codes, and {@link #PREDICATE}. */
    public enum Kind {
        /** No error; never the kind of an exception. */
        NONE,
        /** The source is not valid query syntax. */
        SYNTAX,
        /** A node type that the language does not have. */
        NODE_TYPE,
        /** A field name that the language does not have. */
        FIELD,
        /** A predicate refers to a capture that its pattern does not define. */
        CAPTURE,
        /** A pattern whose shape cannot occur in the language. */
        STRUCTURE,
        /** The language itself is not usable. */
        LANGUAGE,
        /** A text predicate with the wrong arguments. */
        PREDICATE
    }

    /** What is wrong with the query. */
    private final Kind kind;
    /** The byte offset in the source where the library found the error. */
    private final int offset;

    /** The name of the language set's language whose query failed; null for a query alone. */
    private final String language;
    /** Which query of that language failed; null for a query alone. */
    private final LanguageSet.QueryRole role;

    QueryException(Kind kind, int offset, String message) {
        this(kind, offset, message, null, null);
    }

    QueryException(Kind kind, int offset, String message, String language, LanguageSet.QueryRole role) {
        super(message);
        this.kind = kind;
        this.offset = offset;
        this.language = language;
        this.role = role;
    }

    /**
     * What is wrong with the query.
     *
     * @return the kind of error
     */
    public Kind kind() {
        return kind;
    }

    /**
     * Where the library found the error.
     *
     * @return the byte offset in the UTF-8 source; 0 for a malformed predicate
     */
    public int offset() {
        return offset;
    }

    /**
     * The language whose query failed, when it was being added to a {@link LanguageSet}.
     *
     * @return the name it was to be added under; null for a query compiled alone
     */
    public String language() {
        return language;
    }

    /**
     * Which of the language's queries failed, when it was being added to a {@link LanguageSet}.
     *
     * @return the highlights, injections or locals query; null for a query compiled alone
     */
    public LanguageSet.QueryRole role() {
        return role;
    }
}
