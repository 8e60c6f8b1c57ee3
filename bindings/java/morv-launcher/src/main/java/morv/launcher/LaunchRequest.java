package morv.launcher;

import java.nio.file.Path;
import java.util.List;
import java.util.concurrent.atomic.AtomicBoolean;

/**
 * What one later start of the launcher handed to the running editor: its
 * working directory and its arguments, exactly as that start received them.
 * The start waits until the editor calls {@link #complete}, and then ends
 * with the code given there.
 */
public final class LaunchRequest {
    private final Listener listener;
    private final int id;
    private final Path workingDirectory;
    private final List<String> arguments;
    private final AtomicBoolean completed = new AtomicBoolean();

    LaunchRequest(Listener listener, int id, Path workingDirectory, List<String> arguments) {
        this.listener = listener;
        this.id = id;
        this.workingDirectory = workingDirectory;
        this.arguments = arguments;
    }

    /**
     * The start's command-line arguments after the program's name, every
     * character kept (on Windows as the program's own argument parsing splits
     * its command line; on Linux decoded from their bytes as the JVM decodes
     * its own arguments).
     *
     * @return the arguments, unmodifiable; empty for a start without any
     */
    public List<String> arguments() {
        return arguments;
    }

    /**
     * The start's working directory, against which relative paths among its
     * arguments are meant.
     *
     * @return the directory, absolute
     */
    public Path workingDirectory() {
        return workingDirectory;
    }

    /**
     * Answers the request: the waiting start ends with {@code exitCode} (on
     * Linux, as exit statuses go, with its low eight bits). An editor
     * completes at once, or, for a start that asked to wait for the file it
     * named (a {@code --wait} option of the editor's own, say), when that
     * file is closed. Callable from any thread. Once the listener is closed
     * or the launcher has gone away, the start has already ended with code 1
     * and this call has no effect.
     *
     * @param exitCode the code the waiting start ends with
     * @throws IllegalStateException when the request was completed before
     */
    public void complete(int exitCode) {
        if (!completed.compareAndSet(false, true)) {
            throw new IllegalStateException("launch request already completed");
        }
        listener.send(Frames.completed(id, exitCode));
    }

    /** Completes with {@code exitCode} unless it was completed before. */
    void completeIfPending(int exitCode) {
        if (completed.compareAndSet(false, true)) {
            listener.send(Frames.completed(id, exitCode));
        }
    }

    /** A text for logs: the arguments and the working directory. */
    @Override
    public String toString() {
        return "LaunchRequest" + arguments + " in " + workingDirectory;
    }
}
