package morv.launcher;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.net.StandardProtocolFamily;
import java.net.UnixDomainSocketAddress;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.channels.ServerSocketChannel;
import java.nio.channels.SocketChannel;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;

/**
 * The launcher's private endpoint as the tests need it: a Unix-domain socket
 * that greets a listener (or refuses it), sends requests and reads the
 * editor's frames, each read bounded in time.
 */
final class FakeLauncher implements AutoCloseable {
    private final Path socket;
    private final ServerSocketChannel server;
    private final ExecutorService io = Executors.newCachedThreadPool(r -> {
        Thread t = new Thread(r, "fake-launcher");
        t.setDaemon(true);
        return t;
    });
    private SocketChannel peer;

    FakeLauncher(Path dir) throws IOException {
        socket = dir.resolve("editor.sock");
        Files.deleteIfExists(socket);
        server = ServerSocketChannel.open(StandardProtocolFamily.UNIX);
        server.bind(UnixDomainSocketAddress.of(socket));
    }

    /** What the launcher puts into the JVM's system property. */
    String endpoint() {
        return "unix:" + socket;
    }

    /**
     * Accepts the next listener in the background; with {@code welcome}
     * false it is dropped after its hello. The future's value is the hello.
     */
    Future<byte[]> acceptListener(boolean welcome) {
        return io.submit(() -> {
            peer = server.accept();
            byte[] hello = readBody();
            if (welcome) {
                send(new byte[] {Frames.WELCOME, 1, 0, 0, 0});
            } else {
                peer.close();
            }
            return hello;
        });
    }

    void sendRequest(int id, String workingDirectory, List<String> arguments) throws IOException {
        ByteArrayOutputStream body = new ByteArrayOutputStream();
        body.write(Frames.REQUEST);
        writeU32(body, id);
        body.write(Frames.PLATFORM_BYTES);
        writeU32(body, arguments.size());
        writeText(body, workingDirectory);
        for (String arg : arguments) {
            writeText(body, arg);
        }
        send(body.toByteArray());
    }

    void send(byte[] body) throws IOException {
        ByteBuffer frame = ByteBuffer.allocate(4 + body.length).order(ByteOrder.LITTLE_ENDIAN);
        frame.putInt(body.length).put(body).flip();
        while (frame.hasRemaining()) {
            peer.write(frame);
        }
    }

    /** The body of the editor's next frame; null when its side has closed. */
    byte[] nextBody() throws Exception {
        return io.submit(this::readBody).get(10, TimeUnit.SECONDS);
    }

    /** Drops the connection, as a launcher that ends does. */
    void dropListener() throws IOException {
        peer.close();
    }

    @Override
    public void close() throws IOException {
        io.shutdownNow();
        if (peer != null) {
            peer.close();
        }
        server.close();
        Files.deleteIfExists(socket);
    }

    private byte[] readBody() throws IOException {
        ByteBuffer header = ByteBuffer.allocate(4).order(ByteOrder.LITTLE_ENDIAN);
        if (!fill(header)) {
            return null;
        }
        ByteBuffer body = ByteBuffer.allocate(header.flip().getInt());
        if (!fill(body)) {
            throw new IOException("the editor's side closed inside a frame");
        }
        return body.array();
    }

    private boolean fill(ByteBuffer buffer) throws IOException {
        while (buffer.hasRemaining()) {
            if (peer.read(buffer) < 0) {
                return false;
            }
        }
        return true;
    }

    private static void writeU32(ByteArrayOutputStream out, long value) {
        for (int shift = 0; shift < 32; shift += 8) {
            out.write((int) (value >>> shift) & 0xFF);
        }
    }

    private static void writeText(ByteArrayOutputStream out, String text) {
        byte[] bytes = text.getBytes(Frames.platformCharset());
        writeU32(out, bytes.length);
        out.writeBytes(bytes);
    }
}
