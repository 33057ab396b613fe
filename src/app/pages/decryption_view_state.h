#pragma once
// The decryption screen's state and operations: the selected containers and their password. One
// container is decrypted as a single job; several run as a batch, each container on its own.
#include <QtQml/qqmlregistration.h>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "pages/screen_batch.h"
#include "pages/screen_job.h"
#include "widgets/replace_question_state.h"

class TestDecryptionView;
class TestJobCancel;

namespace zelk {

class FilePickerService;
class JobControl;

class DecryptionViewState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // Only paths ending in ".zelk" (any case) are ever stored, in the order chosen. The selected
  // file is the first of them, empty while none is selected.
  Q_PROPERTY(QString selectedFile READ selectedFile NOTIFY changed)
  Q_PROPERTY(QStringList selectedFiles READ selectedFiles NOTIFY changed)
  // The file names of the selected containers, while there are several (the summary names one).
  Q_PROPERTY(QStringList selectedNames READ selectedNames NOTIFY changed)
  // "Gewählt: " and the path of the one container, or the count of several; empty for none.
  Q_PROPERTY(QString summary READ summary NOTIFY changed)
  Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
  Q_PROPERTY(bool passwordHidden READ passwordHidden NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  // While a job runs, the container it decrypts stays the selected one.
  Q_PROPERTY(bool fileLocked READ busy NOTIFY changed)
  // Asked while a job runs when the names of its outputs are taken.
  Q_PROPERTY(zelk::ReplaceQuestionState* replaceQuestion READ replaceQuestion CONSTANT)
  Q_PROPERTY(QString statusKey READ statusKey NOTIFY changed)
  Q_PROPERTY(double progress READ progress NOTIFY changed)
  Q_PROPERTY(int secondsLeft READ secondsLeft NOTIFY changed)
  // While busy: true until the engine first reports bytes (the key is being derived), then the
  // bar's detail: the percentage, the speed and the time left, each once it can be told.
  Q_PROPERTY(bool deriving READ deriving NOTIFY changed)
  Q_PROPERTY(QString progressDetail READ progressDetail NOTIFY changed)
  Q_PROPERTY(bool hover READ hover WRITE setHover NOTIFY changed)
  // The batch of several containers while it runs, and its outcomes after it.
  Q_PROPERTY(zelk::BatchState* batch READ batch CONSTANT)

 public:
  explicit DecryptionViewState(QObject* parent = nullptr);

  QString selectedFile() const { return _selectedFiles.value(0); }
  QStringList selectedFiles() const { return _selectedFiles; }
  QStringList selectedNames() const;
  QString summary() const;
  BatchState* batch() const { return _batch; }
  QString password() const { return _password; }
  void setPassword(const QString& text);
  bool passwordHidden() const { return _passwordHidden; }
  bool busy() const { return _busy; }
  ReplaceQuestionState* replaceQuestion() const { return _replaceQuestion; }
  QString statusKey() const { return _statusKey; }
  double progress() const { return _progress.share(); }
  int secondsLeft() const { return _progress.secondsLeft(); }
  bool deriving() const { return _busy && _progress.deriving(); }
  QString progressDetail() const { return _busy ? _progress.detail() : QString(); }
  bool hover() const { return _hover; }
  void setHover(bool hover);

  Q_INVOKABLE void pickFileForDecryption();
  Q_INVOKABLE void _setDecryptionFile(const QString& path);
  // Each path by the same rule: the containers among them become the selection (replacing the
  // earlier one); any other is refused with its message, and while none is a container the
  // selection stays as it was.
  Q_INVOKABLE void _setDecryptionFiles(const QStringList& paths);
  Q_INVOKABLE void _onDropDecryption(const QList<QUrl>& urls);
  Q_INVOKABLE void clearDecryptionFile();
  Q_INVOKABLE void togglePasswordHidden();
  Q_INVOKABLE void startDecryption();
  // Checks the password and the whole container, writing nothing; the input stays.
  Q_INVOKABLE void startVerification();
  // Stops the running job (nothing while none runs): it leaves nothing behind, says that it was
  // cancelled, and the screen keeps what was entered.
  Q_INVOKABLE void cancelJob();

  FilePickerService* filePicker() const { return _picker; }

 signals:
  void changed();

 private:
  friend class ::TestDecryptionView;
  friend class ::TestJobCancel;
  QStringList _selectedFiles;
  QString _password;
  bool _passwordHidden = true;
  bool _busy = false;
  QString _statusKey;
  JobProgress _progress;
  std::weak_ptr<JobControl> _job;  // the running one
  bool _hover = false;
  FilePickerService* _picker = nullptr;
  ReplaceQuestionState* _replaceQuestion = new ReplaceQuestionState(this);
  BatchState* _batch = new BatchState(_replaceQuestion, this);
  std::function<QFuture<void>(const QVariantMap&, std::shared_ptr<JobControl>)> _runJob;
  std::function<QFuture<void>(const QVariantMap&, std::shared_ptr<JobControl>)> _runVerify;
  void _start(bool verify);
  void _startBatch(bool verify);
};

}  // namespace zelk
