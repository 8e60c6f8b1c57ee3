package morv.launcher;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.UncheckedIOException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.Future;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.function.Consumer;

import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** The listener against a launcher endpoint played by the test. */
class LaunchRequestsTest {
    private static final String PROPERTY = "morv.launcher.endpoint";

    @TempDir
    Path dir;

    private FakeLauncher launcher;
    private final List<AutoCloseable> listeners = new ArrayList<>();
    private final BlockingQueue<LaunchRequest> received = new LinkedBlockingQueue<>();

    @BeforeEach
    void startLauncher() throws Exception {
        launcher = new FakeLauncher(dir);
        System.setProperty(PROPERTY, launcher.endpoint());
    }

    @AfterEach
    void stopEverything() throws Exception {
        // The launcher first: a listener that closes waits for it to let go.
        launcher.close();
        for (AutoCloseable listener : listeners) {
            listener.close();
        }
        System.clearProperty(PROPERTY);
    }

    /** Listens with `handler`, the launcher greeting the listener. */
    private AutoCloseable listen(Consumer<LaunchRequest> handler) throws Exception {
        Future<byte[]> hello = launcher.acceptListener(true);
        AutoCloseable listener = LaunchRequests.listen(handler);
        listeners.add(listener);
        assertArrayEquals(Frames.hello(), hello.get(10, TimeUnit.SECONDS));
        return listener;
    }

    private LaunchRequest nextRequest() throws InterruptedException {
        LaunchRequest request = received.poll(10, TimeUnit.SECONDS);
        assertTrue(request != null, "no request reached the handler");
        return request;
    }

    @Test
    void requestsReachTheHandlerAndTheirCodesTheLauncher() throws Exception {
        listen(received::add);
        List<List<String>> table = List.of(
                List.of(),
                List.of(""),
                List.of("two words", "\"quoted\"", "back\\slash\\", "gr\u00FC\u00DFe \u20AC", "\u65E5\u672C\u8A9E"),
                List.of("--wait", "file.txt"));
        for (int i = 0; i < table.size(); i++) {
            launcher.sendRequest(100 + i, "/work/dir " + i, table.get(i));
            LaunchRequest request = nextRequest();
            assertEquals(table.get(i), request.arguments(), "case " + i);
            assertEquals(Path.of("/work/dir " + i), request.workingDirectory(), "case " + i);
            request.complete(i - 1);
            assertArrayEquals(Frames.completed(100 + i, i - 1), launcher.nextBody(), "case " + i);
        }
    }

    @Test
    void aRequestIsCompletedOnceAndItsArgumentsStayAsTheyCame() throws Exception {
        listen(received::add);
        launcher.sendRequest(1, "/", List.of("a"));
        LaunchRequest request = nextRequest();
        assertThrows(UnsupportedOperationException.class, () -> request.arguments().add("b"));
        request.complete(0);
        assertThrows(IllegalStateException.class, () -> request.complete(0));
        assertArrayEquals(Frames.completed(1, 0), launcher.nextBody());
    }

    @Test
    void aHandlerThatThrowsEndsItsRequestWithOneAndListeningGoesOn() throws Exception {
        List<Throwable> uncaught = Collections.synchronizedList(new ArrayList<>());
        listen(request -> {
            Thread.currentThread().setUncaughtExceptionHandler((t, e) -> uncaught.add(e));
            if (request.arguments().contains("fail")) {
                throw new IllegalArgumentException("cannot open");
            }
            received.add(request);
        });
        launcher.sendRequest(1, "/", List.of("fail"));
        assertArrayEquals(Frames.completed(1, 1), launcher.nextBody());
        launcher.sendRequest(2, "/", List.of("fine"));
        nextRequest().complete(0);
        assertArrayEquals(Frames.completed(2, 0), launcher.nextBody());
        assertEquals(1, uncaught.size());
        assertEquals("cannot open", uncaught.get(0).getMessage());
    }

    @Test
    void closingTellsTheLauncherAndLaterCompletionsGoNowhere() throws Exception {
        AutoCloseable listener = listen(received::add);
        launcher.sendRequest(1, "/", List.of("x"));
        LaunchRequest pending = nextRequest();
        Thread closer = new Thread(() -> {
            try {
                listener.close();
            } catch (Exception e) {
                throw new IllegalStateException(e);
            }
        });
        closer.start();
        assertArrayEquals(Frames.closing(), launcher.nextBody());
        // The launcher answers a closing listener by letting go.
        launcher.dropListener();
        closer.join(10000);
        assertTrue(!closer.isAlive(), "close() did not return once the launcher let go");
        pending.complete(3);
        listener.close();

        // A new listener may take over.
        listen(received::add);
        launcher.sendRequest(2, "/", List.of("y"));
        assertEquals(List.of("y"), nextRequest().arguments());
    }

    @Test
    void aLauncherThatGoesAwayEndsTheListenerAndAnotherMayListen() throws Exception {
        listen(received::add);
        launcher.dropListener();
        // Refused until the reader has seen the end; a refused attempt
        // connects nowhere, so one accept serves the attempt that succeeds.
        Future<byte[]> hello = launcher.acceptListener(true);
        AutoCloseable second = null;
        for (int attempt = 0; attempt < 200 && second == null; attempt++) {
            try {
                second = LaunchRequests.listen(received::add);
                listeners.add(second);
            } catch (IllegalStateException stillListening) {
                Thread.sleep(25);
            }
        }
        assertTrue(second != null, "the ended listener still counts as listening");
        hello.get(10, TimeUnit.SECONDS);
        launcher.sendRequest(5, "/", List.of("again"));
        assertEquals(List.of("again"), nextRequest().arguments());
    }

    @Test
    void onlyOneListenerAtATime() throws Exception {
        listen(received::add);
        assertThrows(IllegalStateException.class, () -> LaunchRequests.listen(received::add));
    }

    @Test
    void aLauncherThatRefusesTheListenerIsAnError() throws Exception {
        Future<byte[]> hello = launcher.acceptListener(false);
        assertThrows(UncheckedIOException.class, () -> LaunchRequests.listen(received::add));
        hello.get(10, TimeUnit.SECONDS);
        // Refused is not listening: a later listener is not turned away.
        listen(received::add);
    }

    @Test
    void withoutALauncherEndpointNothingIsListenedTo() throws Exception {
        System.clearProperty(PROPERTY);
        AutoCloseable first = LaunchRequests.listen(received::add);
        AutoCloseable second = LaunchRequests.listen(received::add);
        assertSame(first, second);
        first.close();
        assertNull(received.poll());
        assertThrows(NullPointerException.class, () -> LaunchRequests.listen(null));
    }
}
