#ifndef MORV_TEST_LINUXE2E_H
#define MORV_TEST_LINUXE2E_H

// The fixture of the Linux end-to-end tests: every test lays out an
// application image in a temporary directory (a copy of morv, app/morv.cfg,
// the probe application's jars, runtime -> the JDK) and runs the launcher as
// a child process; the probe prints what it received.

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "Environment.h"
#include "TempDir.h"

namespace e2e {

namespace fs = std::filesystem;
using testsupport::ChildResult;

typedef testsupport::Environment Env;

// "key=value" lines of the probe's report; a key may repeat ("arg").
inline std::vector<std::string> reportValues(const std::string &out, const std::string &key) {
  std::vector<std::string> values;
  std::istringstream lines(out);
  std::string line;
  const std::string prefix = key + "=";
  while (std::getline(lines, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0) {
      values.push_back(line.substr(prefix.size()));
    }
  }
  return values;
}

inline std::string reportValue(const std::string &out, const std::string &key) {
  const std::vector<std::string> values = reportValues(out, key);
  return values.size() == 1 ? values[0] : "<" + std::to_string(values.size()) + " values>";
}

inline std::vector<std::string> splitList(const std::string &text, char separator) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  while (true) {
    const std::string::size_type end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) {
      return parts;
    }
    start = end + 1;
  }
}

inline void writeFile(const fs::path &path, const std::string &content) {
  ASSERT_TRUE(testsupport::writeFile(path, content)) << path;
}

inline std::string describe(const ChildResult &r) {
  return (r.started ? "" : "not started: " + r.startError + "\n") + "exit code " +
         std::to_string(r.exitCode) + "\n--- stdout\n" + r.out + "--- stderr\n" + r.err;
}

inline const std::string kJavaHome = MORV_E2E_JAVA_HOME;

// A class path of two jars, the probe's main class and two arguments.
inline const char *const kClassPathCfg = "[Application]\n"
                                         "app.classpath=$APPDIR/probe-main.jar\n"
                                         "app.classpath=$APPDIR/probe-helper.jar\n"
                                         "app.mainclass=probe.Main\n"
                                         "[ArgOptions]\n"
                                         "arguments=one\n"
                                         "arguments=two words\n";

class LinuxLauncherE2e : public ::testing::Test {
protected:
  // The probe's jars are built with the test; every case copies them.
  static void SetUpTestSuite() {
    suiteTemp.reset(new testsupport::TempDir("morv-e2e"));
    suiteDir = suiteTemp->path();
  }

  static void TearDownTestSuite() { suiteTemp.reset(); }

  void SetUp() override {
    ASSERT_FALSE(suiteDir.empty());
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->name());
    for (char &c : name) {
      if (c == '/') {
        c = '_';
      }
    }
    root = suiteDir / ("image-" + name);
    fs::remove_all(root);
    appDir = root / "app";
    fs::create_directories(appDir);
    launcher = root / "morv";
    fs::copy_file(MORV_E2E_LAUNCHER, launcher);
    fs::create_directory_symlink(kJavaHome, root / "runtime");
    fs::copy(MORV_E2E_PROBE_JARS, appDir, fs::copy_options::recursive);
    home = root / "home";
    fs::create_directories(home);
    // Short: socket paths inside it must fit a sockaddr_un.
    static int runtimeDirs = 0;
    runtimeDir = suiteDir / ("run-" + std::to_string(runtimeDirs++));
    fs::remove_all(runtimeDir);
    fs::create_directory(runtimeDir);
    fs::permissions(runtimeDir, fs::perms::owner_all);
  }

  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  void writeCfg(const std::string &text) { writeFile(appDir / "morv.cfg", text); }

  // The environment every case starts from: the test's own, without what
  // would change the launch, with a UTF-8 locale (the JVM decodes its
  // arguments by the locale), a home directory inside the image and a
  // runtime directory of the test's own.
  Env baseEnv() const {
    Env env = testsupport::currentEnvironment();
    for (const char *name : {"VARNO_DEBUG", "LD_LIBRARY_PATH", "XDG_CONFIG_HOME", "XDG_STATE_HOME",
                             "JAVA_TOOL_OPTIONS", "_JAVA_OPTIONS", "JDK_JAVA_OPTIONS", "CLASSPATH",
                             "LANG", "LANGUAGE", "DISPLAY", "WAYLAND_DISPLAY", "TMPDIR"}) {
      env.erase(name);
    }
    env["LC_ALL"] = "C.UTF-8";
    env["HOME"] = home.string();
    env["XDG_RUNTIME_DIR"] = runtimeDir.string();
    env["ASAN_OPTIONS"] = MORV_E2E_CHILD_ASAN_OPTIONS;
    return env;
  }

  ChildResult runMorv(const std::vector<std::string> &args = {}) const {
    return runMorv(args, baseEnv());
  }

  ChildResult runMorv(const std::vector<std::string> &args, const Env &env) const {
    return runIn(launcher.string(), args, env);
  }

  // `program` with exactly `env`, in the image root.
  ChildResult runIn(const std::string &program, const std::vector<std::string> &args,
                    const Env &env) const {
    testsupport::ChildOptions options;
    options.args = args;
    options.environment = env;
    options.workDir = root.string();
    return testsupport::runChild(program, options);
  }

  static inline std::unique_ptr<testsupport::TempDir> suiteTemp;
  static inline fs::path suiteDir;
  fs::path root;
  fs::path appDir;
  fs::path launcher;
  fs::path home;
  // The user's runtime directory, where single-instance endpoints live.
  fs::path runtimeDir;
};

} // namespace e2e

#endif
