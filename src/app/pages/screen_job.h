#pragma once
// What the encryption and decryption screens share: the catalogue text in the window's current
// language, the integer of a typed text, and a job followed to its end.
#include <QElapsedTimer>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;

namespace zelk {

class JobControl;
class ReplaceQuestionState;
struct JobOutput;

// `key` in the current language of the window that `engine` runs (English without one).
QString translateIn(QQmlEngine* engine, const QString& key);

// A decimal integer, surrounding white space and one leading sign allowed; nothing for any other
// text (and for a number beyond 64 bits).
std::optional<qint64> parseInteger(const QString& text);

// A job's progress as a screen shows it. Until the engine first reports bytes, the key is being
// derived and no share can be told; from then on the share done, the speed since that first
// report and, once it can be told, the seconds left.
class JobProgress {
 public:
  void start();
  // `steps` of kJobProgressSteps done, `bytes` of the engine's count, now.
  void update(int steps, std::uint64_t bytes = 0);
  // The same `elapsedMs` after start(): what update() does with the job's clock.
  void advance(int steps, std::uint64_t bytes, qint64 elapsedMs);
  bool deriving() const { return !_reported; }
  double share() const { return _share; }
  // -1 while unknown: before a second of payload has passed or a hundredth is done.
  int secondsLeft() const { return _secondsLeft; }
  // Bytes per second of payload; -1 before half a second of it.
  double bytesPerSecond() const { return _bytesPerSecond; }
  // "42 %   12.5 MB/s   ≈ 1:05", each part once it can be told; empty while deriving.
  QString detail() const;
  // "0:07", "12:34", "1:02:03".
  static QString durationText(int seconds);
  // "12.5 MB/s" (MB of 1,048,576 bytes).
  static QString speedText(double bytesPerSecond);

 private:
  QElapsedTimer _clock;
  bool _reported = false;
  qint64 _firstMs = 0;
  std::uint64_t _firstBytes = 0;
  double _firstShare = 0;
  double _share = 0;
  int _secondsLeft = -1;
  double _bytesPerSecond = -1;
};

// A job's control whose questions about taken names `question` shows.
std::shared_ptr<JobControl> jobAskingThrough(ReplaceQuestionState* question);

// The message of a job that ended well: its `outcome` text and, on a line of its own, where its
// output went (the outcome alone for a job that wrote nothing).
QString successMessage(const QString& outcome, const JobOutput& output);

// The text of a failure as the screens show it: a sign of a wrong password (the header's checks)
// says so after the failure's own text.
QString failureText(QQmlEngine* engine, const QString& text);

// Follows `job`, steered by `control`, on the interface thread; it counts among RunningJobs
// until it ends. Its outcome, the text of `successKey` (with the output the control recorded,
// and "Show in folder" for it), "cancelled", or `error` + ": " + the failure's text, goes to the
// window's message area whether or not `screen` still exists;
// then, while it exists, `ended(succeeded)`. `progressed(steps)` is called while it exists.
void followJob(const QFuture<void>& job, const std::shared_ptr<JobControl>& control,
               QObject* screen, QQmlEngine* engine, const QString& successKey,
               std::function<void(int)> progressed, std::function<void(bool)> ended);

// Asks the job to stop; it ends as cancelled, leaving nothing of its own.
void stopJob(const std::weak_ptr<JobControl>& job);

}  // namespace zelk
