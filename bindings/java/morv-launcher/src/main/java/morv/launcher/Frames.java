package morv.launcher;

import java.io.EOFException;
import java.io.IOException;
import java.net.ProtocolException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.Charset;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

/**
 * The launcher's instance protocol, the editor's side of it. Every message
 * is a frame: the length of its body (unsigned 32-bit) and the body, whose
 * first byte names its kind; integers are little-endian; a text is its
 * length in bytes and its bytes, in the encoding its request names.
 */
final class Frames {
    /** The longest body a frame may have; the launcher never sends more. */
    static final int MAX_BODY_BYTES = 4 << 20;
    static final int VERSION = 1;

    static final byte HELLO = 1;
    static final byte WELCOME = 2;
    static final byte REQUEST = 3;
    static final byte COMPLETED = 5;
    static final byte CLOSING = 8;

    static final byte UTF16LE = 1;
    static final byte PLATFORM_BYTES = 2;

    /** A request as the launcher forwards it. */
    record Request(int id, String workingDirectory, List<String> arguments) {}

    private Frames() {}

    static byte[] hello() {
        return body(5).put(HELLO).putInt(VERSION).array();
    }

    static byte[] completed(int id, int exitCode) {
        return body(9).put(COMPLETED).putInt(id).putInt(exitCode).array();
    }

    static byte[] closing() {
        return new byte[] {CLOSING};
    }

    static boolean isWelcome(byte[] body) {
        return body.length == 5 && body[0] == WELCOME
                && ByteBuffer.wrap(body, 1, 4).order(ByteOrder.LITTLE_ENDIAN).getInt() == VERSION;
    }

    /** Writes one frame. */
    static void write(Link link, byte[] body) throws IOException {
        ByteBuffer frame = ByteBuffer.allocate(4 + body.length).order(ByteOrder.LITTLE_ENDIAN);
        frame.putInt(body.length).put(body);
        link.write(frame.array());
    }

    /**
     * The body of the next frame, or null when the stream ends before one
     * starts.
     *
     * @throws ProtocolException for a frame longer than the protocol allows
     * @throws EOFException for a stream that ends inside a frame
     */
    static byte[] read(Link link) throws IOException {
        byte[] header = new byte[4];
        if (!readFully(link, header, true)) {
            return null;
        }
        long size = Integer.toUnsignedLong(ByteBuffer.wrap(header).order(ByteOrder.LITTLE_ENDIAN).getInt());
        if (size > MAX_BODY_BYTES) {
            throw new ProtocolException("a frame of " + size + " bytes");
        }
        byte[] body = new byte[(int) size];
        readFully(link, body, false);
        return body;
    }

    /**
     * The request in a body the launcher forwarded.
     *
     * @throws ProtocolException when the body is not exactly one well-formed request
     */
    static Request request(byte[] body) throws ProtocolException {
        ByteBuffer in = ByteBuffer.wrap(body).order(ByteOrder.LITTLE_ENDIAN);
        try {
            if (in.get() != REQUEST) {
                throw new ProtocolException("not a request");
            }
            int id = in.getInt();
            byte encoding = in.get();
            if (encoding != UTF16LE && encoding != PLATFORM_BYTES) {
                throw new ProtocolException("an unknown text encoding");
            }
            long count = Integer.toUnsignedLong(in.getInt());
            if (count > in.remaining() / 4) {
                throw new ProtocolException("more arguments than the request can hold");
            }
            String workingDirectory = text(in, encoding);
            List<String> arguments = new ArrayList<>((int) count);
            for (long i = 0; i < count; i++) {
                arguments.add(text(in, encoding));
            }
            if (in.hasRemaining()) {
                throw new ProtocolException("bytes after the last argument");
            }
            return new Request(id, workingDirectory, Collections.unmodifiableList(arguments));
        } catch (java.nio.BufferUnderflowException e) {
            throw new ProtocolException("a request cut short");
        }
    }

    private static String text(ByteBuffer in, byte encoding) throws ProtocolException {
        long size = Integer.toUnsignedLong(in.getInt());
        if (size > in.remaining()) {
            throw new ProtocolException("a request cut short");
        }
        byte[] bytes = new byte[(int) size];
        in.get(bytes);
        if (encoding == PLATFORM_BYTES) {
            return new String(bytes, platformCharset());
        }
        if (size % 2 != 0) {
            throw new ProtocolException("a UTF-16 text of an odd number of bytes");
        }
        // By hand: the charset decoder would replace an unpaired surrogate,
        // which a Windows command line may hold and a file name too.
        char[] chars = new char[bytes.length / 2];
        for (int i = 0; i < chars.length; i++) {
            chars[i] = (char) ((bytes[2 * i] & 0xFF) | (bytes[2 * i + 1] & 0xFF) << 8);
        }
        return new String(chars);
    }

    /** The charset in which the JVM decodes its own arguments and file names. */
    static Charset platformCharset() {
        String name = System.getProperty("sun.jnu.encoding");
        if (name != null) {
            try {
                return Charset.forName(name);
            } catch (IllegalArgumentException e) {
                // Unknown here: the default is the best guess left.
            }
        }
        return Charset.defaultCharset();
    }

    private static ByteBuffer body(int size) {
        return ByteBuffer.allocate(size).order(ByteOrder.LITTLE_ENDIAN);
    }

    /** False when the stream ends before the first byte and `atStart` allows that. */
    private static boolean readFully(Link link, byte[] buffer, boolean atStart) throws IOException {
        int got = 0;
        while (got < buffer.length) {
            int n = link.read(buffer, got, buffer.length - got);
            if (n < 0) {
                if (got == 0 && atStart) {
                    return false;
                }
                throw new EOFException("the launcher's stream ended inside a frame");
            }
            got += n;
        }
        return true;
    }
}
