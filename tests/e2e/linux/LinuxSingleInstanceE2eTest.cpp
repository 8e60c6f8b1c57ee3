// The single-instance hand-off of the real morv with the real Java runtime.
// The probe application is the running editor: it listens through
// morv-launcher.jar and records every request it takes (see
// probe/probe/Listening.java). Later starts are run while it runs.

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "LinuxE2e.h"

using namespace e2e;
using ::testing::HasSubstr;

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A request as the probe recorded it.
struct Recorded {
  // The directory the running editor recorded for a request, decoded from hex; the hand-off test
  // compares it with the canonical form of the start's working directory.
  std::string workingDirectory;
  // The request's arguments in the order the start received them, each decoded separately, so
  // empty arguments and arguments with blanks survive.
  std::vector<std::string> arguments;
};

// Turns each pair of hex digits into one byte, e.g. "4142" becomes "AB". A lone "-" stands for an
// empty value, because a record line splits on whitespace and an empty word could not appear in
// it.
std::string unhex(const std::string &hex) {
  if (hex == "-") {
    return std::string();
  }
  std::string bytes;
  // The i + 1 < size bound reads only whole pairs: an odd trailing digit is dropped, and std::stoi
  // throws on a pair that is not hex.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

std::string readText(const fs::path &path) { return testsupport::readFile(path); }

// Appends the low 32 bits of value as four bytes, least significant first: 5 gives 05 00 00 00 and
// 300 gives 2C 01 00 00. Any higher bits are lost.
void putU32(std::string &out, unsigned long value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out += static_cast<char>((value >> shift) & 0xFF);
  }
}

// Length-prefixed bytes: four length bytes, then the value unchanged, so a NUL inside the value
// goes through as it is.
std::string text(const std::string &value) {
  std::string out;
  putU32(out, value.size());
  return out + value;
}

// A request body of the instance protocol, written out by hand.
std::string requestBody(const std::string &cwd, const std::vector<std::string> &args,
                        char encoding = 2) {
  // The layout is two leading bytes (0x03, then the encoding), a four-byte argument count at
  // offsets 2 to 5, the working directory, then each argument, all written with text(). The
  // malformed cases below rewrite those offsets 2 to 5 to claim more arguments than follow.
  std::string body = {'\x03', encoding};
  putU32(body, args.size());
  body += text(cwd);
  for (const std::string &arg : args) {
    body += text(arg);
  }
  return body;
}

// Puts the body's length in front of it: a 5-byte body becomes 9 bytes starting with 05 00 00 00.
std::string frame(const std::string &body) {
  std::string out;
  putU32(out, body.size());
  return out + body;
}

// The launcher fixture plus the single-instance pieces: the launcher jar in the image and a record
// file that the listening probe writes.
class SingleInstanceE2e : public LinuxLauncherE2e {
protected:
  void SetUp() override {
    LinuxLauncherE2e::SetUp();
    // The jar is copied into the app directory because writeInstanceCfg puts
    // $APPDIR/morv-launcher.jar on the class path.
    fs::copy_file(MORV_E2E_LAUNCHER_JAR, appDir / "morv-launcher.jar");
    // Kept in the image root, so each test starts without one and cases remove it to start afresh.
    record = root / "record.txt";
  }

  // The probe as an editor that listens, records to `record` and answers
  // as the extra "java-options" lines say.
  void writeInstanceCfg(const std::string &javaOptions,
                        const std::string &application = "app.single-instance=true\n") {
    // The -Dprobe.listen option always comes first, and javaOptions is appended unchanged, so each
    // extra option must bring its own "java-options=" prefix and newline.
    writeCfg("[Application]\n"
             "app.classpath=$APPDIR/probe-main.jar\n"
             "app.classpath=$APPDIR/probe-helper.jar\n"
             "app.classpath=$APPDIR/morv-launcher.jar\n"
             "app.mainclass=probe.Main\n" +
             application +
             "[JavaOptions]\n"
             "java-options=-Dprobe.listen=" +
             record.string() + "\n" + javaOptions);
  }

  // Reads the whole file on every call; waitFor polls through it, so a line the probe has only
  // half written is simply seen on a later poll.
  std::vector<std::string> recordLines() const {
    std::vector<std::string> lines;
    std::istringstream in(readText(record));
    for (std::string line; std::getline(in, line);) {
      lines.push_back(line);
    }
    return lines;
  }

  // Keeps only lines whose first word is "request": the second word is the working directory and
  // every further word is one argument, all in the hex form unhex reads. Lines such as "listening"
  // are skipped.
  std::vector<Recorded> requests() const {
    std::vector<Recorded> result;
    for (const std::string &line : recordLines()) {
      std::istringstream words(line);
      std::string word;
      words >> word;
      if (word != "request") {
        continue;
      }
      Recorded r;
      words >> word;
      r.workingDirectory = unhex(word);
      while (words >> word) {
        r.arguments.push_back(unhex(word));
      }
      result.push_back(r);
    }
    return result;
  }

  // Checks the condition first, then the deadline, sleeping 20 ms between polls. It gives false
  // only after the limit (60 s by default) has passed with the condition still false.
  bool waitFor(const std::function<bool()> &condition, milliseconds limit = seconds(60)) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) {
        return false;
      }
      std::this_thread::sleep_for(milliseconds(20));
    }
    return true;
  }

  // find compares whole lines, so a probe that wrote "not listening" does not count as listening.
  bool listening() const {
    const std::vector<std::string> lines = recordLines();
    return std::find(lines.begin(), lines.end(), "listening") != lines.end();
  }

  // The launcher's endpoint directory under the fixture's runtime directory; tests check its mode
  // and whether it exists.
  fs::path endpointDir() const { return runtimeDir / "morv-launcher"; }

  // The instance's public socket; empty while there is none.
  fs::path instanceSocket() const {
    // The error_code overload makes a missing directory an empty iteration instead of an
    // exception, so the result is then an empty path.
    std::error_code ec;
    // Gives the first ".sock" entry in directory order; the tests expect one socket at most.
    for (const auto &entry : fs::directory_iterator(endpointDir(), ec)) {
      if (entry.path().extension() == ".sock") {
        return entry.path();
      }
    }
    return fs::path();
  }

  // Listening waits for the probe's "listening" line, Claimed waits only for the socket file, and
  // Started does not wait at all.
  enum class Until { Listening, Claimed, Started };

  // The first start, which becomes the instance; `meanwhile` runs once its
  // editor listens, once it has the role, or at once.
  ChildResult runInstance(const std::vector<std::string> &args,
                          const std::function<void(const testsupport::RunningChild &)> &meanwhile,
                          Until until = Until::Listening) {
    testsupport::ChildOptions options;
    options.args = args;
    options.environment = baseEnv();
    options.workDir = root.string();
    options.timeout = seconds(180);
    // This callback runs while the first start is still running. If the wait times out, the
    // failure is recorded and meanwhile is skipped, and the child then runs until it ends or hits
    // the 180 s timeout.
    options.whileRunning = [&](const testsupport::RunningChild &running) {
      const bool ready = until == Until::Started ? true
                         : until == Until::Listening
                             ? waitFor([this] { return listening(); })
                             : waitFor([this] { return !instanceSocket().empty(); });
      EXPECT_TRUE(ready) << "the first start did not become the instance";
      if (ready) {
        meanwhile(running);
      }
    };
    // The first start runs in the image root, which later starts also use unless a case names a
    // different directory.
    return testsupport::runChild(launcher.string(), options);
  }

  // Runs a later start in workDir so that the hand-off of the working directory can be checked;
  // its timeout is shorter than the instance's.
  ChildResult runStart(const std::vector<std::string> &args, const fs::path &workDir) const {
    testsupport::ChildOptions options;
    options.args = args;
    options.environment = baseEnv();
    options.workDir = workDir.string();
    options.timeout = seconds(120);
    return testsupport::runChild(launcher.string(), options);
  }

  fs::path record;
};

// The editor is told how many requests to expect (one per case) and to complete each with code 42,
// so every handing start must end with exactly 42.
TEST_F(SingleInstanceE2e, SecondStartsHandTheirArgumentsAndDirectoryToTheRunningEditor) {
  struct Case {
    std::vector<std::string> args;
    const char *dir;
  };
  const std::vector<Case> cases = {
      {{}, "plain"},
      {{""}, "plain"},
      {{"two words", "\"quoted\"", "it's", "tab\there", "back\\slash\\", "C:\\My Dir\\",
        "gr\xC3\xBC\xC3\x9F"
        "e \xE2\x82\xAC",
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "", "-version", "--wait", "$APPDIR", "a=b"},
       "dir with blanks \xC3\xBC"},
      {{"relative/file.txt"}, "back\\slash dir"},
  };
  writeInstanceCfg("java-options=-Dprobe.requests=" + std::to_string(cases.size()) +
                   "\njava-options=-Dprobe.complete=42\n");
  // Every later start runs inside the callback, after the instance listens, one after another, so
  // requests are recorded in case order.
  const ChildResult first = runInstance({"first"}, [&](const testsupport::RunningChild &) {
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE("case " + std::to_string(i));
      const fs::path dir = root / cases[i].dir;
      fs::create_directories(dir);
      const ChildResult r = runStart(cases[i].args, dir);
      EXPECT_EQ(r.exitCode, 42) << describe(r);
      // Handed over: no runtime of its own.
      EXPECT_EQ(r.out, "") << describe(r);
      EXPECT_EQ(r.err, "") << describe(r);
    }
  });
  EXPECT_EQ(first.exitCode, 0) << describe(first);
  EXPECT_EQ(reportValue(first.out, "arg"), "first");
  const std::vector<Recorded> got = requests();
  ASSERT_EQ(got.size(), cases.size()) << readText(record);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    // The expected path is canonical, so symbolic links and "." in root's path cannot cause a
    // mismatch.
    EXPECT_EQ(got[i].workingDirectory, fs::canonical(root / cases[i].dir).string());
    EXPECT_EQ(got[i].arguments, cases[i].args);
  }
}

// The single-instance mode is absent, false, 0, or overridden by a later line; in each of these
// cases both starts must run separate editors.
TEST_F(SingleInstanceE2e, OffChangesNothing) {
  const struct {
    const char *name;
    const char *application;
  } cases[] = {
      {"absent", ""},
      {"false", "app.single-instance=false\n"},
      {"0", "app.single-instance=0\n"},
      {"a later value wins", "app.single-instance=true\napp.single-instance=no\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(record);
    // The 2500 ms sleep keeps the first editor alive while the second starts; Until::Started is
    // needed because nothing ever reports "listening".
    writeInstanceCfg("java-options=-Dprobe.sleep=2500\n", c.application);
    ChildResult second;
    const ChildResult first = runInstance(
        {"first"}, [&](const testsupport::RunningChild &) { second = runStart({"second"}, root); },
        Until::Started);
    for (const ChildResult *r : std::initializer_list<const ChildResult *>{&first, &second}) {
      EXPECT_EQ(r->exitCode, 0) << describe(*r);
      // Each start ran an editor of its own, told of no endpoint.
      EXPECT_EQ(reportValue(r->out, "main"), "probe.Main") << describe(*r);
      // No report line for the endpoint property at all, not even an empty one.
      EXPECT_EQ(reportValues(r->out, "prop.morv.launcher.endpoint").size(), 0u) << describe(*r);
      EXPECT_EQ(r->err, "") << describe(*r);
    }
    EXPECT_EQ(reportValue(second.out, "arg"), "second");
    // Exactly one "not listening" line per editor, and no request lines.
    EXPECT_EQ(recordLines(), (std::vector<std::string>{"not listening", "not listening"}));
    // With the mode off the launcher must not create its endpoint directory.
    EXPECT_FALSE(fs::exists(endpointDir())) << "the launcher touched the runtime directory";
  }
}

// Three rounds give the race between the two starts several chances to show; in each round exactly
// one start may become the editor.
TEST_F(SingleInstanceE2e, TwoStartsAtTheSameMomentMakeOneEditor) {
  writeInstanceCfg("java-options=-Dprobe.requests=1\njava-options=-Dprobe.complete=0\n");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove(record);
    // Each thread bumps the counter and spins until both have done so, so both launches begin at
    // nearly the same moment.
    std::atomic<int> ready{0};
    ChildResult results[2];
    std::thread starts[2];
    for (int k = 0; k < 2; ++k) {
      starts[k] = std::thread([&, k] {
        ++ready;
        while (ready.load() < 2) {
        }
        results[k] = runStart({"start-" + std::to_string(k)}, root);
      });
    }
    for (std::thread &t : starts) {
      t.join();
    }
    // Counts the starts that ran the probe and remembers the last of them; the assertion below
    // requires exactly one.
    int editors = 0;
    int editor = 0;
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(results[k].exitCode, 0) << describe(results[k]);
      if (reportValue(results[k].out, "main") == "probe.Main") {
        ++editors;
        editor = k;
      }
    }
    ASSERT_EQ(editors, 1) << describe(results[0]) << describe(results[1]);
    const std::vector<Recorded> got = requests();
    ASSERT_EQ(got.size(), 1u) << readText(record);
    // The one request must come from the other start: with k being 0 or 1, 1 - k names it.
    EXPECT_EQ(got[0].arguments, std::vector<std::string>{"start-" + std::to_string(1 - editor)});
  }
}

TEST_F(SingleInstanceE2e, AStartWhileTheFirstIsStartingWaitsForItThenHandsOver) {
  // The editor claims the socket but waits 3000 ms before it listens; the second start is launched
  // in that gap (Until::Claimed) and must wait, then hand over and end with the code 5 set by
  // -Dprobe.complete.
  writeInstanceCfg("java-options=-Dprobe.listen-delay=3000\njava-options=-Dprobe.requests=1\n"
                   "java-options=-Dprobe.complete=5\n");
  ChildResult second;
  const ChildResult first = runInstance(
      {}, [&](const testsupport::RunningChild &) { second = runStart({"early"}, root); },
      Until::Claimed);
  EXPECT_EQ(first.exitCode, 0) << describe(first);
  EXPECT_EQ(second.exitCode, 5) << describe(second);
  EXPECT_EQ(second.out, "") << describe(second);
  // "listening" is the first record line, so the request was taken only after the editor was
  // ready.
  EXPECT_EQ(recordLines().front(), "listening") << readText(record);
  const std::vector<Recorded> got = requests();
  ASSERT_EQ(got.size(), 1u) << readText(record);
  EXPECT_EQ(got[0].arguments, std::vector<std::string>{"early"});
}

TEST_F(SingleInstanceE2e, PastTheLimitAStartSaysSoAndRunsAnEditorOfItsOwn) {
  // The listen delay of 60000 ms is far beyond the 2-second single-instance-wait, so the second
  // start gives up and runs an editor of its own.
  writeInstanceCfg("java-options=-Dprobe.listen-delay=60000\n",
                   "app.single-instance=true\napp.single-instance-wait=2\n");
  ChildResult second;
  const ChildResult first = runInstance(
      {},
      [&](const testsupport::RunningChild &running) {
        second = runStart({"late"}, root);
        // SIGTERM ends the first editor, which would otherwise sit out its listen delay.
        kill(static_cast<pid_t>(running.pid), SIGTERM);
      },
      Until::Claimed);
  // A start ended by a signal is expected to report 128 plus the signal number, e.g. 128 + 15 =
  // 143 for SIGTERM.
  EXPECT_EQ(first.exitCode, 128 + SIGTERM) << describe(first);
  EXPECT_EQ(second.exitCode, 0) << describe(second);
  EXPECT_EQ(reportValue(second.out, "main"), "probe.Main") << describe(second);
  const std::string report = "was not ready for requests within 2 seconds; starting another one";
  EXPECT_THAT(second.err, HasSubstr(report)) << describe(second);
  // The message also goes to the log under the home directory's default state location.
  EXPECT_THAT(readText(home / ".local" / "state" / "morv" / "launcher.log"), HasSubstr(report));
  EXPECT_TRUE(requests().empty()) << readText(record);
}

TEST_F(SingleInstanceE2e, AKilledEditorLeavesNothingThatBlocksTheNextStart) {
  writeInstanceCfg("java-options=-Dprobe.requests=1\n");
  // SIGKILL gives the editor no chance to clean up, so its socket file stays behind; the next
  // lines check that it did.
  const ChildResult killed = runInstance({}, [](const testsupport::RunningChild &running) {
    kill(static_cast<pid_t>(running.pid), SIGKILL);
  });
  EXPECT_EQ(killed.exitCode, 128 + SIGKILL);
  const fs::path stale = instanceSocket();
  ASSERT_FALSE(stale.empty()) << "no socket file was left behind to test with";

  fs::remove(record);
  ChildResult handed;
  // The next start must become the instance despite the stale socket, and a later start must hand
  // over to it.
  const ChildResult next = runInstance(
      {"next"}, [&](const testsupport::RunningChild &) { handed = runStart({"handed"}, root); });
  EXPECT_EQ(next.exitCode, 0) << describe(next);
  EXPECT_EQ(reportValue(next.out, "main"), "probe.Main") << describe(next);
  EXPECT_EQ(handed.exitCode, 0) << describe(handed);
  const std::vector<Recorded> got = requests();
  ASSERT_EQ(got.size(), 1u) << readText(record);
  EXPECT_EQ(got[0].arguments, std::vector<std::string>{"handed"});
}

TEST_F(SingleInstanceE2e, ARequestTheEditorNeverCompletesEndsItsStartWithOne) {
  const struct {
    const char *complete;
    const char *message;
  } cases[] = {
      {"never", "The running application took the request but ended without completing it\n"},
      {"close",
       "The running application took the request but closed its listener without completing it\n"},
  };
  // "never" ends the editor without completing the request; "close" closes its listener without
  // completing it. Both make the waiting start print the matching text and end with 1.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.complete);
    fs::remove(record);
    writeInstanceCfg(std::string("java-options=-Dprobe.complete=") + c.complete + "\n");
    ChildResult second;
    const ChildResult first =
        runInstance({}, [&](const testsupport::RunningChild &) { second = runStart({"x"}, root); });
    EXPECT_EQ(first.exitCode, 0) << describe(first);
    EXPECT_EQ(second.exitCode, 1) << describe(second);
    EXPECT_EQ(second.err, c.message) << describe(second);
    // The request still counts as taken, so exactly one is recorded.
    EXPECT_EQ(requests().size(), 1u) << readText(record);
  }
}

// Each malformed byte sequence goes straight to the socket; the editor must close the connection
// without a reply, and a proper start afterwards must still be handed over.
TEST_F(SingleInstanceE2e, MalformedAndOversizedRequestsAreRefusedAndTheEditorGoesOn) {
  const struct {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"a frame beyond the limit", std::string("\x01\x00\x40\x00", 4)},
      {"an empty frame", std::string(4, '\0')},
      {"not a request", frame(std::string("\x05\x00\x00\x00\x00", 5))},
      {"an unknown encoding", frame(requestBody("/", {"a"}, '\x07'))},
      {"more arguments than the body holds",
       frame(requestBody("/", {"a"}).replace(2, 4, std::string("\xE8\x03\x00\x00", 4)))},
      {"a NUL in an argument", frame(requestBody("/", {std::string("a\0b", 3)}))},
      {"bytes after the last argument", frame(requestBody("/", {"a"}) + "z")},
      {"a frame cut short", std::string("\x64\x00\x00\x00"
                                        "0123456789",
                                        14)},
  };
  writeInstanceCfg("java-options=-Dprobe.requests=1\n");
  ChildResult good;
  const ChildResult first = runInstance({}, [&](const testsupport::RunningChild &) {
    const std::string socketPath = instanceSocket().string();
    for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      // The address is zero-filled and at most size - 1 bytes are copied, so sun_path always ends
      // with a NUL.
      std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
      ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
      // MSG_NOSIGNAL turns a connection the editor already closed into an error return instead of
      // a SIGPIPE that would end the test process.
      ASSERT_EQ(send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(c.bytes.size()));
      // Closing the write side gives the editor end-of-stream, so a frame cut short is seen as
      // short rather than left waiting for more bytes.
      shutdown(fd, SHUT_WR);
      timeval wait{15, 0};
      // After 15 s, recv returns -1 instead of blocking, so a listener that neither answers nor
      // drops fails the case instead of hanging the test.
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
      char reply;
      // Zero is an orderly close with no byte sent back.
      EXPECT_EQ(recv(fd, &reply, 1, 0), 0) << "answered, or not dropped within 15 s";
      close(fd);
    }
    // Runs only after all the malformed connections, so its success shows the editor kept serving.
    good = runStart({"good"}, root);
  });
  EXPECT_EQ(good.exitCode, 0) << describe(good);
  EXPECT_EQ(first.exitCode, 0) << describe(first);
  const std::vector<Recorded> got = requests();
  ASSERT_EQ(got.size(), 1u) << readText(record);
  EXPECT_EQ(got[0].arguments, std::vector<std::string>{"good"});
}

// Two ways the endpoint directory fails the launcher's check: a real directory with mode 0755, or
// a symbolic link to a private directory. Either way the start prints the reason and runs its own
// editor.
TEST_F(SingleInstanceE2e, ARuntimeDirectoryOthersCouldEnterTurnsTheModeOff) {
  const fs::path elsewhere = root / "elsewhere";
  const struct {
    const char *name;
    std::function<void()> prepare;
  } cases[] = {
      {"open to others",
       [&] {
         fs::create_directory(endpointDir());
         chmod(endpointDir().c_str(), 0755);
       }},
      {"a symbolic link",
       [&] {
         fs::create_directory(elsewhere);
         chmod(elsewhere.c_str(), 0700);
         fs::create_directory_symlink(elsewhere, endpointDir());
       }},
  };
  writeInstanceCfg("");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all removes a symbolic link itself rather than its target, so each case starts
    // without the endpoint entry.
    fs::remove_all(endpointDir());
    fs::remove(record);
    c.prepare();
    const ChildResult r = runStart({}, root);
    EXPECT_EQ(r.exitCode, 0) << describe(r);
    EXPECT_EQ(reportValue(r.out, "main"), "probe.Main") << describe(r);
    EXPECT_EQ(r.err,
              "Single instance is off for this start: " + endpointDir().string() +
                  " is not a directory of this user that only this user can enter (mode 0700)\n");
    EXPECT_EQ(recordLines(), std::vector<std::string>{"not listening"});
  }
}

// The tests below act as a second user (uid 65534) through the helper
// instance_intruder, which only root may become.
const char *const kOtherUid = "65534";

class OtherUserE2e : public SingleInstanceE2e {
protected:
  // Skips unless the effective uid is 0, before the parent SetUp builds any image.
  void SetUp() override {
    if (geteuid() != 0) {
      GTEST_SKIP() << "acting as a second user needs root (uid " << kOtherUid << ")";
    }
    SingleInstanceE2e::SetUp();
  }

  // The helper program is looked up next to this test program.
  std::string intruder() const { return testsupport::besideThisProgram("instance_intruder"); }
};

TEST_F(OtherUserE2e, CannotInjectARequest) {
  const struct {
    const char *name;
    bool openDirectory;
    const char *expected;
  } cases[] = {
      // The directory keeps everyone else out.
      {"through the private directory", false, "refused Permission denied\n"},
      // Opened up behind the launcher's back: its peer check drops it.
      {"with the directory opened", true, "dropped\n"},
  };
  // The editor expects a single request, which must be the good one, never an injected one.
  writeInstanceCfg("java-options=-Dprobe.requests=1\n");
  ChildResult good;
  const ChildResult first = runInstance({}, [&](const testsupport::RunningChild &) {
    const fs::path socketPath = instanceSocket();
    for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      if (c.openDirectory) {
        // Mode 0711 lets other users pass through these directories without listing them, and the
        // socket is made 0666, so only the launcher's peer check is left to stop the connection.
        for (const fs::path &dir : {suiteDir, runtimeDir, endpointDir()}) {
          chmod(dir.c_str(), 0711);
        }
        chmod(socketPath.c_str(), 0666);
      }
      const ChildResult r =
          runIn(intruder(), {"inject", kOtherUid, socketPath.string(), "injected"}, baseEnv());
      EXPECT_EQ(r.exitCode, 0) << describe(r);
      EXPECT_EQ(r.out, c.expected) << describe(r);
    }
    // Private again: a directory open to others turns the mode off.
    for (const fs::path &dir : {suiteDir, runtimeDir, endpointDir()}) {
      chmod(dir.c_str(), 0700);
    }
    // The good start follows the restored modes and must still be handed over.
    good = runStart({"good"}, root);
  });
  EXPECT_EQ(first.exitCode, 0) << describe(first);
  EXPECT_EQ(good.exitCode, 0) << describe(good);
  const std::vector<Recorded> got = requests();
  ASSERT_EQ(got.size(), 1u) << readText(record);
  EXPECT_EQ(got[0].arguments, std::vector<std::string>{"good"});
}

// Makes a runtime directory and a home owned by the other user, lets a start of that user leave
// its socket name there, then has root bind its own listener at that name. The other user's next
// start must refuse to talk to it.
TEST_F(OtherUserE2e, CannotReceiveTheRequestsOfAStart) {
  // Everything the other user's start reads and writes is its own.
  const uid_t other = static_cast<uid_t>(std::stoul(kOtherUid));
  // Mode 0755 lets the other user reach the launcher and the image.
  for (const fs::path &dir : {suiteDir, root}) {
    chmod(dir.c_str(), 0755);
  }
  fs::remove_all(runtimeDir);
  fs::create_directory(runtimeDir);
  const fs::path otherHome = root / "other-home";
  fs::create_directory(otherHome);
  for (const fs::path &dir : {runtimeDir, otherHome}) {
    ASSERT_EQ(chown(dir.c_str(), other, other), 0);
    chmod(dir.c_str(), 0700);
  }
  // The record moves into the other user's home, where that user's editor can write it.
  record = otherHome / "record.txt";
  writeInstanceCfg("java-options=-Dprobe.requests=0\n");
  Env env = baseEnv();
  env["HOME"] = otherHome.string();
  // Through the helper's "exec", the launcher runs as the other uid.
  const std::vector<std::string> asOther = {"exec", kOtherUid, launcher.string()};

  // The other user's instance comes and goes, and leaves its socket's name.
  const ChildResult once = runIn(intruder(), asOther, env);
  ASSERT_EQ(once.exitCode, 0) << describe(once);
  // Root can list the other user's private directory, so it finds the socket name left behind.
  const fs::path socketPath = instanceSocket();
  ASSERT_FALSE(socketPath.empty());

  // Root takes the name; a start of the other user must not talk to it.
  fs::remove(socketPath);
  const int squatter = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(bind(squatter, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
  // Mode 0666 means file permissions do not stop the other user's start from connecting, so the
  // launcher's check of the server's uid is what is tested.
  chmod(socketPath.c_str(), 0666);
  ASSERT_EQ(listen(squatter, 4), 0);
  std::string received;
  std::thread squat([&] {
    // If accept fails, peer is negative and nothing is read; otherwise everything the client sends
    // is collected until it closes.
    const int peer = accept(squatter, nullptr, nullptr);
    char buffer[256];
    for (ssize_t n; peer >= 0 && (n = recv(peer, buffer, sizeof(buffer), 0)) > 0;) {
      received.append(buffer, static_cast<size_t>(n));
    }
    close(peer);
  });

  std::vector<std::string> args = asOther;
  args.push_back("secret");
  const ChildResult r = runIn(intruder(), args, env);
  // Shut down only after the start has ended, so the squat thread can finish and be joined.
  shutdown(squatter, SHUT_RDWR);
  squat.join();
  close(squatter);
  EXPECT_EQ(r.exitCode, 0) << describe(r);
  EXPECT_EQ(received, "") << "the start talked to a server of another user";
  // The message names the socket, the uid serving it (0) and the uid of the start.
  EXPECT_EQ(r.err, "Not handing over to " + socketPath.string() +
                       ": it is served by uid 0, not by uid " + kOtherUid + "\n")
      << describe(r);
  // It ran an editor of its own instead.
  EXPECT_EQ(reportValue(r.out, "arg"), "secret") << describe(r);
}

} // namespace
