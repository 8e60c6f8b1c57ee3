/*
 * Checks how an error gets its text and how caught errors are reported. VnError wraps an exception
 * with a SourcePos: what() puts the last path component, the line and the trimmed function name in
 * front, while plainMessage keeps the bare text. RAISE_ERROR builds such an error at the call
 * site. SysError joins a message with a system error code and its description, and writes a
 * WARNING record when it cannot find the module for a given address. The catching helpers
 * (logCaughtError, reportAndContinue, reportAndReturn, AtEndOfScope) each write one ERROR record
 * per failure, read back through CaptureLog.records().
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "ErrorHandling.h"
#include "RecordingAppender.h"
#include "Toolbox.h"

namespace {

// The struct gives raise a class scope, so the expected function name is "Demo::raise".
struct Demo {
  static void raise() { RAISE_ERROR(tstrings::MessageBuilder() << "Open failed " << 42); }
};

TEST(ErrorHandlingTest, FunctionNameCutsTheCompilerSignature) {
  struct Case {
    const char *compiler;
    const char *name;
  };
  // Return types, parameter lists, const qualifiers, both compilers' spellings of the anonymous
  // namespace and a trailing "[with ...]" template note are all cut. The destructor's '~' and the
  // parentheses of operator() are kept, and an empty signature gives an empty name.
  const Case cases[] = {
      {"static CfgFile CfgFile::load(const tstring&)", "CfgFile::load"},
      {"CfgFile::load", "CfgFile::load"},
      {"void {anonymous}::launchApp()", "launchApp"},
      {"int {anonymous}::JliLaunchData::initJvmlLauncherData(void*) const",
       "JliLaunchData::initJvmlLauncherData"},
      {"void (anonymous namespace)::findJvmLib()", "findJvmLib"},
      {"int app::launch(const LaunchFunction&, LogAppender*)", "app::launch"},
      {"DllFunction<F>::operator F() const [with F = void* (*)(const wchar_t*)]",
       "DllFunction<F>::operator F"},
      {"std::map<std::basic_string<wchar_t>, int> Cfg::get(int) const", "Cfg::get"},
      {"Foo::~Foo()", "Foo::~Foo"},
      {"void Foo::operator()(int)", "Foo::operator()"},
      {"", ""},
  };
  for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    EXPECT_EQ(cases[i].name, functionName(cases[i].compiler)) << "case " << i;
  }
}

TEST(ErrorHandlingTest, LocatedMessageUsesTheLastPathComponent) {
  struct Case {
    const char *file;
    const char *shown;
  };
  // Backslash, slash and mixed separators each leave only the final component.
  const Case cases[] = {
      {"C:\\src\\demo\\Demo.src", "Demo.src"},
      {"/home/x/src/Demo.src", "Demo.src"},
      {"C:/src\\mixed/Demo.src", "Demo.src"},
      {"Demo.src", "Demo.src"},
  };
  for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    // The function is given as a full signature; what() shows it trimmed to "Demo::run".
    const SourcePos pos{cases[i].file, "void Demo::run()", 40};
    const VnError<std::runtime_error> e(std::runtime_error("Open failed"), pos);
    EXPECT_EQ(std::string(cases[i].shown) + "(40) at Demo::run(): Open failed", e.what())
        << "case " << i;
    EXPECT_STREQ("Open failed", e.plainMessage()) << "case " << i;
  }
}

TEST(ErrorHandlingTest, RaiseErrorCarriesItsPositionAndUtf8Text) {
  try {
    Demo::raise();
    FAIL() << "no raise";
  } catch (const VnErrorBase &e) {
    // plainMessage has no position. MessageBuilder formats the int 42 as text.
    EXPECT_STREQ("Open failed 42", e.plainMessage());
    // The error caught as VnErrorBase must also be a std::runtime_error, so callers can catch it
    // either way.
    const std::runtime_error *re = dynamic_cast<const std::runtime_error *>(&e);
    ASSERT_NE(nullptr, re);
    // Demo::raise sits a few lines above this test.
    EXPECT_NE(std::string::npos, std::string(re->what()).find("ErrorHandlingTest.cpp("));
    EXPECT_NE(std::string::npos, std::string(re->what()).find(") at Demo::raise(): Open failed 42"))
        << re->what();
  }

  // Non-ASCII UTF-8 bytes. Decoded to wide text and raised, they must come back out of
  // plainMessage as the same UTF-8 bytes.
  const std::string utf8 = "J\xC3\xBCrgen \xE4\xB8\xAD";
  try {
    RAISE_ERROR(tstrings::MessageBuilder() << "path " << tstrings::decodeUtf8(utf8));
  } catch (const VnError<std::runtime_error> &e) {
    EXPECT_EQ("path " + utf8, std::string(e.plainMessage()));
  }
  try {
    // RAISE_ERROR also takes a std::string directly, and a string literal below.
    RAISE_ERROR(utf8);
  } catch (const VnError<std::runtime_error> &e) {
    EXPECT_EQ(utf8, std::string(e.plainMessage()));
  }
  try {
    RAISE_ERROR("literal");
  } catch (const std::runtime_error &e) {
    // Only the tail is checked, since the position part depends on where this test sits.
    EXPECT_NE(std::string::npos, std::string(e.what()).find("(): literal"));
  }
}

TEST(ErrorHandlingTest, JoinMessagesChoosesTheSeparator) {
  struct Case {
    const char *first;
    const char *second;
    const char *joined;
  };
  // The separator is ". " unless the first text already ends in one of . : ; , ! ? in which case
  // it is a single space. ")" is not in that set, so "a)" gets ". ". Whitespace at both ends is
  // trimmed first, and an empty or blank side returns the other side alone.
  const Case cases[] = {
      {"Open failed", "System error [5]", "Open failed. System error [5]"},
      {"Open failed.", "System error [5]", "Open failed. System error [5]"},
      {"Open failed:", "x", "Open failed: x"},
      {"a;", "x", "a; x"},
      {"a,", "x", "a, x"},
      {"a!", "x", "a! x"},
      {"a?", "x", "a? x"},
      {"a)", "x", "a). x"},
      {"Open failed. \t\r\n", "  x \n", "Open failed. x"},
      {"", "x", "x"},
      {" \t\n", "x", "x"},
      {"first", "", "first"},
      {"first.", "  \n", "first."},
      {"", "", ""},
  };
  for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    EXPECT_EQ(cases[i].joined, joinMessages(cases[i].first, cases[i].second)) << "case " << i;
  }
}

TEST(ErrorHandlingTest, SysErrorWithoutFunctionStillDescribesTheCode) {
  // No function: no module, but the description is still asked for.
  const SysError e(tstrings::MessageBuilder() << "Open failed", nullptr, 2);
  const std::string expected =
      "Open failed. System error [2](" + tstrings::encodeUtf8(systemErrorText(2, nullptr)) + ")";
  EXPECT_EQ(expected, e.what());

  // The fourth argument replaces the "System error" label with "Some error". The empty message
  // adds nothing in front, so the text starts with the label.
  const SysError noLabel(tstrings::MessageBuilder(), nullptr, 7, nullptr);
  EXPECT_EQ(0u, std::string(noLabel.what()).find("Some error [7]("));

  // The description for code 2 has the form "system error 2 (...)" and ends with ')'.
  const std::string text = tstrings::encodeUtf8(systemErrorText(2, nullptr));
  EXPECT_EQ(0u, text.find("system error 2 ("));
  EXPECT_EQ(')', text.back());
}

TEST(ErrorHandlingTest, SysErrorForAnAddressInNoModuleWarnsAndDropsTheDescription) {
  CaptureLog log;
  // An address of no loaded module: the low page is never mapped.
  const void *nowhere = reinterpret_cast<const void *>(static_cast<std::uintptr_t>(0x10));
  // The module lookup for this address fails, so the text ends at "[5]" without a description, and
  // exactly one WARNING record is written from makeMessage.
  const SysError e(tstrings::MessageBuilder() << "Open failed", nowhere, 5);
  EXPECT_STREQ("Open failed. System error [5]", e.what());
  ASSERT_EQ(1u, log.records().size());
  const LogRecord &r = log.records()[0];
  EXPECT_EQ(L"WARNING", r.levelName);
  EXPECT_EQ(0u, r.message.find(L"GetModuleHandleEx() failed for "));
  EXPECT_TRUE(tstrings::hasSuffix(r.message, L" address."));
  EXPECT_EQ(L"makeMessage", r.functionName);
}

TEST(ErrorHandlingTest, VnSysErrorKeepsTheFullTextAsPlainMessage) {
  try {
    // Raising a SysError yields VnError<SysError>; its plainMessage is the whole SysError text,
    // including the code and description.
    RAISE_ERROR(SysError(tstrings::MessageBuilder() << "Open failed", nullptr, 2));
  } catch (const VnError<SysError> &e) {
    const std::string plain = e.plainMessage();
    EXPECT_EQ(0u, plain.find("Open failed. System error [2](system error 2 ("));
    const std::string what = e.what();
    // The source position in front, then the full text.
    EXPECT_EQ(0u, what.find("ErrorHandlingTest.cpp(")) << what;
    EXPECT_NE(std::string::npos, what.find("Open failed. System error [2]")) << what;
    // Both strings are decoded to wide text before hasSuffix compares them.
    EXPECT_TRUE(
        tstrings::hasSuffix(tstrings::decodeUtf8(what), tstrings::decodeUtf8("(): " + plain)));
  }
}

TEST(ErrorHandlingTest, LogCaughtErrorWritesOneErrorRecordWithUtf8Text) {
  CaptureLog log;
  const SourcePos pos{"/src/app/Demo.src", "void Demo::run()", 17};
  // Each call writes one ERROR record. The path is cut to its last component and the signature to
  // "Demo::run", and the message is wrapped as "Exception with message '...' caught" with the
  // UTF-8 text decoded.
  logCaughtError(pos, std::runtime_error("bad \xC3\xA9 \xE4\xB8\xAD"));
  logUnknownError(pos);
  // A text that is not UTF-8 is kept byte by byte instead of vanishing.
  logCaughtError(pos, std::runtime_error("cp1252 \xE9"));
  ASSERT_EQ(3u, log.records().size());
  EXPECT_EQ(L"ERROR", log.records()[0].levelName);
  EXPECT_EQ(L"Demo.src", log.records()[0].fileName);
  EXPECT_EQ(17, log.records()[0].line);
  EXPECT_EQ(L"Demo::run", log.records()[0].functionName);
  EXPECT_EQ(L"Exception with message 'bad \u00E9 \u4E2D' caught", log.records()[0].message);
  EXPECT_EQ(L"Unknown exception caught", log.records()[1].message);
  EXPECT_EQ(L"Exception with message 'cp1252 \u00E9' caught", log.records()[2].message);
}

TEST(ErrorHandlingTest, ReportAndContinueSwallowsAndLogs) {
  CaptureLog log;
  const SourcePos pos = CURRENT_SOURCE_POS;
  bool ran = false;
  // When the body does not throw, it runs and nothing is logged.
  reportAndContinue(pos, [&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(log.records().empty());

  // The raised error is logged with its full located text, so the record contains "(): scope end
  // failed". A logic_error and a thrown int both give the unknown-exception record.
  reportAndContinue(pos, [] { RAISE_ERROR("scope end failed"); });
  reportAndContinue(pos, [] { throw std::logic_error("not a runtime error"); });
  reportAndContinue(pos, [] { throw 42; });
  ASSERT_EQ(3u, log.records().size());
  EXPECT_NE(tstring::npos, log.records()[0].message.find(L"(): scope end failed' caught"));
  EXPECT_EQ(L"Unknown exception caught", log.records()[1].message);
  EXPECT_EQ(L"Unknown exception caught", log.records()[2].message);
}

TEST(ErrorHandlingTest, ReportAndReturnGivesTheResultOrTheFailureValue) {
  struct Case {
    const char *name;
    std::function<int()> body;
    int result;
    const wchar_t *record;
  };
  // Each case runs the body through reportAndReturn with -1 as the failure value. A failing body
  // also writes one ERROR record at pos.
  const Case cases[] = {
      {"returns", [] { return 7; }, 7, nullptr},
      {"raises", []() -> int { RAISE_ERROR("size failed"); }, -1, L"(): size failed' caught"},
      {"throws other", []() -> int { throw std::logic_error("logic"); }, -1,
       L"Unknown exception caught"},
  };
  const SourcePos pos{"/src/app/Demo.src", "int Demo::size() const", 23};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CaptureLog log;
    // reportAndReturn hands back the body's result, or -1 when the body throws.
    EXPECT_EQ(c.result, reportAndReturn(pos, -1, c.body));
    if (!c.record) {
      EXPECT_TRUE(log.records().empty());
      continue;
    }
    ASSERT_EQ(1u, log.records().size());
    EXPECT_EQ(L"ERROR", log.records()[0].levelName);
    EXPECT_EQ(L"Demo.src", log.records()[0].fileName);
    EXPECT_EQ(23, log.records()[0].line);
    EXPECT_EQ(L"Demo::size", log.records()[0].functionName);
    EXPECT_NE(tstring::npos, log.records()[0].message.find(c.record))
        << tstrings::encodeUtf8(log.records()[0].message);
  }
}

TEST(ErrorHandlingTest, CaughtErrorTextDecodesUtf8AndKeepsOtherBytes) {
  struct Case {
    const char *text;
    const wchar_t *shown;
  };
  // Valid UTF-8 is decoded. Other bytes map to the character with the same value. Null gives an
  // empty string.
  const Case cases[] = {
      {"plain", L"plain"},
      {"bad \xC3\xA9 \xE4\xB8\xAD", L"bad \u00E9 \u4E2D"},
      // Not UTF-8: each byte becomes the character of the same value.
      {"cp1252 \xE9", L"cp1252 \u00E9"},
      {"", L""},
      {nullptr, L""},
  };
  for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    EXPECT_EQ(tstring(cases[i].shown), caughtErrorText(cases[i].text)) << "case " << i;
  }
}

TEST(ErrorHandlingTest, RaiseSysErrorLocatesTheSysErrorAtTheGivenPosition) {
  const SourcePos pos{"C:\\src\\demo\\Demo.src", "void Demo::run()", 40};
  // The expected plain text is built by constructing the same SysError directly.
  const std::string plain =
      SysError(tstrings::MessageBuilder() << "Open failed", nullptr, 2).what();
  try {
    // The position comes first and the message last. The thrown VnError<SysError> carries pos, not
    // the position of this call.
    raiseSysError(pos, nullptr, 2, tstrings::MessageBuilder() << "Open failed");
    FAIL() << "no raise";
  } catch (const VnError<SysError> &e) {
    EXPECT_EQ(plain, e.plainMessage());
    EXPECT_EQ("Demo.src(40) at Demo::run(): " + plain, e.what());
  }
}

TEST(ErrorHandlingTest, AtEndOfScopeRunsOnceAndNeverThrows) {
  CaptureLog log;
  int runs = 0;
  {
    // The action runs once, when guard goes out of scope.
    AtEndOfScope guard([&] { ++runs; });
  }
  EXPECT_EQ(1, runs);
  {
    AtEndOfScope guard([&] { ++runs; });
    // After cancel the action does not run at scope end.
    guard.cancel();
  }
  EXPECT_EQ(1, runs);
  // The destructor catches the raised error and logs it. The record's file is Toolbox.h, where the
  // catch sits, not this test file.
  EXPECT_NO_THROW({ AtEndOfScope guard([] { RAISE_ERROR("cleanup failed"); }); });
  ASSERT_EQ(1u, log.records().size());
  EXPECT_EQ(L"ERROR", log.records()[0].levelName);
  EXPECT_EQ(L"Toolbox.h", log.records()[0].fileName);
}

TEST(ErrorHandlingTest, CrtErrorTextDescribesErrno) {
  // crtErrorText reads errno when called, so two different values must give two different
  // non-empty texts.
  errno = ERANGE;
  const std::string range = crtErrorText();
  errno = EINVAL;
  const std::string invalid = crtErrorText();
  EXPECT_FALSE(range.empty());
  EXPECT_FALSE(invalid.empty());
  EXPECT_NE(range, invalid);
}

} // namespace
