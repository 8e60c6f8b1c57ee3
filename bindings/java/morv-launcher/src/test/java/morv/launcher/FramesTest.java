package morv.launcher;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.net.ProtocolException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.stream.Stream;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The editor's reading of forwarded requests, and the frames it writes. */
class FramesTest {
    /** Builds bodies byte by byte, little-endian. */
    static final class Body {
        private final ByteArrayOutputStream bytes = new ByteArrayOutputStream();

        Body u8(int value) {
            bytes.write(value);
            return this;
        }

        Body u32(long value) {
            for (int shift = 0; shift < 32; shift += 8) {
                bytes.write((int) (value >>> shift) & 0xFF);
            }
            return this;
        }

        Body text(byte[] value) {
            u32(value.length);
            bytes.writeBytes(value);
            return this;
        }

        Body text(String utf8) {
            return text(utf8.getBytes(StandardCharsets.UTF_8));
        }

        byte[] bytes() {
            return bytes.toByteArray();
        }

        /** A forwarded request's head: kind, id, encoding, argument count. */
        static Body request(int id, int encoding, long count) {
            return new Body().u8(Frames.REQUEST).u32(id).u8(encoding).u32(count);
        }
    }

    static byte[] utf16le(char... chars) {
        ByteBuffer out = ByteBuffer.allocate(chars.length * 2).order(ByteOrder.LITTLE_ENDIAN);
        for (char c : chars) {
            out.putChar(c);
        }
        return out.array();
    }

    @Test
    void utf16TextsKeepEveryCodeUnitEvenAnUnpairedSurrogate() throws ProtocolException {
        char[] arg = {'a', '\uD800', 'b', '\u00E9', '\uDFFF'};
        byte[] body = Body.request(7, Frames.UTF16LE, 2).text(utf16le('C', ':', '\\', 'x'))
                .text(utf16le(arg)).text(utf16le()).bytes();
        Frames.Request request = Frames.request(body);
        assertEquals(7, request.id());
        assertEquals("C:\\x", request.workingDirectory());
        assertEquals(List.of(new String(arg), ""), request.arguments());
    }

    @Test
    void platformBytesAreDecodedAsTheJvmDecodesItsArguments() throws ProtocolException {
        String arg = "gr\u00FC\u00DFe \u65E5\u672C";
        byte[] body = Body.request(1, Frames.PLATFORM_BYTES, 1).text("/home/u")
                .text(arg.getBytes(Frames.platformCharset())).bytes();
        Frames.Request request = Frames.request(body);
        assertEquals("/home/u", request.workingDirectory());
        assertEquals(List.of(arg), request.arguments());
    }

    static Stream<Arguments> malformedRequests() {
        return Stream.of(
                Arguments.of("empty body", new byte[0]),
                Arguments.of("another kind", new Body().u8(Frames.COMPLETED).u32(1).u32(0).bytes()),
                Arguments.of("no encoding", new Body().u8(Frames.REQUEST).u32(1).bytes()),
                Arguments.of("unknown encoding", Body.request(1, 9, 0).text("/").bytes()),
                Arguments.of("count beyond the body", Body.request(1, Frames.PLATFORM_BYTES, 0xFFFFFFFFL).text("/").bytes()),
                Arguments.of("fewer arguments than counted", Body.request(1, Frames.PLATFORM_BYTES, 2).text("/").text("a").bytes()),
                Arguments.of("text longer than the body", Body.request(1, Frames.PLATFORM_BYTES, 0).u32(100).u8('x').bytes()),
                Arguments.of("bytes after the last argument", Body.request(1, Frames.PLATFORM_BYTES, 0).text("/").u8(0).bytes()),
                Arguments.of("odd UTF-16 text", Body.request(1, Frames.UTF16LE, 0).text(new byte[] {'/', 0, 'x'}).bytes()));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("malformedRequests")
    void malformedRequestsAreRefused(String name, byte[] body) {
        assertThrows(ProtocolException.class, () -> Frames.request(body), name);
    }

    /** A link that serves the given bytes and records what is written. */
    static final class BytesLink implements Link {
        private final ByteBuffer in;
        final ByteArrayOutputStream written = new ByteArrayOutputStream();

        BytesLink(byte[] bytes) {
            in = ByteBuffer.wrap(bytes);
        }

        @Override
        public int read(byte[] buffer, int offset, int length) {
            if (!in.hasRemaining()) {
                return -1;
            }
            // A byte at a time: frames must be read whole however they arrive.
            buffer[offset] = in.get();
            return 1;
        }

        @Override
        public void write(byte[] bytes) {
            written.writeBytes(bytes);
        }

        @Override
        public void close() {}
    }

    @Test
    void framesAreReadWholeAndTheirLengthIsBounded() throws IOException {
        BytesLink link = new BytesLink(new Body().u32(3).u8(1).u8(2).u8(3).bytes());
        assertEquals(List.of((byte) 1, (byte) 2, (byte) 3), List.of(boxed(Frames.read(link))));
        assertNull(Frames.read(link), "the end between frames");

        assertThrows(java.io.EOFException.class, () -> Frames.read(new BytesLink(new Body().u32(3).u8(1).bytes())),
                "the end inside a frame");
        assertThrows(ProtocolException.class,
                () -> Frames.read(new BytesLink(new Body().u32(Frames.MAX_BODY_BYTES + 1L).bytes())),
                "a frame beyond the limit");

        BytesLink out = new BytesLink(new byte[0]);
        Frames.write(out, Frames.completed(5, -2));
        assertEquals(List.of(boxed(new Body().u32(9).u8(Frames.COMPLETED).u32(5).u32(0xFFFFFFFEL).bytes())),
                List.of(boxed(out.written.toByteArray())));
    }

    private static Byte[] boxed(byte[] bytes) {
        Byte[] out = new Byte[bytes.length];
        for (int i = 0; i < bytes.length; i++) {
            out[i] = bytes[i];
        }
        return out;
    }
}
