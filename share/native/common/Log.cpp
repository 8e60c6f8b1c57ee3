/*
 * The process-wide LogRouter turns each log call into a LogRecord and hands it to one LogAppender,
 * which formats the record and writes it. The process name is looked up once, on the first
 * instance() call, and stored in a fixed buffer that every record points at. WithExtraLogAppender
 * swaps a TeeLogAppender in front of the current appender for its lifetime, so it must be
 * destroyed in reverse order of creation. TraceScope logs an entry record when it is built and an
 * exit record when it is destroyed, through the same router.
 */
#include "Log.h"

#include <iostream>

#include "FileUtils.h"
#include "SysInfo.h"

namespace {

const std::size_t kProcessNameCapacity = 260;

// Filled on the first LogRouter::instance(); records point at it, never
// copy it.
wchar_t processName[kProcessNameCapacity] = L"Unknown";

enum class FillState { NotStarted, Running, Done };
FillState processNameState = FillState::NotStarted;

void storeProcessName(const tstring &name) {
  // Longer names are cut to 259 characters, which leaves room for the terminator within the
  // 260-character buffer.
  const std::size_t n =
      name.size() < kProcessNameCapacity - 1 ? name.size() : kProcessNameCapacity - 1;
  name.copy(processName, n);
  processName[n] = L'\0';
}

void fillProcessName() {
  if (processNameState == FillState::Done) {
    return;
  }
  if (processNameState == FillState::Running) {
    // A record logged from inside the module lookup: it gets an empty
    // name instead of recursing into the lookup again.
    processName[0] = L'\0';
    return;
  }
  // The state is set before the lookup so that a record logged during the lookup takes the Running
  // branch. Any exception falls back to "Unknown", and storeProcessName then overwrites a name
  // emptied by such a nested record.
  processNameState = FillState::Running;
  tstring name;
  try {
    name = FileUtils::basename(SysInfo::getCurrentModulePath());
  } catch (...) {
    name = L"Unknown";
  }
  storeProcessName(name);
  processNameState = FillState::Done;
}

LogAppender &defaultAppender() {
  // Never destroyed: records may still be written while statics go away.
  static LogAppender *const appender = new StreamLogAppender(std::cout);
  return *appender;
}

tstring lastPathComponent(const tstring &path) {
  const tstring::size_type pos = path.find_last_of(L"\\/");
  return pos == tstring::npos ? path : path.substr(pos + 1);
}

void writeUtf8Line(std::ostream &out, const tstring &text) {
  out << tstrings::encodeUtf8(text) << '\n';
  out.flush();
}

} // namespace

const wchar_t *logLevelName(int level) {
  switch (level) {
  case TRACE:
    return L"TRACE";
  case INFO:
    return L"INFO";
  case WARNING:
    return L"WARNING";
  case ERROR:
    return L"ERROR";
  default:
    return L"UNKNOWN";
  }
}

tstring formatFullRecord(const LogRecord &record) {
  const LogTime &t = record.time;
  tstrings::MessageBuilder msg;
  msg << L"[";
  // A null processName prints as an empty name rather than being passed to the format.
  msg << tstrings::printfFormat(
      L"%04u/%02u/%02u %02u:%02u:%02u.%03u, %s (PID: %u, TID: %u), ", unsigned(t.year),
      unsigned(t.month), unsigned(t.day), unsigned(t.hour), unsigned(t.minute), unsigned(t.second),
      unsigned(t.millisecond), record.processName ? record.processName : L"",
      unsigned(record.processId), unsigned(record.threadId));
  msg << record.fileName << L":" << record.line << L" (" << record.functionName << L")]";
  msg << L"\n\t" << record.levelName << L": " << record.message;
  return msg.str();
}

tstring formatShortRecord(const LogRecord &record) {
  return (tstrings::MessageBuilder() << L"[" << record.levelName << L"] " << record.fileName << L":"
                                     << record.line << L": " << record.message)
      .str();
}

void StreamLogAppender::append(const LogRecord &record) {
  writeUtf8Line(*out, formatFullRecord(record));
}

void TeeLogAppender::append(const LogRecord &record) {
  if (first) {
    first->append(record);
  }
  if (second) {
    second->append(record);
  }
}

// With the threshold at TRACE, isLoggable is true for every level, so no record is filtered out.
LogRouter::LogRouter() : threshold(TRACE), appender(&defaultAppender()) {}

LogRouter &LogRouter::instance() {
  static LogRouter router;
  if (!router.appender) {
    router.appender = &defaultAppender();
  }
  // Runs on every call, but after the first lookup it returns at once because the state is Done.
  fillProcessName();
  return router;
}

void LogRouter::log(LogLevel level, const tstring &file, int line, const tstring &function,
                    const tstring &message) {
  // Value-initialised, so no field is left indeterminate even if one is not assigned below.
  LogRecord record{};
  record.time = logplatform::localTime();
  record.threadId = logplatform::currentThreadId();
  record.processId = logplatform::currentProcessId();
  record.processName = processName;
  record.fileName = lastPathComponent(file);
  record.functionName = function;
  record.levelName = logLevelName(level);
  record.line = line;
  record.message = message;
  // The appender can only be null here if setAppender(nullptr) was called after instance()
  // returned; in that case the record is dropped.
  if (appender) {
    appender->append(record);
  }
}

// `saved` is declared before `tee`, so it is filled first and the tee forwards to the previous
// appender. The new appender is installed only after both are set.
WithExtraLogAppender::WithExtraLogAppender(LogAppender &extra)
    : saved(LogRouter::instance().getAppender()), tee(saved, &extra) {
  LogRouter::instance().setAppender(&tee);
}

// Puts back whatever appender was there at construction, even if another appender was installed in
// between.
WithExtraLogAppender::~WithExtraLogAppender() { LogRouter::instance().setAppender(saved); }

TraceScope::TraceScope(LogRouter &logger, LogLevel level, const char *file, int line,
                       const char *function)
    : logger(logger), level(level), file(tstrings::decodeUtf8(file ? file : "")), line(line),
      function(logFunctionName(function)), scope(this->function), active(logger.isLoggable(level)) {
  // `active` is fixed here, so the exit record is written only when the entry record was.
  if (active) {
    logger.log(level, this->file, line, this->function,
               tstrings::MessageBuilder() << L"Entering " << scope);
  }
}

TraceScope::~TraceScope() {
  if (active) {
    // Logging from the destructor is wrapped so that a failure is reported and does not escape the
    // destructor.
    reportAndContinue(CURRENT_SOURCE_POS, [this] {
      logger.log(level, file, 0, function,
                 tstrings::MessageBuilder() << L"Exiting " << scope << L" (entered at "
                                            << lastPathComponent(file) << L":" << line << L")");
    });
  }
}

tstring logSourceFile(const char *file) {
  return lastPathComponent(tstrings::decodeUtf8(file ? file : ""));
}

tstring logFunctionName(const char *compilerName) {
  return tstrings::decodeUtf8(functionName(compilerName));
}
