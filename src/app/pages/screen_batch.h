#pragma once
// Several files at once from a screen: the encryption screen's "each file its own container" and
// several containers on the decryption screen run the same way. Each file is the job a screen
// would start for it alone, in a worker of its own; one bar tells how many have ended and the
// share of the whole; at the end the screen lists each file's outcome and the message line sums
// them up.
#include <QtQml/qqmlregistration.h>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "services/background_tasks.h"

class TestBatchJobs;
class TestBatchWindow;

namespace zelk {

class JobControl;
class ReplaceQuestionState;

// The questions about taken names of jobs that run at the same time, shown one at a time through
// one dialog: a job that asks while another's question is open waits for its turn.
class QuestionsInTurn : public QObject {
  Q_OBJECT

 public:
  explicit QuestionsInTurn(ReplaceQuestionState* question);
  // Goes with its screen: whoever still waits for a turn gets cancel, and nothing is replaced.
  ~QuestionsInTurn() override;

  void ask(const std::shared_ptr<JobControl>& job, const QStringList& names);
  // The open question goes, and each waiting one is answered with cancel.
  void withdrawAll();
  // A control whose questions take their turn here.
  std::shared_ptr<JobControl> askingJob();
  int waiting() const { return static_cast<int>(_waiting.size()); }

 private:
  void _next();
  QPointer<ReplaceQuestionState> _question;
  std::deque<std::pair<std::shared_ptr<JobControl>, QStringList>> _waiting;
};

class BatchState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("a screen's state owns it")
  Q_PROPERTY(bool running READ running NOTIFY changed)
  // The files of the batch, and how many of them have ended, whichever way.
  Q_PROPERTY(int total READ total NOTIFY changed)
  Q_PROPERTY(int done READ done NOTIFY changed)
  // The share of the whole batch, 0 to 1.
  Q_PROPERTY(double progress READ progress NOTIFY changed)
  // The bar's detail: the share as a percentage.
  Q_PROPERTY(QString detail READ detail NOTIFY changed)
  // After a batch: one entry per file, in the order given, each with "name" (the file's name),
  // "text" (done, cancelled, or the failure's text) and "succeeded"; shown until closed.
  Q_PROPERTY(QVariantList outcomes READ outcomes NOTIFY changed)
  Q_PROPERTY(bool outcomesShown READ outcomesShown NOTIFY changed)

 public:
  using RunBatch = std::function<QFuture<QList<std::exception_ptr>>(
      Wrapper, QList<BatchFile>, std::shared_ptr<JobControl>, BatchFileEnded)>;

  // Questions about taken names go to `question`, one at a time.
  BatchState(ReplaceQuestionState* question, QObject* parent);

  bool running() const { return _running; }
  int total() const { return _total; }
  int done() const { return _done; }
  double progress() const { return _share; }
  QString detail() const { return QString::number(static_cast<int>(_share * 100)) + " %"; }
  QVariantList outcomes() const { return _outcomes; }
  bool outcomesShown() const { return !_outcomes.isEmpty(); }

  // "3 of 8" from the text of "batch_progress".
  Q_INVOKABLE static QString countFrom(int done, int total, const QString& keyText);
  Q_INVOKABLE void closeOutcomes();

  // Runs `wrapper` once for each map, the file of `paths` at the same index; the batch counts
  // among RunningJobs until it ends. At the end, on the interface thread, the outcomes are
  // listed, the summary goes to the window's message area whether or not the screen still
  // exists, and, while this exists, `ended(succeeded)` with one flag per file.
  void start(Wrapper wrapper, const QList<QVariantMap>& maps, const QStringList& paths,
             std::function<void(const QList<bool>&)> ended);
  // Stops the running batch: no further file starts, the running ones end as cancelled, leaving
  // nothing of their own; the files that have ended stay.
  void stop();

 signals:
  void changed();

 private:
  friend class ::TestBatchJobs;
  friend class ::TestBatchWindow;
  void _finish(const QStringList& paths, const QList<std::exception_ptr>& failures,
               const std::function<void(const QList<bool>&)>& ended);
  QuestionsInTurn* _questions;
  bool _running = false;
  int _total = 0;
  int _done = 0;
  double _share = 0;
  QVariantList _outcomes;
  std::weak_ptr<JobControl> _batch;  // the running one
  // Starts the batch; the tests put their own here to watch its files.
  RunBatch _runBatch;
};

}  // namespace zelk
