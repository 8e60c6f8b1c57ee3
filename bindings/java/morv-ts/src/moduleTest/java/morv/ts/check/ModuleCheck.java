package morv.ts.check;

import java.lang.module.ModuleDescriptor;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.util.Optional;
import morv.ts.Highlighter;
import morv.ts.Language;
import morv.ts.Parser;
import morv.ts.Query;
import morv.ts.QueryCursor;
import morv.ts.SpanList;
import morv.ts.Tree;
import morv.ts.Utf16Text;

/**
 * Runs morv.ts as a named module that a named module requires, with JNA as
 * the automatic module com.sun.jna: the modules resolve, JNA binds the
 * library's natives and calls back into it, and this module does not read
 * JNA. Exits with 1 and a message at the first thing that does not hold.
 *
 *   java --module-path jna.jar:morv-ts.jar:<this jar> -Dmorv.ts.library=<bridge>
 *       --module morv.ts.check/morv.ts.check.ModuleCheck <version> <Java grammar library>
 */
public final class ModuleCheck {
    private static final String SOURCE = "class Hello { void main() { System.out.println(\"hi\"); } }";

    private ModuleCheck() {}

    private static void check(boolean condition, String what) {
        if (!condition) {
            System.out.println("FAILED: " + what);
            System.exit(1);
        }
    }

    public static void main(String[] args) {
        Module library = Parser.class.getModule();
        Module self = ModuleCheck.class.getModule();
        check(self.isNamed() && library.isNamed(), "both modules are named");
        ModuleDescriptor descriptor = library.getDescriptor();
        check(descriptor.name().equals("morv.ts") && !descriptor.isAutomatic(), "morv.ts is an explicit module");
        check(descriptor.rawVersion().equals(Optional.of(args[0])), "morv.ts has the version " + args[0] + ": "
                + descriptor.rawVersion());
        Optional<Module> jna = ModuleLayer.boot().findModule("com.sun.jna");
        check(jna.isPresent() && jna.get().getDescriptor().isAutomatic(), "JNA is the automatic module com.sun.jna");
        check(library.canRead(jna.get()), "morv.ts reads com.sun.jna");
        check(!self.canRead(jna.get()), "a module that requires morv.ts does not read com.sun.jna");

        Language java = Language.load(args[1], "java");
        try (Parser parser = new Parser(java)) {
            // Through the read function: JNA calls back into morv.ts.
            ByteBuffer utf16 = ByteBuffer.wrap(SOURCE.getBytes(StandardCharsets.UTF_16LE));
            try (Tree tree = parser.parse(null, (byteIndex, row, column) ->
                    byteIndex >= utf16.limit() ? null : utf16.slice(byteIndex, utf16.limit() - byteIndex), null)) {
                check(!tree.root().hasError() && tree.root().type().equals("program"),
                        "a parse through the read function: " + tree.root().toSexp());
            }
            Utf16Text text = Utf16Text.of(SOURCE);
            try (Tree tree = parser.parse(text, null, null, 0);
                    Query query = Query.compile(java, "((identifier) @id (#eq? @id \"println\"))");
                    QueryCursor cursor = new QueryCursor(); Highlighter highlighter = new Highlighter(query, 16)) {
                cursor.exec(query, tree.root(), SOURCE);
                check(cursor.nextCapture() && cursor.node().text(SOURCE).equals("println") && !cursor.nextCapture(),
                        "a query with a text predicate");
                SpanList spans = new SpanList();
                highlighter.highlight(tree, text, spans);
                check(spans.size() == 1, "the highlighter's spans: " + spans.size());
                System.out.println("module path: morv.ts@" + args[0] + " requires com.sun.jna (automatic), exports "
                        + descriptor.exports().iterator().next().source() + "; parsed, queried and highlighted "
                        + tree.root().toSexp().length() + " characters of S-expression from module "
                        + self.getName());
            }
        }
    }
}
