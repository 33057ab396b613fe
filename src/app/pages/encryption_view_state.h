#pragma once
// The encryption screen's state and operations, in both modes: the files, the two passwords and
// the professional values, kept while the screen switches between Standard and Pro and dropped
// with it when another section is shown.
#include <QtQml/qqmlregistration.h>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "pages/file_list_model.h"
#include "pages/screen_batch.h"
#include "pages/screen_job.h"
#include "services/job_requests.h"
#include "widgets/replace_question_state.h"

class TestEncryptionView;
class TestFileList;
class TestJobCancel;

namespace zelk {

class FilePickerService;
class JobControl;

class EncryptionViewState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool isProMode READ isProMode WRITE setProMode NOTIFY changed)
  Q_PROPERTY(QStringList fileList READ fileList NOTIFY changed)
  Q_PROPERTY(int fileCount READ fileCount NOTIFY changed)
  Q_PROPERTY(double totalSize READ totalSize NOTIFY changed)
  // "3 Dateien, 12.50 MB"; empty while there are no files.
  Q_PROPERTY(QString summary READ summary NOTIFY changed)
  // The same files, one line each: name, folder, size and what they were when added.
  Q_PROPERTY(zelk::FileListModel* fileLines READ fileLines CONSTANT)
  Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
  Q_PROPERTY(QString confirmation READ confirmation WRITE setConfirmation NOTIFY changed)
  Q_PROPERTY(int passwordStrength READ passwordStrength NOTIFY changed)
  Q_PROPERTY(bool passwordHidden READ passwordHidden NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  // While a job runs, the files take no changes: the job encrypts the list it was given.
  Q_PROPERTY(bool filesLocked READ busy NOTIFY changed)
  // Asked while a job runs when the container's name is taken.
  Q_PROPERTY(zelk::ReplaceQuestionState* replaceQuestion READ replaceQuestion CONSTANT)
  Q_PROPERTY(QString statusKey READ statusKey NOTIFY changed)
  // While busy: the share done (0 to 1) and the seconds left (-1 while unknown).
  Q_PROPERTY(double progress READ progress NOTIFY changed)
  Q_PROPERTY(int secondsLeft READ secondsLeft NOTIFY changed)
  // While busy: true until the engine first reports bytes (the key is being derived), then the
  // bar's detail: the percentage, the speed and the time left, each once it can be told.
  Q_PROPERTY(bool deriving READ deriving NOTIFY changed)
  Q_PROPERTY(QString progressDetail READ progressDetail NOTIFY changed)
  Q_PROPERTY(bool hover READ hover WRITE setHover NOTIFY changed)
  // Several files become one container each, beside each file, instead of one packed together.
  Q_PROPERTY(bool eachFileOwnContainer READ eachFileOwnContainer WRITE setEachFileOwnContainer
                 NOTIFY changed)
  // The batch of such files while it runs, and its outcomes after it.
  Q_PROPERTY(zelk::BatchState* batch READ batch CONSTANT)
  Q_PROPERTY(QString templateName READ templateName NOTIFY changed)
  Q_PROPERTY(QString algorithm READ algorithm NOTIFY changed)
  // "pbkdf2" or "argon2".
  Q_PROPERTY(QString keyDerivation READ keyDerivation NOTIFY changed)
  Q_PROPERTY(QString iterationsText READ iterationsText WRITE setIterationsText NOTIFY changed)
  Q_PROPERTY(QString chunkSizeText READ chunkSizeText WRITE setChunkSizeText NOTIFY changed)
  Q_PROPERTY(QString argon2IterationsText READ argon2IterationsText WRITE setArgon2IterationsText
                 NOTIFY changed)
  Q_PROPERTY(
      QString argon2MemoryText READ argon2MemoryText WRITE setArgon2MemoryText NOTIFY changed)
  Q_PROPERTY(QString argon2ParallelismText READ argon2ParallelismText WRITE setArgon2ParallelismText
                 NOTIFY changed)
  Q_PROPERTY(bool zeroize READ zeroize WRITE setZeroize NOTIFY changed)
  // The catalogue keys of the error texts and of the busy bar's text; empty when there is none.
  Q_PROPERTY(QString iterationsErrorKey READ iterationsErrorKey NOTIFY changed)
  Q_PROPERTY(QString chunkSizeErrorKey READ chunkSizeErrorKey NOTIFY changed)
  // The Argon2 fields' complaints (empty while the field's text is a number the derivation takes).
  Q_PROPERTY(QString argon2IterationsErrorKey READ argon2IterationsErrorKey NOTIFY changed)
  Q_PROPERTY(QString argon2MemoryErrorKey READ argon2MemoryErrorKey NOTIFY changed)
  Q_PROPERTY(QString argon2ParallelismErrorKey READ argon2ParallelismErrorKey NOTIFY changed)
  Q_PROPERTY(QStringList templateNames READ templateNames CONSTANT)
  // The places of the template and the algorithm in their lists.
  Q_PROPERTY(int templateIndex READ templateIndex NOTIFY changed)
  Q_PROPERTY(int algorithmIndex READ algorithmIndex NOTIFY changed)
  Q_PROPERTY(QStringList algorithms READ algorithms CONSTANT)

 public:
  explicit EncryptionViewState(QObject* parent = nullptr);

  static QStringList templateNames() { return {"Custom", "Performance", "High", "Advanced"}; }
  static QStringList algorithms() { return {"AES-256", "ChaCha20"}; }

  bool isProMode() const { return _isProMode; }
  void setProMode(bool proMode);
  QStringList fileList() const { return _fileList; }
  int fileCount() const { return _fileCount; }
  double totalSize() const { return _totalSize; }
  QString summary() const;
  FileListModel* fileLines() const { return _fileLines; }
  QString password() const { return _password; }
  void setPassword(const QString& text);
  QString confirmation() const { return _confirmation; }
  void setConfirmation(const QString& text);
  int passwordStrength() const { return calculatePasswordStrength(_password); }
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
  bool eachFileOwnContainer() const { return _eachFileOwnContainer; }
  void setEachFileOwnContainer(bool each);
  BatchState* batch() const { return _batch; }
  QString templateName() const { return _template; }
  int templateIndex() const { return static_cast<int>(templateNames().indexOf(_template)); }
  int algorithmIndex() const { return static_cast<int>(algorithms().indexOf(_algorithm)); }
  QString algorithm() const { return _algorithm; }
  QString keyDerivation() const { return _keyDerivation; }
  QString iterationsText() const { return _iterationsText; }
  void setIterationsText(const QString& text);
  QString chunkSizeText() const { return _chunkSizeText; }
  void setChunkSizeText(const QString& text);
  QString argon2IterationsText() const { return _argon2IterationsText; }
  void setArgon2IterationsText(const QString& text);
  QString argon2MemoryText() const { return _argon2MemoryText; }
  void setArgon2MemoryText(const QString& text);
  QString argon2ParallelismText() const { return _argon2ParallelismText; }
  void setArgon2ParallelismText(const QString& text);
  bool zeroize() const { return _zeroize; }
  void setZeroize(bool zeroize);
  QString iterationsErrorKey() const { return _iterationsErrorKey; }
  QString chunkSizeErrorKey() const { return _chunkSizeErrorKey; }
  QString argon2IterationsErrorKey() const;
  QString argon2MemoryErrorKey() const;
  QString argon2ParallelismErrorKey() const;

  // 0 to 5: length >= 6, length >= 10, a digit, an upper-case letter, one of !@#$%^&*(),.?":{}|<>.
  Q_INVOKABLE static int calculatePasswordStrength(const QString& text);
  // A strength score as the indicator writes it beside its bars ("3 of 5"), from the text of
  // "password_strength" in the window's language.
  Q_INVOKABLE static QString strengthFrom(int score, const QString& keyText);

  Q_INVOKABLE void pickFilesForEncryption();
  Q_INVOKABLE void _onDropEncryption(const QList<QUrl>& urls);
  // Asynchronous: the sizes are asked off the interface thread, the list changes once.
  Q_INVOKABLE void _addEncryptionFiles(const QStringList& paths);
  Q_INVOKABLE void clearEncryptionFiles();
  // Takes the one line at `index` off the list (nothing while a job runs, or for no such line).
  Q_INVOKABLE void removeEncryptionFile(int index);
  Q_INVOKABLE void togglePasswordHidden();
  Q_INVOKABLE void startEncryption();
  // Stops the running job (nothing while none runs): it leaves nothing behind, says that it was
  // cancelled, and the screen keeps what was entered.
  Q_INVOKABLE void cancelJob();

  // The professional panel.
  Q_INVOKABLE void chooseTemplate(const QString& name);
  Q_INVOKABLE void chooseAlgorithm(const QString& name);
  Q_INVOKABLE void chooseKeyDerivation(const QString& value);
  Q_INVOKABLE void applyTemplate(const QString& name);
  Q_INVOKABLE void validateIterationField();
  Q_INVOKABLE void validateChunkField();

  // What the job is asked to do, and the map that carries it into the worker. With each file its
  // own container, every file's job is this request with that file alone.
  EncryptionRequest jobRequest() const;
  QVariantMap jobParameters() const;
  // The last file dialog asked for (for its tests).
  FilePickerService* filePicker() const { return _picker; }

 signals:
  void changed();
  // A call of _addEncryptionFiles has changed the list.
  void filesAdded();

 private:
  friend class ::TestEncryptionView;
  friend class ::TestFileList;
  friend class ::TestJobCancel;
  void _message(const QString& text);
  QString _translate(const QString& key) const;

  // A file of the list, its size in bytes when it was added (0 for what is not a file) and what
  // the path was then.
  using FileEntry = FileListModel::Line;
  // Sets the list and what is derived from it.
  void _setFiles(QList<FileEntry> files);
  // Takes the files of a finished job off the list; files added since stay.
  void _removeJobFiles(const QStringList& paths);

  bool _isProMode = false;
  QList<FileEntry> _files;
  QStringList _fileList;
  int _fileCount = 0;
  double _totalSize = 0.0;
  QString _password;
  QString _confirmation;
  bool _passwordHidden = true;
  bool _busy = false;
  QString _statusKey;
  JobProgress _progress;
  std::weak_ptr<JobControl> _job;  // the running one
  bool _hover = false;
  QString _template = "Custom";
  QString _algorithm = "AES-256";
  QString _keyDerivation = "pbkdf2";
  QString _iterationsText = "100000";
  QString _chunkSizeText = "1";
  QString _argon2IterationsText = "3";
  QString _argon2MemoryText = "4096";
  QString _argon2ParallelismText = "1";
  bool _zeroize = false;
  bool _eachFileOwnContainer = false;
  QString _iterationsErrorKey;
  QString _chunkSizeErrorKey;
  FilePickerService* _picker = nullptr;
  ReplaceQuestionState* _replaceQuestion = new ReplaceQuestionState(this);
  FileListModel* _fileLines = new FileListModel(this);
  BatchState* _batch = new BatchState(_replaceQuestion, this);
  // One container for each file, several at once.
  void _startEach();
  // Starts the job with its parameter map; the tests put their own here to see the map.
  std::function<QFuture<void>(const QVariantMap&, std::shared_ptr<JobControl>)> _runJob;
};

}  // namespace zelk
