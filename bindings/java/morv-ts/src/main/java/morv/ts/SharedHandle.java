package morv.ts;

import java.lang.ref.Cleaner;
import java.util.function.LongConsumer;

/**
 * The native pointer of a handle class whose native object others read for
 * as long as they live (a language set, read by its syntaxes). Its owner's
 * {@link #close} (or the cleaner, once the owner is unreachable) ends the
 * owner's use, but the native object is deleted only when, in addition, every
 * dependant taken with {@link #acquire} has let go: the delete waits for the
 * last of them instead of pulling memory out from under it.
 *
 * <p>The dependants are released on whatever thread closes or cleans them, so
 * the count is kept under a lock. As with {@link NativeHandle}, the cleaning
 * action holds the pointer and the delete function only, never the owner.
 */
final class SharedHandle {
    private static final class State implements Runnable {
        private final LongConsumer delete;
        private long pointer;
        private boolean ownerDone;
        private int dependants;

        State(long pointer, LongConsumer delete) {
            this.pointer = pointer;
            this.delete = delete;
        }

        /** The owner is done: closed, or collected. */
        @Override
        public synchronized void run() {
            ownerDone = true;
            deleteIfUnused();
        }

        synchronized long get(String kind) {
            if (ownerDone) {
                throw new IllegalStateException("the " + kind + " is closed");
            }
            return pointer;
        }

        synchronized boolean isOpen() {
            return !ownerDone;
        }

        synchronized int dependants() {
            return dependants;
        }

        synchronized long acquire(String kind) {
            long p = get(kind);
            dependants++;
            return p;
        }

        synchronized void release() {
            if (dependants <= 0) {
                throw new IllegalStateException("released more often than acquired");
            }
            dependants--;
            deleteIfUnused();
        }

        private void deleteIfUnused() {
            if (ownerDone && dependants == 0 && pointer != 0) {
                long p = pointer;
                pointer = 0;
                delete.accept(p);
            }
        }
    }

    private final State state;
    private final Cleaner.Cleanable cleanable;
    private final String kind;

    /** Takes over {@code pointer} (not 0) for {@code owner}; {@code delete} must not capture the owner. */
    SharedHandle(Object owner, long pointer, LongConsumer delete, String kind) {
        this.state = new State(pointer, delete);
        this.cleanable = NativeHandle.CLEANER.register(owner, state);
        this.kind = kind;
    }

    /** The native pointer; throws {@link IllegalStateException} once the owner closed it. */
    long get() {
        return state.get(kind);
    }

    boolean isOpen() {
        return state.isOpen();
    }

    /** How many dependants hold the native object now. */
    int dependants() {
        return state.dependants();
    }

    /**
     * Takes the native object for a new dependant, which must run the returned
     * release exactly once when it goes (from its own delete action, which may
     * hold the release but not the owner).
     *
     * @return the release
     * @throws IllegalStateException once the owner closed the handle
     */
    Runnable acquire() {
        state.acquire(kind);
        return state::release;
    }

    /** Ends the owner's use; the native object goes with the last dependant. A second close does nothing. */
    void close() {
        cleanable.clean();
    }
}
