/*
 * Turns the record file into Call values in two steps. parseEntries splits the bytes into key and
 * value entries. readRecord then groups those entries, each "call" starting a new Call that the
 * following entries fill in. Any key it does not know, a malformed entry or a number that does not
 * parse raises an exception, and a field with no entry keeps its default.
 */
#ifndef MORV_TEST_JLIRECORD_H
#define MORV_TEST_JLIRECORD_H

// Reads the record that the test runtime's JLI_Launch writes (the format is
// described at the top of JliRuntime.cpp).

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace jlirecord {

// One JLI_Launch call, as the runtime received it.
struct Call {
  // The value of the "call" entry that opened this Call.
  long long processId = 0;
  int argc = 0;
  // One element per "arg" entry, in order; no value where the argument pointer was null.
  std::vector<std::optional<std::string>> args;
  // True only when the "argv-end" value is exactly "null".
  bool argvNullTerminated = false;
  int jargc = 0;
  bool jargvNull = false;
  int appclassc = 0;
  bool appclassvNull = false;
  std::optional<std::string> fullversion;
  std::optional<std::string> dotversion;
  std::optional<std::string> pname;
  std::optional<std::string> lname;
  // These four flags hold the recorded byte value of each bool, so any value other than 0 or 1
  // shows up here.
  int javaargs = 0;
  int cpwildcard = 0;
  int javaw = 0;
  int ergo = 0;
  // Every queried variable; no value when it was not set.
  std::map<std::string, std::optional<std::string>> env;
};

// A key with its value; no value for an entry written as "<key> -".
typedef std::pair<std::string, std::optional<std::string>> Entry;

inline std::vector<Entry> parseEntries(const std::string &data) {
  std::vector<Entry> entries;
  size_t pos = 0;
  while (pos < data.size()) {
    // The key runs up to the first blank, and every entry needs one.
    const size_t blank = data.find(' ', pos);
    if (blank == std::string::npos) {
      throw std::runtime_error("record entry without a value");
    }
    Entry entry;
    entry.first = data.substr(pos, blank - pos);
    pos = blank + 1;
    // "-" and a newline right after the blank mark a null text; compare clamps at the end of the
    // data, so a short tail simply fails to match.
    if (data.compare(pos, 2, "-\n") == 0) {
      pos += 2;
    } else {
      const size_t lengthEnd = data.find(' ', pos);
      // A missing blank or an empty length field cannot be parsed.
      if (lengthEnd == std::string::npos || lengthEnd == pos) {
        throw std::runtime_error("record entry without a length: " + entry.first);
      }
      // stoul throws std::invalid_argument when the field does not start with digits.
      const size_t length = std::stoul(data.substr(pos, lengthEnd - pos));
      pos = lengthEnd + 1;
      // Needs the value bytes plus a newline: for "arg 3 abc\n", pos points at 'a', and at least 4
      // bytes must remain with data[pos + 3] being the newline.
      if (data.size() - pos < length + 1 || data[pos + length] != '\n') {
        throw std::runtime_error("record entry cut short: " + entry.first);
      }
      entry.second = data.substr(pos, length);
      pos += length + 1;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The calls recorded in the file, in order; none when the file does not
// exist. Raises std::runtime_error for a record that does not parse.
inline std::vector<Call> readRecord(const std::filesystem::path &path) {
  // A file that cannot be opened counts as no calls.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return {};
  }
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<Entry> entries = parseEntries(data);

  std::vector<Call> calls;
  // Numbers must have a value; stoll raises for text without leading digits.
  const auto number = [](const Entry &e) {
    if (!e.second) {
      throw std::runtime_error("null number: " + e.first);
    }
    return std::stoll(*e.second);
  };
  for (const Entry &e : entries) {
    if (e.first == "call") {
      calls.emplace_back();
      calls.back().processId = number(e);
      continue;
    }
    // Every entry other than "call" belongs to the latest Call, so one must already exist.
    if (calls.empty()) {
      throw std::runtime_error("record entry before any call: " + e.first);
    }
    Call &c = calls.back();
    const std::string &key = e.first;
    if (key == "argc") {
      c.argc = static_cast<int>(number(e));
    } else if (key == "arg") {
      c.args.push_back(e.second);
    } else if (key == "argv-end") {
      // A null value compares unequal to "null", so it leaves the flag false.
      c.argvNullTerminated = e.second == std::string("null");
    } else if (key == "jargc") {
      c.jargc = static_cast<int>(number(e));
    } else if (key == "jargv") {
      c.jargvNull = e.second == std::string("null");
    } else if (key == "appclassc") {
      c.appclassc = static_cast<int>(number(e));
    } else if (key == "appclassv") {
      c.appclassvNull = e.second == std::string("null");
    } else if (key == "fullversion") {
      c.fullversion = e.second;
    } else if (key == "dotversion") {
      c.dotversion = e.second;
    } else if (key == "pname") {
      c.pname = e.second;
    } else if (key == "lname") {
      c.lname = e.second;
    } else if (key == "javaargs") {
      c.javaargs = static_cast<int>(number(e));
    } else if (key == "cpwildcard") {
      c.cpwildcard = static_cast<int>(number(e));
    } else if (key == "javaw") {
      c.javaw = static_cast<int>(number(e));
    } else if (key == "ergo") {
      c.ergo = static_cast<int>(number(e));
    } else if (key == "env" && e.second) {
      const size_t eq = e.second->find('=');
      if (eq == std::string::npos) {
        throw std::runtime_error("env entry without '=': " + *e.second);
      }
      // The split is at the first '=', so a value may itself contain '='; a later entry for the
      // same name overwrites an earlier one.
      c.env[e.second->substr(0, eq)] = e.second->substr(eq + 1);
    } else if (key == "env-unset" && e.second) {
      c.env[*e.second] = std::nullopt;
    } else {
      throw std::runtime_error("unknown record entry: " + key);
    }
  }
  // Calls come back in file order, as appended by successive JLI_Launch calls.
  return calls;
}

} // namespace jlirecord

#endif
