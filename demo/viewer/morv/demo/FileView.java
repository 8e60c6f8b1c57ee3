package morv.demo;

import morv.ts.InputEdit;
import morv.ts.Language;
import morv.ts.LanguageSet;
import morv.ts.Parser;
import morv.ts.Point;
import morv.ts.RunList;
import morv.ts.Syntax;
import morv.ts.SyntaxPainter;
import morv.ts.Tree;
import morv.ts.Utf16Text;

import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.Random;

/**
 * The painting path of the viewer: a file parsed with its language and every
 * language injected into it (the scripts and styles of a page, the fenced
 * code of Markdown, the regular expressions, JSDoc comments and tagged
 * templates of JavaScript), painted through a {@link LanguageSet} of every
 * grammar in the image with the queries the grammars ship, and printed with
 * ANSI colours, then a summary of the layers and of what each language
 * painted; then random edits replayed through the editor's keystroke loop
 * ({@link SyntaxPainter}) with its latencies.
 */
final class FileView {
    private static final String RESET = "\u001b[0m";

    /** The grammars in the image: name, the file extensions it reads, other names injections use. */
    private static final String[][] LANGUAGES = {
        {"html", "html htm xhtml", ""},
        {"javascript", "js mjs cjs jsx", "js"},
        {"css", "css", ""},
        {"regex", "", ""},
        {"jsdoc", "", ""},
        {"markdown", "md markdown", "md"},
        {"markdown_inline", "", ""},
        {"json", "json", ""},
        {"java", "java", ""},
        {"python", "py", "py"},
    };

    /** The highlight names painted, and their colours; a run shows the colour of its name. */
    private static final String[][] HIGHLIGHTS = {
        {"attribute", "\u001b[93m"},
        {"comment", "\u001b[90m"},
        {"constant", "\u001b[33m"},
        {"constant.builtin", "\u001b[33m"},
        {"constructor", "\u001b[1;36m"},
        {"embedded", ""},
        {"escape", "\u001b[1;32m"},
        {"function", "\u001b[34m"},
        {"function.builtin", "\u001b[34m"},
        {"function.method", "\u001b[34m"},
        {"keyword", "\u001b[1;35m"},
        {"label", "\u001b[95m"},
        {"number", "\u001b[33m"},
        {"operator", "\u001b[91m"},
        {"property", "\u001b[96m"},
        {"punctuation", "\u001b[37m"},
        {"punctuation.special", "\u001b[95m"},
        {"string", "\u001b[32m"},
        {"string.escape", "\u001b[1;32m"},
        {"string.special", "\u001b[36m"},
        {"tag", "\u001b[94m"},
        {"text.emphasis", "\u001b[3m"},
        {"text.literal", "\u001b[32m"},
        {"text.reference", "\u001b[95m"},
        {"text.strong", "\u001b[1m"},
        {"text.title", "\u001b[1;94m"},
        {"text.uri", "\u001b[4;36m"},
        {"type", "\u001b[36m"},
        {"variable", ""},
        {"variable.builtin", "\u001b[31m"},
        {"variable.parameter", "\u001b[3m"},
    };

    private FileView() {}

    /** The language that reads a file, by its extension; Java for any other. */
    static String languageOf(Path file) {
        String name = file.getFileName().toString();
        String extension = name.substring(name.lastIndexOf('.') + 1).toLowerCase(Locale.ROOT);
        for (String[] language : LANGUAGES) {
            if (Arrays.asList(language[1].split(" ")).contains(extension)) {
                return language[0];
            }
        }
        return "java";
    }

    /** Every grammar of the image with the queries it ships, in {@code appDir/queries/<name>/}. */
    static LanguageSet languageSet(Path appDir) throws IOException {
        LanguageSet set = new LanguageSet();
        try {
            for (String[] language : LANGUAGES) {
                String name = language[0];
                Path queries = appDir.resolve("queries").resolve(name);
                int id = set.add(name, Language.load("tree-sitter-" + name.replace('_', '-'), name),
                        query(queries, "highlights"), query(queries, "injections"), query(queries, "locals"));
                if (!language[2].isEmpty()) {
                    set.alias(language[2], id);
                }
            }
            List<String> names = new ArrayList<>();
            for (String[] highlight : HIGHLIGHTS) {
                names.add(highlight[0]);
            }
            set.configure(names);
            return set;
        } catch (RuntimeException | IOException e) {
            set.close();
            throw e;
        }
    }

    private static String query(Path queries, String kind) throws IOException {
        Path file = queries.resolve(kind + ".scm");
        return Files.exists(file) ? Files.readString(file, StandardCharsets.UTF_8) : null;
    }

    static int show(Path file, Path appDir, PrintStream out) throws IOException {
        byte[] bytes;
        try {
            bytes = Files.readAllBytes(file);
        } catch (IOException e) {
            System.err.println("cannot read " + file + ": " + e.getMessage());
            return 1;
        }
        String source = new String(bytes, StandardCharsets.UTF_8);
        String language = languageOf(file);
        try (LanguageSet set = languageSet(appDir); Syntax syntax = new Syntax(set, set.find(language))) {
            Utf16Text text = Utf16Text.of(source);
            SyntaxPainter painter = new SyntaxPainter(syntax, 4096);
            long started = System.nanoTime();
            painter.update(text, null, 0);
            long paintNanos = System.nanoTime() - started;
            print(source, painter.runs(), out);
            out.println(summary(file, language, bytes.length, set, syntax, source, painter.runs(), paintNanos));
            replay(painter, set.language(syntax.language()), text, out);
            return 0;
        }
    }

    /**
     * The file, its layers by language, the runs, and the UTF-8 bytes each
     * language painted: a byte counts for the language of the run that
     * covers it.
     */
    private static String summary(Path file, String language, int size, LanguageSet set, Syntax syntax,
            String source, RunList runs, long paintNanos) {
        int[] layers = new int[set.size()];
        boolean errors = false;
        for (Syntax.Layer layer : syntax.layers()) {
            layers[layer.language()]++;
            errors |= layer.hasError() && layer.depth() == 0;
        }
        long[] painted = new long[set.size()];
        for (int i = 0; i < runs.size(); i++) {
            for (int c = runs.startByte(i) / 2; c < runs.endByte(i) / 2; c++) {
                char ch = source.charAt(c);
                painted[runs.language(i)] += ch < 0x80 ? 1 : ch < 0x800 || Character.isSurrogate(ch) ? 2 : 3;
            }
        }
        StringBuilder line = new StringBuilder();
        line.append(String.format("%s (%s): %d bytes, %d runs, parsed and painted in %.3f ms%s; layers:", file,
                language, size, runs.size(), paintNanos / 1e6, errors ? ", with syntax errors" : ""));
        for (int id = 0; id < set.size(); id++) {
            if (layers[id] > 0) {
                line.append(' ').append(set.name(id)).append(' ').append(layers[id]);
            }
        }
        line.append("; bytes painted:");
        for (int id = 0; id < set.size(); id++) {
            if (painted[id] > 0) {
                line.append(' ').append(set.name(id)).append(' ').append(painted[id]);
            }
        }
        return line.toString();
    }

    private static final int EDITS = 300;

    /**
     * The editor's keystroke loop, replayed: random one-character insertions
     * and deletions in the middle half of the text, each reported to the
     * painter, which re-parses every layer the edit touched and re-paints
     * what changed. Prints the latency from keystroke to painted runs beside
     * that of re-parsing the document's own language alone, and whether the
     * runs then equal a full painting of the edited text.
     */
    private static void replay(SyntaxPainter painter, Language own, Utf16Text text, PrintStream out) {
        Random random = new Random(1);
        String typed = "abcxyz0(){};= \"<>/`*#";
        long[] keystroke = new long[EDITS];
        long[] reparse = new long[EDITS];
        int middle = text.length() / 4;
        int done = 0;
        try (Parser parser = new Parser(own)) {
            Utf16Text alone = Utf16Text.of(text);
            Tree tree = parser.parse(alone, null, null, 0);
            for (int i = 0; i < EDITS && text.length() > 8; i++) {
                int at = middle + random.nextInt(Math.max(1, text.length() / 2));
                boolean insert = random.nextBoolean() || text.charAt(at) == '\n';
                Point point = pointOf(text, at);
                String with = insert ? String.valueOf(typed.charAt(random.nextInt(typed.length()))) : "";
                InputEdit edit = text.replace(at, insert ? at : at + 1, with, point);
                alone.replace(at, insert ? at : at + 1, with, point);
                long start = System.nanoTime();
                painter.edit(edit);
                painter.update(text, null, 0);
                keystroke[i] = System.nanoTime() - start;
                start = System.nanoTime();
                tree.edit(edit);
                Tree next = parser.parse(alone, tree, null, 0);
                reparse[i] = System.nanoTime() - start;
                tree.close();
                tree = next;
                done++;
            }
            tree.close();
        }
        RunList full = new RunList();
        painter.paint(text, 0, 0, full);
        keystroke = Arrays.copyOf(keystroke, done);
        reparse = Arrays.copyOf(reparse, done);
        out.printf("keystroke loop, %d random one-character edits: keystroke to painted runs p50 %.3f ms, p99 %.3f ms;"
                + " the document's own language re-parsed alone p50 %.3f ms, p99 %.3f ms; runs %s a full painting%n",
                done, percentile(keystroke, 0.5) / 1e6, percentile(keystroke, 0.99) / 1e6,
                percentile(reparse, 0.5) / 1e6, percentile(reparse, 0.99) / 1e6,
                full.sameRuns(painter.runs()) ? "equal" : "DIFFER FROM");
    }

    private static double percentile(long[] values, double p) {
        if (values.length == 0) {
            return 0;
        }
        long[] sorted = values.clone();
        Arrays.sort(sorted);
        return sorted[Math.min(sorted.length - 1, (int) (p * sorted.length))];
    }

    /** The row and UTF-16 byte column of a char offset (the editor keeps line starts; a scan will do here). */
    private static Point pointOf(CharSequence text, int at) {
        int row = 0;
        int lineStart = 0;
        for (int i = 0; i < at; i++) {
            if (text.charAt(i) == '\n') {
                row++;
                lineStart = i + 1;
            }
        }
        return new Point(row, 2 * (at - lineStart));
    }

    /** The text with each run in the colour of its highlight; colours end at every line end. */
    private static void print(String text, RunList runs, PrintStream out) {
        boolean colour = System.getenv("NO_COLOR") == null;
        StringBuilder line = new StringBuilder(text.length() + text.length() / 4);
        String current = "";
        int run = 0;
        for (int i = 0; i < text.length(); i++) {
            while (run < runs.size() && runs.endByte(run) <= 2 * i) {
                run++;
            }
            char c = text.charAt(i);
            boolean inRun = run < runs.size() && runs.startByte(run) <= 2 * i;
            String wanted = !colour || c == '\n' || !inRun ? "" : HIGHLIGHTS[runs.highlight(run)][1];
            if (!wanted.equals(current)) {
                if (!current.isEmpty()) {
                    line.append(RESET);
                }
                line.append(wanted);
                current = wanted;
            }
            line.append(c);
        }
        if (!current.isEmpty()) {
            line.append(RESET);
        }
        out.print(line);
        if (!text.endsWith("\n")) {
            out.println();
        }
    }
}
