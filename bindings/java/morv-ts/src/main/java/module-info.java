/**
 * The Java side of morv-ts: parsing UTF-16 text into syntax trees, walking
 * their nodes and running queries through the native morv-ts library. See
 * the package {@link morv.ts} for ownership and threads.
 */
// JNA ships as an automatic module (its jar names itself com.sun.jna).
@SuppressWarnings("requires-automatic")
module morv.ts {
    requires com.sun.jna;

    exports morv.ts;
}
