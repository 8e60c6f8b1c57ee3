package morv.ts;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/** Navigation and the properties of nodes. */
class NodeTest {
    static final String SOURCE = ParserTest.SOURCE;
    static final String METHOD = "class A { int f(int x) { return x; } }";

    static Language java;
    static Parser parser;
    static Tree tree;

    @BeforeAll
    static void parse() {
        java = TestFiles.language("java");
        parser = new Parser(java);
        tree = parser.parse(SOURCE);
    }

    @AfterAll
    static void close() {
        tree.close();
        parser.close();
    }

    @Test
    void descendantsByByteRangeAndTheirText() {
        Node root = tree.root();
        int at = 2 * SOURCE.indexOf("42");
        Node number = root.descendantForByteRange(at, at + 4);
        assertEquals("decimal_integer_literal", number.type(), "the descendant at 42: " + number);
        assertEquals(at, number.startByte());
        assertEquals("42", number.text(SOURCE));
        assertEquals(root.descendantForByteRange(at, at + 4).parent(), number.parent(),
                "the same node reached twice is equal");
    }

    @Test
    void childrenAndSiblings() {
        Node root = tree.root();
        Node first = root.child(0);
        assertEquals(first, first.nextSibling().prevSibling(), "siblings lead back");
        assertNull(root.child(root.childCount()), "a child out of range is null");
        assertEquals(2, root.namedChildCount());
        assertEquals("class_declaration", root.namedChild(1).type());
    }

    @Test
    void childrenByField() {
        try (Tree method = parser.parse(METHOD, null, null, 0)) {
            Node declaration = method.root().child(0).childByFieldName("body").namedChild(0);
            assertEquals("method_declaration", declaration.type());
            assertEquals("f", declaration.childByFieldName("name").text(METHOD));
            assertNull(declaration.childByFieldName("no_such_field"));
            assertEquals("formal_parameters", declaration.childByFieldId(java.fieldId("parameters")).type());
        }
    }

    @Test
    void namedDescendantsAndPoints() {
        try (Tree method = parser.parse(METHOD, null, null, 0)) {
            int at = METHOD.indexOf("x;");
            Node x = method.root().namedDescendantForByteRange(2 * at, 2 * at + 2);
            assertEquals("identifier", x.type());
            assertEquals(new Point(0, 2 * at), x.startPoint());
            assertEquals(new Point(0, 2 * at + 2), x.endPoint());
            assertFalse(x.isExtra());
            assertTrue(x.parseState() >= 0);
        }
    }
}
