package morv.ts;

/** A query source that does not compile, or a malformed text predicate in it. */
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

    QueryException(Kind kind, int offset, String message) {
        super(message);
        this.kind = kind;
        this.offset = offset;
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
}
