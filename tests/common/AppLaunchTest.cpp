/*
 * Runs the helper program app_launch_child as a separate process in several modes and checks its
 * exit code, standard error and standard output. Each run has VARNO_DEBUG set to a given value or
 * left unset. The matches helper compares output against a pattern where '#' stands for a run of
 * digits and "\n" for the platform line end, so source line numbers and line endings need not be
 * fixed. The last test calls app::isDebugEnabled in this process after each change of the
 * variable, to show the value is read anew on every call.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Environment.h"
#include "app.h"
#include "SysInfo.h"

namespace {

// A path with non-ASCII UTF-8 bytes, used in the expected messages so that the child's error text
// must carry these bytes through unchanged.
const char kPath[] = "C:\\Users\\J\xC3\xBCrgen\\\xE4\xB8\xAD-caf\xC3\xA9.cfg";

// `expected` with '#' standing for one or more digits, and "\n" for the
// platform's text line end.
bool matches(const std::string &text, const std::string &expected) {
  // A "\n" in the pattern consumes exactly eol.size() characters; with eol "\r\n", pattern "a\n"
  // matches text "a\r\n" and leaves t at 3.
  const std::string eol = testsupport::textLineEnd();
  std::size_t t = 0;
  for (std::size_t e = 0; e < expected.size(); ++e) {
    if (expected[e] == '#') {
      const std::size_t start = t;
      // Greedy: takes every following digit. The cast to unsigned char keeps bytes above 0x7F from
      // reaching isdigit as negative values, which the standard leaves undefined.
      while (t < text.size() && std::isdigit(static_cast<unsigned char>(text[t]))) {
        ++t;
      }
      // '#' needs at least one digit, so "app.cpp:#:" does not match "app.cpp::".
      if (t == start) {
        return false;
      }
    } else if (expected[e] == '\n') {
      // When t equals text.size() the compared substring is empty, so a missing line end fails
      // here instead of reading past the text.
      if (text.compare(t, eol.size(), eol) != 0) {
        return false;
      }
      t += eol.size();
    } else {
      // t can reach text.size() only when the text is shorter than the pattern, which is a
      // mismatch.
      if (t >= text.size() || text[t] != expected[e]) {
        return false;
      }
      ++t;
    }
  }
  // All of the text must be used, so extra trailing output fails the match, and an empty pattern
  // matches only empty text.
  return t == text.size();
}

const std::string kEntering = "[TRACE] app.cpp:#: Entering app::launch\n";
const std::string kExiting = "[TRACE] app.cpp:0: Exiting app::launch (entered at app.cpp:#)\n";

// app_launch_child with `args`, VARNO_DEBUG set to `debug` or unset.
testsupport::ChildResult runLaunchChild(const std::vector<std::string> &args, const char *debug) {
  // env stays alive until runChild returns, so the child is started while VARNO_DEBUG has this
  // value or is unset.
  testsupport::ScopedEnv env("VARNO_DEBUG",
                             debug ? std::optional<std::string>(debug) : std::nullopt);
  testsupport::ChildOptions options;
  options.args = args;
  return testsupport::runChild(testsupport::besideThisProgram("app_launch_child"), options);
}

// One child run: the mode argument, the VARNO_DEBUG value, and the expected exit code and standard
// error pattern in matches syntax.
struct Case {
  const char *mode;
  const char *debug; // VARNO_DEBUG, null for unset
  int exitCode;
  std::string err;
};

TEST(AppLaunchTest, ExitCodeAndStandardError) {
  const std::string vnPlain = std::string("Cannot open ") + kPath;
  const std::string runtimeText = std::string("Plain failure at ") + kPath;
  // With debug off, standard error holds only the bare message line, or "Unknown error" for the
  // logic and int modes. With "true", an ERROR trace line that shows the full located text comes
  // first, and the entering and exiting traces wrap everything.
  const Case cases[] = {
      {"return", nullptr, 0, ""},
      {"return", "true", 0, kEntering + "[TRACE] app_launch_child.cpp:#: working\n" + kExiting},
      {"vnerror", nullptr, 1, vnPlain + "\n"},
      {"vnerror", "true", 1,
       kEntering +
           "[ERROR] app.cpp:#: Exception with message 'app_launch_child.cpp(#) at "
           "failWithVnError(): " +
           vnPlain + "' caught\n" + vnPlain + "\n" + kExiting},
      // The exception's own text, not the C runtime's errno text.
      {"runtime", nullptr, 1, runtimeText + "\n"},
      {"runtime", "true", 1,
       kEntering + "[ERROR] app.cpp:#: Exception with message '" + runtimeText + "' caught\n" +
           runtimeText + "\n" + kExiting},
      {"logic", nullptr, 1, "Unknown error\n"},
      {"int", nullptr, 1, "Unknown error\n"},
      {"int", "true", 1,
       kEntering + "[ERROR] app.cpp:#: Unknown exception caught\nUnknown error\n" + kExiting},
      // Anything but exactly "true" is off.
      {"vnerror", "", 1, vnPlain + "\n"},
      {"vnerror", "TRUE", 1, vnPlain + "\n"},
      {"vnerror", "1", 1, vnPlain + "\n"},
      {"vnerror", "true ", 1, vnPlain + "\n"},
  };
  for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    const Case &c = cases[i];
    // Failure output is labelled with the index, mode and VARNO_DEBUG value, because the loop
    // otherwise gives no way to tell the cases apart.
    SCOPED_TRACE(std::string("case ") + std::to_string(i) + ": " + c.mode + ", VARNO_DEBUG " +
                 (c.debug ? "'" + std::string(c.debug) + "'" : std::string("unset")));
    const testsupport::ChildResult r = runLaunchChild({c.mode}, c.debug);
    EXPECT_EQ(c.exitCode, r.exitCode);
    EXPECT_TRUE(matches(r.err, c.err)) << "standard error:\n" << r.err << "\nexpected:\n" << c.err;
    EXPECT_EQ("", r.out);
  }
}

TEST(AppLaunchTest, ErrorAppenderSeesTheLastErrorText) {
  // With "custom" as the second argument, the error text is expected on standard output behind
  // "appender saw: ", and standard error stays empty.
  const testsupport::ChildResult r = runLaunchChild({"vnerror", "custom"}, nullptr);
  EXPECT_EQ(1, r.exitCode);
  EXPECT_EQ("", r.err);
  EXPECT_TRUE(matches(r.out, std::string("appender saw: Cannot open ") + kPath + "\n")) << r.out;

  // On success the custom appender writes nothing.
  const testsupport::ChildResult ok = runLaunchChild({"return", "custom"}, nullptr);
  EXPECT_EQ(0, ok.exitCode);
  EXPECT_EQ("", ok.out);
}

TEST(AppLaunchTest, IsDebugEnabledReadsTheVariableEveryTime) {
  const struct {
    const wchar_t *value;
    bool enabled;
  } cases[] = {{L"true", true}, {L"", false},      {L"TRUE", false},
               {L"1", false},   {L"true ", false}, {L" true", false}};
  for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    SysInfo::setEnvVariable(L"VARNO_DEBUG", cases[i].value);
    EXPECT_EQ(cases[i].enabled, app::isDebugEnabled()) << "case " << i;
  }
  // The empty value counts as off. No launch ran in this process, so no error text is expected.
  SysInfo::setEnvVariable(L"VARNO_DEBUG", L"");
  EXPECT_EQ("", app::getLastErrorText());
}

} // namespace
