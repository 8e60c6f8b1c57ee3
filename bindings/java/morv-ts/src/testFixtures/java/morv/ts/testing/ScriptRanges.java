package morv.ts.testing;

import morv.ts.Language;
import morv.ts.Node;
import morv.ts.NodeRecords;
import morv.ts.Range;
import morv.ts.Tree;
import morv.ts.TreeExport;

import java.util.ArrayList;
import java.util.List;

/** The scripts of an HTML page, found in its tree's bulk export, as ranges for an embedded parse. */
public final class ScriptRanges {
    private ScriptRanges() {}

    /** The range of the text of every script element of {@code page}, a tree of the HTML grammar, in order. */
    public static List<Range> of(Tree page) {
        Language html = page.language();
        int rawText = html.symbolForName("raw_text", true);
        int scriptElement = html.symbolForName("script_element", true);
        List<Range> scripts = new ArrayList<>();
        try (TreeExport export = new TreeExport()) {
            NodeRecords records = new NodeRecords(4096);
            export.start(page.root());
            // The export lists each node before its children: a script's text
            // follows its element, deeper, before the next node at the element's depth.
            int scriptDepth = -1;
            while (export.next(records) > 0) {
                for (int i = 0; i < records.size(); i++) {
                    if (records.symbol(i) == scriptElement) {
                        scriptDepth = records.depth(i);
                    } else if (records.depth(i) <= scriptDepth) {
                        scriptDepth = -1;
                    }
                    if (scriptDepth >= 0 && records.symbol(i) == rawText) {
                        Node text = page.root().descendantForByteRange(records.startByte(i), records.endByte(i));
                        scripts.add(new Range(text.startPoint(), text.endPoint(), records.startByte(i),
                                records.endByte(i)));
                    }
                }
            }
        }
        return scripts;
    }
}
