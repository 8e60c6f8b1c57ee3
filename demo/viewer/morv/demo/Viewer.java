package morv.demo;

import morv.launcher.LaunchRequest;
import morv.launcher.LaunchRequests;

import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.CountDownLatch;

/**
 * The demo image's application: parses a source file through libmorv-ts.so
 * (with the morv.ts library) in its language and every language injected
 * into it, paints it with the grammars' shipped queries and prints it with
 * ANSI colours, then a one-line summary; then replays random edits through
 * the editor's keystroke loop and prints its latencies (see
 * {@link FileView}). The file's extension chooses the language; files of
 * other extensions are read as Java.
 *
 * Usage: Viewer --hello | --stderr megabytes | [--stay] [file]. With --hello
 * it only greets and ends, without touching the native libraries: the
 * start-up benchmark's workload; with --stderr it writes that many megabytes
 * of lines to its error stream and ends, which the launcher passes on (the
 * same benchmark's workload for what that costs). With --stay it then stays,
 * as an editor of a single-instance image does, and takes what later starts
 * of the launcher hand over (see {@link #serve}).
 */
public final class Viewer {
    private Viewer() {}

    public static void main(String[] args) throws IOException, InterruptedException {
        PrintStream out = new PrintStream(new FileOutputStream(FileDescriptor.out), false,
                StandardCharsets.UTF_8);
        if (args.length == 1 && args[0].equals("--hello")) {
            hello(out);
            return;
        }
        if (args.length == 2 && args[0].equals("--stderr")) {
            noise(Integer.parseInt(args[1]));
            return;
        }
        boolean stay = args.length > 0 && args[0].equals("--stay");
        String[] files = stay ? Arrays.copyOfRange(args, 1, args.length) : args;
        if (files.length > 1 || (!stay && files.length != 1)) {
            System.err.println("usage: morv --hello | [--stay] [<source file>]");
            System.exit(2);
        }
        String appDir = System.getProperty("morv.demo.appdir");
        if (appDir == null) {
            System.err.println("morv.demo.appdir is not set");
            System.exit(2);
        }
        if (files.length == 1) {
            int rc = FileView.show(Paths.get(files[0]), Paths.get(appDir), out, true);
            out.flush();
            if (rc != 0 && !stay) {
                System.exit(rc);
            }
        }
        if (stay) {
            serve(Paths.get(appDir), out);
        }
    }

    private static void noise(int megabytes) {
        PrintStream err = new PrintStream(new FileOutputStream(FileDescriptor.err), false, StandardCharsets.UTF_8);
        String line = "a line of the error stream that the launcher passes on, 64 bytes\n".substring(0, 63) + "\n";
        for (long written = 0; written < megabytes * 1024L * 1024L; written += line.length()) {
            err.print(line);
        }
        err.flush();
    }

    private static void hello(PrintStream out) {
        out.println("Hello from the morv demo image, Java " + Runtime.version());
        out.flush();
    }

    /**
     * Takes what later starts of the launcher hand over, as the running
     * editor of a single-instance image: every request is completed at once
     * (its start ends with 0; with 1 for a file that cannot be read, 2 for
     * anything else), then its file is parsed and highlighted and its
     * summary line printed; a request of --hello only greets, and one of
     * --quit ends the viewer.
     */
    private static void serve(Path appDir, PrintStream out) throws InterruptedException {
        CountDownLatch quit = new CountDownLatch(1);
        AutoCloseable listener;
        try {
            listener = LaunchRequests.listen(request -> take(request, appDir, out, quit));
        } catch (RuntimeException e) {
            System.err.println("viewer: cannot listen for launch requests: " + e.getMessage());
            return;
        }
        out.println("viewer: listening for the files of later starts (a start of --quit ends it)");
        out.flush();
        quit.await();
        try {
            listener.close();
        } catch (Exception e) {
            System.err.println("viewer: " + e.getMessage());
        }
    }

    /** One launch request: completed first, so that its start ends at once, then acted on. */
    private static void take(LaunchRequest request, Path appDir, PrintStream out, CountDownLatch quit) {
        List<String> args = request.arguments();
        Path file = args.size() == 1 ? request.workingDirectory().resolve(args.get(0)) : null;
        boolean known = args.equals(List.of("--quit")) || args.equals(List.of("--hello"));
        boolean readable = file != null && Files.isReadable(file);
        request.complete(known || readable ? 0 : args.size() == 1 ? 1 : 2);
        out.println("viewer: received " + args + " from a start in " + request.workingDirectory());
        if (args.equals(List.of("--quit"))) {
            out.flush();
            quit.countDown();
        } else if (args.equals(List.of("--hello"))) {
            hello(out);
        } else if (readable) {
            try {
                FileView.show(file, appDir, out, false);
            } catch (IOException e) {
                out.println("viewer: " + e.getMessage());
            }
        } else {
            out.println("viewer: a start hands over one readable file, --hello or --quit");
        }
        out.flush();
    }
}
