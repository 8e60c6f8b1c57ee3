package probe;

import java.io.FileOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CountDownLatch;

import morv.launcher.LaunchRequest;
import morv.launcher.LaunchRequests;

// The probe as a running editor: it listens for the launch requests of later
// starts and writes each to a record file, one line "request <cwd> <args...>"
// with every text as the hexadecimal digits of its UTF-8 bytes ("-" for an
// empty one), after a line "listening" once it listens. System properties:
//   probe.listen           the record file
//   probe.listen-delay     milliseconds to wait before listening
//   probe.requests         how many requests to take before it ends (1)
//   probe.complete         the exit code each request is completed with (0),
//                          "never" (the probe ends without completing them)
//                          or "close" (it closes its listener instead, and
//                          then ends)
//   probe.exit             the probe's own exit code at its end (0)
// A JVM without the launcher's endpoint (no instance) writes "not listening"
// and goes on.
final class Listening {
    private Listening() {}

    static void run(String recordFile) throws Exception {
        if (System.getProperty("morv.launcher.endpoint") == null) {
            // Not the instance of a single-instance image: nothing to take.
            try (PrintStream record = new PrintStream(new FileOutputStream(recordFile, true), true,
                    StandardCharsets.UTF_8)) {
                record.println("not listening");
            }
            return;
        }
        long delay = Long.getLong("probe.listen-delay", 0);
        int count = Integer.getInteger("probe.requests", 1);
        String complete = System.getProperty("probe.complete", "0");
        CountDownLatch taken = new CountDownLatch(count);
        List<LaunchRequest> held = new ArrayList<>();
        Thread.sleep(delay);
        try (PrintStream record = new PrintStream(new FileOutputStream(recordFile, true), true,
                StandardCharsets.UTF_8)) {
            AutoCloseable listener = LaunchRequests.listen(request -> {
                StringBuilder line = new StringBuilder("request ").append(hex(request.workingDirectory().toString()));
                for (String arg : request.arguments()) {
                    line.append(' ').append(hex(arg));
                }
                record.println(line);
                if (complete.equals("never") || complete.equals("close")) {
                    held.add(request);
                } else {
                    request.complete(Integer.parseInt(complete));
                }
                taken.countDown();
            });
            record.println("listening");
            taken.await();
            if (complete.equals("close")) {
                listener.close();
            }
        }
        // Without close(): the listener ends with the JVM, as an editor's
        // that exits.
        System.exit(Integer.getInteger("probe.exit", 0));
    }

    private static String hex(String text) {
        if (text.isEmpty()) {
            return "-";
        }
        StringBuilder out = new StringBuilder();
        for (byte b : text.getBytes(StandardCharsets.UTF_8)) {
            out.append(String.format("%02x", b & 0xFF));
        }
        return out.toString();
    }

}
