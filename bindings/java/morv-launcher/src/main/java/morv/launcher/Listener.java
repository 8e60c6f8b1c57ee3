package morv.launcher;

import java.io.IOException;
import java.nio.file.InvalidPathException;
import java.nio.file.Path;
import java.util.function.Consumer;

/**
 * One connection to the launcher's private endpoint and the thread that
 * reads requests from it and hands them to the editor's handler.
 */
final class Listener implements AutoCloseable {
    /** How long close() waits for the launcher to let go of the connection. */
    private static final long CLOSE_WAIT_MILLIS = 5000;

    private final Link link;
    private final Consumer<LaunchRequest> handler;
    private final Thread reader;
    private final Object writeLock = new Object();
    private volatile boolean ended;
    private boolean closed;

    private Listener(Link link, Consumer<LaunchRequest> handler) {
        this.link = link;
        this.handler = handler;
        reader = new Thread(this::run, "morv-launch-requests");
        reader.setDaemon(true);
    }

    /** Connects, greets the launcher and starts reading. */
    static Listener open(String endpoint, Consumer<LaunchRequest> handler) throws IOException {
        Link link = Link.open(endpoint);
        try {
            Frames.write(link, Frames.hello());
            byte[] welcome = Frames.read(link);
            if (welcome == null || !Frames.isWelcome(welcome)) {
                throw new IOException("the launcher did not accept the listener");
            }
        } catch (IOException | RuntimeException e) {
            try {
                link.close();
            } catch (IOException suppressed) {
                e.addSuppressed(suppressed);
            }
            throw e;
        }
        Listener listener = new Listener(link, handler);
        listener.reader.start();
        return listener;
    }

    private void run() {
        try {
            for (byte[] body = Frames.read(link); body != null; body = Frames.read(link)) {
                dispatch(Frames.request(body));
            }
        } catch (IOException e) {
            // The launcher went away, or sent what is not the protocol:
            // nothing more will come either way.
        } finally {
            ended = true;
            LaunchRequests.ended(this);
        }
    }

    private void dispatch(Frames.Request forwarded) {
        Path workingDirectory;
        try {
            workingDirectory = Path.of(forwarded.workingDirectory());
        } catch (InvalidPathException e) {
            // No editor could make sense of its relative arguments.
            send(Frames.completed(forwarded.id(), 1));
            return;
        }
        LaunchRequest request =
                new LaunchRequest(this, forwarded.id(), workingDirectory, forwarded.arguments());
        try {
            handler.accept(request);
        } catch (RuntimeException e) {
            // The start would otherwise wait as long as the editor runs.
            request.completeIfPending(1);
            Thread current = Thread.currentThread();
            current.getUncaughtExceptionHandler().uncaughtException(current, e);
        }
    }

    /** Writes one frame; nothing once the connection is gone. */
    void send(byte[] body) {
        if (ended) {
            return;
        }
        synchronized (writeLock) {
            try {
                Frames.write(link, body);
            } catch (IOException e) {
                // Gone: the launcher has ended the start with code 1.
            }
        }
    }

    /**
     * Stops listening: the launcher ends the requests that are not completed
     * with code 1, and lets later starts wait for the next listener. A
     * second call does nothing.
     */
    @Override
    public void close() {
        synchronized (this) {
            if (closed) {
                return;
            }
            closed = true;
        }
        send(Frames.closing());
        // The launcher answers by closing its side, which ends the reader.
        if (Thread.currentThread() != reader) {
            try {
                reader.join(CLOSE_WAIT_MILLIS);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        }
        ended = true;
        try {
            link.close();
        } catch (IOException e) {
            // Closed is closed.
        }
        LaunchRequests.ended(this);
    }
}
