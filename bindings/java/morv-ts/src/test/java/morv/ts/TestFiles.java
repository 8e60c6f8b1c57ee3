package morv.ts;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * What the tests read, found through the system properties that the test
 * command sets: the grammars' shared libraries ({@code morv.test.grammars},
 * a directory of {@code libtree-sitter-<name>.so}), the grammar packages
 * with their queries ({@code morv.test.packages}) and the project's sources
 * ({@code morv.test.sources}), which serve as real files to parse.
 */
final class TestFiles {
    private static final Map<String, Language> LANGUAGES = new HashMap<>();

    private TestFiles() {}

    private static Path directory(String property) {
        String value = System.getProperty(property);
        if (value == null) {
            throw new IllegalStateException("the system property " + property + " is not set");
        }
        return Paths.get(value);
    }

    /** The shared library of a grammar ({@code markdown_inline} is {@code libtree-sitter-markdown-inline.so}). */
    static Path grammarLibrary(String name) {
        return directory("morv.test.grammars").resolve("libtree-sitter-" + name.replace('_', '-') + ".so");
    }

    /** The grammar {@code name}, loaded once per test run. */
    static synchronized Language language(String name) {
        return LANGUAGES.computeIfAbsent(name, n -> Language.load(grammarLibrary(n).toString(), n));
    }

    /** A file of a grammar package, such as {@code tree-sitter-java/queries/highlights.scm}. */
    static Path packageFile(String relative) {
        return directory("morv.test.packages").resolve(relative);
    }

    /** A file of the project's sources. */
    static Path sourceFile(String relative) {
        return directory("morv.test.sources").resolve(relative);
    }

    /** The grammar's own highlight query. */
    static String highlights(String grammar) {
        return read(packageFile("tree-sitter-" + grammar + "/queries/highlights.scm"));
    }

    /**
     * A query that a grammar package ships ({@code highlights}, {@code
     * injections}, {@code locals}), or null when it ships none.
     */
    static String shippedQuery(String grammar, String kind) {
        String dir = switch (grammar) {
            case "markdown" -> "@tree-sitter-grammars/tree-sitter-markdown/tree-sitter-markdown";
            case "markdown_inline" -> "@tree-sitter-grammars/tree-sitter-markdown/tree-sitter-markdown-inline";
            default -> "tree-sitter-" + grammar;
        };
        Path file = packageFile(dir + "/queries/" + kind + ".scm");
        return Files.exists(file) ? read(file) : null;
    }

    /** The grammars of the syntax tests, in the order of their ids in {@link #shippedSet}. */
    static final List<String> SET_LANGUAGES = List.of("html", "javascript", "css", "regex", "jsdoc", "markdown",
            "markdown_inline", "json", "java", "python");

    /** The highlight names the syntax tests paint, in the order of their ids. */
    static final List<String> HIGHLIGHT_NAMES = List.of(
            "attribute", "comment", "constant", "constant.builtin", "constructor", "embedded",
            "function", "function.builtin", "function.method", "keyword", "number", "operator",
            "property", "punctuation", "punctuation.bracket", "punctuation.delimiter",
            "punctuation.special", "string", "string.special", "string.escape", "tag", "type",
            "variable", "variable.builtin", "variable.parameter", "text.title", "text.literal",
            "text.emphasis", "text.strong", "text.uri", "text.reference", "label", "escape");

    /**
     * A new set of every grammar of {@link #SET_LANGUAGES} with the queries
     * it ships, the aliases {@code js} and {@code md}, configured with
     * {@link #HIGHLIGHT_NAMES}.
     */
    static LanguageSet shippedSet() {
        LanguageSet set = new LanguageSet();
        for (String name : SET_LANGUAGES) {
            set.add(name, language(name), shippedQuery(name, "highlights"), shippedQuery(name, "injections"),
                    shippedQuery(name, "locals"));
        }
        set.alias("js", set.find("javascript"));
        set.alias("md", set.find("markdown"));
        set.configure(HIGHLIGHT_NAMES);
        return set;
    }

    static String read(Path path) {
        try {
            return Files.readString(path, StandardCharsets.UTF_8);
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }

    /**
     * A Java file of this project that parses without errors, has fields, and
     * captures of the highlight query that its text predicates keep and drop.
     */
    static final String JAVA_SOURCE = "bindings/java/morv-ts/src/main/java/morv/ts/QueryCursor.java";

    /** One real file per grammar, each of which parses without errors: the grammar and the file. */
    static String[][] realFiles() {
        return new String[][] {
            {"json", packageFile("tree-sitter-javascript/src/node-types.json").toString()},
            {"javascript", packageFile("tree-sitter-javascript/grammar.js").toString()},
            {"python", sourceFile("bench/launcher-linux/startup.py").toString()},
            {"java", sourceFile(JAVA_SOURCE).toString()},
        };
    }

    /** The number of nodes of the subtree, walked one call per node. */
    static long countNodes(Node node) {
        long count = 1;
        int children = node.childCount();
        for (int i = 0; i < children; i++) {
            count += countNodes(node.child(i));
        }
        return count;
    }

    /** Runs the collector until the cleaners and reference queues have had their turn. */
    static void collectGarbage() throws InterruptedException {
        for (int i = 0; i < 10; i++) {
            System.gc();
            Thread.sleep(30);
        }
    }

    /** Runs the collector until {@code done} holds, for at most fifteen seconds; whether it holds. */
    static boolean collectUntil(Condition done) throws Exception {
        for (int i = 0; i < 50 && !done.holds(); i++) {
            collectGarbage();
        }
        return done.holds();
    }

    interface Condition {
        boolean holds() throws Exception;
    }
}
