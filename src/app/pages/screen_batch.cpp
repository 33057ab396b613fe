/*
 * Runs one wrapper over several files at once and gathers how each ended. BatchState::start()
 * gives each file its own control, hands them all to the runner and follows the returned future
 * from the message area; file ends and progress steps update the counters meanwhile, and _finish()
 * turns the list of exceptions into outcomes. QuestionsInTurn stands between the files' controls
 * and the single dialog, queueing questions in order of arrival. Callbacks reach the BatchState
 * through a QPointer, as the screen may go before the batch ends.
 */
#include "pages/screen_batch.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QQmlEngine>
#include <algorithm>

#include "errors.h"
#include "pages/screen_job.h"
#include "services/job_control.h"
#include "services/off_thread.h"
#include "services/transient_messages.h"
#include "widgets/replace_question_state.h"

namespace zelk {

QuestionsInTurn::QuestionsInTurn(ReplaceQuestionState* question)
    : QObject(question), _question(question) {
  // The next question comes once the open one is answered; queued, so that the dialog is seen
  // to close before it opens again.
  connect(question, &ReplaceQuestionState::changed, this, [this] {
    if (_question && !_question->open() && !_waiting.empty()) {
      QMetaObject::invokeMethod(this, &QuestionsInTurn::_next, Qt::QueuedConnection);
    }
  });
}

QuestionsInTurn::~QuestionsInTurn() {
  for (auto& [job, names] : _waiting) job->answer(TakenChoice::cancel);
}

void QuestionsInTurn::ask(const std::shared_ptr<JobControl>& job, const QStringList& names) {
  // Without a dialog nobody can answer, so the job is answered with cancel at once.
  if (!_question) return job->answer(TakenChoice::cancel);
  // Queued even when no dialog is open, so that _next() takes the oldest question first and a
  // newcomer cannot overtake one that already waits.
  _waiting.emplace_back(job, names);
  if (!_question->open()) _next();
}

void QuestionsInTurn::_next() {
  // Checked again because this call may have been queued: between the dialog's closing and now,
  // ask() may have opened another question.
  if (!_question || _question->open()) return;
  while (!_waiting.empty()) {
    // Moved out before pop_front(), which destroys the front entry.
    auto [job, names] = std::move(_waiting.front());
    _waiting.pop_front();
    // A job stopped while it waited has had its answer already.
    if (job->stopped()) continue;
    _question->ask(job, names);
    return;
  }
}

void QuestionsInTurn::withdrawAll() {
  for (auto& [job, names] : _waiting) job->answer(TakenChoice::cancel);
  _waiting.clear();
  if (_question) _question->withdraw();
}

std::shared_ptr<JobControl> QuestionsInTurn::askingJob() {
  std::shared_ptr<JobControl> control = JobControl::create();
  QPointer<QuestionsInTurn> turns(this);
  std::weak_ptr<JobControl> weak = control;  // the control owns this asker
  // The asker holds the queue by QPointer and the job weakly. A strong pointer to the job would
  // make the control own itself through its asker and never be freed.
  control->setAsker([turns, weak](const QStringList& names) {
    const std::shared_ptr<JobControl> job = weak.lock();
    if (!job) return;
    if (turns) {
      turns->ask(job, names);
    } else {
      job->answer(TakenChoice::cancel);
    }
  });
  return control;
}

// The queue is a child of `question`, not of this object, so `question` has to stay alive as long
// as start() or _finish() can still run.
BatchState::BatchState(ReplaceQuestionState* question, QObject* parent)
    : QObject(parent),
      _questions(new QuestionsInTurn(question)),
      _runBatch([](Wrapper wrapper, QList<BatchFile> files, std::shared_ptr<JobControl> batch,
                   BatchFileEnded ended) {
        return runBatchInWorkers(wrapper, std::move(files), std::move(batch), std::move(ended));
      }) {}

QString BatchState::countFrom(int done, int total, const QString& keyText) {
  return QString(keyText)
      .replace("{DONE}", QString::number(done))
      .replace("{COUNT}", QString::number(total));
}

void BatchState::closeOutcomes() {
  if (_outcomes.isEmpty()) return;
  _outcomes.clear();
  emit changed();
}

// `maps` and `paths` belong together by index and must be of equal length: the total comes from
// `maps`, while the outcomes and the summary are reckoned from `paths`. A call during a running
// batch is ignored, and its `ended` is never called.
void BatchState::start(Wrapper wrapper, const QList<QVariantMap>& maps, const QStringList& paths,
                       std::function<void(const QList<bool>&)> ended) {
  if (_running) return;
  const std::shared_ptr<JobControl> batch = JobControl::create();
  QList<BatchFile> files;
  for (const QVariantMap& map : maps) {
    BatchFile file{map, _questions->askingJob()};
    batch->addPart(file.control);
    files << file;
  }
  _running = true;
  _total = static_cast<int>(maps.size());
  _done = 0;
  _share = 0;
  _outcomes.clear();
  _batch = batch;
  emit changed();

  QPointer<BatchState> alive(this);
  // Each file's end is told on the interface thread, by way of the message area, which outlives
  // every screen.
  BatchFileEnded fileEnded = [alive](qsizetype) {
    QMetaObject::invokeMethod(
        TransientMessages::instance(),
        [alive] {
          // An end that arrives after _finish() finds _running false and is dropped, so _done
          // cannot pass _total.
          if (alive && alive->_running && alive->_done < alive->_total) {
            ++alive->_done;
            emit alive->changed();
          }
        },
        Qt::QueuedConnection);
  };
  // Taken now, while the screen exists, because the summary may be needed after it has gone. If
  // the window's engine goes too, the pointer turns null and translateIn() falls back to English.
  QPointer<QQmlEngine> window(qmlEngine(parent()));
  RunningJobs::instance()->add(batch);
  whenFinished<QList<std::exception_ptr>>(
      TransientMessages::instance(), _runBatch(wrapper, files, batch, std::move(fileEnded)),
      [alive, window, paths, batch, ended](const QFuture<QList<std::exception_ptr>>& finished) {
        QList<std::exception_ptr> failures;
        try {
          // result() rethrows an exception stored in the future; the one list entry per file is
          // only there when the runner itself came through.
          failures = QFuture<QList<std::exception_ptr>>(finished).result();
        } catch (...) {
          // The runner itself failed: every file counts as failed by that.
          for (qsizetype i = 0; i < paths.size(); ++i) failures << std::current_exception();
        }
        // Files without an entry count as cancelled, and _finish() can then index `failures` by
        // path: with 5 paths and 3 entries, two Cancelled are added.
        while (failures.size() < paths.size()) {
          failures << std::make_exception_ptr(Cancelled());
        }
        int succeeded = 0;
        for (const std::exception_ptr& failure : failures) {
          // A null exception pointer is the mark of success.
          if (failure == nullptr) ++succeeded;
        }
        const QString count = QString::number(paths.size());
        QString message;
        // Asked first, so a stopped batch is summed up as cancelled even if every file had already
        // succeeded. Otherwise 6 successes out of 8 paths give {DONE} 6, {COUNT} 8 and {FAILED} 2.
        if (batch->stopped()) {
          message = translateIn(window, "batch_cancelled_summary");
        } else if (succeeded == paths.size()) {
          message = translateIn(window, "batch_summary_all");
        } else {
          message = translateIn(window, "batch_summary")
                        .replace("{FAILED}", QString::number(paths.size() - succeeded));
        }
        TransientMessages::instance()->show(
            message.replace("{DONE}", QString::number(succeeded)).replace("{COUNT}", count));
        if (alive) alive->_finish(paths, failures, ended);
        RunningJobs::instance()->remove(batch);
      },
      [alive](int steps) {
        if (!alive) return;
        alive->_share = std::clamp(static_cast<double>(steps) / kJobProgressSteps, 0.0, 1.0);
        emit alive->changed();
      });
}

void BatchState::_finish(const QStringList& paths, const QList<std::exception_ptr>& failures,
                         const std::function<void(const QList<bool>&)>& ended) {
  QQmlEngine* engine = qmlEngine(parent());
  // Comes first, so that no question of the ended batch stays open over its outcomes.
  _questions->withdrawAll();
  QList<bool> succeeded;
  _outcomes.clear();
  for (qsizetype i = 0; i < paths.size(); ++i) {
    QString text;
    const std::exception_ptr& failure = failures[i];
    if (failure == nullptr) {
      text = translateIn(engine, "batch_file_done");
    } else {
      // Rethrowing is the way to learn the type behind an exception pointer. The first matching
      // handler wins, so Cancelled has to stand before the general std::exception.
      try {
        std::rethrow_exception(failure);
      } catch (const Cancelled&) {
        text = translateIn(engine, "cancelled");
      } catch (const std::exception& e) {
        text = failureText(engine, QString::fromStdString(errorText(e)));
      } catch (...) {
        text = QStringLiteral("unknown error");
      }
    }
    succeeded << (failure == nullptr);
    _outcomes << QVariantMap{{"name", QFileInfo(paths[i]).fileName()},
                             {"path", paths[i]},
                             {"text", text},
                             {"succeeded", failure == nullptr}};
  }
  // The state is final before `ended` runs, so the callback sees the batch as over and could start
  // another. _done jumps to the total because files that never started have ended as well.
  _running = false;
  _done = _total;
  _share = 1.0;
  ended(succeeded);
  emit changed();
}

void BatchState::stop() {
  if (_running) stopJob(_batch);
}

}  // namespace zelk
