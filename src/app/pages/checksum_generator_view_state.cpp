#include "pages/checksum_generator_view_state.h"

#include <QFileInfo>
#include <QPromise>
#include <QQmlEngine>
#include <exception>
#include <filesystem>

#include "errors.h"
#include "services/background_tasks.h"
#include "services/clipboard.h"
#include "services/file_picker_service.h"
#include "services/off_thread.h"
#include "services/transient_messages.h"
#include "tools/checksum.h"

namespace zelk {

namespace {

// Runs on a worker thread: the digest, or the failure's text behind the prefix; no result at
// all when the state cancelled it.
void computeChecksum(QPromise<QString>& promise, const QString& path, ChecksumAlgorithm algorithm) {
  promise.setProgressRange(0, kJobProgressSteps);
  const ProgressCallback progress = [&promise](std::uint64_t done, std::uint64_t total) {
    promise.setProgressValue(jobProgressSteps(done, total));
  };
  try {
    const std::optional<std::string> digest =
        fileChecksum(std::filesystem::path(path.toStdString()), algorithm, progress,
                     [&promise] { return promise.isCanceled(); });
    if (digest) promise.addResult(QString::fromStdString(*digest));
  } catch (...) {
    promise.addResult(ChecksumGeneratorViewState::kFailurePrefix +
                      QString::fromStdString(errorText(std::current_exception())));
  }
}

}  // namespace

ChecksumGeneratorViewState::ChecksumGeneratorViewState(QObject* parent) : QObject(parent) {}

ChecksumGeneratorViewState::~ChecksumGeneratorViewState() {
  // The worker asks between pieces and stops; what it still reports goes nowhere.
  _cancelComputation();
}

void ChecksumGeneratorViewState::_cancelComputation() {
  // Overtaken first: a digest computed just before the cancel, whose report is still queued,
  // never arrives, as it no longer belongs to the computation the state follows.
  ++_computationNumber;
  _computation.cancel();
  _busy = false;
}

void ChecksumGeneratorViewState::_offerResult(Result result) {
  if (result.file != _selectedFile || result.algorithm != _selectedAlgorithm) return;
  _result = std::move(result);
}

void ChecksumGeneratorViewState::setSelectedAlgorithm(const QString& name) {
  if (name == _selectedAlgorithm || !algorithms().contains(name)) return;
  // A digest says nothing of which algorithm made it: one of another algorithm is never left
  // on the screen, nor compared with the expected value.
  _cancelComputation();
  _selectedAlgorithm = name;
  _clearResult();
  emit changed();
}

void ChecksumGeneratorViewState::setExpectedValue(const QString& text) {
  if (text == _expectedValue) return;
  _expectedValue = text;
  emit changed();
}

QString ChecksumGeneratorViewState::fileName() const {
  return _selectedFile.isEmpty() ? QString() : QFileInfo(_selectedFile).fileName();
}

QString ChecksumGeneratorViewState::shownResult() const {
  const QString key = resultKey();
  return key.isEmpty() ? resultText() : translateIn(qmlEngine(this), key);
}

void ChecksumGeneratorViewState::setHover(bool hover) {
  if (hover == _hover) return;
  _hover = hover;
  emit changed();
}

QString ChecksumGeneratorViewState::verdictIcon() const {
  const QString key = verdictKey();
  if (key.isEmpty()) return {};
  return key == "checksum_generator_match" ? "check_circle_success" : "error";
}

QString ChecksumGeneratorViewState::verdictKeyFor(const QString& result, const QString& expected) {
  const std::string typed = expected.toStdString();
  if (result.isEmpty() || !hasExpectedValue(typed)) return {};
  return checksumMatches(result.toStdString(), typed) ? "checksum_generator_match"
                                                      : "checksum_generator_no_match";
}

void ChecksumGeneratorViewState::_setSelectedFile(const QString& path) {
  _cancelComputation();
  _selectedFile = path;
  _clearResult();
  emit changed();
}

void ChecksumGeneratorViewState::_pickFile() {
  if (_picker == nullptr) {
    _picker = new FilePickerService(qmlEngine(this), this);
    connect(_picker, &FilePickerService::picked, this, [this](const QStringList& paths) {
      if (!paths.isEmpty()) _setSelectedFile(paths.first());
    });
  }
  _picker->pickFiles(false);
}

void ChecksumGeneratorViewState::_onDrop(const QList<QUrl>& urls) {
  const QStringList paths = FilePickerService::pathsOf(urls);
  if (!paths.isEmpty()) _setSelectedFile(paths.first());
}

void ChecksumGeneratorViewState::_clearSelectedFile() {
  _cancelComputation();
  _selectedFile.clear();
  _clearResult();
  emit changed();
}

void ChecksumGeneratorViewState::_generateChecksum() {
  if (_busy) return;
  if (_selectedFile.isEmpty()) {
    _offerResult({_selectedFile, _selectedAlgorithm, "checksum_generator_error_file", {}});
    emit changed();
    return;
  }
  const std::optional<ChecksumAlgorithm> algorithm =
      checksumAlgorithmNamed(_selectedAlgorithm.toStdString());
  _busy = true;
  _clearResult();
  _progress.start();
  emit changed();
  // Both are copied into the worker and into its report, so what comes back says what it is of.
  const QString file = _selectedFile;
  const QString algorithmName = _selectedAlgorithm;
  const std::uint64_t number = ++_computationNumber;
  const ChecksumAlgorithm chosen = algorithm.value_or(ChecksumAlgorithm::sha256);
  _computation = runOffThread<QString>(
      this, [file, chosen](QPromise<QString>& promise) { computeChecksum(promise, file, chosen); },
      [this, number, file, algorithmName](const QFuture<QString>& done) {
        if (number != _computationNumber) return;
        if (done.resultCount() > 0) _offerResult({file, algorithmName, {}, done.result()});
        _busy = false;
        emit changed();
      },
      [this, number](int steps) {
        if (number != _computationNumber) return;
        _progress.update(steps);
        emit changed();
      });
}

void ChecksumGeneratorViewState::_copyResult() {
  const QString shown = shownResult();
  if (shown.isEmpty()) return;
  Clipboard::instance()->copyText(shown);
  TransientMessages::instance()->show(translateIn(qmlEngine(this), "checksum_generator_copied"));
}

}  // namespace zelk
