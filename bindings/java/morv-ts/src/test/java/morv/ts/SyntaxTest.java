package morv.ts;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Syntaxes of documents in several languages with the grammars' shipped
 * queries, read across the border: layers and painted runs, with the depth
 * and the language of every run, whatever the size of the buffer they come
 * through; changed ranges; what a syntax refuses.
 */
class SyntaxTest {
    static LanguageSet set;

    @BeforeAll
    static void open() {
        set = TestFiles.shippedSet();
    }

    @AfterAll
    static void close() {
        set.close();
    }

    /**
     * Runs written as {@code text:highlight} items; a run of an injected layer
     * adds {@code @depth}, and with {@code languages} also {@code /language}.
     * A line break is written as {@code \n}, text outside ASCII as {@code ?}.
     */
    static String describe(RunList runs, CharSequence text, LanguageSet set, boolean languages) {
        StringBuilder out = new StringBuilder();
        for (int i = 0; i < runs.size(); i++) {
            if (out.length() > 0) {
                out.append(' ');
            }
            for (int c = runs.startByte(i) / 2; c < runs.endByte(i) / 2; c++) {
                char ch = text.charAt(c);
                out.append(ch == '\n' ? "\\n" : ch < 0x80 ? String.valueOf(ch) : "?");
            }
            out.append(':').append(set.highlightNames().get(runs.highlight(i)));
            if (runs.depth(i) != 0) {
                out.append('@').append(runs.depth(i));
                if (languages) {
                    out.append('/').append(set.name(runs.language(i)));
                }
            }
        }
        return out.toString();
    }

    /**
     * Layers written as {@code language@depth[start,end)} items, in UTF-16
     * units, {@code xN} for N ranges, {@code c} when combined.
     */
    static String describeLayers(Syntax syntax) {
        StringBuilder out = new StringBuilder();
        for (Syntax.Layer layer : syntax.layers()) {
            if (out.length() > 0) {
                out.append(' ');
            }
            out.append(set.name(layer.language())).append('@').append(layer.depth()).append('[')
                    .append(layer.extent().startByte() / 2).append(',').append(layer.extent().endByte() / 2)
                    .append(')');
            if (layer.rangeCount() != 1) {
                out.append('x').append(layer.rangeCount());
            }
            if (layer.combined()) {
                out.append('c');
            }
        }
        return out.toString();
    }

    /** The whole painting of a parsed syntax, read through a buffer of {@code page} runs. */
    static RunList paint(Syntax syntax, Utf16Text text, int page) {
        RunList runs = new RunList();
        new SyntaxPainter(syntax, page).paint(text, 0, 0, runs);
        return runs;
    }

    /** A document, its language, its layers and its runs (with their languages). */
    static Stream<Arguments> documents() {
        return Stream.of(
                Arguments.of("a page with a style and a script holding a regular expression", "html",
                        "<style>p { color: red }</style>\n<script>let r = /a+/g;</script>\n",
                        "html@0[0,64) css@1[7,23) javascript@1[40,54) regex@2[49,51)",
                        "<:punctuation.bracket style:tag >:punctuation.bracket p:tag@1/css {:punctuation.bracket@1/css"
                                + " color:property@1/css ::punctuation.delimiter@1/css }:punctuation.bracket@1/css"
                                + " </:punctuation.bracket style:tag >:punctuation.bracket <:punctuation.bracket script:tag"
                                + " >:punctuation.bracket let:keyword@1/javascript r:variable@1/javascript"
                                + " =:operator@1/javascript /:operator@1/javascript a:string@2/regex"
                                + " +:operator@2/regex /:operator@1/javascript g:string.special@1/javascript"
                                + " ;:punctuation.delimiter@1/javascript </:punctuation.bracket script:tag"
                                + " >:punctuation.bracket"),
                Arguments.of("Markdown with a heading, emphasis and fenced JavaScript", "markdown",
                        "# Title\n\nSome *text*.\n\n```js\nlet x = 1;\n```\n",
                        "markdown@0[0,44) markdown_inline@1[2,7) markdown_inline@1[9,21) javascript@1[29,40)",
                        // The heading's text and the code's spaces are what the inner
                        // layers leave unpainted: the Markdown layer's paint shows.
                        "#:punctuation.special Title:text.title *:punctuation.delimiter@1/markdown_inline"
                                + " text:text.emphasis@1/markdown_inline *:punctuation.delimiter@1/markdown_inline"
                                + " ```:punctuation.delimiter js\\n:text.literal let:keyword@1/javascript  :text.literal"
                                + " x:variable@1/javascript  :text.literal =:operator@1/javascript  :text.literal"
                                + " 1:number@1/javascript ;:punctuation.delimiter@1/javascript \\n:text.literal"
                                + " ```:punctuation.delimiter \\n:text.literal"),
                Arguments.of("JavaScript with css tagged templates, one combined layer", "javascript",
                        "a = css`p{}`; b = css`i{}`;",
                        "javascript@0[0,27) css@1[8,25)x2c",
                        "a:variable =:operator css:function `:string p:tag@1/css {}:punctuation.bracket@1/css"
                                + " `:string ;:punctuation.delimiter b:variable =:operator css:function `:string"
                                + " i:tag@1/css {}:punctuation.bracket@1/css `:string ;:punctuation.delimiter"),
                Arguments.of("a script with a syntax error", "html",
                        "<script>let = ;</script>",
                        "html@0[0,24) javascript@1[8,15)",
                        null));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("documents")
    void layersAndRunsCrossTheBorder(String what, String language, String source, String layers, String runs) {
        Utf16Text text = Utf16Text.of(source);
        try (Syntax syntax = new Syntax(set, set.find(language))) {
            assertTrue(syntax.parse(text, null, 0));
            assertEquals(layers, describeLayers(syntax));
            List<Boolean> errors = new ArrayList<>();
            for (Syntax.Layer layer : syntax.layers()) {
                errors.add(layer.hasError());
            }
            if (runs != null) {
                assertEquals(runs, describe(paint(syntax, text, 4096), text, set, true));
                assertFalse(errors.contains(true), "no layer has errors");
            } else {
                assertEquals(List.of(false, true), errors, "the script's layer has errors, the page's none");
            }
        }
    }

    /** Project fixtures with the runs (and layers) that the native suite expects of them. */
    static Stream<Arguments> fixtures() {
        return Stream.of(
                Arguments.of("tests/bridge/fixtures/syntax/page.html", "html"),
                Arguments.of("tests/bridge/fixtures/locals.js", "javascript"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("fixtures")
    void theRunsAreThoseTheNativeSuiteExpects(String fixture, String language) {
        Utf16Text text = Utf16Text.of(TestFiles.read(TestFiles.sourceFile(fixture)));
        try (Syntax syntax = new Syntax(set, set.find(language))) {
            assertTrue(syntax.parse(text, null, 0));
            String expected = TestFiles.read(TestFiles.sourceFile(fixture + ".runs")).strip();
            RunList whole = paint(syntax, text, 4096);
            assertEquals(expected, describe(whole, text, set, false));
            for (int page : new int[] {1, 2, 5}) {
                RunList paged = paint(syntax, text, page);
                assertTrue(paged.sameRuns(whole), "runs read " + page + " at a time differ at run "
                        + paged.firstDifference(whole));
            }
        }
    }

    /** Documents whose every suffix is painted: a file name or a text, and its language. */
    static Stream<Arguments> suffixes() {
        return Stream.of(
                Arguments.of("tests/bridge/fixtures/syntax/page.html", "html"),
                Arguments.of("tests/bridge/fixtures/syntax/notes.md", "markdown"),
                Arguments.of("tests/bridge/fixtures/syntax/widgets.js", "javascript"),
                Arguments.of("tests/bridge/fixtures/locals.js", "javascript"),
                // A range that starts inside a definition still resolves the references to it.
                Arguments.of("const npa = require('npm-package-arg')\nclass A {\n  m (pkg) {\n    const p = npa(pkg)\n"
                        + "  }\n}\n", "javascript"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("suffixes")
    void aRangePaintsAsTheWholePaintingDoesWhereverItStarts(String document, String language) {
        String source = document.contains("\n") ? document : TestFiles.read(TestFiles.sourceFile(document));
        Utf16Text text = Utf16Text.of(source);
        try (Syntax syntax = new Syntax(set, set.find(language))) {
            assertTrue(syntax.parse(text, null, 0));
            RunList whole = paint(syntax, text, 4096);
            SyntaxPainter painter = new SyntaxPainter(syntax, 64);
            RunList part = new RunList();
            List<Integer> wrong = new ArrayList<>();
            for (int from = 0; from < text.byteLength(); from += 2) {
                RunList.Buffer clipped = new RunList.Buffer(16);
                for (int i = whole.indexAt(from); i < whole.size(); i++) {
                    clipped.add(Math.max(from, whole.startByte(i)), whole.endByte(i),
                            RunList.style(whole.highlight(i), whole.depth(i)), whole.language(i));
                }
                RunList expected = new RunList();
                expected.append(clipped);
                painter.paint(text, from, 0, part);
                if (!part.sameRuns(expected)) {
                    wrong.add(from / 2);
                }
            }
            assertEquals(List.of(), wrong, "the chars from which the painting differs from the whole one");
        }
    }

    @Test
    void theLayersOfThePageAreThoseTheNativeSuiteExpects() {
        String fixture = "tests/bridge/fixtures/syntax/page.html";
        Utf16Text text = Utf16Text.of(TestFiles.read(TestFiles.sourceFile(fixture)));
        try (Syntax syntax = new Syntax(set, set.find("html"))) {
            assertTrue(syntax.parse(text, null, 0));
            assertEquals(TestFiles.read(TestFiles.sourceFile(fixture + ".layers")).strip(), describeLayers(syntax));
        }
    }

    @Test
    void aRangeIsPaintedClippedAndPagesGoOnFromTheLastRun() {
        String source = "<style>p { color: red }</style>\n<script>let r = /a+/g;</script>\n";
        Utf16Text text = Utf16Text.of(source);
        try (Syntax syntax = new Syntax(set, set.find("html"))) {
            assertTrue(syntax.parse(text, null, 0));
            // From inside "color" to inside "red": the property is cut, the
            // value is no run (css paints no plain value), the bracket is whole.
            int from = 2 * source.indexOf("olor");
            int to = 2 * source.indexOf(" }");
            HighlightRuns runs = new HighlightRuns(2);
            assertEquals(2, syntax.highlight(text, from, to, runs));
            assertEquals(List.of(from, 2 * source.indexOf(": red")), List.of(runs.startByte(0), runs.endByte(0)));
            assertEquals("property", set.highlightNames().get(runs.highlight(0)));
            assertEquals(List.of(1, set.find("css")), List.of(runs.depth(0), runs.language(0)));
            assertEquals("punctuation.delimiter", set.highlightNames().get(runs.highlight(1)));
            assertEquals(0, syntax.highlight(text, runs.endByte(1), to, runs), "nothing paints \" red\"");
            assertEquals(0, runs.size());
            assertThrows(IndexOutOfBoundsException.class, () -> runs.startByte(0));
        }
    }

    @Test
    void changedRangesCoverTheEditAndPositionsFollowIt() {
        String source = "<style>p { color: red }</style>\n<script>let r = /a+/g;</script>\n";
        Utf16Text text = Utf16Text.of(source);
        try (Syntax syntax = new Syntax(set, set.find("html"))) {
            assertEquals(List.of(), syntax.changedRanges(), "no changed range before the first parse");
            assertTrue(syntax.parse(text, null, 0));
            assertEquals(List.of(new Range(new Point(0, 0), new Point(2, 0), 0, text.byteLength())),
                    syntax.changedRanges(), "after the first parse, the whole text");
            // "red" becomes "redd": the style's layer changes, the script's does not.
            int at = source.indexOf("red") + 3;
            InputEdit edit = text.replace(at, at, "d", new Point(0, 2 * at));
            syntax.edit(edit);
            Syntax.Layer script = syntax.layers().get(2);
            assertEquals(List.of("javascript", 2 * (source.indexOf("let") + 1)),
                    List.of(set.name(script.language()), script.extent().startByte()),
                    "the layers' positions include the edit before the parse");
            assertTrue(syntax.parse(text, null, 0));
            List<Range> changed = syntax.changedRanges();
            assertFalse(changed.isEmpty());
            int styleEnd = 2 * (source.indexOf("</style>") + 1);
            for (Range range : changed) {
                assertTrue(range.startByte() >= 2 * source.indexOf("p {") && range.endByte() <= styleEnd,
                        "a changed range inside the style: " + range);
            }
            assertTrue(changed.get(0).startByte() <= edit.startByte()
                    && changed.get(changed.size() - 1).endByte() >= edit.newEndByte(), "the edit is covered");
        }
    }

    @Test
    void highlightRefusesTextOtherThanTheParsedOne() {
        Utf16Text text = Utf16Text.of("<p>x</p>");
        HighlightRuns runs = new HighlightRuns(8);
        try (Syntax syntax = new Syntax(set, set.find("html"))) {
            assertThrows(IllegalStateException.class, () -> syntax.highlight(text, 0, 0, runs), "before a parse");
            assertTrue(syntax.parse(text, null, 0));
            assertTrue(syntax.highlight(text, 0, 0, runs) > 0);
            assertThrows(IllegalStateException.class, () -> syntax.highlight(Utf16Text.of("<p>x</p>"), 0, 0, runs),
                    "a copy of the text");
            assertThrows(IllegalArgumentException.class, () -> syntax.highlight(text, 4, 2, runs));
            assertThrows(IllegalArgumentException.class, () -> syntax.highlight(text, -2, 0, runs));
            InputEdit edit = text.replace(1, 2, "b", new Point(0, 2));
            assertThrows(IllegalStateException.class, () -> syntax.highlight(text, 0, 0, runs), "a changed text");
            syntax.edit(edit);
            assertThrows(IllegalStateException.class, () -> syntax.highlight(text, 0, 0, runs), "an edit not parsed");
            assertTrue(syntax.parse(text, null, 0));
            assertTrue(syntax.highlight(text, 0, 0, runs) > 0, "parsed again, it paints");
            assertThrows(IllegalArgumentException.class, () -> syntax.parse(text, null, -1));
        }
    }

    /** The queries of a language to add, the query that fails, its error and offset. */
    static Stream<Arguments> brokenQueries() {
        return Stream.of(
                Arguments.of("(number) @n (", null, null, LanguageSet.QueryRole.HIGHLIGHTS,
                        QueryException.Kind.SYNTAX, 13),
                Arguments.of("(number) @n", "(nonsense) @injection.content", null, LanguageSet.QueryRole.INJECTIONS,
                        QueryException.Kind.NODE_TYPE, 1),
                Arguments.of(null, null, "(pair nokey: (_)) @local.scope", LanguageSet.QueryRole.LOCALS,
                        QueryException.Kind.FIELD, 6));
    }

    @ParameterizedTest(name = "{3}")
    @MethodSource("brokenQueries")
    void aQueryErrorNamesTheLanguageAndTheQuery(String highlights, String injections, String locals,
            LanguageSet.QueryRole role, QueryException.Kind kind, int offset) {
        try (LanguageSet broken = new LanguageSet()) {
            QueryException e = assertThrows(QueryException.class,
                    () -> broken.add("Jason", TestFiles.language("json"), highlights, injections, locals));
            assertEquals(List.of("Jason", role, kind, offset), List.of(e.language(), e.role(), e.kind(), e.offset()));
            String query = role.name().toLowerCase(java.util.Locale.ROOT);
            assertTrue(e.getMessage().contains("Jason") && e.getMessage().contains(query), e.getMessage());
            assertEquals(List.of(0, -1), List.of(broken.size(), broken.find("Jason")), "nothing was added");
            assertEquals(0, broken.add("Jason", TestFiles.language("json"), "(number) @n", null, null),
                    "the name is free, and ids start at 0");
        }
    }

    @Test
    void namesAliasesAndTheChangesASetRefuses() {
        try (LanguageSet s = new LanguageSet()) {
            assertEquals(0, s.add("JavaScript", TestFiles.language("javascript"), null, null, null));
            assertEquals(1, s.add("json", TestFiles.language("json"), "(number) @number", "", ""));
            s.alias("js", 0);
            assertEquals(List.of(0, 0, 1, -1, -1), List.of(s.find("javascript"), s.find("JS"), s.find("JSON"),
                    s.find("yaml"), s.find("")));
            assertEquals(List.of("JavaScript", "json"), List.of(s.name(0), s.name(1)));
            assertThrows(IllegalArgumentException.class, () -> s.add("JSON", TestFiles.language("json"), null, null,
                    null), "a name taken, ignoring case");
            assertThrows(IllegalArgumentException.class, () -> s.add("Js", TestFiles.language("json"), null, null,
                    null), "an alias is a name too");
            assertThrows(IllegalArgumentException.class, () -> s.alias("json", 0));
            assertThrows(IllegalArgumentException.class, () -> s.alias("yaml", 2), "no language 2");
            assertThrows(IllegalArgumentException.class, () -> s.add("", TestFiles.language("json"), null, null,
                    null));
            assertThrows(IllegalArgumentException.class, () -> s.configure(List.of("number", "")));
            assertThrows(IllegalArgumentException.class, () -> new Syntax(s, 2));
            s.configure(List.of("number"));
            assertEquals(List.of("number"), s.highlightNames());
            try (Syntax syntax = new Syntax(s, 1)) {
                assertThrows(IllegalStateException.class, () -> s.configure(List.of("string")),
                        "no change while a syntax lives");
                assertThrows(IllegalStateException.class, () -> s.alias("j", 1));
                assertThrows(IllegalStateException.class, () -> s.add("other", TestFiles.language("java"), null,
                        null, null));
                assertEquals(1, s.find("json"), "a look-up is no change");
                Utf16Text text = Utf16Text.of("[1, 2]");
                assertTrue(syntax.parse(text, null, 0));
                assertEquals("1:number 2:number", describe(paint(syntax, text, 8), text, s, false));
            }
            s.alias("j", 1);
            assertEquals(1, s.find("J"), "closed, the syntax lets the set change again");
        }
    }

    @Test
    void aClosedLanguageIsNotAdded() {
        Language closed = Language.load(TestFiles.grammarLibrary("json").toString(), "json");
        closed.close();
        try (LanguageSet s = new LanguageSet()) {
            assertThrows(IllegalStateException.class, () -> s.add("json", closed, null, null, null));
            assertEquals(0, s.size());
        }
    }

    @Test
    void aSyntaxHoldsItsSetAndTheSetItsLanguages() throws Exception {
        // Nothing but the syntax holds the set, and nothing but the set the languages.
        java.lang.ref.WeakReference<LanguageSet> held;
        Syntax syntax;
        {
            LanguageSet s = new LanguageSet();
            s.add("html", Language.load(TestFiles.grammarLibrary("html").toString(), "html"),
                    TestFiles.shippedQuery("html", "highlights"), TestFiles.shippedQuery("html", "injections"), null);
            s.add("css", Language.load(TestFiles.grammarLibrary("css").toString(), "css"),
                    TestFiles.shippedQuery("css", "highlights"), null, null);
            s.configure(TestFiles.HIGHLIGHT_NAMES);
            held = new java.lang.ref.WeakReference<>(s);
            syntax = new Syntax(s, 0);
        }
        TestFiles.collectGarbage();
        assertTrue(held.get() != null && held.get() == syntax.languageSet(), "the syntax holds its set");
        Utf16Text text = Utf16Text.of("<style>p{}</style>");
        assertTrue(syntax.parse(text, null, 0));
        assertEquals("<:punctuation.bracket style:tag >:punctuation.bracket p:tag@1/css {}:punctuation.bracket@1/css"
                + " </:punctuation.bracket style:tag >:punctuation.bracket",
                describe(paint(syntax, text, 16), text, syntax.languageSet(), true));
        assertEquals(List.of("html", "css"), List.of(syntax.languageSet().language(0).name(),
                syntax.languageSet().language(1).name()));
        syntax.close();
    }

    @Test
    void everyUseOfAClosedSyntaxOrSetThrowsAndCloseTwiceDoesNothing() {
        Utf16Text text = Utf16Text.of("<p>x</p>");
        LanguageSet s = TestFiles.shippedSet();
        Syntax syntax = new Syntax(s, s.find("html"));
        assertTrue(syntax.parse(text, null, 0));
        InputEdit edit = new InputEdit(0, 0, 2, new Point(0, 0), new Point(0, 0), new Point(0, 2));
        syntax.close();
        syntax.close();
        s.close();
        s.close();
        List<Runnable> uses = new ArrayList<>(List.of(
                () -> syntax.parse(text, null, 0),
                () -> syntax.edit(edit),
                syntax::changedRanges,
                syntax::layers,
                () -> syntax.highlight(text, 0, 0, new HighlightRuns(4)),
                () -> new SyntaxPainter(syntax, 4).update(text, null, 0),
                () -> s.find("html"),
                () -> s.alias("h", 0),
                () -> s.configure(List.of("tag")),
                () -> s.add("other", TestFiles.language("json"), null, null, null),
                () -> new Syntax(s, 0)));
        for (int i = 0; i < uses.size(); i++) {
            Runnable use = uses.get(i);
            assertThrows(IllegalStateException.class, use::run, "use " + i);
        }
        assertFalse(syntax.isOpen() || s.isOpen());
    }
}
