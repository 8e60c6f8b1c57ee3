package morv.launcher;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.util.Objects;
import java.util.function.Consumer;

/**
 * Where the running editor takes the launch requests of later starts.
 */
public final class LaunchRequests {
    /** The system property in which the launcher names its private endpoint. */
    private static final String ENDPOINT_PROPERTY = "morv.launcher.endpoint";

    /** What listen() gives when no launcher hands requests to this JVM. */
    private static final AutoCloseable NOT_LISTENING = () -> {};

    private static Listener current;

    private LaunchRequests() {}

    /**
     * Starts taking launch requests: from now on each one is passed to
     * {@code handler}, on a thread of the listener's own, one after the
     * other. The editor calls it once it is ready to open files; starts that
     * came earlier have waited for this moment. A handler that throws ends
     * its request with code 1 unless it completed it, and the exception goes
     * to that thread's uncaught-exception handler; listening goes on.
     *
     * <p>In a JVM that the launcher did not start as the instance of a
     * single-instance image (no system property {@code morv.launcher.endpoint}),
     * no request ever comes, and the result's {@code close} does nothing.
     *
     * @param handler takes each request
     * @return the listener: closing it stops listening, and the requests that
     *     are not completed by then end their starts with code 1; later starts
     *     wait for the next listener
     * @throws IllegalStateException when a listener of this JVM is open
     * @throws UncheckedIOException when the launcher's endpoint cannot be
     *     reached or refuses the listener
     * @throws NullPointerException when {@code handler} is null
     */
    public static AutoCloseable listen(Consumer<LaunchRequest> handler) {
        Objects.requireNonNull(handler, "handler");
        String endpoint = System.getProperty(ENDPOINT_PROPERTY);
        if (endpoint == null || endpoint.isEmpty()) {
            return NOT_LISTENING;
        }
        synchronized (LaunchRequests.class) {
            if (current != null) {
                throw new IllegalStateException("already listening for launch requests");
            }
            try {
                current = Listener.open(endpoint, handler);
            } catch (IOException e) {
                throw new UncheckedIOException("cannot listen for launch requests at " + endpoint, e);
            }
            return current;
        }
    }

    /** The listener has stopped, by close() or because the launcher went away. */
    static synchronized void ended(Listener listener) {
        if (current == listener) {
            current = null;
        }
    }
}
