package morv.ts;

/**
 * The native library could not allocate a parser, a tree, a cursor or an
 * export: the native heap is exhausted. Nothing was created, and nothing the
 * caller passed in was changed.
 */
public final class NativeAllocationException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    /** The failure of the native function {@code function}. */
    NativeAllocationException(String function) {
        super(function + " could not allocate native memory");
    }
}
