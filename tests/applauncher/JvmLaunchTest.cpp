/*
 * Runs Jvm::launch against a test runtime whose JLI_Launch writes each call it receives to a
 * record file named by an environment variable, and reads the record back. The fixture holds that
 * variable, the list of variables the runtime is asked to report, and the result and exit switches
 * in ScopedEnv members for each test's lifetime. Tests cover how arguments and environment reach
 * JLI_Launch, an empty argument list, non-zero results, a missing library or entry point, debug
 * tracing to stderr, the TRACE log entries and the runtime ending the process.
 */
#include <gtest/gtest.h>

#include "ErrorHandling.h"
#include "JliRecord.h"
#include "JvmLauncher.h"
#include "TestSupport.h"

using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

// A VnErrorBase gives its message without the location prefix; any other exception is marked so
// that a mismatch shows where it came from.
std::string plainMessageOf(const std::exception &e) {
  const VnErrorBase *vn = dynamic_cast<const VnErrorBase *>(&e);
  return vn ? vn->plainMessage() : std::string("(not a VnError) ") + e.what();
}

// The look-up call the platform layer names in its error.
#ifdef _WIN32
const std::string kLookUp = "GetProcAddress(";
// Error messages begin with the failing platform call, for example kLookUp, then the library path,
// then ", JLI_Launch) failed".
const std::string kLoad = "LoadLibraryW(";
#else
const std::string kLookUp = "dlsym(";
const std::string kLoad = "dlopen(";
#endif

// The built-in path is UTF-8; on Windows its slashes are turned into backslashes, and elsewhere it
// is returned as decoded.
tstring libraryPath(const char *built) {
  tstring path = tstrings::decodeUtf8(built);
#ifdef _WIN32
  for (wchar_t &c : path) {
    if (c == L'/') {
      c = L'\\';
    }
  }
#endif
  return path;
}

// Runs Jvm::launch against the test runtime with a record file of its own.
class LaunchWithTestRuntime : public testing::Test {
protected:
  // Members are built in declaration order, so dir exists before record uses dir.path().
  // MORV_TEST_LAUNCH_A and B start unset, so a variable the launcher does not set is recorded as
  // absent.
  LaunchWithTestRuntime()
      : record("MORV_TEST_JLI_RECORD",
               tstrings::encodeUtf8(testsupport::toT(dir.path() / "record"))),
        query("MORV_TEST_JLI_QUERY_ENV", std::string("MORV_TEST_LAUNCH_A;MORV_TEST_LAUNCH_B")),
        result("MORV_TEST_JLI_RESULT", std::nullopt), exitCode("MORV_TEST_JLI_EXIT", std::nullopt),
        a("MORV_TEST_LAUNCH_A", std::nullopt), b("MORV_TEST_LAUNCH_B", std::nullopt) {}

  // Each JLI_Launch call the runtime received adds one Call to the record.
  std::vector<jlirecord::Call> calls() const {
    return jlirecord::readRecord(dir.path() / "record");
  }

  TempDir dir;
  ScopedEnv record;
  ScopedEnv query;
  ScopedEnv result;
  ScopedEnv exitCode;
  ScopedEnv a;
  ScopedEnv b;
};

// The empty third argument must arrive as an empty string, not be dropped. JLI_Launch's other
// parameters get zeros, null arrays, empty versions and "java" as both names. Environment values
// arrive as UTF-8, and an empty value is recorded as set but empty, which differs from nullopt.
TEST_F(LaunchWithTestRuntime, PassesTheLaunchDataToJliLaunch) {
  Jvm jvm;
  jvm.setPath(libraryPath(MORV_TEST_JLI_FILE))
      .addArgument(L"C:\\app\\Demo.exe")
      .addArgument(L"-Dx=a b")
      .addArgument(L"")
      .addArgument(L"Main");
  jvm.addEnvVariable(L"MORV_TEST_LAUNCH_A", L"w\u00E9rt \u20AC")
      .addEnvVariable(L"MORV_TEST_LAUNCH_B", L"");
  jvm.launch();

  const std::vector<jlirecord::Call> recorded = calls();
  ASSERT_EQ(recorded.size(), 1u);
  const jlirecord::Call &c = recorded[0];
  EXPECT_EQ(c.argc, 4);
  const std::vector<std::optional<std::string>> args = {std::string("C:\\app\\Demo.exe"),
                                                        std::string("-Dx=a b"), std::string(""),
                                                        std::string("Main")};
  EXPECT_EQ(c.args, args);
  EXPECT_TRUE(c.argvNullTerminated);
  EXPECT_EQ(c.jargc, 0);
  EXPECT_TRUE(c.jargvNull);
  EXPECT_EQ(c.appclassc, 0);
  EXPECT_TRUE(c.appclassvNull);
  EXPECT_EQ(c.fullversion, std::string(""));
  EXPECT_EQ(c.dotversion, std::string(""));
  EXPECT_EQ(c.pname, std::string("java"));
  EXPECT_EQ(c.lname, std::string("java"));
  EXPECT_EQ(c.javaargs, 0);
  EXPECT_EQ(c.cpwildcard, 0);
  EXPECT_EQ(c.javaw, 0);
  EXPECT_EQ(c.ergo, 0);
  const std::map<std::string, std::optional<std::string>> env = {
      {"MORV_TEST_LAUNCH_A", std::string("w\xC3\xA9rt \xE2\x82\xAC")},
      {"MORV_TEST_LAUNCH_B", std::string("")},
  };
  EXPECT_EQ(c.env, env);
}

// Even with no arguments argv must hold a terminating NULL; with no variables added, A stays
// absent.
TEST_F(LaunchWithTestRuntime, ZeroArgumentsStillEndInNull) {
  Jvm jvm;
  jvm.setPath(libraryPath(MORV_TEST_JLI_FILE));
  jvm.launch();
  const std::vector<jlirecord::Call> recorded = calls();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].argc, 0);
  EXPECT_TRUE(recorded[0].args.empty());
  EXPECT_TRUE(recorded[0].argvNullTerminated);
  EXPECT_EQ(recorded[0].env.at("MORV_TEST_LAUNCH_A"), std::nullopt);
}

// Each of 1, -1 and 255 is a failure, yet the runtime was still called, so three calls are
// recorded. The plain message has no location, while what() carries the "Jvm::launch(): " prefix.
TEST_F(LaunchWithTestRuntime, NonZeroResultFails) {
  for (const char *code : {"1", "-1", "255"}) {
    SCOPED_TRACE(code);
    result.set("MORV_TEST_JLI_RESULT", std::string(code));
    Jvm jvm;
    jvm.setPath(libraryPath(MORV_TEST_JLI_FILE)).addArgument(L"prog");
    try {
      jvm.launch();
      ADD_FAILURE() << "no error raised";
    } catch (const std::runtime_error &e) {
      EXPECT_EQ(plainMessageOf(e), "Failed to launch JVM");
      EXPECT_NE(std::string(e.what()).find("Jvm::launch(): "), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(calls().size(), 3u);
}

// A load or look-up failure must surface before the environment is changed, so MORV_TEST_LAUNCH_A
// stays unset and no call is recorded.
TEST_F(LaunchWithTestRuntime, NoEnvironmentChangeWhenTheEntryPointIsMissing) {
  struct Case {
    const char *name;
    tstring path;
    std::string expectedStart;
  };
  const tstring nojli = libraryPath(MORV_TEST_NOJLI_FILE);
  const tstring missing = testsupport::toT(dir.path() / "no-such-jli.lib");
  const Case cases[] = {
      {"library without JLI_Launch", nojli,
       kLookUp + tstrings::encodeUtf8(nojli) + ", JLI_Launch) failed"},
      {"library that does not exist", missing, kLoad + tstrings::encodeUtf8(missing) + ") failed"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Jvm jvm;
    jvm.setPath(c.path).addArgument(L"prog").addEnvVariable(L"MORV_TEST_LAUNCH_A", L"set");
    try {
      jvm.launch();
      ADD_FAILURE() << "no error raised";
    } catch (const std::runtime_error &e) {
      const std::string message = plainMessageOf(e);
      EXPECT_EQ(message.compare(0, c.expectedStart.size(), c.expectedStart), 0) << message;
    }
    EXPECT_EQ(testsupport::getEnv("MORV_TEST_LAUNCH_A"), std::nullopt);
  }
  EXPECT_TRUE(calls().empty());
}

// VARNO_DEBUG=true makes launch print the library, each argument and each variable in brackets to
// stderr, with values as UTF-8. Only the presence of this block is checked.
TEST_F(LaunchWithTestRuntime, TracesTheLaunchDataWithDebugSwitch) {
  ScopedEnv debug("VARNO_DEBUG", std::string("true"));
  Jvm jvm;
  jvm.setPath(libraryPath(MORV_TEST_JLI_FILE)).addArgument(L"prog").addArgument(L"x y");
  jvm.addEnvVariable(L"MORV_TEST_LAUNCH_A", L"\u00E9\u65E5");
  testing::internal::CaptureStderr();
  jvm.launch();
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string expected = "jli lib: [" + tstrings::encodeUtf8(jvm.getPath()) +
                               "]\njli arg[0]: [prog]\njli arg[1]: [x y]\n"
                               "env var[0]: MORV_TEST_LAUNCH_A=[\xC3\xA9\xE6\x97\xA5]\n";
  EXPECT_NE(err.find(expected), std::string::npos) << err;
}

TEST_F(LaunchWithTestRuntime, TracesTheLaunchSteps) {
  Jvm jvm;
  // In the size below, the two pointers are the argument and the NULL that ends argv.
  jvm.setPath(libraryPath(MORV_TEST_JLI_FILE)).addArgument(L"prog");
  // Header, path with its NUL, two argument pointers, "prog" with its NUL.
  const std::string size =
      std::to_string(40 + tstrings::encodeUtf8(jvm.getPath()).size() + 1 + 16 + 5);
  testsupport::CapturedLog log;
  jvm.launch();
  const std::vector<tstring> messages = log.messages(L"TRACE");
  ASSERT_EQ(messages.size(), 4u);
  // Measured by the size query, measured again before writing, written.
  const tstring need = tstrings::decodeUtf8("Need " + size + " bytes for JvmlLauncherData buffer");
  EXPECT_EQ(messages[0], need);
  EXPECT_EQ(messages[1], need);
  const tstring initialized = tstrings::decodeUtf8("Initialized " + size + " bytes at ");
  EXPECT_TRUE(tstrings::hasPrefix(messages[2], initialized)) << tstrings::encodeUtf8(messages[2]);
  EXPECT_TRUE(tstrings::hasSuffix(messages[2], L" address")) << tstrings::encodeUtf8(messages[2]);
  // The suffix " address" is 8 characters, so this requires some address text between the prefix
  // and the suffix.
  EXPECT_GT(messages[2].size(), initialized.size() + 8);
  EXPECT_EQ(messages[3], L"JVM library: \"" + jvm.getPath() + L"\"");
  // The first three TRACE entries come from initJvmlLauncherData and the library line from
  // Jvm::launch.
  const std::vector<tstring> functions = {L"JliLaunchData::initJvmlLauncherData",
                                          L"JliLaunchData::initJvmlLauncherData",
                                          L"JliLaunchData::initJvmlLauncherData", L"Jvm::launch"};
  EXPECT_EQ(log.functions(L"TRACE"), functions);
}

TEST_F(LaunchWithTestRuntime, RuntimeCanEndTheProcess) {
  exitCode.set("MORV_TEST_JLI_EXIT", std::string("7"));
  Jvm jvm;
  jvm.setPath(libraryPath(MORV_TEST_JLI_FILE)).addArgument(L"prog");
  // MORV_TEST_JLI_EXIT makes the runtime end the process. EXPECT_EXIT runs launch in a child
  // process and checks exit status 7, and the empty pattern accepts any stderr.
  EXPECT_EXIT(jvm.launch(), testing::ExitedWithCode(7), "");
  exitCode.set("MORV_TEST_JLI_EXIT", std::nullopt);
}

} // namespace
