/*
 * Google Test cases for TempDir, writeFile and readFile. They check where directories are placed
 * and how they are named, that a taken name is skipped, that files of any bytes are written at
 * nested paths and removed with the directory, and how missing files and failed writes are
 * reported.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ChildProcess.h"
#include "TempDir.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

TEST(TempDir, FreshNamedDirectoryUnderTheTemporaryDirectory) {
  const std::string id = std::to_string(testsupport::currentProcessId());
  TempDir a("morv support");
  TempDir b("morv support");
  for (const TempDir *d : {&a, &b}) {
    EXPECT_TRUE(fs::is_directory(d->path()));
    EXPECT_TRUE(fs::is_empty(d->path()));
    // Going through the parent of a child path compares against the temporary directory regardless
    // of any trailing separator it carries.
    EXPECT_EQ(d->path().parent_path(), (fs::temp_directory_path() / "x").parent_path());
    // An rfind at position 0 is a prefix test; the prefix with a blank shows names are built as
    // given.
    EXPECT_EQ(d->path().filename().u8string().rfind("morv support-" + id + "-", 0), 0u)
        << d->path();
  }
  EXPECT_NE(a.path(), b.path());
}

// Left behind by an earlier process of the same id: never taken over.
TEST(TempDir, SkipsANameThatIsTaken) {
  fs::path next;
  {
    // The probe reveals the counter's current number; the next TempDir takes that number plus one.
    TempDir probe("morv support taken");
    const std::string name = probe.path().filename().u8string();
    // For example, "morv support taken-42-7" splits at the last dash and gives "morv support
    // taken-42-8".
    const size_t dash = name.find_last_of('-');
    next = probe.path().parent_path() /
           fs::u8path(name.substr(0, dash + 1) +
                      std::to_string(std::stoul(name.substr(dash + 1)) + 1));
  }
  // Occupies the expected name with content, so the TempDir below has to move on to the following
  // number.
  fs::create_directory(next);
  testsupport::writeFile(next / "left.txt", "old");
  {
    TempDir dir("morv support taken");
    EXPECT_NE(dir.path(), next);
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
  // The skipped directory's file is untouched, and the test cleans the directory up itself.
  EXPECT_EQ(testsupport::readFile(next / "left.txt"), "old");
  fs::remove_all(next);
}

TEST(TempDir, WritesFilesAndGoesWithEverythingInIt) {
  fs::path root;
  {
    TempDir dir;
    root = dir.path();
    const struct {
      const char *relative;
      std::string bytes;
    } files[] = {
        {"top.txt", "one\n"},
        {"a/b/c/deep.bin", std::string("\0\r\n\xFF", 4)},
        {"empty", ""},
    };
    for (const auto &f : files) {
      const fs::path written = dir.write(f.relative, f.bytes);
      EXPECT_EQ(written, dir.path() / f.relative);
      EXPECT_EQ(testsupport::readFile(written), f.bytes) << f.relative;
    }
    // A subtree holding only directories must also go with the TempDir.
    fs::create_directories(dir.path() / "only/dirs");
  }
  EXPECT_FALSE(fs::exists(root));
}

TEST(Files, ReadOfAMissingFileIsEmptyAndWriteReportsFailure) {
  TempDir dir;
  EXPECT_EQ(testsupport::readFile(dir.path() / "missing"), "");
  testsupport::writeFile(dir.path() / "file", "x");
  // A file where a directory of the path should be.
  EXPECT_FALSE(testsupport::writeFile(dir.path() / "file" / "below", "y"));
  // By contrast, missing parent directories are created.
  EXPECT_TRUE(testsupport::writeFile(dir.path() / "new" / "below", "y"));
}

} // namespace
