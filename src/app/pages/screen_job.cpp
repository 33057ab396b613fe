#include "pages/screen_job.h"

#include <QQmlEngine>
#include <exception>

#include "crypto/aes_cbc.h"
#include "errors.h"
#include "l10n/app_localizations.h"
#include "services/background_tasks.h"
#include "services/job_control.h"
#include "services/off_thread.h"
#include "services/transient_messages.h"
#include "widgets/replace_question_state.h"

namespace zelk {

QString translateIn(QQmlEngine* engine, const QString& key) {
  if (engine != nullptr) {
    auto* localizations =
        engine->singletonInstance<Localizations*>(qmlTypeId("ZelkSuite", 1, 0, "Localizations"));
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
  if (at == trimmed.size()) return std::nullopt;
  for (qsizetype i = at; i < trimmed.size(); ++i) {
    if (trimmed[i] < '0' || trimmed[i] > '9') return std::nullopt;
  }
  bool ok = false;
  const qint64 value = trimmed.toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return value;
}

void JobProgress::start() {
  _clock.start();
  _share = 0;
  _secondsLeft = -1;
}

void JobProgress::update(int steps) {
  _share = std::clamp(static_cast<double>(steps) / kJobProgressSteps, 0.0, 1.0);
  const double elapsed = static_cast<double>(_clock.elapsed()) / 1000.0;
  _secondsLeft = _share >= 0.01 && elapsed >= 1.0
                     ? static_cast<int>(elapsed * (1.0 - _share) / _share + 0.5)
                     : -1;
}

std::shared_ptr<JobControl> jobAskingThrough(ReplaceQuestionState* question) {
  std::shared_ptr<JobControl> control = JobControl::create();
  QPointer<ReplaceQuestionState> shown(question);
  std::weak_ptr<JobControl> weak = control;  // the control owns this asker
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

QString failureText(QQmlEngine* engine, const QString& text) {
  if (text == QLatin1String(kPaddingErrorText)) {
    return text + " " + translateIn(engine, "wrong_password_hint");
  }
  return text;
}

void followJob(const QFuture<void>& job, const std::shared_ptr<JobControl>& control,
               QObject* screen, QQmlEngine* engine, const QString& successKey,
               std::function<void(int)> progressed, std::function<void(bool)> ended) {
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
        TransientMessages::instance()->show(message);
        if (alive) ended(succeeded);
        RunningJobs::instance()->remove(control);
      },
      [alive, progressed](int steps) {
        if (alive) progressed(steps);
      });
}

}  // namespace zelk
