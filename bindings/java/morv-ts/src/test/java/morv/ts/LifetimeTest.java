package morv.ts;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.lang.ref.WeakReference;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** Lifetimes that follow reachability: a grammar stays loaded under its trees and queries, a tree under its nodes. */
class LifetimeTest {
    static final String SOURCE = ParserTest.SOURCE;

    /** A tree and a query of a language that nothing else holds, and a watch on the language's library object. */
    record Kept(Tree tree, Query query, WeakReference<Object> library) {}

    static Kept treeAndQueryOf(Path grammar) {
        Language language = Language.load(grammar.toString(), "java");
        Tree tree;
        try (Parser parser = new Parser(language)) {
            tree = parser.parse(SOURCE);
        }
        Query query = Query.compile(language, "(method_invocation name: (identifier) @call)");
        return new Kept(tree, query, new WeakReference<>(language.library()));
    }

    /** A language that nothing holds and that never reached the native library. */
    static WeakReference<Object> droppedLanguage(Path grammar) {
        Language language = Language.load(grammar.toString(), "java");
        assertEquals(14, language.abiVersion());
        return new WeakReference<>(language.library());
    }

    static boolean mapped(Path library) throws IOException {
        return Files.readAllLines(Paths.get("/proc/self/maps")).stream()
                .anyMatch(line -> line.endsWith(library.toString()));
    }

    @Test
    void aGrammarStaysLoadedWhileATreeAndAQueryOfItLive(@TempDir Path dir) throws Exception {
        // Copies that nothing else in the process loads.
        Path kept = dir.resolve("libtree-sitter-java-kept.so");
        Path dropped = dir.resolve("libtree-sitter-java-dropped.so");
        Files.copy(TestFiles.grammarLibrary("java"), kept, StandardCopyOption.REPLACE_EXISTING);
        Files.copy(TestFiles.grammarLibrary("java"), dropped, StandardCopyOption.REPLACE_EXISTING);

        Kept held = treeAndQueryOf(kept);
        WeakReference<Object> unheld = droppedLanguage(dropped);
        assertTrue(mapped(dropped), "the second copy is loaded");
        // The control: the collector runs and takes a language nothing holds,
        // and then its library is unloaded.
        assertTrue(TestFiles.collectUntil(() -> unheld.get() == null && !mapped(dropped)),
                "a language that nothing holds is collected and its library unloaded");
        assertNotNull(held.library().get(), "the library object of a grammar under a live tree and query stays");
        assertTrue(mapped(kept), "the grammar library stays mapped while a tree and a query of it live");

        Tree tree = held.tree();
        Query query = held.query();
        // Walking reads the grammar's tables: symbol names, child layouts, the query's steps.
        assertTrue(TestFiles.countNodes(tree.root()) > 40, "the tree walks after the caller dropped the language");
        assertEquals("program", tree.root().type(), "symbol names come from the live grammar");
        assertEquals(List.of("call=println"), QueryTest.captures(query, tree.root(), SOURCE, true),
                "the query runs after the caller dropped the language");

        // Once the tree and the query go, nothing holds the language any more.
        WeakReference<Object> library = held.library();
        tree.close();
        query.close();
        tree = null;
        query = null;
        held = null;
        assertTrue(TestFiles.collectUntil(() -> library.get() == null),
                "the language goes with the last tree and query of it");
    }

    static Node rootOfDroppedTree(Parser parser) {
        return parser.parse(ParserTest.bigJava(50)).root();
    }

    @Test
    void aNodeKeepsItsTree() throws Exception {
        Language java = TestFiles.language("java");
        Node root;
        try (Parser parser = new Parser(java)) {
            root = rootOfDroppedTree(parser);
        }
        String before = root.toSexp();
        TestFiles.collectGarbage();
        // Churn the allocator so that a tree freed under the node would be overwritten.
        try (Parser parser = new Parser(java)) {
            for (int i = 0; i < 20; i++) {
                parser.parse(ParserTest.bigJava(50 + i)).close();
            }
        }
        assertTrue(root.tree().isOpen(), "the tree is open");
        assertEquals(before, root.toSexp());
        assertTrue(TestFiles.countNodes(root) > 500, "the whole tree is there");
    }

    @Test
    void aTreeNobodyReachesIsCollected() throws Exception {
        // The control of the test above: without the node, the same tree goes.
        WeakReference<Tree> tree;
        try (Parser parser = new Parser(TestFiles.language("java"))) {
            tree = new WeakReference<>(rootOfDroppedTree(parser).tree());
        }
        assertTrue(TestFiles.collectUntil(() -> tree.get() == null), "a tree that nothing reaches is collected");
    }
}
