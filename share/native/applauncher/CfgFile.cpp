/*
 * Reads a launcher configuration file into a map of known sections, each mapping known properties
 * to the values given for them in file order, and expands macros in those values. load opens the
 * file, readLines decodes it line by line and parseLines builds the maps, dropping lines of
 * unknown sections and unknown property names. expandMacros tokenizes every value with
 * tokenizeValue, resolves each macro from the given map or else the environment, and rewrites the
 * values of a copy. The value helpers reduce one property's list to a single string, a path list
 * or a flag.
 */
#include "CfgFile.h"

#include <cerrno>
#include <set>
#include <sstream>
#include <string_view>

#include "ErrorHandling.h"
#include "FileUtils.h"
#include "Log.h"
#include "SysInfo.h"
#include "TextFile.h"

// Compares the characters up to the terminating NUL, so two Ids with equal text are equal even
// when they point at different strings.
template <class Tag> bool CfgFile::Id<Tag>::operator==(const Id &other) const {
  return std::wstring_view(theName) == std::wstring_view(other.theName);
}

template <class Tag> bool CfgFile::Id<Tag>::operator<(const Id &other) const {
  return std::wstring_view(theName) < std::wstring_view(other.theName);
}

// Explicit instantiations: the comparison operators are defined only in this file, so other files
// that compare or order section and property names link against these.
template class CfgFile::Id<CfgFile::SectionTag>;
template class CfgFile::Id<CfgFile::PropertyTag>;

const CfgFile::SectionName CfgFile::noSection(L"");
const CfgFile::SectionName CfgFile::application(L"Application");
const CfgFile::SectionName CfgFile::javaOptions(L"JavaOptions");
const CfgFile::SectionName CfgFile::appCDSJavaOptions(L"AppCDSJavaOptions");
const CfgFile::SectionName
    CfgFile::appCDSGenerateCacheJavaOptions(L"AppCDSGenerateCacheJavaOptions");
const CfgFile::SectionName CfgFile::argOptions(L"ArgOptions");

const CfgFile::PropertyName CfgFile::version(L"app.version");
const CfgFile::PropertyName CfgFile::mainjar(L"app.mainjar");
const CfgFile::PropertyName CfgFile::mainmodule(L"app.mainmodule");
const CfgFile::PropertyName CfgFile::mainclass(L"app.mainclass");
const CfgFile::PropertyName CfgFile::classpath(L"app.classpath");
const CfgFile::PropertyName CfgFile::modulepath(L"app.modulepath");
const CfgFile::PropertyName CfgFile::runtime(L"app.runtime");
const CfgFile::PropertyName CfgFile::splash(L"app.splash");
const CfgFile::PropertyName CfgFile::memory(L"app.memory");
const CfgFile::PropertyName CfgFile::arguments(L"arguments");
const CfgFile::PropertyName CfgFile::javaOptionsProperty(L"java-options");
const CfgFile::PropertyName CfgFile::winNorestart(L"win.norestart");
const CfgFile::PropertyName CfgFile::singleInstance(L"app.single-instance");
const CfgFile::PropertyName CfgFile::singleInstanceWait(L"app.single-instance-wait");

namespace {

const CfgFile::SectionName *const knownSections[] = {
    &CfgFile::application,       &CfgFile::javaOptions,
    &CfgFile::appCDSJavaOptions, &CfgFile::appCDSGenerateCacheJavaOptions,
    &CfgFile::argOptions,
};

// Only these names are kept by parseLines; a property line with any other name is dropped.
const CfgFile::PropertyName *const knownProperties[] = {
    &CfgFile::version,
    &CfgFile::mainjar,
    &CfgFile::mainmodule,
    &CfgFile::mainclass,
    &CfgFile::classpath,
    &CfgFile::modulepath,
    &CfgFile::runtime,
    &CfgFile::splash,
    &CfgFile::memory,
    &CfgFile::arguments,
    &CfgFile::javaOptionsProperty,
    &CfgFile::winNorestart,
    &CfgFile::singleInstance,
    &CfgFile::singleInstanceWait,
};

// The known name whose text equals `text`, or null.
template <class Name, size_t N>
const Name *findKnown(const Name *const (&names)[N], const tstring &text) {
  for (const Name *name : names) {
    // The comparison is case-sensitive, so "[application]" does not match the section
    // "Application".
    if (text == name->name()) {
      return name;
    }
  }
  return nullptr;
}

bool isAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

bool isAsciiDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// The macro name of a Macro token: "${NAME}" or "$NAME".
tstring macroName(const tstring &token) {
  // Example: "${HOME}" has size 7, so the name is the 4 characters from index 2, "HOME"; "$HOME"
  // drops only the '$'.
  if (token.size() >= 2 && token[1] == L'{') {
    return token.substr(2, token.size() - 3);
  }
  return token.substr(1);
}

// Rebuilds one value from its tokens: macros found in `macros` give their value, others keep their
// written text, and escapes lose their backslash. The result is not tokenized again, so a macro
// value that itself holds "$X" stays as it is.
struct expand_macros {
  const CfgFile::Macros &macros;

  void operator()(tstring &value, const std::vector<ValueToken> &tokens) const {
    tstring expanded;
    for (const ValueToken &token : tokens) {
      switch (token.kind) {
      case ValueTokenKind::Macro: {
        // The lookup ignores case, as Macros orders its keys with LessIgnoreCase.
        const auto it = macros.find(macroName(token.text));
        expanded += it != macros.end() ? it->second : token.text;
        break;
      }
      case ValueTokenKind::Escaped:
        expanded += token.text.substr(1);
        break;
      case ValueTokenKind::Text:
        expanded += token.text;
        break;
      }
    }
    // Only changed values are logged and replaced.
    if (expanded != value) {
      TRACE_LOG("Map [" << value << "] into [" << expanded << "]");
      value.swap(expanded);
    }
  }
};

} // namespace

// Scans once, flushing the pending plain text before each escape or macro. Example: a\$b${X}c$Y_1!
// gives Text "a", Escaped "\$", Text "b", Macro "${X}", Text "c", Macro "$Y_1", Text "!". A
// backslash before other characters, and a '$' not followed by a letter, '_' or '{', stay in the
// text.
std::vector<ValueToken> tokenizeValue(const tstring &value) {
  std::vector<ValueToken> tokens;
  size_t textStart = 0;
  const auto closeText = [&](size_t end) {
    if (end > textStart) {
      tokens.push_back({ValueTokenKind::Text, value.substr(textStart, end - textStart)});
    }
  };

  size_t pos = 0;
  while (pos < value.size()) {
    const wchar_t c = value[pos];
    const wchar_t next = pos + 1 < value.size() ? value[pos + 1] : L'\0';
    const bool hasNext = pos + 1 < value.size();
    if (c == L'\\' && hasNext && (next == L'\\' || next == L'$')) {
      closeText(pos);
      tokens.push_back({ValueTokenKind::Escaped, value.substr(pos, 2)});
      pos += 2;
      textStart = pos;
    } else if (c == L'$' && hasNext && next == L'{') {
      const size_t close = value.find(L'}', pos + 2);
      if (close == tstring::npos) {
        // An unterminated reference leaves the whole rest as text.
        pos = value.size();
        // After the break, closeText emits everything from textStart, including the "${" onward,
        // as one Text token.
        break;
      }
      closeText(pos);
      tokens.push_back({ValueTokenKind::Macro, value.substr(pos, close + 1 - pos)});
      pos = close + 1;
      textStart = pos;
    } else if (c == L'$' && hasNext && (isAsciiLetter(next) || next == L'_')) {
      // A bare name starts with an ASCII letter or '_' and goes on with ASCII letters, digits or
      // '_', so "$Y_1!" ends before the '!'.
      size_t end = pos + 2;
      while (end < value.size() &&
             (isAsciiLetter(value[end]) || isAsciiDigit(value[end]) || value[end] == L'_')) {
        ++end;
      }
      closeText(pos);
      tokens.push_back({ValueTokenKind::Macro, value.substr(pos, end - pos)});
      pos = end;
      textStart = pos;
    } else {
      ++pos;
    }
  }
  closeText(value.size());
  return tokens;
}

CfgFile CfgFile::load(const tstring &path) {
  std::ifstream input;
  if (!textfile::open(path, input)) {
    RAISE_ERROR(tstrings::MessageBuilder()
                << "Error opening \"" << path << "\" file: " << crtErrorText());
  }
  // errno is cleared before reading so that a value left by earlier calls does not show up in the
  // read-failure message below.
  errno = 0;
  const tstring_array lines = readLines(input, path);
  // readLines stops on end of file or on a read error; only after an error is eof not set.
  if (!input.eof()) {
    RAISE_ERROR(tstrings::MessageBuilder()
                << "Failed to read \"" << path << "\" file up to the end: " << crtErrorText());
  }
  // Passing CURRENT_SOURCE_POS here makes a parse error point at load rather than at parseLines.
  return parseLines(lines, path, CURRENT_SOURCE_POS);
}

tstring_array CfgFile::readLines(std::istream &input, const tstring &path) {
  tstring_array lines;
  std::string bytes;
  while (textfile::readLine(input, bytes)) {
    // Lines are counted from 1 and include comments and blank lines, so the number in a warning is
    // the line in the file.
    const int lineNumber = static_cast<int>(lines.size()) + 1;
    if (lineNumber == 1) {
      textfile::skipByteOrderMark(bytes);
    }
    // Whatever a comment holds, it is no line worth a warning.
    if (!bytes.empty() && bytes[0] == ';') {
      // Comment lines are still stored so that lines[n - 1] stays line n, which the error position
      // in parseLines relies on.
      lines.push_back(tstrings::isValidUtf8(bytes) ? tstrings::decodeUtf8(bytes)
                                                   : tstrings::decodeLegacyText(bytes));
      continue;
    }
    lines.push_back(textfile::decodeLine(bytes, path, lineNumber));
  }
  return lines;
}

CfgFile CfgFile::parse(const tstring_array &lines, const tstring &path) {
  return parseLines(lines, path, CURRENT_SOURCE_POS);
}

// Properties collect in `pending` until the next header or the end, then commit moves them into
// their section. A section with no kept properties gets no entry, and a header seen again replaces
// what its earlier occurrence stored: swap hands the old map to `pending`, which is then cleared.
// A repeated property appends, so "a=1" then "a=2" gives ["1", "2"].
CfgFile CfgFile::parseLines(const tstring_array &lines, const tstring &path,
                            const SourcePos &raisedAt) {
  CfgFile result;
  const SectionName *currentSection = &noSection;
  Properties pending;
  const auto commit = [&]() {
    if (*currentSection == noSection || pending.empty()) {
      return;
    }
    result.sections[*currentSection].swap(pending);
    pending.clear();
  };

  for (size_t index = 0; index < lines.size(); ++index) {
    const tstring &line = lines[index];
    // Only a ';' in the first column marks a comment.
    if (line.empty() || line[0] == L';') {
      continue;
    }

    if (line[0] == L'[') {
      const size_t close = line.find(L']');
      if (close == tstring::npos) {
        throw withSourcePos(tstrings::MessageBuilder() << "Error parsing [" << path << "] file at "
                                                       << index + 1 << ": Missing ']' character",
                            raisedAt);
      }
      // commit runs before currentSection changes, so pending values go to the section they were
      // read under.
      commit();
      const SectionName *section = findKnown(knownSections, line.substr(1, close - 1));
      currentSection = section ? section : &noSection;
      continue;
    }

    size_t separator = line.find(L'=');
    // An '=' preceded by a backslash belongs to the name: in "a\=b=c" the name is "a\=b",
    // backslash kept, and the value is "c".
    while (separator != tstring::npos && separator > 0 && line[separator - 1] == L'\\') {
      separator = line.find(L'=', separator + 1);
    }
    const tstring name = line.substr(0, separator);
    if (*currentSection == noSection) {
      continue;
    }
    const PropertyName *property = findKnown(knownProperties, name);
    if (!property) {
      continue;
    }
    // A line without '=' still records the property, with an empty value.
    pending[*property].push_back(separator == tstring::npos ? tstring()
                                                            : line.substr(separator + 1));
  }

  // The last section has no header after it, so it is committed here.
  commit();
  return result;
}

// Works in two passes over the same copy: the first tokenizes every value and collects every macro
// name, the second expands. Both walk the unchanged maps in the same order, so tokenLists[index]
// belongs to the value being visited.
CfgFile CfgFile::expandMacros(const Macros &macros) const {
  CfgFile copy(*this);

  // Tokens of every value, in the order the values are visited below.
  std::vector<std::vector<ValueToken>> tokenLists;
  std::set<tstring> usedNames;
  for (auto &section : copy.sections) {
    for (auto &property : section.second) {
      for (const tstring &value : property.second) {
        tokenLists.push_back(tokenizeValue(value));
        for (const ValueToken &token : tokenLists.back()) {
          if (token.kind == ValueTokenKind::Macro) {
            usedNames.insert(macroName(token.text));
          }
        }
      }
    }
  }

  Macros effective(macros);
  for (const tstring &name : usedNames) {
    // `macros` wins over the environment, and only set variables are added. usedNames is
    // case-sensitive but effective is not, so of "$HOME" and "$Home" the one first in set order,
    // "HOME", is looked up and fills both.
    if (effective.count(name) == 0 && SysInfo::isEnvVariableSet(name)) {
      effective[name] = SysInfo::getEnvVariable(nothrow, name, tstring());
    }
  }

  const expand_macros expand{effective};
  size_t index = 0;
  for (auto &section : copy.sections) {
    for (auto &property : section.second) {
      for (tstring &value : property.second) {
        expand(value, tokenLists[index++]);
      }
    }
  }
  return copy;
}

const CfgFile::Properties &CfgFile::getProperties(const SectionName &section) const {
  const auto it = sections.find(section);
  // An absent section is not inserted; the member emptyProperties is returned, so this const
  // method can hand out a reference in both cases.
  return it != sections.end() ? it->second : emptyProperties;
}

CfgFile &CfgFile::setPropertyValue(const SectionName &section, const PropertyName &property,
                                   const tstring_array &values) {
  // An empty list would leave a property without value behind; it removes
  // the property instead.
  if (values.empty()) {
    const auto it = sections.find(section);
    if (it != sections.end()) {
      it->second.erase(property);
      if (it->second.empty()) {
        // A section left without properties is removed too, as parseLines never stores an empty
        // section.
        sections.erase(it);
      }
    }
    return *this;
  }
  // Replaces all earlier values and creates the section if needed.
  sections[section][property] = values;
  return *this;
}

tstring CfgFile::lastValue(const Properties::value_type &entry) {
  // The last value wins: "app.memory=1" then "app.memory=2" gives "2".
  return entry.second.empty() ? tstring() : entry.second.back();
}

// Joins values in file order with the platform's path-list separator: two classpath lines "a.jar"
// and "b.jar" give "a.jar", separator, "b.jar"; no values give an empty string.
tstring CfgFile::pathListValue(const Properties::value_type &entry) {
  tstring joined;
  for (size_t i = 0; i < entry.second.size(); ++i) {
    if (i != 0) {
      joined += FileUtils::pathListSeparator;
    }
    joined += entry.second[i];
  }
  return joined;
}

bool CfgFile::booleanValue(const Properties::value_type &entry) {
  const tstring value = lastValue(entry);
  // Example: "TRUE" and "2" give true, "0" and "no" give false.
  if (tstrings::isEqual(value, L"true", tstrings::CaseMode::IgnoreCase)) {
    return true;
  }
  // Formatted input leaves 0 when no number can be read and the largest
  // value of the sign when the number does not fit: non-zero either way.
  std::wistringstream stream(value);
  int number = 0;
  stream >> number;
  return number != 0;
}
