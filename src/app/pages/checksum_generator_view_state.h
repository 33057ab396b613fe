#pragma once
// The checksum tool's state and operations: one file, the algorithm, the expected value typed
// for comparison, and the digest computed on a worker thread. A result belongs to the file and
// the algorithm it was computed for: choosing another of either cancels a running computation
// and empties the result, so a digest is never shown under a name or an algorithm it is not of.
#include <QtQml/qqmlregistration.h>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>

#include "pages/screen_job.h"

class TestTools;

namespace zelk {

class FilePickerService;

class ChecksumGeneratorViewState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // "MD5", "SHA-1", "SHA-256".
  Q_PROPERTY(QStringList algorithms READ algorithms CONSTANT)
  Q_PROPERTY(
      QString selectedAlgorithm READ selectedAlgorithm WRITE setSelectedAlgorithm NOTIFY changed)
  Q_PROPERTY(int algorithmIndex READ algorithmIndex NOTIFY changed)
  Q_PROPERTY(QString expectedValue READ expectedValue WRITE setExpectedValue NOTIFY changed)
  // The path, empty while none is selected; its last component.
  Q_PROPERTY(QString selectedFile READ selectedFile NOTIFY changed)
  Q_PROPERTY(QString fileName READ fileName NOTIFY changed)
  // What the result card shows: the catalogue key of a message when there is one (the screen
  // translates it), else the text (a digest or a failure), else nothing. Both are empty unless
  // the result was made for the file and the algorithm selected now.
  Q_PROPERTY(QString resultKey READ resultKey NOTIFY changed)
  Q_PROPERTY(QString resultText READ resultText NOTIFY changed)
  // The verdict's key, empty while no expected value is typed or there is no result.
  Q_PROPERTY(QString verdictKey READ verdictKey NOTIFY changed)
  // The icon beside the verdict, which tells a match from a mismatch without its colour.
  Q_PROPERTY(QString verdictIcon READ verdictIcon NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(double progress READ progress NOTIFY changed)
  Q_PROPERTY(int secondsLeft READ secondsLeft NOTIFY changed)
  Q_PROPERTY(bool hover READ hover WRITE setHover NOTIFY changed)

 public:
  // Put before the failure's text when the file cannot be hashed.
  static constexpr const char* kFailurePrefix = "Fehler beim Berechnen des Hashes: ";

  explicit ChecksumGeneratorViewState(QObject* parent = nullptr);
  // A computation still running is cancelled and its outcome dropped.
  ~ChecksumGeneratorViewState() override;

  static QStringList algorithms() { return {"MD5", "SHA-1", "SHA-256"}; }
  QString selectedAlgorithm() const { return _selectedAlgorithm; }
  // Another listed algorithm cancels a running computation and empties the result.
  void setSelectedAlgorithm(const QString& name);
  int algorithmIndex() const { return static_cast<int>(algorithms().indexOf(_selectedAlgorithm)); }
  QString expectedValue() const { return _expectedValue; }
  void setExpectedValue(const QString& text);
  QString selectedFile() const { return _selectedFile; }
  QString fileName() const;
  QString resultKey() const { return _resultIsCurrent() ? _result.key : QString(); }
  QString resultText() const { return _resultIsCurrent() ? _result.text : QString(); }
  // The result as the card shows it, in the window's language.
  QString shownResult() const;
  QString verdictKey() const { return verdictKeyFor(shownResult(), _expectedValue); }
  QString verdictIcon() const;
  bool busy() const { return _busy; }
  double progress() const { return _progress.share(); }
  int secondsLeft() const { return _progress.secondsLeft(); }
  bool hover() const { return _hover; }
  void setHover(bool hover);

  // "checksum_generator_match" or "checksum_generator_no_match" for a result and the typed
  // value; empty when there is no result or nothing is typed.
  static QString verdictKeyFor(const QString& result, const QString& expected);

  // Selecting a file (even the same one again) or clearing it cancels a running computation and
  // empties the result.
  Q_INVOKABLE void _setSelectedFile(const QString& path);
  Q_INVOKABLE void _pickFile();
  Q_INVOKABLE void _onDrop(const QList<QUrl>& urls);
  Q_INVOKABLE void _clearSelectedFile();
  Q_INVOKABLE void _generateChecksum();
  // Puts the shown result on the clipboard and says so.
  Q_INVOKABLE void _copyResult();

  FilePickerService* filePicker() const { return _picker; }
  // The computation started last: running while busy; finished, cancelled or empty otherwise.
  QFuture<QString> computation() const { return _computation; }

 signals:
  void changed();

 private:
  friend class ::TestTools;
  // A message key or a text, and the file and the algorithm it was made for.
  struct Result {
    QString file;
    QString algorithm;
    QString key;
    QString text;
  };
  bool _resultIsCurrent() const {
    return _result.file == _selectedFile && _result.algorithm == _selectedAlgorithm;
  }
  // Takes `result` only while the screen still names its file and algorithm.
  void _offerResult(Result result);
  void _clearResult() { _result = {}; }
  // Stops following the running computation and cancels it: nothing of it reaches the state.
  void _cancelComputation();

  QString _selectedAlgorithm = "SHA-256";
  QString _expectedValue;
  QString _selectedFile;
  Result _result;
  bool _busy = false;
  JobProgress _progress;
  bool _hover = false;
  FilePickerService* _picker = nullptr;
  QFuture<QString> _computation;
  // Counts the computations started: only the reports of the last one, while it is not
  // cancelled, reach the state, so nothing of an overtaken one arrives later.
  std::uint64_t _computationNumber = 0;
};

}  // namespace zelk
