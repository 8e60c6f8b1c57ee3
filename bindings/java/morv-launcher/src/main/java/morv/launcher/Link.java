package morv.launcher;

import java.io.Closeable;
import java.io.IOException;
import java.io.RandomAccessFile;
import java.net.UnixDomainSocketAddress;
import java.nio.ByteBuffer;
import java.nio.channels.ClosedChannelException;
import java.nio.channels.SocketChannel;

/**
 * The connection to the launcher's private endpoint: requests come in, the
 * answers go out. One thread reads while others write.
 */
interface Link extends Closeable {
    /** Reads up to {@code length} bytes; -1 once the launcher's side is gone. */
    int read(byte[] buffer, int offset, int length) throws IOException;

    /** Writes all of {@code bytes}. */
    void write(byte[] bytes) throws IOException;

    /**
     * Opens the endpoint the launcher named: {@code pipes:<base>} for two
     * named pipes (Windows), {@code unix:<path>} for a Unix-domain socket.
     */
    static Link open(String endpoint) throws IOException {
        if (endpoint.startsWith("pipes:")) {
            return new PipeLink(endpoint.substring("pipes:".length()));
        }
        if (endpoint.startsWith("unix:")) {
            return new SocketLink(endpoint.substring("unix:".length()));
        }
        throw new IOException("not a launcher endpoint: " + endpoint);
    }
}

/**
 * Two named pipes, {@code <base>.requests} and {@code <base>.answers}, which
 * the JDK opens as files. Two, because reading and writing one handle that is
 * not overlapped from two threads would run one after the other: a write
 * would wait for the next request to arrive.
 */
final class PipeLink implements Link {
    private final RandomAccessFile requests;
    private final RandomAccessFile answers;

    PipeLink(String base) throws IOException {
        requests = new RandomAccessFile(base + ".requests", "rw");
        try {
            answers = new RandomAccessFile(base + ".answers", "rw");
        } catch (IOException e) {
            requests.close();
            throw e;
        }
    }

    @Override
    public int read(byte[] buffer, int offset, int length) throws IOException {
        return requests.read(buffer, offset, length);
    }

    @Override
    public void write(byte[] bytes) throws IOException {
        answers.write(bytes);
    }

    @Override
    public void close() throws IOException {
        try {
            answers.close();
        } finally {
            requests.close();
        }
    }
}

/** A Unix-domain socket in blocking mode. */
final class SocketLink implements Link {
    private final SocketChannel channel;

    SocketLink(String path) throws IOException {
        channel = SocketChannel.open(UnixDomainSocketAddress.of(path));
    }

    @Override
    public int read(byte[] buffer, int offset, int length) throws IOException {
        try {
            return channel.read(ByteBuffer.wrap(buffer, offset, length));
        } catch (ClosedChannelException e) {
            // Closed by close() while this thread read: the end, as for a
            // launcher that went away.
            return -1;
        }
    }

    @Override
    public void write(byte[] bytes) throws IOException {
        ByteBuffer out = ByteBuffer.wrap(bytes);
        while (out.hasRemaining()) {
            channel.write(out);
        }
    }

    @Override
    public void close() throws IOException {
        channel.close();
    }
}
