// The syntax engine from a JVM through morv-ts.jar (LanguageSet, Syntax,
// SyntaxPainter), each figure beside its reference in the same run: the same
// work in C through the bridge, the layers' bare capture runs and the touched
// layers re-parsed alone, both in C (syntax_helper.c in libmorv-jvm-bench.so,
// one JNA call per round or keystroke, timed inside C). The inputs are those
// of scripts/bench-inputs.sh --syntax, each checked to parse without errors in
// every layer before anything is timed (JSDoc layers aside: the JSDoc grammar
// rejects many ordinary comments, and they stay what they are).
//
// Per input: a fresh parse of the whole syntax; a full painting from Java
// against the same from C and against the bare capture runs; Java heap per
// run and the syntax's native heap beside its layers' trees; and on the page,
// the Markdown and the Java input the keystroke loop (1,000 random
// one-character edits: edit, parse, changed ranges, re-painted runs in the
// held run list) against a fresh parse, the touched layers re-parsed alone and
// the same keystroke in C, with the held runs checked against a full painting
// after every 50th edit. On the Java input also the single-language loop of
// Parser and Highlighter, step by step, for where its time went.
//
//   java -Dmorv.ts.library=<libmorv-ts.so> -cp morv-ts.jar:jna.jar:jvm-bench.jar SyntaxJvmBench \
//       <libmorv-jvm-bench.so> <grammar dir> <grammars package dir> <page.html> <docs.md> <file.js> <file.java>

import com.sun.jna.Native;
import com.sun.jna.NativeLibrary;
import com.sun.jna.Pointer;

import morv.ts.Highlighter;
import morv.ts.HighlightRuns;
import morv.ts.InputEdit;
import morv.ts.Language;
import morv.ts.LanguageSet;
import morv.ts.Parser;
import morv.ts.Point;
import morv.ts.Query;
import morv.ts.RunList;
import morv.ts.SpanList;
import morv.ts.Syntax;
import morv.ts.SyntaxPainter;
import morv.ts.Tree;
import morv.ts.Utf16Text;

import java.lang.management.ManagementFactory;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import java.util.function.LongSupplier;

public final class SyntaxJvmBench {
  static final int WARMUP = 1;
  static final int ROUNDS = 7;
  static final int EDITS = 1000;
  static final int WARMUP_EDITS = 20;
  static final int CHECK_EVERY = 50;

  /** Every grammar of the project, with the queries its package ships. */
  static final List<String> LANGUAGES = List.of("html", "javascript", "css", "regex", "jsdoc", "markdown",
      "markdown_inline", "json", "java", "python");

  /** The names painted, as the syntax tests and the C benchmark configure them. */
  static final List<String> HIGHLIGHT_NAMES = List.of(
      "attribute", "comment", "constant", "constant.builtin", "constructor", "embedded",
      "function", "function.builtin", "function.method", "keyword", "number", "operator",
      "property", "punctuation", "punctuation.bracket", "punctuation.delimiter",
      "punctuation.special", "string", "string.special", "string.escape", "tag", "type",
      "variable", "variable.builtin", "variable.parameter", "text.title", "text.literal",
      "text.emphasis", "text.strong", "text.uri", "text.reference", "label", "escape");

  /** libmorv-jvm-bench.so. */
  static final class Helper {
    static native Pointer bench_set_new();
    static native int bench_set_add(Pointer set, byte[] name, Pointer language, byte[] highlights, int highlightsLength,
        byte[] injections, int injectionsLength, byte[] locals, int localsLength);
    static native byte bench_set_alias(Pointer set, byte[] alias, int language);
    static native void bench_set_name(Pointer set, byte[] name);
    static native byte bench_set_configure(Pointer set);
    static native Pointer bench_syntax(Pointer set, int language, Pointer text, int bytes);
    static native void bench_syntax_delete(Pointer syntax);
    static native void bench_paint_all(Pointer syntax, Pointer text, int bytes, long[] sum);
    static native long bench_keystroke(Pointer syntax, Pointer text, int bytes, int startByte, int oldEndByte,
        int newEndByte, int startRow, int startColumn, int oldEndRow, int oldEndColumn, int newEndRow,
        int newEndColumn, long[] phases);
    static native Pointer bench_bare_new(Pointer set, Pointer syntax, Pointer text, int bytes);
    static native long bench_bare_tree_bytes(Pointer bare);
    static native long bench_bare_run(Pointer bare, Pointer text, int bytes);
    static native void bench_bare_delete(Pointer bare);
    static native Pointer bench_touched_new(Pointer set, int language, Pointer text, int bytes);
    static native void bench_touched_layer(Pointer touched, int language, int depth, int startByte, int endByte,
        int startRow, int startColumn, int endRow, int endColumn, Pointer text, int bytes);
    static native long bench_touched_reparse(Pointer touched, Pointer text, int bytes, int startByte, int oldEndByte,
        int newEndByte, int startRow, int startColumn, int oldEndRow, int oldEndColumn, int newEndRow,
        int newEndColumn);
    static native void bench_touched_delete(Pointer touched);
    static native long bench_heap_in_use();
  }

  static final com.sun.management.ThreadMXBean THREADS =
      (com.sun.management.ThreadMXBean) ManagementFactory.getThreadMXBean();

  static long allocated() {
    return THREADS.getThreadAllocatedBytes(Thread.currentThread().getId());
  }

  static void line(String what, double value, String unit) {
    System.out.printf("  %-66s %12.3f %s%n", what, value, unit);
  }

  static void ratio(String what, double ratio, String goal, boolean met) {
    System.out.printf("  %-66s %12.3f   %s%s%n", what, ratio, goal, goal.isEmpty() ? "" : met ? "  met" : "  MISSED");
  }

  static byte[] cString(String s) {
    return (s + "\0").getBytes(StandardCharsets.UTF_8);
  }

  static byte[] utf8(String s) {
    return s == null ? null : s.getBytes(StandardCharsets.UTF_8);
  }

  /** The text as the C side reads it: a direct buffer that every edit changes as it changes the Java side's. */
  static final class CText {
    final ByteBuffer buffer;
    final Pointer pointer;
    int length;

    CText(String text) {
      buffer = ByteBuffer.allocateDirect(2 * (text.length() + 65536)).order(ByteOrder.LITTLE_ENDIAN);
      for (int i = 0; i < text.length(); i++) {
        buffer.putChar(2 * i, text.charAt(i));
      }
      length = text.length();
      pointer = Native.getDirectBufferPointer(buffer);
    }

    int bytes() {
      return 2 * length;
    }

    void replace(int start, int end, String with) {
      buffer.put(2 * (start + with.length()), buffer, 2 * end, 2 * (length - end));
      for (int i = 0; i < with.length(); i++) {
        buffer.putChar(2 * (start + i), with.charAt(i));
      }
      length += with.length() - (end - start);
    }
  }

  /** Line starts of a text, kept by the editor; positions of edits come from it. */
  static final class Lines {
    int[] starts = new int[1024];
    int count;

    Lines(CharSequence text) {
      starts[count++] = 0;
      for (int i = 0; i < text.length(); i++) {
        if (text.charAt(i) == '\n') {
          if (count == starts.length) {
            starts = Arrays.copyOf(starts, 2 * count);
          }
          starts[count++] = i + 1;
        }
      }
    }

    Point point(int at) {
      int row = Arrays.binarySearch(starts, 0, count, at);
      row = row >= 0 ? row : -row - 2;
      return new Point(row, 2 * (at - starts[row]));
    }

    /** Moves the lines after {@code row} by {@code delta} chars (edits that add or remove no line). */
    void shift(int row, int delta) {
      for (int r = row + 1; r < count; r++) {
        starts[r] += delta;
      }
    }
  }

  /** Where a keystroke lands: a char offset of the text. */
  interface Picker {
    int pick(Random random, Utf16Text text, List<Syntax.Layer> layers);
  }

  static String query(Path packages, String grammar, String kind) throws Exception {
    String dir = switch (grammar) {
      case "markdown" -> "@tree-sitter-grammars/tree-sitter-markdown/tree-sitter-markdown";
      case "markdown_inline" -> "@tree-sitter-grammars/tree-sitter-markdown/tree-sitter-markdown-inline";
      default -> "tree-sitter-" + grammar;
    };
    Path file = packages.resolve(dir).resolve("queries").resolve(kind + ".scm");
    return Files.exists(file) ? Files.readString(file) : null;
  }

  static LanguageSet set;
  static Pointer cSet;

  /** The same set in Java and in C, from the same grammar libraries and query files. */
  static void makeSets(Path grammars, Path packages) throws Exception {
    set = new LanguageSet();
    cSet = Helper.bench_set_new();
    for (String name : LANGUAGES) {
      String library = grammars.resolve("libtree-sitter-" + name.replace('_', '-') + ".so").toString();
      Language language = Language.load(library, name);
      Pointer pointer = NativeLibrary.getInstance(library).getFunction("tree_sitter_" + name)
          .invokePointer(new Object[0]);
      String highlights = query(packages, name, "highlights");
      String injections = query(packages, name, "injections");
      String locals = query(packages, name, "locals");
      int id = set.add(name, language, highlights, injections, locals);
      byte[] h = utf8(highlights);
      byte[] i = utf8(injections);
      byte[] l = utf8(locals);
      int cId = Helper.bench_set_add(cSet, cString(name), pointer, h, h == null ? 0 : h.length, i,
          i == null ? 0 : i.length, l, l == null ? 0 : l.length);
      Measure.check(id == cId, "the Java and the C set number " + name + " alike");
    }
    set.alias("js", set.find("javascript"));
    set.alias("md", set.find("markdown"));
    Measure.check(Helper.bench_set_alias(cSet, cString("js"), set.find("javascript")) != 0
        && Helper.bench_set_alias(cSet, cString("md"), set.find("markdown")) != 0, "aliases in C");
    set.configure(HIGHLIGHT_NAMES);
    for (String name : HIGHLIGHT_NAMES) {
      Helper.bench_set_name(cSet, cString(name));
    }
    Measure.check(Helper.bench_set_configure(cSet) != 0, "the C set is configured");
  }

  /** Counts of every run painted by the Java side, read as the C side reads them. */
  static long[] paintRaw(Syntax syntax, Utf16Text text, HighlightRuns runs) {
    long count = 0;
    long sum = 0;
    int at = 0;
    int end = text.byteLength();
    while (at < end) {
      int n = syntax.highlight(text, at, end, runs);
      for (int i = 0; i < n; i++) {
        sum += (long) runs.startByte(i) + runs.endByte(i) + runs.highlight(i) + runs.depth(i) + runs.language(i);
      }
      count += n;
      if (n < runs.capacity()) {
        break;
      }
      at = runs.endByte(n - 1);
    }
    return new long[] {count, sum};
  }

  static long[] sums(RunList runs) {
    long sum = 0;
    for (int i = 0; i < runs.size(); i++) {
      sum += (long) runs.startByte(i) + runs.endByte(i) + runs.highlight(i) + runs.depth(i) + runs.language(i);
    }
    return new long[] {runs.size(), sum};
  }

  static void benchInput(String label, Path file, String language, List<Loop> loops, boolean freshGoal)
      throws Exception {
    String source = Files.readString(file);
    Utf16Text text = Utf16Text.of(source);
    CText cText = new CText(source);
    int languageId = set.find(language);
    System.out.printf("%n== %s: %s, %d bytes UTF-8, %d bytes UTF-16, document language %s%n", label, file,
        Files.size(file), text.byteLength(), language);

    long heapBefore = Helper.bench_heap_in_use();
    Syntax syntax = new Syntax(set, languageId);
    Measure.check(syntax.parse(text, null, 0), "the parse");
    long syntaxBytes = Helper.bench_heap_in_use() - heapBefore;
    List<Syntax.Layer> layers = syntax.layers();
    int jsdoc = set.find("jsdoc");
    int errors = 0;
    int jsdocErrors = 0;
    for (Syntax.Layer layer : layers) {
      if (layer.hasError()) {
        if (layer.language() == jsdoc) {
          jsdocErrors++;
        } else {
          errors++;
        }
      }
    }
    System.out.printf("input: %d layers, %d with syntax errors (and %d JSDoc layers over comments the JSDoc grammar"
        + " rejects)%n", layers.size(), errors, jsdocErrors);
    Measure.check(errors == 0, "the input parses without errors in every layer");

    // A fresh parse of the whole syntax, from Java.
    long fresh = Measure.rounds(WARMUP, ROUNDS, () -> Measure.timed(() -> {
      try (Syntax again = new Syntax(set, languageId)) {
        again.parse(text, null, 0);
      }
    }))[0];
    line("fresh parse of the whole syntax from Java, all layers (median)", fresh / 1e6, "ms");

    // A full painting: Java reading every run, Java into held runs, C reading every run, the bare capture runs.
    Pointer cSyntax = Helper.bench_syntax(cSet, languageId, cText.pointer, cText.bytes());
    Measure.check(cSyntax != null, "the C syntax parses");
    Pointer bare = Helper.bench_bare_new(cSet, cSyntax, cText.pointer, cText.bytes());
    HighlightRuns buffer = new HighlightRuns(4096);
    SyntaxPainter painter = new SyntaxPainter(syntax, 4096);
    RunList held = new RunList();
    long[] javaSum = new long[2];
    long[] cSum = new long[2];
    long[] captures = new long[1];
    long[] paint = Measure.rounds(WARMUP, ROUNDS, 
        () -> Measure.timed(() -> System.arraycopy(paintRaw(syntax, text, buffer), 0, javaSum, 0, 2)),
        () -> Measure.timed(() -> painter.paint(text, 0, 0, held)),
        () -> Measure.timed(() -> Helper.bench_paint_all(cSyntax, cText.pointer, cText.bytes(), cSum)),
        () -> Measure.timed(() -> captures[0] = Helper.bench_bare_run(bare, cText.pointer, cText.bytes())));
    Measure.check(Arrays.equals(javaSum, cSum), "Java and C paint the same runs: " + Arrays.toString(javaSum) + " and "
        + Arrays.toString(cSum));
    Measure.check(Arrays.equals(sums(held), javaSum), "the held runs are the runs read");
    line("full painting from Java, every run read (median)", paint[0] / 1e6, "ms, " + javaSum[0] + " runs");
    line("full painting from Java into a held run list", paint[1] / 1e6, "ms");
    line("full painting from C through the bridge, every run read", paint[2] / 1e6, "ms");
    line("the layers' bare capture runs in C (highlights and locals)", paint[3] / 1e6, "ms, " + captures[0]
        + " captures");
    ratio("painting throughput Java / C (every run read)", (double) paint[2] / paint[0], "goal >= 0.9",
        paint[2] >= 0.9 * paint[0]);
    ratio("painting throughput Java into held runs / C", (double) paint[2] / paint[1], "goal >= 0.9",
        paint[2] >= 0.9 * paint[1]);
    ratio("painting from Java / bare capture runs in C", (double) paint[0] / paint[3], "goal <= 1.3",
        paint[0] <= 1.3 * paint[3]);
    ratio("painting from Java into held runs / bare capture runs in C", (double) paint[1] / paint[3], "goal <= 1.3",
        paint[1] <= 1.3 * paint[3]);

    // Memory.
    long before = allocated();
    painter.paint(text, 0, 0, held);
    long heldAlloc = allocated() - before;
    before = allocated();
    paintRaw(syntax, text, buffer);
    long rawAlloc = allocated() - before;
    line("Java heap allocated by a full painting into held runs, per run", (double) heldAlloc / held.size(),
        "bytes (" + heldAlloc + " in all, the list's blocks reused)");
    line("Java heap allocated by a full painting read run by run, per run", (double) rawAlloc / javaSum[0],
        "bytes (" + rawAlloc + " in all)");
    long treeBytes = Helper.bench_bare_tree_bytes(bare);
    line("native heap of the syntax (all layers, parsed from Java)", syntaxBytes / 1e6, "MB");
    line("native heap of its " + layers.size() + " layers' trees, each parsed alone", treeBytes / 1e6, "MB");
    ratio("syntax / its trees", (double) syntaxBytes / treeBytes, "", true);
    ratio("syntax / UTF-16 text", (double) syntaxBytes / text.byteLength(), "", true);
    Helper.bench_bare_delete(bare);

    if (!loops.isEmpty()) {
      Measure.check(painter.update(text, null, 0), "the painter's first update");
      Pointer touched = Helper.bench_touched_new(cSet, languageId, cText.pointer, cText.bytes());
      Random random = new Random(42);
      Lines lines = new Lines(text);
      for (Loop loop : loops) {
        keystrokes(loop, syntax, painter, text, cText, cSyntax, touched, lines, random, fresh, freshGoal);
      }
      Helper.bench_touched_delete(touched);
    }
    Helper.bench_syntax_delete(cSyntax);
    syntax.close();
  }

  /** What a keystroke loop types, and where. */
  record Loop(String name, Picker picker, String alphabet, int edits) {}

  /** Random letters, as the C benchmark types them. */
  static final String LETTERS = "abcdefghijklmnopqrstuvwxyz";
  /** What the demo viewer's keystroke loop typed: brackets and quotes that open and close structure. */
  static final String VIEWER_TYPED = "abcxyz0(){};= \"";

  static void keystrokes(Loop loop, Syntax syntax, SyntaxPainter painter, Utf16Text text, CText cText,
      Pointer cSyntax, Pointer touched, Lines lines, Random random, long fresh, boolean freshGoal) {
    int edits = loop.edits();
    int total = WARMUP_EDITS + edits;
    long[] javaTimes = new long[edits];
    long[] cTimes = new long[edits];
    long[] reference = new long[edits];
    long[][] phases = new long[4][edits];
    long[] phase = new long[4];
    long allocatedBytes = 0;
    int allocating = 0;
    long repaintedRuns = 0;
    long mostRepainted = 0;
    long steadyBytes = 0;
    long steadyRuns = 0;
    int steadyKeystrokes = 0;
    int checks = 0;
    StringBuilder wrong = new StringBuilder();
    RunList full = new RunList();
    for (int k = 0; k < total; k++) {
      List<Syntax.Layer> layers = syntax.layers();
      int at = loop.picker().pick(random, text, layers);
      boolean insert = random.nextBoolean();
      if (!insert) {
        while (at < text.length() && (text.charAt(at) == '\n' || Character.isSurrogate(text.charAt(at)))) {
          at++;
        }
        if (at >= text.length()) {
          insert = true;
          at = text.length() / 2;
        }
      }
      int byteAt = 2 * at;
      for (Syntax.Layer layer : layers) {
        if (layer.depth() > 0 && layer.extent().startByte() <= byteAt && byteAt <= layer.extent().endByte()) {
          Helper.bench_touched_layer(touched, layer.language(), layer.depth(), layer.extent().startByte(),
              layer.extent().endByte(), layer.extent().startPoint().row(), layer.extent().startPoint().column(),
              layer.extent().endPoint().row(), layer.extent().endPoint().column(), cText.pointer, cText.bytes());
        }
      }
      Point point = lines.point(at);
      String with = insert ? String.valueOf(loop.alphabet().charAt(random.nextInt(loop.alphabet().length()))) : "";
      InputEdit edit = text.replace(at, insert ? at : at + 1, with, point);
      cText.replace(at, insert ? at : at + 1, with);
      lines.shift(point.row(), insert ? 1 : -1);

      // The three sides take turns at going first: the one after another finds the text and the
      // grammars' tables in the cache.
      long javaTime = 0;
      long cTime = 0;
      long referenceTime = 0;
      long allocatedBytesNow = 0;
      for (int turn = 0; turn < 3; turn++) {
        int side = (k + turn) % 3;
        if (side == 0) {
          long allocatedBefore = allocated();
          long start = System.nanoTime();
          painter.edit(edit);
          boolean done = painter.update(text, null, 0);
          javaTime = System.nanoTime() - start;
          allocatedBytesNow = allocated() - allocatedBefore;
          Measure.check(done, "the update");
        } else if (side == 1) {
          cTime = Helper.bench_keystroke(cSyntax, cText.pointer, cText.bytes(), edit.startByte(), edit.oldEndByte(),
              edit.newEndByte(), edit.start().row(), edit.start().column(), edit.oldEnd().row(),
              edit.oldEnd().column(), edit.newEnd().row(), edit.newEnd().column(), phase);
          Measure.check(cTime >= 0, "the C keystroke");
        } else {
          referenceTime = Helper.bench_touched_reparse(touched, cText.pointer, cText.bytes(), edit.startByte(),
              edit.oldEndByte(), edit.newEndByte(), edit.start().row(), edit.start().column(), edit.oldEnd().row(),
              edit.oldEnd().column(), edit.newEnd().row(), edit.newEnd().column());
        }
      }
      int i = k - WARMUP_EDITS;
      if (i >= 0) {
        javaTimes[i] = javaTime;
        cTimes[i] = phase[0] + phase[1] + phase[2] + phase[3];
        for (int p = 0; p < 4; p++) {
          phases[p][i] = phase[p];
        }
        reference[i] = referenceTime;
        allocatedBytes += allocatedBytesNow;
        if (allocatedBytesNow > 0) {
          allocating++;
        }
      }
      long repainted = 0;
      for (int r = 0; r < painter.repaintedCount(); r++) {
        repainted += painter.runs().indexAt(painter.repaintedEnd(r)) - painter.runs().indexAt(painter.repaintedStart(r));
      }
      if (i >= 0) {
        repaintedRuns += repainted;
        if (repainted <= mostRepainted) {
          steadyKeystrokes++;
          steadyBytes += allocatedBytesNow;
          steadyRuns += repainted;
        }
      }
      mostRepainted = Math.max(mostRepainted, repainted);
      if ((k + 1) % CHECK_EVERY == 0) {
        painter.paint(text, 0, 0, full);
        int difference = painter.runs().firstDifference(full);
        if (difference >= 0) {
          wrong.append(wrong.length() == 0 ? "" : ", ").append(k + 1).append(" (run ").append(difference).append(')');
          painter.paint(text, 0, 0, painter.runs());
        }
        checks++;
      }
    }
    long p50 = Measure.percentile(javaTimes, 0.5);
    long p99 = Measure.percentile(javaTimes, 0.99);
    long c99 = Measure.percentile(cTimes, 0.99);
    long r50 = Measure.percentile(reference, 0.5);
    long r99 = Measure.percentile(reference, 0.99);
    System.out.printf("  keystroke loop, %s: %d random one-character edits typing \"%s\" or deleting (after %d"
        + " unmeasured); held runs equal a full painting at %d of %d checks%n", loop.name(), edits,
        loop.alphabet().length() > 20 ? "a-z" : loop.alphabet(), WARMUP_EDITS, checks - count(wrong), checks);
    line("keystroke to held runs from Java p50", p50 / 1e6, "ms");
    line("keystroke to held runs from Java p99", p99 / 1e6, "ms");
    line("the same keystroke in C through the bridge p50", Measure.percentile(cTimes, 0.5) / 1e6, "ms");
    line("the same keystroke in C through the bridge p99", c99 / 1e6, "ms");
    line("  in C, p50 of: edit / parse", Measure.percentile(phases[0], 0.5) / 1e6,
        String.format("ms / %.3f ms", Measure.percentile(phases[1], 0.5) / 1e6));
    line("  in C, p50 of: changed ranges / painting them", Measure.percentile(phases[2], 0.5) / 1e6,
        String.format("ms / %.3f ms", Measure.percentile(phases[3], 0.5) / 1e6));
    line("touched layers re-parsed alone in C p50", r50 / 1e6, "ms");
    line("touched layers re-parsed alone in C p99", r99 / 1e6, "ms");
    slowest(javaTimes, cTimes, phases);
    ratio("keystroke p99 / fresh parse of the whole syntax", (double) p99 / fresh, freshGoal ? "goal <= 0.05" : "",
        p99 <= 0.05 * fresh);
    ratio("keystroke p99 / touched layers re-parsed alone p99", (double) p99 / r99, "goal <= 1.5", p99 <= 1.5 * r99);
    ratio("keystroke p99 from Java / from C", (double) p99 / c99, "", true);
    line("Java heap allocated per keystroke (edit and update)", (double) allocatedBytes / edits, "bytes, in "
        + allocating + " of " + edits + " keystrokes");
    line("Java heap allocated per re-painted run", repaintedRuns == 0 ? 0 : (double) allocatedBytes / repaintedRuns,
        "bytes (" + repaintedRuns + " runs re-painted in all)");
    line("  in steady state, per re-painted run", steadyRuns == 0 ? 0 : (double) steadyBytes / steadyRuns,
        "bytes (" + steadyBytes + " bytes in the " + steadyKeystrokes + " keystrokes that re-painted no more runs"
        + " than one before; the others grew scratch arrays)");
    Measure.check(wrong.length() == 0, "the held runs equal a full painting after edits " + wrong);
  }

  static int count(StringBuilder wrong) {
    return wrong.length() == 0 ? 0 : wrong.toString().split(", ").length;
  }

  /** Where the slowest 1% of the Java keystrokes went, on average. */
  static void slowest(long[] javaTimes, long[] cTimes, long[][] phases) {
    long threshold = Measure.percentile(javaTimes, 0.99);
    long n = 0;
    double java = 0;
    double c = 0;
    double[] phase = new double[4];
    for (int i = 0; i < javaTimes.length; i++) {
      if (javaTimes[i] >= threshold) {
        n++;
        java += javaTimes[i];
        c += cTimes[i];
        for (int p = 0; p < 4; p++) {
          phase[p] += phases[p][i];
        }
      }
    }
    System.out.printf("  the slowest 1%% of keystrokes (%d), mean: Java %.3f ms; the same in C %.3f ms: edit %.3f,"
        + " parse %.3f, changed ranges %.3f, painting %.3f ms%n", n, java / n / 1e6, c / n / 1e6, phase[0] / n / 1e6,
        phase[1] / n / 1e6, phase[2] / n / 1e6, phase[3] / n / 1e6);
  }

  /**
   * The single-language loop the viewer ran before, on the Java input, step
   * by step: tree edit, incremental re-parse, the trees' changed ranges
   * (measured once more on their own), and the highlighter's update (changed
   * ranges, re-query of widened ranges, span list changes).
   */
  static void singleLanguageLoop(Path file, Path packages, String alphabet, int edits, boolean middleHalf, long seed)
      throws Exception {
    String source = Files.readString(file);
    Utf16Text text = Utf16Text.of(source);
    Language java = set.language(set.find("java"));
    System.out.printf("%n== The single-language loop (Parser, Highlighter, SpanList) on %s, step by step: %d edits"
        + " typing \"%s\" or deleting in the middle %s%n", file, edits, alphabet.length() > 20 ? "a-z" : alphabet,
        middleHalf ? "half (as the viewer typed)" : "third");
    try (Parser parser = new Parser(java); Query query = Query.compile(java, query(packages, "java", "highlights"));
        Highlighter highlighter = new Highlighter(query, 4096)) {
      Tree tree = parser.parse(text, null, null, 0);
      SpanList spans = new SpanList();
      highlighter.highlight(tree, text, spans);
      Random random = new Random(seed);
      Lines lines = new Lines(text);
      long[] edit = new long[edits];
      long[] parse = new long[edits];
      long[] changed = new long[edits];
      long[] update = new long[edits];
      long[] total = new long[edits];
      long[] requeried = new long[edits];
      for (int k = 0; k < WARMUP_EDITS + edits; k++) {
        int at = middleHalf ? text.length() / 4 + random.nextInt(text.length() / 2)
            : text.length() / 3 + random.nextInt(text.length() / 3);
        boolean insert = random.nextBoolean() || text.charAt(at) == '\n';
        Point point = lines.point(at);
        InputEdit e = text.replace(at, insert ? at : at + 1,
            insert ? String.valueOf(alphabet.charAt(random.nextInt(alphabet.length()))) : "", point);
        lines.shift(point.row(), insert ? 1 : -1);
        long t0 = System.nanoTime();
        tree.edit(e);
        long t1 = System.nanoTime();
        Tree next = parser.parse(text, tree, null, 0);
        long t2 = System.nanoTime();
        highlighter.update(tree, next, e, text, spans);
        long t3 = System.nanoTime();
        next.changedRanges(tree);
        long t4 = System.nanoTime();
        int i = k - WARMUP_EDITS;
        if (i >= 0) {
          edit[i] = t1 - t0;
          parse[i] = t2 - t1;
          update[i] = t3 - t2;
          changed[i] = t4 - t3;
          total[i] = t3 - t0;
          requeried[i] = highlighter.lastEnd() - highlighter.lastStart();
        }
        tree.close();
        tree = next;
      }
      tree.close();
      System.out.printf("  p50 and p99 of each step, then the mean of each over the slowest 1%% of keystrokes%n");
      long threshold = Measure.percentile(total, 0.99);
      String[] names = {"tree edit", "incremental re-parse", "changed ranges (morv_tree_changed_ranges)",
        "highlighter update (changed ranges, re-query, spans)", "keystroke to spans"};
      long[][] steps = {edit, parse, changed, update, total};
      for (int s = 0; s < steps.length; s++) {
        double slow = 0;
        int n = 0;
        for (int i = 0; i < edits; i++) {
          if (total[i] >= threshold) {
            slow += steps[s][i];
            n++;
          }
        }
        System.out.printf("  %-54s p50 %9.3f ms  p99 %9.3f ms  slowest 1%%: %9.3f ms%n", names[s],
            Measure.percentile(steps[s], 0.5) / 1e6, Measure.percentile(steps[s], 0.99) / 1e6, slow / n / 1e6);
      }
      line("bytes re-queried per keystroke p50", Measure.percentile(requeried, 0.5), "bytes");
      line("bytes re-queried per keystroke p99", Measure.percentile(requeried, 0.99), "bytes");
      ratio("keystroke p99 / re-parse p99", (double) Measure.percentile(total, 0.99) / Measure.percentile(parse, 0.99), "", true);
    }
  }

  public static void main(String[] args) throws Exception {
    Native.register(Helper.class, NativeLibrary.getInstance(args[0]));
    Path grammars = Paths.get(args[1]);
    Path packages = Paths.get(args[2]);
    System.out.printf("JVM syntax benchmark: %s; %d warm-up and %d measured rounds, medians; throughput ratios > 1"
        + " mean the Java side is faster%n", Runtime.version(), WARMUP, ROUNDS);
    makeSets(grammars, packages);
    String only = System.getProperty("bench.only", "");
    int javascript = set.find("javascript");
    Picker inScripts = (random, text, layers) -> {
      List<Syntax.Layer> scripts = new ArrayList<>();
      for (Syntax.Layer layer : layers) {
        if (layer.language() == javascript && layer.depth() == 1
            && layer.extent().endByte() - layer.extent().startByte() > 8) {
          scripts.add(layer);
        }
      }
      Syntax.Layer script = scripts.get(random.nextInt(scripts.size()));
      int first = script.extent().startByte() / 2 + 1;
      int units = (script.extent().endByte() - script.extent().startByte()) / 2 - 2;
      return first + random.nextInt(units);
    };
    Picker inParagraphs = (random, text, layers) -> {
      int from = random.nextInt(text.length());
      for (int pass = 0; pass < 2; pass++) {
        for (int i = from; i + 3 < text.length(); i++) {
          if (text.charAt(i) == '<' && text.charAt(i + 1) == 'p' && text.charAt(i + 2) == '>') {
            return i + 3 + random.nextInt(4);
          }
        }
        from = 0;
      }
      throw new IllegalStateException("the page has no paragraph");
    };
    Picker inMiddle = (random, text, layers) -> text.length() / 3 + random.nextInt(text.length() / 3);
    Picker inMiddleHalf = (random, text, layers) -> text.length() / 4 + random.nextInt(text.length() / 2);
    if (only.isEmpty() || only.equals("page")) {
      benchInput("HTML page", Paths.get(args[3]), "html", List.of(
          new Loop("inside scripts", inScripts, LETTERS, EDITS),
          new Loop("in paragraph text", inParagraphs, LETTERS, EDITS)), true);
    }
    if (only.isEmpty() || only.equals("markdown")) {
      benchInput("Markdown", Paths.get(args[4]), "markdown",
          List.of(new Loop("in the middle third", inMiddle, LETTERS, EDITS)), false);
    }
    if (only.isEmpty() || only.equals("javascript")) {
      benchInput("JavaScript", Paths.get(args[5]), "javascript", List.of(), false);
    }
    if (only.isEmpty() || only.equals("java")) {
      // Then what the viewer typed, which the single-language loop's figures came from.
      benchInput("Java", Paths.get(args[6]), "java", List.of(
          new Loop("in the middle third", inMiddle, LETTERS, EDITS),
          new Loop("as the viewer typed, in the middle half", inMiddleHalf, VIEWER_TYPED, 300)), false);
      singleLanguageLoop(Paths.get(args[6]), packages, LETTERS, EDITS, false, 42);
      singleLanguageLoop(Paths.get(args[6]), packages, VIEWER_TYPED, 300, true, 1);
    }
  }
}
