/*
 * Makes per-test temporary directories and reads and writes whole files as binary. The constructor
 * claims a name by creating the directory, and the destructor removes the whole tree. write joins
 * a relative path to the directory and hands it to writeFile, which creates the parent directories
 * before opening the file.
 */
#include "TempDir.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "ChildProcess.h"

namespace fs = std::filesystem;

namespace testsupport {

TempDir::TempDir(const std::string &prefix) {
  // Shared by every TempDir in the process and atomic, so two calls never draw the same number.
  static std::atomic<unsigned> counter{0};
  const fs::path base = fs::temp_directory_path();
  const std::string stem = prefix + "-" + std::to_string(currentProcessId()) + "-";
  // A directory left by an earlier process of the same id is skipped, not
  // reused: creating it is what claims the name.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // For example, prefix "morv-test", process 42 and counter 3 give "morv-test-42-3".
    const fs::path candidate = base / fs::u8path(stem + std::to_string(counter++));
    // Returns false when the name already exists, so the loop moves on to the next number.
    if (fs::create_directory(candidate)) {
      thePath = candidate;
      return;
    }
  }
  // Reached only after 1000 names in a row were already taken.
  throw std::runtime_error("no fresh temporary directory for " + prefix);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(thePath, ignored);
}

fs::path TempDir::write(const fs::path &relative, const std::string &bytes) const {
  const fs::path file = thePath / relative;
  writeFile(file, bytes);
  return file;
}

bool writeFile(const fs::path &path, const std::string &bytes) {
  std::error_code ignored;
  // A failure here is ignored; the open below then fails, and good() reports false.
  fs::create_directories(path.parent_path(), ignored);
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return out.good();
}

std::string readFile(const fs::path &path) {
  // A file that cannot be opened yields no characters, so the result is empty.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

} // namespace testsupport
