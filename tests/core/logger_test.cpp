// The log line format, the threshold before set-up, and whole lines under concurrent logging.
#include <unistd.h>

#include <ctime>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "logger.h"
#include "test_support.h"

namespace zelk::test {
namespace {

std::chrono::system_clock::time_point localTime(int year, int month, int day, int hour, int minute,
                                                int second, int micros) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm)) +
         std::chrono::microseconds(micros);
}

TEST(LogFormat, MicrosecondsAppearOnlyWhenNotZero) {
  const struct {
    LogLevel level;
    int micros;
    const char* expected;
  } cases[] = {
      {kLevelInfo, 123456, "INFO: 2025-01-31 14:05:09.123456: M"},
      {kLevelInfo, 123000, "INFO: 2025-01-31 14:05:09.123: M"},
      {kLevelWarning, 0, "WARNING: 2025-01-31 14:05:09.000: M"},
      {kLevelSevere, 1, "SEVERE: 2025-01-31 14:05:09.000001: M"},
  };
  for (const auto& c : cases) {
    const LogRecord record{c.level, "M", "ZELKSuite", localTime(2025, 1, 31, 14, 5, 9, c.micros)};
    EXPECT_EQ(formatLogRecord(record), c.expected);
  }
}

// A record is one line whatever its message holds: a file name with a line feed cannot forge a
// record of its own, nor an escape sequence act on the terminal that shows the log.
TEST(LogFormat, ControlCharactersInAMessageAreEscaped) {
  const LogRecord record{kLevelInfo, "Opened: a\nINFO: forged\x1b]0;t\x07 \xc2\x9b ü", "ZELKSuite",
                         localTime(2025, 1, 31, 14, 5, 9, 0)};
  EXPECT_EQ(formatLogRecord(record),
            "INFO: 2025-01-31 14:05:09.000: Opened: a\\x0aINFO: forged\\x1b]0;t\\x07 "
            "\\xc2\\x9b ü");
}

TEST(Logger, ProgramLoggerIsNamedZelkSuite) {
  EXPECT_EQ(logger().name(), "ZELKSuite");
  EXPECT_EQ(&logger(), &logger());
}

// Runs in a fresh process, where nothing has set the logger up yet.
TEST(Logger, NothingIsPrintedBeforeSetup) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        std::FILE* capture = std::tmpfile();
        ::dup2(::fileno(capture), 1);  // standard output now goes to `capture`
        logger().warning("too early");
        std::fflush(stdout);
        std::fseek(capture, 0, SEEK_END);
        const bool silent = std::ftell(capture) == 0;
        setupLogger();
        logger().info("after setup");
        std::fseek(capture, 0, SEEK_END);
        std::exit(silent && std::ftell(capture) > 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Logger, ConcurrentRecordsComeOutAsWholeLines) {
  const fs::path file = fs::temp_directory_path() / ("zelk-log-" + std::to_string(::getpid()));
  std::FILE* out = std::fopen(file.c_str(), "w");
  ASSERT_NE(out, nullptr);
  setupLogger(out, kLevelAll);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 500; ++i)
        logger().info("thread " + std::to_string(t) + " record " + std::to_string(i) +
                      std::string(100, 'x'));
    });
  }
  for (auto& th : threads) th.join();
  setupLogger();
  std::fclose(out);
  const std::string text = toString(readFile(file));
  fs::remove(file);
  const std::regex line(
      "^INFO: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?: thread \\d record "
      "\\d+x{100}$");
  std::size_t count = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_TRUE(std::regex_match(text.substr(start, end - start), line))
        << text.substr(start, end - start);
    start = end + 1;
    ++count;
  }
  EXPECT_EQ(count, 2000u);
}

}  // namespace
}  // namespace zelk::test
