// The console companion morvc.exe under Wine: the same launch as morv.exe's,
// from morv's configuration, with the runtime's output on the companion's
// own standard streams (its console), failures on standard error, and
// Ctrl+C ending the editor.

#include "WinApi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "JliRecord.h"
#include "LaunchImage.h"

namespace {

using e2e::LaunchImage;
using testsupport::ChildResult;
using testsupport::RunningChild;
using testsupport::ScopedEnv;

class Companion : public ::testing::Test {
protected:
  void SetUp() override {
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    image.reset(new LaunchImage(info->name()));
    recordPath = image->root / L"record.txt";
    environment.set(L"VARNO_DEBUG", std::nullopt)
        .set(L"MORV_TEST_JLI_RECORD", recordPath.wstring())
        .set(L"MORV_TEST_JLI_QUERY_ENV", std::nullopt)
        .set(L"MORV_TEST_JLI_EXIT", std::nullopt)
        .set(L"MORV_TEST_JLI_RESULT", std::nullopt)
        .set(L"MORV_TEST_JLI_STDOUT", std::nullopt)
        .set(L"MORV_TEST_JLI_STDERR", std::nullopt)
        .set(L"MORV_TEST_JLI_SLEEP", std::nullopt)
        .set(L"MORV_TEST_JLI_LISTEN", std::nullopt)
        .set(L"LOCALAPPDATA", (image->root / L"local").wstring());
  }

  void TearDown() override { image.reset(); }

  ChildResult run(const std::vector<std::wstring> &args,
                  const std::function<void(const RunningChild &)> &whileRunning = {}) const {
    testsupport::ChildOptions options;
    for (const std::wstring &arg : args) {
      options.args.push_back(testsupport::utf8(arg));
    }
    options.timeout = std::chrono::milliseconds(60000);
    options.whileRunning = whileRunning;
    ChildResult r = testsupport::runChild(testsupport::utf8(image->companion().wstring()), options);
    EXPECT_TRUE(r.started) << r.startError;
    for (std::string *text : {&r.out, &r.err}) {
      text->erase(std::remove(text->begin(), text->end(), '\r'), text->end());
    }
    return r;
  }

  std::unique_ptr<LaunchImage> image;
  std::filesystem::path recordPath;
  ScopedEnv environment;
};

TEST_F(Companion, RunsTheLaunchersConfigurationWithTheRuntimesOutputOnItsStreams) {
  image->installTestRuntime();
  struct Case {
    const char *name;
    const wchar_t *variable; // MORV_TEST_JLI_EXIT or _RESULT
    const wchar_t *value;
    DWORD expected;
    const char *launcherError; // what the launcher adds to standard error
  };
  const Case cases[] = {
      {"exit 0", L"MORV_TEST_JLI_EXIT", L"0", 0, ""},
      {"exit 42", L"MORV_TEST_JLI_EXIT", L"42", 42, ""},
      {"a crash", L"MORV_TEST_JLI_EXIT", L"-1073741819", 0xC0000005, ""},
      {"entry point fails", L"MORV_TEST_JLI_RESULT", L"1", 1, "Failed to launch JVM\n"},
  };
  const std::string companion = testsupport::utf8(image->companion().wstring());
  for (const bool restart : {true, false}) {
    // Only morv's configuration: the companion reads its twin's.
    image->writeCfg(std::string("[Application]\napp.mainclass=from.MorvCfg\n") +
                    (restart ? "" : "win.norestart=true\n"));
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (restart ? ", restart path" : ", direct path"));
      std::filesystem::remove(recordPath);
      ScopedEnv env;
      env.set(L"MORV_TEST_JLI_STDOUT", std::wstring(L"out from the editor\n"))
          .set(L"MORV_TEST_JLI_STDERR", std::wstring(L"err from the editor\n"))
          .set(c.variable, std::wstring(c.value));
      const ChildResult r = run({L"file.txt"});
      EXPECT_FALSE(r.timedOut);
      EXPECT_EQ(r.exitCode, c.expected) << r.err;
      EXPECT_EQ(r.out, "out from the editor\n");
      EXPECT_EQ(r.err, std::string("err from the editor\n") + c.launcherError);
      const std::vector<jlirecord::Call> calls = jlirecord::readRecord(recordPath);
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].processId != static_cast<long long>(r.pid), restart);
      const std::vector<std::optional<std::string>> expectedArgs = {
          companion, "-Dvarno.app-path=" + companion, "from.MorvCfg", "file.txt"};
      EXPECT_EQ(calls[0].args, expectedArgs);
    }
  }
  // Seen on the console: nothing is logged for the user, and no dialog
  // shows (the display tests see that none opens).
  EXPECT_FALSE(std::filesystem::exists(image->root / L"local" / L"morv" / L"launcher.log"));
}

TEST_F(Companion, FailuresGoToStandardErrorOnly) {
  image->writeCfg("[Application]\n");
  const ChildResult r = run({});
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1u);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Failed to find JVM in \"" +
                       testsupport::utf8((image->root / L"runtime").wstring()) + "\" directory.\n");
}

// Ctrl+C in the companion's console: the editor (the runtime, in the
// restarted child or in the companion itself) ends as a JVM does, with 130,
// and the companion ends with that code.
TEST_F(Companion, CtrlCEndsTheEditorAndTheCompanionPassesItsCodeOn) {
  // A console of this test's own, which the companion shares.
  FreeConsole();
  ASSERT_TRUE(AllocConsole());
  image->installTestRuntime();
  environment.set(L"MORV_TEST_JLI_SLEEP", std::wstring(L"60000"));
  for (const bool restart : {true, false}) {
    SCOPED_TRACE(restart ? "restart path" : "direct path");
    std::filesystem::remove(recordPath);
    image->writeCfg(std::string("[Application]\n") + (restart ? "" : "win.norestart=true\n"));
    const ChildResult r = run({}, [&](const RunningChild &) {
      ASSERT_TRUE(e2e::waitForFile(recordPath, 30000)) << "the runtime was not reached";
      // This process sits out its own event.
      SetConsoleCtrlHandler(nullptr, TRUE);
      EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    });
    SetConsoleCtrlHandler(nullptr, FALSE);
    EXPECT_FALSE(r.timedOut) << "Ctrl+C did not end the editor";
    EXPECT_EQ(r.exitCode, 130u) << r.err;
  }
  FreeConsole();
}

} // namespace
