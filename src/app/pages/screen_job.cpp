/*
 * Helpers that take a job from its start on a screen to its message. jobAskingThrough() makes the
 * control that steers a job, JobProgress turns its step and byte reports into a share, a speed and
 * a remaining time, and followJob() waits for the end and turns the result or the exception into
 * translated text. The following hangs on the message area, not on the screen, so an outcome is
 * told even after the screen has closed.
 */
#include "pages/screen_job.h"

#include <QQmlEngine>
#include <exception>

#include "container/container_format.h"
#include "errors.h"
#include "l10n/app_localizations.h"
#include "services/background_tasks.h"
#include "services/file_manager.h"
#include "services/job_control.h"
#include "services/off_thread.h"
#include "services/transient_messages.h"
#include "widgets/replace_question_state.h"

namespace zelk {

QString translateIn(QQmlEngine* engine, const QString& key) {
  if (engine != nullptr) {
    auto* localizations =
        engine->singletonInstance<Localizations*>(qmlTypeId("ZelkSuite", 1, 0, "Localizations"));
    // Either may be missing, the singleton or its current catalogue; both cases fall through to
    // English.
    if (localizations != nullptr && localizations->current() != nullptr) {
      return localizations->current()->translate(key);
    }
  }
  return AppLocalizations("en").translate(key);
}

std::optional<qint64> parseInteger(const QString& text) {
  const QString trimmed = text.trimmed();
  qsizetype at = 0;
  if (at < trimmed.size() && (trimmed[at] == '+' || trimmed[at] == '-')) ++at;
  // Nothing is left after the optional sign: empty text, blanks, or a lone "+" or "-".
  if (at == trimmed.size()) return std::nullopt;
  // Each remaining character must be an ASCII digit, so "- 5", "1e3" and "1,000" are refused
  // before the conversion sees them.
  for (qsizetype i = at; i < trimmed.size(); ++i) {
    if (trimmed[i] < '0' || trimmed[i] > '9') return std::nullopt;
  }
  bool ok = false;
  const qint64 value = trimmed.toLongLong(&ok, 10);
  // Only the range can still fail here: 9223372036854775807 is accepted, one more is not.
  if (!ok) return std::nullopt;
  return value;
}

void JobProgress::start() {
  _clock.start();
  _reported = false;
  _firstMs = 0;
  _firstBytes = 0;
  _firstShare = 0;
  _share = 0;
  // -1 stands for unknown here and for the speed; detail() leaves out a part that is negative.
  _secondsLeft = -1;
  _bytesPerSecond = -1;
}

void JobProgress::update(int steps, std::uint64_t bytes) {
  // Without a start() the clock is invalid, and the elapsed time counts as 0.
  advance(steps, bytes, _clock.isValid() ? _clock.elapsed() : 0);
}

void JobProgress::advance(int steps, std::uint64_t bytes, qint64 elapsedMs) {
  _share = std::clamp(static_cast<double>(steps) / kJobProgressSteps, 0.0, 1.0);
  if (!_reported) {
    // The derivation's time says nothing about the payload's pace: both are reckoned from here.
    _reported = true;
    _firstMs = elapsedMs;
    _firstBytes = bytes;
    _firstShare = _share;
    return;
  }
  // Measured from the first report, not from start(). If that came at 4 s with a share of 0.2 and
  // the share is 0.4 at 14 s, then seconds is 10 and moved is 0.2.
  const double seconds = static_cast<double>(elapsedMs - _firstMs) / 1000.0;
  const double moved = _share - _firstShare;
  // The byte check guards an unsigned subtraction, which would wrap to a huge speed if the count
  // fell below the first one. 20,971,520 bytes in 10 s give 2,097,152 per second, shown as "2.0
  // MB/s".
  _bytesPerSecond = seconds >= 0.5 && bytes >= _firstBytes
                        ? static_cast<double>(bytes - _firstBytes) / seconds
                        : -1;
  // The time so far is scaled by what is left over what was done: 10 s × 0.6 / 0.2 gives 30 s, and
  // the added 0.5 rounds to the nearest second. The minimum for `moved` also keeps the division
  // away from zero.
  _secondsLeft = moved >= 0.01 && seconds >= 1.0
                     ? static_cast<int>(seconds * (1.0 - _share) / moved + 0.5)
                     : -1;
}

// 3723 seconds split into 1 hour, 62 % 60 = 2 minutes and 3 seconds, giving "1:02:03". Minutes are
// padded only when hours stand before them, so 65 gives "1:05".
QString JobProgress::durationText(int seconds) {
  const int hours = seconds / 3600;
  const int minutes = seconds / 60 % 60;
  const QString rest = QStringLiteral("%1").arg(seconds % 60, 2, 10, QChar('0'));
  if (hours > 0) {
    return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QChar('0')).arg(rest);
  }
  return QStringLiteral("%1:%2").arg(minutes).arg(rest);
}

QString JobProgress::speedText(double bytesPerSecond) {
  return QString::number(bytesPerSecond / 1048576.0, 'f', 1) + QStringLiteral(" MB/s");
}

QString JobProgress::detail() const {
  if (deriving()) return {};
  // The cast cuts off instead of rounding, so 0.999 still reads 99 % and 100 % appears only at the
  // full share.
  QString text = QString::number(static_cast<int>(_share * 100)) + QStringLiteral(" %");
  if (_bytesPerSecond >= 0) text += QStringLiteral("   ") + speedText(_bytesPerSecond);
  if (_secondsLeft >= 0) {
    text += QStringLiteral("   \u2248 ") + durationText(_secondsLeft);
  }
  return text;
}

void stopJob(const std::weak_ptr<JobControl>& job) {
  // The weak pointer yields nothing once the job's control is gone, which makes a late stop
  // harmless.
  if (const std::shared_ptr<JobControl> running = job.lock()) running->stop();
}

std::shared_ptr<JobControl> jobAskingThrough(ReplaceQuestionState* question) {
  std::shared_ptr<JobControl> control = JobControl::create();
  QPointer<ReplaceQuestionState> shown(question);
  std::weak_ptr<JobControl> weak = control;  // the control owns this asker
  // The job is held weakly, since a strong pointer inside its own asker would keep the control
  // alive for good. With the dialog gone the answer is cancel.
  control->setAsker([shown, weak](const QStringList& names) {
    const std::shared_ptr<JobControl> job = weak.lock();
    if (!job) return;
    if (shown) {
      shown->ask(job, names);
    } else {
      job->answer(TakenChoice::cancel);
    }
  });
  return control;
}

QString successMessage(const QString& outcome, const JobOutput& output) {
  return output.empty() ? outcome : outcome + "\n" + output.path;
}

QString failureText(QQmlEngine* engine, const QString& text) {
  // The test reads the failure's own text, so it has to come before anything translated is added.
  if (pointsToWrongPassword(text.toStdString())) {
    return text + " " + translateIn(engine, "wrong_password_hint");
  }
  return text;
}

void followJob(const QFuture<void>& job, const std::shared_ptr<JobControl>& control,
               QObject* screen, QQmlEngine* engine, const QString& successKey,
               std::function<void(int)> progressed, std::function<void(bool)> ended) {
  // Both may go before the job ends: without the engine the message is in English, and without the
  // screen neither callback is called.
  QPointer<QObject> alive(screen);
  QPointer<QQmlEngine> window(engine);
  RunningJobs::instance()->add(control);
  // Followed from the message area, which outlives every screen.
  whenFinished<void>(
      TransientMessages::instance(), job,
      [alive, window, successKey, ended, control](const QFuture<void>& done) {
        QString message = translateIn(window, successKey);
        bool succeeded = true;
        try {
          // The job has ended, so this does not block; it is called because it rethrows the
          // exception stored in the future.
          QFuture<void>(done).waitForFinished();
        } catch (const Cancelled&) {
          succeeded = false;
          message = translateIn(window, "cancelled");
        } catch (const std::exception& e) {
          succeeded = false;
          message = translateIn(window, "error") + ": " +
                    failureText(window, QString::fromStdString(errorText(e)));
        } catch (...) {
          succeeded = false;
          message = translateIn(window, "error") + ": " + QStringLiteral("unknown error");
        }
        // The recorded output counts only after success; a failed or cancelled job shows its
        // message without a folder to open.
        const JobOutput output = succeeded ? control->output() : JobOutput{};
        if (output.empty()) {
          TransientMessages::instance()->show(message);
        } else {
          // The outcome, then on a line of its own where it went, which the user can open.
          TransientMessages::instance()->show(
              successMessage(message, output), "show_in_folder",
              [output] { FileManager::instance()->showItems(output.items, output.folder); });
        }
        // Called before the control leaves RunningJobs, so the job still counts as running while
        // the screen reacts.
        if (alive) ended(succeeded);
        RunningJobs::instance()->remove(control);
      },
      [alive, progressed](int steps) {
        if (alive) progressed(steps);
      });
}

}  // namespace zelk
