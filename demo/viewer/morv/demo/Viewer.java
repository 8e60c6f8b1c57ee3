package morv.demo;

import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Paths;

/**
 * The demo image's application: parses a source file through libmorv-ts.so
 * (with the morv.ts library) in its language and every language injected
 * into it, paints it with the grammars' shipped queries and prints it with
 * ANSI colours, then a one-line summary; then replays random edits through
 * the editor's keystroke loop and prints its latencies (see
 * {@link FileView}). The file's extension chooses the language; files of
 * other extensions are read as Java.
 *
 * Usage: Viewer [--hello] [file]. With --hello it only greets and ends,
 * without touching the native libraries: the start-up benchmark's workload.
 */
public final class Viewer {
    private Viewer() {}

    public static void main(String[] args) throws IOException {
        PrintStream out = new PrintStream(new FileOutputStream(FileDescriptor.out), false,
                StandardCharsets.UTF_8);
        if (args.length > 0 && args[0].equals("--hello")) {
            out.println("Hello from the morv demo image, Java " + Runtime.version());
            out.flush();
            return;
        }
        if (args.length != 1) {
            System.err.println("usage: morv [--hello] <source file>");
            System.exit(2);
        }
        String appDir = System.getProperty("morv.demo.appdir");
        if (appDir == null) {
            System.err.println("morv.demo.appdir is not set");
            System.exit(2);
        }
        int rc = FileView.show(Paths.get(args[0]), Paths.get(appDir), out);
        out.flush();
        if (rc != 0) {
            System.exit(rc);
        }
    }
}
