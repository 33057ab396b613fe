#include "logger.h"

#include <atomic>
#include <ctime>
#include <mutex>

#include "errors.h"

namespace zelk {

namespace {

struct Root {
  std::mutex mutex;  // one whole line per record, even when threads log at once
  std::FILE* stream = nullptr;
  std::atomic<int> threshold{kLevelAll.value};
};

Root& root() {
  static Root instance;
  return instance;
}

}  // namespace

std::string formatLogRecord(const LogRecord& record) {
  using namespace std::chrono;
  const auto sinceEpoch = record.time.time_since_epoch();
  const auto secs = duration_cast<seconds>(sinceEpoch);
  auto micros = duration_cast<microseconds>(sinceEpoch - secs).count();
  std::time_t t = static_cast<std::time_t>(secs.count());
  if (micros < 0) {  // times before 1970
    micros += 1000000;
    t -= 1;
  }
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  char fraction[32];
  const long millis = static_cast<long>(micros / 1000);
  const long rest = static_cast<long>(micros % 1000);
  if (rest == 0) {
    std::snprintf(fraction, sizeof fraction, ".%03ld", millis);
  } else {
    std::snprintf(fraction, sizeof fraction, ".%03ld%03ld", millis, rest);
  }
  // One record, one line: a file name in a message never starts a line of its own, nor acts on
  // the terminal that shows the log.
  return std::string(record.level.name) + ": " + stamp + fraction + ": " +
         printable(record.message);
}

void Logger::log(LogLevel level, const std::string& message) const {
  Root& r = root();
  LogRecord record{level, message, _name, std::chrono::system_clock::now()};
  if (level.value < r.threshold.load()) return;
  std::string line = formatLogRecord(record);
  line.push_back('\n');
  std::lock_guard<std::mutex> lock(r.mutex);
  if (r.stream == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), r.stream);
  std::fflush(r.stream);
}

void setupLogger() {
  setupLogger(stdout, kLevelAll);
}

void setupLogger(std::FILE* stream, LogLevel threshold) {
  Root& r = root();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.threshold = threshold.value;
  r.stream = stream;
}

const Logger& logger() {
  static const Logger instance("ZELKSuite");
  return instance;
}

}  // namespace zelk
