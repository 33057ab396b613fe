#pragma once
// The program-wide logger "ZELKSuite". Records go to the root, which holds the one threshold and
// the one sink; nothing is printed until setupLogger() has attached the sink.
#include <chrono>
#include <cstdio>
#include <string>

namespace zelk {

struct LogLevel {
  const char* name;
  int value;
};

inline constexpr LogLevel kLevelAll{"ALL", 0};
inline constexpr LogLevel kLevelInfo{"INFO", 800};
inline constexpr LogLevel kLevelWarning{"WARNING", 900};
inline constexpr LogLevel kLevelSevere{"SEVERE", 1000};

struct LogRecord {
  LogLevel level;
  std::string message;
  std::string loggerName;
  std::chrono::system_clock::time_point time;
};

// "LEVEL: yyyy-MM-dd HH:mm:ss.mmm[uuu]: message" in local time, without a line ending.
std::string formatLogRecord(const LogRecord& record);

class Logger {
 public:
  explicit Logger(std::string name) : _name(std::move(name)) {}
  const std::string& name() const { return _name; }
  void info(const std::string& message) const { log(kLevelInfo, message); }
  void warning(const std::string& message) const { log(kLevelWarning, message); }
  void severe(const std::string& message) const { log(kLevelSevere, message); }
  void log(LogLevel level, const std::string& message) const;

 private:
  std::string _name;
};

// Sets the root threshold to ALL and attaches the sink that prints each record on standard output.
void setupLogger();
// The same sink on another stream with another threshold (the CLI keeps standard output for its
// results and shows only warnings and worse, on standard error).
void setupLogger(std::FILE* stream, LogLevel threshold);

// The program-wide logger named "ZELKSuite", created on first use.
const Logger& logger();

}  // namespace zelk
