/*
 * Tests runChild against a helper program built beside the test binary, which it drives by its
 * first argument: args, exit, write, env, cwd, pid or sleep. Each test builds ChildOptions, runs
 * the helper, and compares the result and the captured output with what those options should
 * yield. describe puts the start error, the exit code and the first 2000 bytes of each stream into
 * failure messages. Environment changes go through ScopedEnv, which restores the variables when
 * its scope ends.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Environment.h"
#include "TempDir.h"

namespace fs = std::filesystem;
using testsupport::ChildOptions;
using testsupport::ChildResult;
using testsupport::runChild;

namespace {

// Computed once during static initialisation, so the helper must sit in the same directory as the
// test program.
const std::string kChild = testsupport::besideThisProgram("support_child");

// Splits on '\n' only: a final '\n' adds no empty line and a last line without one is still kept,
// so "a\nb\n" and "a\nb" both give {a, b}.
std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    out.push_back(line);
  }
  return out;
}

// args replaces whatever options.args already held.
ChildResult runHelper(std::vector<std::string> args, ChildOptions options = ChildOptions()) {
  options.args = std::move(args);
  return runChild(kChild, options);
}

std::string describe(const ChildResult &r) {
  return "started " + std::to_string(r.started) + " (" + r.startError + "), exit code " +
         std::to_string(r.exitCode) + "\n--- out\n" + r.out.substr(0, 2000) + "\n--- err\n" +
         r.err.substr(0, 2000);
}

// Arguments a naive quoting splits, joins or changes on the way to a
// Windows child; elsewhere they pass as they are.
const std::vector<std::string> kHardArgs = {
    "",
    "plain",
    "two words",
    "tab\there",
    "line\nfeed",
    "\"",
    "\"\"",
    "say \"hi\"",
    "back\\\"slash quote",
    "C:\\My Dir\\",
    "C:\\NoBlank\\",
    "trailing two\\\\",
    "a\\\\b",
    "  ",
    "\xC3\xA9t\xC3\xA9 \xE4\xB8\xAD",
};

TEST(RunChild, ArgumentsArriveUnchangedAlsoFromAProgramPathWithABlank) {
  // Copying the helper into a directory whose name has a blank puts a blank into the program path
  // itself.
  testsupport::TempDir dir("morv support");
  const fs::path copy = dir.path() / fs::u8path(kChild).filename();
  fs::copy_file(fs::u8path(kChild), copy);
  // Each list at once: a quote lost or swallowed on the way shows as a
  // neighbour split or joined.
  const std::vector<std::vector<std::string>> lists = {
      {},
      {""},
      {"before", "", "after"},
      kHardArgs,
  };
  for (size_t i = 0; i < lists.size(); ++i) {
    const std::vector<std::string> &args = lists[i];
    SCOPED_TRACE("case " + std::to_string(i));
    std::vector<std::string> command{"args"};
    command.insert(command.end(), args.begin(), args.end());
    ChildOptions options;
    options.args = command;
    const ChildResult r = runChild(copy.u8string(), options);
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    // The args mode is expected to write each argument followed by a NUL, so {"before", "",
    // "after"} gives "before\0\0after\0", an empty list gives empty output, and a lost empty
    // argument shows as a missing NUL.
    std::string expected;
    for (const std::string &a : args) {
      expected += a + std::string(1, '\0');
    }
    EXPECT_EQ(r.out, expected) << describe(r);
  }
}

TEST(RunChild, ExitCodeOfTheChild) {
  // 255 is the largest status that WEXITSTATUS passes back intact.
  for (const int code : {0, 1, 42, 255}) {
    const ChildResult r = runHelper({"exit", std::to_string(code)});
    EXPECT_TRUE(r.started) << code;
    EXPECT_FALSE(r.timedOut) << code;
    EXPECT_EQ(r.exitCode, code);
  }
}

// Far more than a pipe holds, on both streams at once: reading them one
// after the other would leave the child blocked on the other.
TEST(RunChild, CapturesBothStreamsApartAndWhole) {
  struct Case {
    size_t out;
    size_t err;
    bool captureOut;
    bool captureErr;
  };
  // 300000 and 400000 bytes exceed a pipe's buffer; the last two rows check that an uncaptured
  // stream comes back empty while the other still arrives whole.
  const Case cases[] = {
      {0, 0, true, true},
      {5, 0, true, true},
      {0, 5, true, true},
      {300000, 400000, true, true},
      {300000, 400000, false, true},
      {300000, 400000, true, false},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i));
    ChildOptions options;
    options.captureOut = c.captureOut;
    options.captureErr = c.captureErr;
    const ChildResult r =
        runHelper({"write", std::to_string(c.out), std::to_string(c.err)}, options);
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(r.out, std::string(c.captureOut ? c.out : 0, 'o'));
    EXPECT_EQ(r.err, std::string(c.captureErr ? c.err : 0, 'e'));
  }
}

TEST(RunChild, EnvironmentIsInheritedOrExactlyTheOneGiven) {
  // Changes a child that inherits must see, undone when parent goes out of scope.
  testsupport::ScopedEnv parent;
  parent.set("MORV_SUPPORT_PARENT", std::string("from parent \xC3\xBC"))
      .set("MORV_SUPPORT_EMPTY", std::string(""))
      .set("MORV_SUPPORT_GONE", std::nullopt);
  const std::vector<std::string> query = {"env", "MORV_SUPPORT_PARENT", "MORV_SUPPORT_EMPTY",
                                          "MORV_SUPPORT_GONE", "MORV_SUPPORT_ONLY"};
  struct Case {
    const char *name;
    std::optional<testsupport::Environment> environment;
    std::vector<std::string> expected;
  };
  // The env mode is expected to print one line per queried name, as NAME=value or NAME unset, in
  // query order; the exact environment hides even MORV_SUPPORT_PARENT, which is set in this
  // process.
  const Case cases[] = {
      {"inherited",
       std::nullopt,
       {"MORV_SUPPORT_PARENT=from parent \xC3\xBC",
        "MORV_SUPPORT_EMPTY=", "MORV_SUPPORT_GONE unset", "MORV_SUPPORT_ONLY unset"}},
      {"exact",
       testsupport::Environment{{"MORV_SUPPORT_ONLY", "only \xE4\xB8\xAD"},
                                {"MORV_SUPPORT_EMPTY", ""}},
       {"MORV_SUPPORT_PARENT unset", "MORV_SUPPORT_EMPTY=", "MORV_SUPPORT_GONE unset",
        "MORV_SUPPORT_ONLY=only \xE4\xB8\xAD"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ChildOptions options;
    options.environment = c.environment;
    const ChildResult r = runHelper(query, options);
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(lines(r.out), c.expected);
  }
}

TEST(RunChild, RunsInTheWorkingDirectoryGiven) {
  testsupport::TempDir dir("morv support cwd");
  // The directory is fresh: only there is this file found.
  dir.write("marker", "");
  ChildOptions options;
  // Looking for the marker, rather than comparing paths, holds however the child spells the
  // directory.
  options.workDir = dir.path().u8string();
  const ChildResult r = runHelper({"cwd"}, options);
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  const std::vector<std::string> out = lines(r.out);
  ASSERT_EQ(out.size(), 1u) << describe(r);
  EXPECT_TRUE(fs::exists(fs::u8path(out[0]) / "marker")) << out[0];
}

TEST(RunChild, WhileRunningSeesTheChildThatRuns) {
  unsigned long seen = 0;
  ChildOptions options;
  options.whileRunning = [&seen](const testsupport::RunningChild &child) { seen = child.pid; };
  const ChildResult r = runHelper({"pid"}, options);
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  // seen starts at 0, so this shows the callback ran; the next checks show it got the child that
  // printed its own pid.
  EXPECT_NE(seen, 0u);
  EXPECT_EQ(seen, r.pid);
  EXPECT_EQ(lines(r.out), std::vector<std::string>{std::to_string(r.pid)});
}

#ifdef _WIN32
// runChild passes 99 to TerminateProcess at the timeout.
const long long kKilled = 99;
#else
// waitForEnd reports a signal as 128 + its number, and SIGKILL is 9.
const long long kKilled = 128 + 9;
#endif

TEST(RunChild, ChildIsKilledWhenItsTimeIsUp) {
  struct Case {
    const char *sleepMs;
    bool timedOut;
  };
  // The quick child gets a minute, so false shows a normal end; the sleeping one gets 300 ms and
  // must be killed long before its 120 seconds.
  const Case cases[] = {{"0", false}, {"120000", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sleepMs);
    ChildOptions options;
    options.timeout = std::chrono::milliseconds(c.timedOut ? 300 : 60000);
    const ChildResult r = runHelper({"sleep", c.sleepMs}, options);
    EXPECT_EQ(r.timedOut, c.timedOut) << describe(r);
    EXPECT_EQ(r.exitCode, c.timedOut ? kKilled : 0);
  }
}

TEST(RunChild, MissingProgramDoesNotStart) {
  testsupport::TempDir dir;
  // Nothing exists in a fresh directory; exitCode keeps its default of -1.
  const ChildResult r = runChild((dir.path() / "missing").u8string());
  EXPECT_FALSE(r.started);
  EXPECT_NE(r.startError, "");
  EXPECT_EQ(r.exitCode, -1);
}

} // namespace
