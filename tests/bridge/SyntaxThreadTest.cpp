// A syntax parse stopped from another thread: the flag is stored while the
// layers are parsed, and the syntax stays as it was until a parse finishes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "SyntaxTestSupport.h"

namespace {

using namespace syntax_test;

// Registers HTML with its injection query, plus JavaScript and CSS, then calls configure with the
// highlight names once every language is added.
SetPtr pageSet() {
  SetPtr set(morv_language_set_new());
  add(set.get(), "html", tree_sitter_html(), shippedQuery("html", "highlights"),
      shippedQuery("html", "injections"));
  add(set.get(), "javascript", tree_sitter_javascript(), shippedQuery("javascript", "highlights"),
      shippedQuery("javascript", "injections"), shippedQuery("javascript", "locals"));
  add(set.get(), "css", tree_sitter_css(), shippedQuery("css", "highlights"));
  configure(set.get(), highlightNames());
  return set;
}

TEST(SyntaxThreads, ACancelFromAnotherThreadLeavesTheSyntaxAsItWas) {
  SetPtr set = pageSet();
  const std::u16string page = readFileUtf16Fixture("page.html");
  std::u16string text;
  // Thirty copies of the page make each parse long enough that a cancel after at most 3 ms can
  // land in the middle of it.
  for (int i = 0; i < 30; ++i)
    text += page;
  Document document(set.get(), "html", text);
  ASSERT_TRUE(document.parse());
  // A fixed seed makes the insert offsets and cancel delays repeat on every run.
  std::mt19937 random(11);
  unsigned stopped = 0;
  // Each round inserts a script, parses against a cancel flag, and checks the layers if the parse
  // stopped.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    document.replace(random() % document.text.size(), 0, u"<script>let z = 1;</script>");
    // A snapshot taken before the parse; a stopped parse must leave exactly these layers.
    const std::vector<MorvSyntaxLayer> before = layers(document.syntax.get());
    std::atomic<uint32_t> flag{0};
    // The delay is 0 to 2999 µs, so some rounds finish before the flag is set and others are
    // stopped.
    const auto delay = std::chrono::microseconds(random() % 3000);
    std::thread canceller([&] {
      std::this_thread::sleep_for(delay);
      flag.store(1);
    });
    // The parse polls the flag while the other thread may set it, and returns false when it
    // stopped.
    const bool done = morv_syntax_parse_utf16(
        document.syntax.get(), document.text.data(), byteSize(document.text),
        reinterpret_cast<const volatile uint32_t *>(&flag), 0);
    // Joined before anything else, since the thread holds `flag` by reference.
    canceller.join();
    if (!done) {
      stopped++;
      EXPECT_TRUE(sameLayers(layers(document.syntax.get()), before));
      // A full parse after a stopped one, so the next round starts from a finished syntax.
      ASSERT_TRUE(document.parse());
    }
  }
  // At least one round must have been stopped, or the check at 54 never ran.
  EXPECT_GT(stopped, 0u);
  // A fresh parse of the final text must give the same layers and paint runs as the parses built
  // round by round.
  Document fresh(set.get(), "html", document.text);
  ASSERT_TRUE(fresh.parse());
  EXPECT_TRUE(sameLayers(layers(document.syntax.get()), layers(fresh.syntax.get())));
  EXPECT_TRUE(
      sameRuns(paint(document.syntax.get(), document.text), paint(fresh.syntax.get(), fresh.text)));
}

} // namespace
