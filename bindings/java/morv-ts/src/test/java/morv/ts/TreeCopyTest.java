package morv.ts;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;

import java.util.concurrent.atomic.AtomicReference;
import org.junit.jupiter.api.Test;

/** A copy of a tree is read on another thread while the original is edited and re-parsed. */
class TreeCopyTest {
    @Test
    void aCopyReadOnAnotherThreadKeepsTheTreeItWasMadeFrom() throws Exception {
        Language java = TestFiles.language("java");
        String source = CancellationTest.bigJava(2000);
        try (Parser parser = new Parser(java)) {
            Utf16Text text = Utf16Text.of(source);
            Tree tree = parser.parse(text, null, null, 0);
            String expected = tree.root().toSexp();
            Tree copy = tree.copy();
            AtomicReference<String> seen = new AtomicReference<>();
            Thread reader = new Thread(() -> {
                String last = null;
                for (int i = 0; i < 5; i++) {
                    last = copy.root().toSexp();
                    if (!last.equals(expected)) {
                        break;
                    }
                }
                seen.set(last);
            });
            reader.start();
            // Meanwhile the original is edited and re-parsed, again and again.
            int at = source.indexOf("m1000");
            for (int i = 0; i < 20; i++) {
                InputEdit edit = i % 2 == 0 ? text.replace(at, at, "z", new Point(1001, 2 * 6))
                        : text.replace(at, at + 1, "", new Point(1001, 2 * 6));
                tree.edit(edit);
                Tree next = parser.parse(text, tree, null, 0);
                tree.close();
                tree = next;
            }
            reader.join();
            assertEquals(expected, seen.get(), "the copy read on another thread keeps its tree");
            assertEquals(expected, copy.root().toSexp(), "the copy lives on");
            assertFalse(tree.root().hasError(), "the original lives on");
            copy.close();
            tree.close();
        }
    }
}
