package morv.ts;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The tree cursor against the node functions, over real files. */
class TreeCursorTest {
    record Visit(int symbol, int start, int end, Point startPoint, String field, int depth) {}

    static void walkNodes(Node node, String field, int depth, List<Visit> out, List<Node> nodes) {
        out.add(new Visit(node.symbol(), node.startByte(), node.endByte(), node.startPoint(), field, depth));
        nodes.add(node);
        for (int i = 0; i < node.childCount(); i++) {
            walkNodes(node.child(i), node.fieldNameForChild(i), depth + 1, out, nodes);
        }
    }

    static List<Visit> walkCursor(TreeCursor cursor, List<Node> nodes) {
        List<Visit> out = new ArrayList<>();
        while (true) {
            Node node = cursor.currentNode();
            nodes.add(node);
            out.add(new Visit(cursor.currentSymbol(), cursor.currentStartByte(), cursor.currentEndByte(),
                    node.startPoint(), cursor.currentFieldName(), cursor.currentDepth()));
            if (cursor.gotoFirstChild()) {
                continue;
            }
            while (!cursor.gotoNextSibling()) {
                if (!cursor.gotoParent()) {
                    return out;
                }
            }
        }
    }

    static Stream<Arguments> files() {
        return Stream.of(
                Arguments.of("java", TestFiles.sourceFile(TestFiles.JAVA_SOURCE).toString()),
                Arguments.of("python", TestFiles.sourceFile("bench/launcher-linux/startup.py").toString()));
    }

    @ParameterizedTest(name = "{0}: {1}")
    @MethodSource("files")
    void theCursorAgreesWithTheNodeFunctions(String grammar, String file) {
        Language language = TestFiles.language(grammar);
        try (Parser parser = new Parser(language);
                Tree tree = parser.parse(TestFiles.read(Paths.get(file)), null, null, 0);
                TreeCursor cursor = new TreeCursor(tree.root())) {
            List<Visit> expected = new ArrayList<>();
            List<Node> expectedNodes = new ArrayList<>();
            walkNodes(tree.root(), null, 0, expected, expectedNodes);
            List<Node> nodes = new ArrayList<>();
            List<Visit> got = walkCursor(cursor, nodes);
            assertTrue(got.equals(expected) && nodes.equals(expectedNodes),
                    "the cursor visits the nodes, fields and depths of the node functions (" + got.size() + " vs "
                            + expected.size() + ")");
            assertEquals(expected.size(), tree.root().descendantCount(), "the descendant count counts them");
            long withFields = expected.stream().filter(v -> v.field() != null).count();
            assertTrue(withFields > 10, "the file has fields (" + withFields + ")");

            // Back and forth over the root's children.
            cursor.reset(tree.root());
            Node root = tree.root();
            boolean same = cursor.gotoLastChild() && cursor.currentNode().equals(root.child(root.childCount() - 1));
            for (int i = root.childCount() - 2; i >= 0; i--) {
                same &= cursor.gotoPreviousSibling() && cursor.currentNode().equals(root.child(i));
            }
            same &= !cursor.gotoPreviousSibling() && cursor.gotoParent() && !cursor.gotoParent();
            assertTrue(same, "last child and previous siblings agree with the node functions");

            int middle = root.endByte() / 2;
            cursor.reset(root);
            long index = cursor.gotoFirstChildForByte(middle);
            assertTrue(index >= 0 && cursor.currentNode().equals(root.firstChildForByte(middle))
                    && cursor.currentNode().equals(root.child((int) index)), "the first child for a byte");
            try (TreeCursor copy = cursor.copy()) {
                assertTrue(copy.currentNode().equals(cursor.currentNode()) && copy.gotoParent()
                        && !cursor.currentNode().equals(copy.currentNode()), "a copy moves on its own");
            }
        }
    }
}
