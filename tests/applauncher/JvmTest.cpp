/*
 * Tests how Jvm turns a loaded CfgFile into its ordered argument vector, how it detects a splash
 * option, how it records and applies environment variables, and how it traces its own construction
 * and destruction. Tests that inspect log records install a CapturedLog or their own appender on
 * the LogRouter singleton, and the previous appender is restored afterwards. Expected argument
 * vectors are written as patterns whose placeholders expand() resolves against the test's
 * temporary directory and the running process's path.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "CfgFile.h"
#include "FileUtils.h"
#include "JvmLauncher.h"
#include "SysInfo.h"
#include "TestSupport.h"

using testsupport::CapturedLog;
using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

// {tmp} stands for the test's directory, {app-path} for the argument that
// names the running program.
tstring_array expand(const tstring_array &pattern, const tstring &tmp) {
  // Built once per call; it depends on where the test binary runs, so no expected vector can spell
  // it out literally.
  const tstring appPath = L"-Dvarno.app-path=" + SysInfo::getProcessModulePath();
  tstring_array out;
  // Taken by value so the replacements below edit a copy, not the pattern.
  for (tstring s : pattern) {
    // Only an element that is exactly the placeholder is swapped; "{app-path}" inside other text
    // is left alone.
    if (s == L"{app-path}") {
      out.push_back(appPath);
      continue;
    }
    // Each pass searches again from the start, so every occurrence is replaced; 5 is the length of
    // "{tmp}".
    for (size_t pos; (pos = s.find(L"{tmp}")) != tstring::npos;) {
      s.replace(pos, 5, tmp);
    }
    // The platform's path list separator: ';' on Windows, ':' on Linux.
    for (size_t pos; (pos = s.find(L"{sep}")) != tstring::npos;) {
      // Replaces the five placeholder characters with one separator character, e.g.
      // "a.jar{sep}b.jar" becomes "a.jar:b.jar" on Linux.
      s.replace(pos, 5, 1, FileUtils::pathListSeparator);
    }
    out.push_back(s);
  }
  return out;
}

// Taken together, the cases give the order of the result: --module-path, -classpath, -splash, the
// Java options, the app-path property, -m, the main class, -jar, then the program arguments. Keys
// outside the sections that are read, or in the wrong section, add nothing, and the app-path
// property appears in every case.
TEST(JvmInitFromConfigFile, BuildsTheArgumentVector) {
  struct Case {
    const char *name;
    std::string text;
    tstring_array expected;
    bool warned;
  };
  // Each case names its own .cfg text; keys in [Application] that these cases show as ignored,
  // such as app.runtime or win.norestart, leave only the app-path property.
  const Case cases[] = {
      {"nothing consulted",
       "[Application]\napp.runtime=r\napp.version=1\napp.memory=2\n"
       "win.norestart=1\n[AppCDSJavaOptions]\njava-options=-Xa\n"
       "[AppCDSGenerateCacheJavaOptions]\njava-options=-Xb\n",
       {L"{app-path}"},
       false},
      {"the worked example",
       "[Application]\napp.classpath=a.jar\napp.classpath=b.jar\napp.mainclass=x.Main\n"
       "[JavaOptions]\njava-options=-Xmx512m\n[ArgOptions]\narguments=one\n",
       {L"-classpath", L"a.jar{sep}b.jar", L"-Xmx512m", L"{app-path}", L"x.Main", L"one"},
       false},
      // One option for all values: the runtime keeps only the last of
      // several --module-path options.
      {"two module path values",
       "[Application]\napp.modulepath=m1\napp.modulepath=m2\n",
       {L"--module-path", L"m1{sep}m2", L"{app-path}"},
       false},
      {"one class path value",
       "[Application]\napp.classpath=only.jar\n",
       {L"-classpath", L"only.jar", L"{app-path}"},
       false},
      {"last values win",
       "[Application]\napp.mainclass=C1\napp.mainclass=C2\napp.mainmodule=M1\n"
       "app.mainmodule=M2\napp.mainjar=J1\napp.mainjar=J2\n",
       {L"{app-path}", L"-m", L"M2", L"C2", L"-jar", L"J2"},
       false},
      {"module and jar",
       "[Application]\napp.mainjar=app.jar\napp.mainmodule=mod/x.Main\n",
       {L"{app-path}", L"-m", L"mod/x.Main", L"-jar", L"app.jar"},
       false},
      {"options stay whole",
       "[JavaOptions]\njava-options=-Dname=a b\njava-options=\"-Dq=1\"\njava-options=\n",
       {L"-Dname=a b", L"\"-Dq=1\"", L"", L"{app-path}"},
       false},
      {"existing splash file",
       "[Application]\napp.splash=nothing\napp.splash=$TMP/splash.png\n",
       {L"-splash:{tmp}/splash.png", L"{app-path}"},
       false},
      {"splash directory",
       "[Application]\napp.splash=$TMP\n",
       {L"-splash:{tmp}", L"{app-path}"},
       false},
      {"missing splash file", "[Application]\napp.splash=$TMP/none.png\n", {L"{app-path}"}, true},
      {"names in the wrong section",
       "[JavaOptions]\napp.mainclass=X\narguments=a\n[Application]\njava-options=-Xy\n"
       "[ArgOptions]\napp.classpath=c\n",
       {L"{app-path}"},
       false},
      {"everything in order",
       "[ArgOptions]\narguments=a1\narguments=a2\n[JavaOptions]\njava-options=-Xj\n"
       "[Application]\napp.mainjar=j.jar\napp.mainclass=Cls\napp.mainmodule=mod\n"
       "app.splash=$TMP/splash.png\napp.classpath=cp\napp.modulepath=mp\n",
       {L"--module-path", L"mp", L"-classpath", L"cp", L"-splash:{tmp}/splash.png", L"-Xj",
        L"{app-path}", L"-m", L"mod", L"Cls", L"-jar", L"j.jar", L"a1", L"a2"},
       false},
  };
  // One directory serves every case, so splash.png exists for all of them and none.png for none.
  TempDir dir;
  // Its content does not matter; the splash cases show that an existing path, even a directory, is
  // accepted.
  dir.write("splash.png", "png");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The same x.cfg is overwritten for each case, and $TMP in the text is expanded to the
    // directory's path before the Jvm sees it.
    const CfgFile cfg = CfgFile::load(testsupport::toT(dir.write("x.cfg", c.text)))
                            .expandMacros({{L"TMP", testsupport::toT(dir.path())}});
    // Set up after loading, so only records written by the Jvm are captured.
    CapturedLog log;
    Jvm jvm;
    jvm.initFromConfigFile(cfg);
    // The same directory path goes into the expected pattern, so "{tmp}" matches what $TMP became.
    EXPECT_EQ(jvm.getArguments(), expand(c.expected, testsupport::toT(dir.path())));
    const std::vector<tstring> warnings = log.messages(L"WARNING");
    if (c.warned) {
      // The path in the message is the expanded macro value, so it uses '/' as the config text
      // did, on every platform.
      EXPECT_EQ(warnings,
                std::vector<tstring>{L"Splash property ignored. File \"" +
                                     testsupport::toT(dir.path()) + L"/none.png\" not found"});
      // The warning is attributed to initFromConfigFile itself, not to a helper it calls.
      EXPECT_EQ(log.functions(L"WARNING"), std::vector<tstring>{L"Jvm::initFromConfigFile"});
    } else {
      EXPECT_TRUE(warnings.empty());
    }
  }
}

// Arguments added before the call stay first; the config's arguments are appended after them.
TEST(JvmInitFromConfigFile, AppendsAfterExistingArguments) {
  CfgFile cfg;
  cfg.setPropertyValue(CfgFile::application, CfgFile::mainclass, {L"M"});
  Jvm jvm;
  jvm.addArgument(L"program").initFromConfigFile(cfg);
  // No pattern here uses "{tmp}", so an empty directory text is enough.
  EXPECT_EQ(jvm.getArguments(), expand({L"program", L"{app-path}", L"M"}, L""));
}

// The cases show the rule: true when any argument, at any position, starts with exactly "-splash:"
// in lower case; "-splash" with no colon, other letter cases and a leading blank do not count, and
// an empty vector gives false.
TEST(Jvm, HasSplashOption) {
  struct Case {
    tstring_array args;
    bool expected;
  };
  const Case cases[] = {
      {{}, false},
      {{L"prog", L"-Xmx1g"}, false},
      {{L"prog", L"-splash:x.png"}, true},
      {{L"-splash:"}, true},
      {{L"prog", L"Main", L"-splash:in-app-args"}, true},
      {{L"prog", L"-SPLASH:x.png", L"-Splash:y"}, false},
      {{L"prog", L"-splash"}, false},
      {{L"prog", L" -splash:x"}, false},
  };
  // Cases have no names, so the index identifies a failing one.
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    Jvm jvm;
    for (const tstring &a : cases[i].args) {
      jvm.addArgument(a);
    }
    EXPECT_EQ(jvm.hasSplashOption(), cases[i].expected) << "case " << i;
  }
}

// The variable names are used only by this test and are held by ScopedEnv for its duration.
TEST(Jvm, AppliesEnvironmentVariablesInOrder) {
  ScopedEnv a("MORV_TEST_JVM_A", std::nullopt);
  ScopedEnv b("MORV_TEST_JVM_B", std::nullopt);
  Jvm jvm;
  // MORV_TEST_JVM_A is added twice on purpose, to show duplicates are kept rather than merged.
  jvm.addEnvVariable(L"MORV_TEST_JVM_A", L"first")
      .addEnvVariable(L"MORV_TEST_JVM_B", L"w\u00E9rt")
      .addEnvVariable(L"MORV_TEST_JVM_A", L"second");
  // Both lists keep every call, in call order, duplicates included.
  EXPECT_EQ(jvm.getEnvVarNames(),
            (tstring_array{L"MORV_TEST_JVM_A", L"MORV_TEST_JVM_B", L"MORV_TEST_JVM_A"}));
  EXPECT_EQ(jvm.getEnvVarValues(), (tstring_array{L"first", L"w\u00E9rt", L"second"}));
  // Applying in order means the later value of A overwrites the earlier one.
  jvm.applyEnvVariables();
  EXPECT_EQ(testsupport::getEnv("MORV_TEST_JVM_A"), std::string("second"));
  // The non-ASCII value reaches the process environment UTF-8 encoded: U+00E9 becomes the two
  // bytes C3 A9.
  EXPECT_EQ(testsupport::getEnv("MORV_TEST_JVM_B"), std::string("w\xC3\xA9rt"));
}

// The CapturedLog outlives the inner block, so both the constructor's and the destructor's records
// are caught.
TEST(Jvm, TracesItsLifetime) {
  CapturedLog log;
  tstring id;
  {
    Jvm jvm;
    // The prefix is formatted from the object's address exactly as the Jvm formats its own trace
    // messages, so the comparison below is exact.
    id = (tstrings::MessageBuilder() << "Jvm(" << static_cast<const void *>(&jvm) << ")::").str();
  }
  // Exactly two TRACE records: one from construction and one from destruction.
  EXPECT_EQ(log.messages(L"TRACE"), (std::vector<tstring>{id + L"Jvm()", id + L"~Jvm()"}));
  EXPECT_EQ(log.functions(L"TRACE"), (std::vector<tstring>{L"Jvm::Jvm", L"Jvm::~Jvm"}));
}

// An appender that fails for TRACE records and keeps the others.
class FailingTraceAppender : public LogAppender {
public:
  // Throws only for TRACE, so the ERROR record that reports the failure is kept.
  void append(const LogRecord &record) override {
    if (record.levelName == L"TRACE") {
      throw std::runtime_error("appender failed");
    }
    records.push_back(record);
  }
  std::vector<LogRecord> records;
};

// The destructor's trace call throws inside the appender; the destructor must catch that exception
// and log it as an ERROR instead of letting it escape.
TEST(Jvm, DestructorLetsNoFailureOfItsTraceOut) {
  FailingTraceAppender failing;
  // Kept so the normal appender can be put back before any assertion can end the test early.
  LogAppender *const saved = LogRouter::instance().getAppender();
  {
    // Built while the appender works, so that only the destructor's
    // record fails.
    std::unique_ptr<Jvm> jvm(new Jvm());
    LogRouter::instance().setAppender(&failing);
    // Destroys the Jvm while the failing appender is installed.
    jvm.reset();
  }
  // Restored before the ASSERT below, which would return from the test and otherwise leave the
  // failing appender in place.
  LogRouter::instance().setAppender(saved);
  // One record only: the failed TRACE was never stored, and the ERROR that reports it was.
  ASSERT_EQ(failing.records.size(), 1u);
  EXPECT_EQ(failing.records[0].levelName, L"ERROR");
  EXPECT_EQ(failing.records[0].message, L"Exception with message 'appender failed' caught");
  EXPECT_EQ(failing.records[0].functionName, L"Jvm::~Jvm");
}

} // namespace
