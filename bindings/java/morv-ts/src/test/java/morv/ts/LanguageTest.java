package morv.ts;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/** What a grammar says about itself: its version, fields and symbols. */
class LanguageTest {
    static Language java;

    @BeforeAll
    static void load() {
        java = TestFiles.language("java");
    }

    @Test
    void theJavaGrammarHasAbi14() {
        assertEquals(14, java.abiVersion());
    }

    @Test
    void everyFieldMapsBothWays() {
        assertTrue(java.fieldCount() > 20, "the Java grammar has fields: " + java.fieldCount());
        for (int id = 1; id <= java.fieldCount(); id++) {
            assertEquals(id, java.fieldId(java.fieldName(id)), "field " + id);
        }
        assertNull(java.fieldName(0));
        assertNull(java.fieldName(java.fieldCount() + 1));
        assertEquals(0, java.fieldId("no_such_field"));
    }

    @Test
    void symbolsByNameAndTheirKinds() {
        int identifier = java.symbolForName("identifier", true);
        assertNotEquals(0, identifier);
        assertEquals("identifier", java.symbolName(identifier));
        assertEquals(SymbolType.REGULAR, java.symbolType(identifier));
        assertEquals(SymbolType.ANONYMOUS, java.symbolType(java.symbolForName("{", false)));
        assertEquals(0, java.symbolForName("no_such_node", true));
        assertNull(java.symbolType(java.symbolCount()));
    }
}
