// The single-instance hand-off of the real morv.exe under Wine. The test
// runtime is the running editor: it listens on the launcher's private
// endpoint as the Java library does and records every request it takes (see
// JliRuntime.cpp). Later starts are run while it runs.

#include "WinApi.h"

#include <aclapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "InstancePlace.h"
#include "JliRecord.h"
#include "LaunchImage.h"
#include "OwnedHandle.h"

namespace {

using e2e::LaunchImage;
using testsupport::ChildResult;
using testsupport::RunningChild;
using testsupport::ScopedEnv;

// The UTF-16LE bytes of a text, as the editor receives and records them.
std::string utf16le(const std::wstring &text) {
  std::string bytes;
  for (const wchar_t c : text) {
    // The low byte comes first, then the high byte of each 16-bit unit, so L"\x674E" becomes the
    // bytes 0x4E, 0x67.
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>((c >> 8) & 0xFF);
  }
  return bytes;
}

// Turns pairs of hex digits back into bytes, so "e900" gives 0xE9, 0x00, and an odd trailing digit
// is dropped. A lone "-" decodes to no bytes, which lets an empty text still fill a word of the
// whitespace-split record line.
std::string unhex(const std::string &hex) {
  std::string bytes;
  for (size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// One hand-over as the editor recorded it. The directory and the arguments stay in the UTF-16LE
// bytes the editor received.
struct Recorded {
  std::string workingDirectory;
  std::vector<std::string> arguments;
};

// Each test gets its own launch image, named after the test, with the test runtime installed. The
// environment points the runtime's call record and its editor log into that image. It clears every
// runtime switch the tests set for themselves, so each test starts from the same defaults. It also
// moves LOCALAPPDATA under the image, so the launcher's log lands there.
class SingleInstance : public ::testing::Test {
protected:
  void SetUp() override {
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    image.reset(new LaunchImage(info->name()));
    image->installTestRuntime();
    recordPath = image->root / L"record.txt";
    editorPath = image->root / L"editor.txt";
    environment.set(L"VARNO_DEBUG", std::nullopt)
        .set(L"MORV_TEST_JLI_RECORD", recordPath.wstring())
        .set(L"MORV_TEST_JLI_QUERY_ENV", std::wstring(L"MORV_LAUNCHER_RESTART"))
        .set(L"MORV_TEST_JLI_LISTEN", editorPath.wstring())
        .set(L"MORV_TEST_JLI_EXIT", std::nullopt)
        .set(L"MORV_TEST_JLI_RESULT", std::nullopt)
        .set(L"MORV_TEST_JLI_REQUESTS", std::nullopt)
        .set(L"MORV_TEST_JLI_COMPLETE", std::nullopt)
        .set(L"MORV_TEST_JLI_LISTEN_DELAY", std::nullopt)
        .set(L"MORV_TEST_JLI_SLEEP", std::nullopt)
        .set(L"LOCALAPPDATA", (image->root / L"local").wstring());
  }

  void TearDown() override { image.reset(); }

  void writeCfg(const std::string &application) {
    // Every configuration names editor.Main as the main class, and the test appends its own
    // single-instance keys.
    image->writeCfg("[Application]\napp.mainclass=editor.Main\n" + application);
  }

  std::vector<std::string> editorLines() const {
    std::vector<std::string> lines;
    std::istringstream in(testsupport::readFile(editorPath));
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line);
    }
    return lines;
  }

  // Only "request" lines count, in the order the editor took them. Other lines, such as
  // "listening", are skipped.
  std::vector<Recorded> requests() const {
    std::vector<Recorded> result;
    for (const std::string &line : editorLines()) {
      std::istringstream words(line);
      std::string word;
      if (!(words >> word) || word != "request") {
        continue;
      }
      Recorded r;
      // The first word after "request" is the working directory, and every remaining word is one
      // argument.
      words >> word;
      r.workingDirectory = unhex(word);
      while (words >> word) {
        r.arguments.push_back(unhex(word));
      }
      result.push_back(r);
    }
    return result;
  }

  // Polls every 20 ms and gives up only once more than limitMs has passed. The default of 60000 ms
  // allows about 3000 polls.
  bool waitFor(const std::function<bool()> &condition, DWORD limitMs = 60000) const {
    for (DWORD waited = 0; !condition(); waited += 20) {
      if (waited > limitMs) {
        return false;
      }
      Sleep(20);
    }
    return true;
  }

  bool listening() const {
    for (const std::string &line : editorLines()) {
      // A whole-line match, so the "not listening" lines a runtime writes when single instance is
      // off never count.
      if (line == "listening") {
        return true;
      }
    }
    return false;
  }

  // The public pipe of the image, named by the launcher's own rule.
  std::wstring instancePipe() const { return openInstancePlace(image->root.wstring())->describe(); }

  bool instanceRuns() const {
    // With a 1 ms wait, success means a pipe instance is free. Any failure other than
    // ERROR_FILE_NOT_FOUND, such as a timeout because every instance is busy, still shows the pipe
    // exists. So only a missing pipe means no instance.
    return WaitNamedPipeW(instancePipe().c_str(), 1) || GetLastError() != ERROR_FILE_NOT_FOUND;
  }

  // Runs the launcher, or `program` when one is given (the console companion), in `workDir`. The
  // arguments are passed as UTF-8, stdout is not captured, and the limit is 120 s. `whileRunning`
  // is called while the child runs.
  ChildResult start(const std::vector<std::wstring> &args, const std::filesystem::path &workDir,
                    const std::function<void(const RunningChild &)> &whileRunning = {},
                    const std::filesystem::path &program = {}) const {
    GetDesktopWindow();
    testsupport::ChildOptions options;
    for (const std::wstring &arg : args) {
      options.args.push_back(testsupport::utf8(arg));
    }
    options.captureOut = false;
    options.workDir = testsupport::utf8(workDir.wstring());
    options.timeout = std::chrono::milliseconds(120000);
    options.whileRunning = whileRunning;
    ChildResult result = testsupport::runChild(
        testsupport::utf8((program.empty() ? image->launcher() : program).wstring()), options);
    EXPECT_TRUE(result.started) << result.startError;
    // CR bytes are stripped, so expected stderr text is written with plain "\n".
    result.err.erase(std::remove(result.err.begin(), result.err.end(), '\r'), result.err.end());
    return result;
  }

  // When runInstance lets `meanwhile` run: once the editor listens, once the public pipe exists,
  // or at once.
  enum class Until { Listening, Claimed, Started };

  // The first start, which becomes the instance; `meanwhile` runs once its
  // editor listens, once it has the role, or at once.
  ChildResult runInstance(const std::function<void(const RunningChild &)> &meanwhile,
                          Until until = Until::Listening) {
    return start({L"first"}, image->root, [&](const RunningChild &running) {
      // Listening waits for the editor's own "listening" line. Claimed waits only for the pipe,
      // which exists before the editor listens. Started waits for nothing, for tests where no one
      // will listen.
      const bool ready = until == Until::Started     ? true
                         : until == Until::Listening ? waitFor([this] { return listening(); })
                                                     : waitFor([this] { return instanceRuns(); });
      EXPECT_TRUE(ready) << "the first start did not become the instance";
      // If the wait timed out, `meanwhile` is skipped. The first start still runs until it ends,
      // and its result is returned.
      if (ready) {
        meanwhile(running);
      }
    });
  }

  // One entry per runtime launch the test runtime recorded, so its size counts the editors that
  // started.
  std::vector<jlirecord::Call> calls() const { return jlirecord::readRecord(recordPath); }

  std::unique_ptr<LaunchImage> image;
  std::filesystem::path recordPath;
  std::filesystem::path editorPath;
  ScopedEnv environment;
};

TEST_F(SingleInstance, SecondStartsHandTheirArgumentsAndDirectoryToTheRunningEditor) {
  struct Case {
    std::vector<std::wstring> args;
    const wchar_t *dir;
  };
  // An empty argument list and one empty argument must stay distinct. Quotes, backslashes, tabs,
  // blanks, non-ASCII text and "--wait" must reach the editor unchanged, and so must directories
  // with blanks and non-ASCII names.
  const std::vector<Case> cases = {
      {{}, L"plain"},
      {{L""}, L"plain"},
      {{L"plain", L"two words", L"tab\there", L"", L"C:\\My Dir\\", L"C:\\NoBlank\\", L"\"",
        L"\"already quoted\"", L"say \"hi\"", L"back\\\"slash", L"a\\\\b c\\\\",
        L"\xE9t\xE9 \x00FCber", L"C:\\Users\\\x674E\x660E", L"\x6587\x4EF6 \x5939\\", L"--wait"},
       L"dir with blanks \x00FC"},
      {{L"relative\\file.txt"}, L"\x65E5\x672C"},
  };
  // The same cases run with the editor on the restart path and on the direct path (win.norestart).
  for (const bool restart : {true, false}) {
    SCOPED_TRACE(restart ? "instance on the restart path" : "instance on the direct path");
    // Both record files are removed, so the previous round's lines do not count in this one.
    std::filesystem::remove(editorPath);
    std::filesystem::remove(recordPath);
    writeCfg(std::string("app.single-instance=true\n") + (restart ? "" : "win.norestart=true\n"));
    ScopedEnv env;
    // The runtime is told how many hand-overs to expect and answers each with 42, which every
    // later start must return as its exit code.
    env.set(L"MORV_TEST_JLI_REQUESTS", std::to_wstring(cases.size()))
        .set(L"MORV_TEST_JLI_COMPLETE", std::wstring(L"42"));
    const ChildResult first = runInstance([&](const RunningChild &) {
      for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const std::filesystem::path dir = image->root / cases[i].dir;
        std::filesystem::create_directories(dir);
        const ChildResult r = start(cases[i].args, dir);
        EXPECT_EQ(r.exitCode, 42u) << r.err;
        EXPECT_EQ(r.err, "");
      }
    });
    EXPECT_EQ(first.exitCode, 0u) << first.err;
    // Only the first start reached a runtime.
    const std::vector<jlirecord::Call> recorded = calls();
    ASSERT_EQ(recorded.size(), 1u);
    // On the direct path the runtime runs in the first start's own process, so the recorded pid
    // equals it. On the restart path a restarted child runs the runtime, so the pid differs.
    EXPECT_EQ(recorded[0].processId == static_cast<long long>(first.pid), !restart);
    const std::vector<Recorded> got = requests();
    ASSERT_EQ(got.size(), cases.size()) << testsupport::readFile(editorPath);
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE("case " + std::to_string(i));
      // The editor gets the full path of the start's directory, not a relative one.
      EXPECT_EQ(got[i].workingDirectory, utf16le((image->root / cases[i].dir).wstring()));
      std::vector<std::string> expected;
      for (const std::wstring &arg : cases[i].args) {
        expected.push_back(utf16le(arg));
      }
      EXPECT_EQ(got[i].arguments, expected);
    }
  }
}

// git config core.editor "morvc --wait": the console companion hands over
// like any start and waits for the editor's answer.
TEST_F(SingleInstance, TheConsoleCompanionHandsOverAndWaitsForTheAnswer) {
  writeCfg("app.single-instance=true\n");
  // The editor answers with 3, and the companion must end with that same code.
  environment.set(L"MORV_TEST_JLI_COMPLETE", std::wstring(L"3"));
  ChildResult second;
  const ChildResult first = runInstance([&](const RunningChild &) {
    second = start({L"--wait", L"COMMIT_EDITMSG"}, image->root, {}, image->companion());
  });
  EXPECT_EQ(first.exitCode, 0u) << first.err;
  EXPECT_EQ(second.exitCode, 3u) << second.err;
  EXPECT_EQ(second.err, "");
  // Only the first start ran a runtime: the companion handed over instead of starting another
  // editor.
  EXPECT_EQ(calls().size(), 1u);
  const std::vector<Recorded> got = requests();
  ASSERT_EQ(got.size(), 1u) << testsupport::readFile(editorPath);
  EXPECT_EQ(got[0].arguments,
            (std::vector<std::string>{utf16le(L"--wait"), utf16le(L"COMMIT_EDITMSG")}));
}

TEST_F(SingleInstance, OffChangesNothing) {
  // "a later value wins" sets the key to 1 and then to 0, so single instance ends up off.
  const struct {
    const char *name;
    const char *application;
  } cases[] = {
      {"absent", ""},
      {"false", "app.single-instance=false\n"},
      {"a later value wins", "app.single-instance=1\napp.single-instance=0\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(editorPath);
    std::filesystem::remove(recordPath);
    writeCfg(c.application);
    ScopedEnv env;
    // The sleep keeps the first runtime alive while the second start runs, so both would meet if
    // either tried to hand over.
    env.set(L"MORV_TEST_JLI_SLEEP", std::wstring(L"1500"));
    ChildResult second;
    const ChildResult first = runInstance(
        [&](const RunningChild &) { second = start({L"second"}, image->root); }, Until::Started);
    EXPECT_EQ(first.exitCode, 0u) << first.err;
    EXPECT_EQ(second.exitCode, 0u) << second.err;
    const std::vector<jlirecord::Call> recorded = calls();
    ASSERT_EQ(recorded.size(), 2u) << "each start runs a runtime of its own";
    for (const jlirecord::Call &call : recorded) {
      for (const auto &arg : call.args) {
        // With the feature off, no runtime is given an endpoint property.
        EXPECT_EQ(arg->find("morv.launcher.endpoint"), std::string::npos) << *arg;
      }
      // The restarted child took the link to its parent out of its
      // environment: the runtime, and what it starts, do not see it.
      EXPECT_EQ(call.env.at("MORV_LAUNCHER_RESTART"), std::nullopt);
    }
    // Each runtime wrote "not listening", and no public pipe was left behind.
    EXPECT_EQ(editorLines(), (std::vector<std::string>{"not listening", "not listening"}));
    EXPECT_FALSE(instanceRuns());
  }
}

TEST_F(SingleInstance, TwoStartsAtTheSameMomentMakeOneEditor) {
  writeCfg("app.single-instance=true\n");
  // Three rounds, because a race between two starts may come out differently each time.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::filesystem::remove(editorPath);
    std::filesystem::remove(recordPath);
    std::atomic<int> ready{0};
    ChildResult results[2];
    std::thread starts[2];
    for (int k = 0; k < 2; ++k) {
      starts[k] = std::thread([&, k] {
        // Each thread counts itself in and spins until both have, so the two launches begin as
        // close together as the threads allow.
        ++ready;
        while (ready.load() < 2) {
        }
        results[k] = start({L"start-" + std::to_wstring(k)}, image->root);
      });
    }
    for (std::thread &t : starts) {
      t.join();
    }
    for (const ChildResult &r : results) {
      EXPECT_EQ(r.exitCode, 0u) << r.err;
    }
    const std::vector<jlirecord::Call> recorded = calls();
    ASSERT_EQ(recorded.size(), 1u) << "not exactly one editor";
    // The editor got the other start's arguments.
    const std::optional<std::string> editorStart = recorded[0].args.back();
    ASSERT_TRUE(editorStart == std::string("start-0") || editorStart == std::string("start-1"));
    const std::wstring other = *editorStart == "start-0" ? L"start-1" : L"start-0";
    const std::vector<Recorded> got = requests();
    ASSERT_EQ(got.size(), 1u) << testsupport::readFile(editorPath);
    EXPECT_EQ(got[0].arguments, std::vector<std::string>{utf16le(other)});
  }
}

TEST_F(SingleInstance, AStartWhileTheFirstIsStartingWaitsForItThenHandsOver) {
  writeCfg("app.single-instance=true\n");
  // The editor begins to listen only 3 s after it starts. Claimed lets the second start run as
  // soon as the pipe exists, so it has to wait for the listener. The editor answers with 5.
  environment.set(L"MORV_TEST_JLI_LISTEN_DELAY", std::wstring(L"3000"))
      .set(L"MORV_TEST_JLI_COMPLETE", std::wstring(L"5"));
  ChildResult second;
  const ChildResult first = runInstance(
      [&](const RunningChild &) { second = start({L"early"}, image->root); }, Until::Claimed);
  EXPECT_EQ(first.exitCode, 0u) << first.err;
  EXPECT_EQ(second.exitCode, 5u) << second.err;
  EXPECT_EQ(calls().size(), 1u);
  ASSERT_FALSE(editorLines().empty());
  // "listening" comes first in the editor's log, so the request was taken only after the listener
  // was up.
  EXPECT_EQ(editorLines().front(), "listening");
  const std::vector<Recorded> got = requests();
  ASSERT_EQ(got.size(), 1u) << testsupport::readFile(editorPath);
  EXPECT_EQ(got[0].arguments, std::vector<std::string>{utf16le(L"early")});
}

TEST_F(SingleInstance, PastTheLimitAStartSaysSoAndRunsAnEditorOfItsOwn) {
  // The wait limit is 2 s, while the editor delays listening by 60 s, so the second start must
  // give up waiting.
  writeCfg("app.single-instance=true\napp.single-instance-wait=2\n");
  environment.set(L"MORV_TEST_JLI_LISTEN_DELAY", std::wstring(L"60000"));
  ChildResult second;
  const ChildResult first = runInstance(
      [&](const RunningChild &running) {
        ScopedEnv env;
        // Cleared only while the second start runs, so its own runtime does not listen.
        env.set(L"MORV_TEST_JLI_LISTEN", std::nullopt);
        second = start({L"late"}, image->root);
        // The first start is ended with code 9 once the second has finished, because it would not
        // end by itself before the 60 s delay.
        TerminateProcess(running.process, 9);
      },
      Until::Claimed);
  EXPECT_EQ(first.exitCode, 9u);
  EXPECT_EQ(second.exitCode, 0u) << second.err;
  const std::string report = "was not ready for requests within 2 seconds; starting another one\n";
  EXPECT_NE(second.err.find(report), std::string::npos) << second.err;
  // The report must also reach the launcher's log, which lives under the LOCALAPPDATA the fixture
  // set.
  const std::string log = testsupport::readFile(image->root / L"local" / L"morv" / L"launcher.log");
  EXPECT_NE(log.find("was not ready for requests within 2 seconds"), std::string::npos) << log;
  const std::vector<jlirecord::Call> recorded = calls();
  ASSERT_EQ(recorded.size(), 2u);
  // The second runtime, started by the late start, got "late" as its last argument, and no
  // hand-over reached the first editor.
  EXPECT_EQ(recorded[1].args.back(), std::optional<std::string>("late"));
  EXPECT_TRUE(requests().empty());
}

// The editor's code opens its endpoint's pipes once, without waiting: they
// exist from the moment the endpoint does, before the relay's thread ever
// runs (on the direct path the runtime may start first).
TEST_F(SingleInstance, TheEditorsPipesExistBeforeTheRelayTakesThem) {
  // The endpoint is created by the test itself, with no launcher running.
  const std::unique_ptr<EditorEndpoint> endpoint =
      openInstancePlace(image->root.wstring())->createEditorEndpoint();
  const std::wstring name = endpoint->name();
  // The name is "pipes:" followed by the base pipe name. The six characters of that prefix are
  // stripped below.
  ASSERT_EQ(name.compare(0, 6, L"pipes:"), 0) << testsupport::utf8(name);
  std::vector<OwnedHandle> opened;
  for (const wchar_t *suffix : {L".requests", L".answers"}) {
    const std::wstring pipe = name.substr(6) + suffix;
    // OPEN_EXISTING fails unless the pipe has already been created, so opening succeeds only
    // because the endpoint made both pipes at once.
    const HANDLE h = CreateFileW(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << testsupport::utf8(pipe) << ": error " << GetLastError();
    // The handles stay open in `opened` until accept, which must find both pipes connected.
    opened.emplace_back(h);
  }
  // Until told otherwise the endpoint admits this process: the relay takes both.
  EXPECT_TRUE(endpoint->accept().has_value());
}

TEST_F(SingleInstance, AKilledEditorLeavesNothingThatBlocksTheNextStart) {
  writeCfg("app.single-instance=true\n");
  // Ends the first start with code 9 as soon as its editor listens.
  const ChildResult killed =
      runInstance([](const RunningChild &running) { TerminateProcess(running.process, 9); });
  EXPECT_EQ(killed.exitCode, 9u);
  // The job took the editor with the first process, and the role went too.
  EXPECT_TRUE(waitFor([this] { return !instanceRuns(); }, 10000));

  // The killed editor's lines are removed, so only the new editor's request is counted.
  std::filesystem::remove(editorPath);
  ChildResult handed;
  const ChildResult next =
      runInstance([&](const RunningChild &) { handed = start({L"handed"}, image->root); });
  EXPECT_EQ(next.exitCode, 0u) << next.err;
  EXPECT_EQ(handed.exitCode, 0u) << handed.err;
  const std::vector<Recorded> got = requests();
  ASSERT_EQ(got.size(), 1u) << testsupport::readFile(editorPath);
  EXPECT_EQ(got[0].arguments, std::vector<std::string>{utf16le(L"handed")});
}

TEST_F(SingleInstance, ARequestTheEditorNeverCompletesEndsItsStartWithOne) {
  // Two ways the editor can fail to answer a taken request: it ends without completing it, or it
  // closes its listener. Each gives the start exit code 1 and its own message on stderr.
  const struct {
    const wchar_t *complete;
    const char *message;
  } cases[] = {
      {L"never", "The running application took the request but ended without completing it\n"},
      {L"close",
       "The running application took the request but closed its listener without completing it\n"},
  };
  writeCfg("app.single-instance=true\n");
  for (const auto &c : cases) {
    SCOPED_TRACE(testsupport::utf8(c.complete));
    std::filesystem::remove(editorPath);
    ScopedEnv env;
    env.set(L"MORV_TEST_JLI_COMPLETE", std::wstring(c.complete));
    ChildResult second;
    const ChildResult first =
        runInstance([&](const RunningChild &) { second = start({L"x"}, image->root); });
    EXPECT_EQ(first.exitCode, 0u) << first.err;
    EXPECT_EQ(second.exitCode, 1u) << second.err;
    EXPECT_EQ(second.err, c.message);
    // The request was still taken and recorded once: only the completion was missing.
    EXPECT_EQ(requests().size(), 1u);
  }
}

// Writes `bytes` to the instance's pipe and tells whether it answered
// anything before it let go.
bool answers(const std::wstring &pipeName, const std::string &bytes) {
  // Share mode 0 and OPEN_EXISTING connect to the running instance's pipe as a client would.
  const OwnedHandle pipe(CreateFileW(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
  EXPECT_TRUE(pipe) << "error " << GetLastError();
  DWORD n = 0;
  WriteFile(pipe.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
  char reply = 0;
  // A refused request ends with the pipe closed, so the read fails or gets nothing, and the
  // function returns false. Only a byte sent back counts as an answer.
  return ReadFile(pipe.get(), &reply, 1, &n, nullptr) && n == 1;
}

void putU32(std::string &out, unsigned long value) {
  // Little-endian, low byte first: 5 becomes 05 00 00 00.
  for (int shift = 0; shift < 32; shift += 8) {
    out += static_cast<char>((value >> shift) & 0xFF);
  }
}

std::string framed(const std::string &body) {
  std::string out;
  // A frame is a 32-bit length followed by the body.
  putU32(out, body.size());
  return out + body;
}

// A request body written out by hand: kind, encoding, count, texts.
std::string requestBody(char encoding, const std::vector<std::string> &texts) {
  // Kind 0x03 marks a request. The encoding byte follows: 0x01 is the one the valid-looking cases
  // use.
  std::string body = {'\x03', encoding};
  // The first text is the working directory, so the count field holds the number of arguments.
  // {cwd, "a"} gives 1.
  putU32(body, texts.size() - 1);
  for (const std::string &text : texts) {
    putU32(body, text.size());
    body += text;
  }
  return body;
}

TEST_F(SingleInstance, MalformedAndOversizedRequestsAreRefusedAndTheEditorGoesOn) {
  const std::string cwd = utf16le(L"C:\\");
  // Every case breaks one rule of the frame or the request body. The length prefix claims
  // 0x00400001 bytes, or zero. The kind is 0x05 instead of 0x03. The encoding is 0x07. A UTF-16
  // text is three bytes long. An argument holds a NUL. The count field, bytes 2 to 5 of the body,
  // is rewritten to 1000 for a body that holds one argument.
  const struct {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"a frame beyond the limit", std::string("\x01\x00\x40\x00", 4)},
      {"an empty frame", std::string(4, '\0')},
      {"not a request", framed(std::string("\x05\x00\x00\x00\x00", 5))},
      {"an unknown encoding", framed(requestBody('\x07', {cwd, utf16le(L"a")}))},
      {"an odd UTF-16 text", framed(requestBody('\x01', {cwd, "abc"}))},
      {"a NUL in an argument",
       framed(requestBody('\x01', {cwd, utf16le(std::wstring(L"a\0b", 3))}))},
      {"more arguments than the body holds",
       framed(requestBody('\x01', {cwd, utf16le(L"a")})
                  .replace(2, 4, std::string("\xE8\x03\x00\x00", 4)))},
  };
  writeCfg("app.single-instance=true\n");
  ChildResult good;
  const ChildResult first = runInstance([&](const RunningChild &) {
    const std::wstring pipe = instancePipe();
    for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      // The editor must drop each malformed request without answering anything.
      EXPECT_FALSE(answers(pipe, c.bytes));
    }
    // A real start afterwards must still hand over, so refusing the bad frames left the editor
    // serving.
    good = start({L"good"}, image->root);
  });
  EXPECT_EQ(first.exitCode, 0u) << first.err;
  EXPECT_EQ(good.exitCode, 0u) << good.err;
  const std::vector<Recorded> got = requests();
  ASSERT_EQ(got.size(), 1u) << testsupport::readFile(editorPath);
  // The only recorded request is the good one, so none of the malformed frames reached the editor.
  EXPECT_EQ(got[0].arguments, std::vector<std::string>{utf16le(L"good")});
}

// Wine runs every process as one user: what it can show is that the pipe
// admits only the user by its DACL, and that a start checks who serves the
// pipe before it sends anything (here the server is not a program of the
// image).
TEST_F(SingleInstance, ThePipeAdmitsOnlyTheUser) {
  writeCfg("app.single-instance=true\n");
  const ChildResult first = runInstance([&](const RunningChild &) {
    const OwnedHandle pipe(CreateFileW(instancePipe().c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                       nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(pipe);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The returned descriptor holds the DACL: `dacl` points into it. It must stay alive, in
    // `owned`, for as long as the ACE is read.
    ASSERT_EQ(GetSecurityInfo(pipe.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    const OwnedLocal<PSECURITY_DESCRIPTOR> owned(descriptor);
    ASSERT_NE(dacl, nullptr);
    // Exactly one entry is allowed, so no group or other account is admitted next to the user.
    ASSERT_EQ(dacl->AceCount, 1);
    ACCESS_ALLOWED_ACE *ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, 0, reinterpret_cast<void **>(&ace)));
    EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    OwnedHandle token;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()));
    // 256 bytes hold the TOKEN_USER header together with the SID it points to.
    char buffer[256];
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token.get(), TokenUser, buffer, sizeof(buffer), &size));
    // SidStart is the first field of the SID stored inside the ACE, so its address is the SID.
    EXPECT_TRUE(EqualSid(&ace->SidStart, reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid));
    // The request never came: the start dropped unanswered, and the
    // editor's one request is the next start's.
    ASSERT_EQ(start({L"after"}, image->root).exitCode, 0u);
  });
  EXPECT_EQ(first.exitCode, 0u) << first.err;
}

TEST_F(SingleInstance, AStartDoesNotTalkToAPipeServedByAnotherProgram) {
  writeCfg("app.single-instance=true\n");
  const std::wstring name = instancePipe();
  // The test takes the instance's pipe name first, with one instance, before any launcher runs,
  // and reads whatever a client sends.
  const OwnedHandle squatter(CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
  ASSERT_TRUE(squatter);
  std::string received;
  std::thread serve([&] {
    // ERROR_PIPE_CONNECTED means a client connected before ConnectNamedPipe was called, which also
    // counts as connected.
    if (ConnectNamedPipe(squatter.get(), nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
      char buffer[256];
      DWORD n = 0;
      while (ReadFile(squatter.get(), buffer, sizeof(buffer), &n, nullptr) && n > 0) {
        received.append(buffer, n);
      }
    }
  });
  ScopedEnv env;
  // The start's own runtime must not listen, since the test wants it to run as a plain editor.
  env.set(L"MORV_TEST_JLI_LISTEN", std::nullopt);
  const ChildResult r = start({L"secret"}, image->root);
  // Ends the connection once the start has finished, so the reading loop stops and the thread can
  // be joined.
  DisconnectNamedPipe(squatter.get());
  serve.join();
  EXPECT_EQ(r.exitCode, 0u) << r.err;
  EXPECT_EQ(received, "") << "the start talked to another program's pipe";
  const std::string expected =
      "Not handing over to " + testsupport::utf8(name) + ": it is served by process ";
  EXPECT_EQ(r.err.compare(0, expected.size(), expected), 0) << r.err;
  // It ran an editor of its own instead.
  const std::vector<jlirecord::Call> recorded = calls();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].args.back(), std::optional<std::string>("secret"));
}

} // namespace
