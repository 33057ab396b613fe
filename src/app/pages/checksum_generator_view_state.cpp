#include "pages/checksum_generator_view_state.h"

#include <QFileInfo>
#include <QPromise>
#include <QQmlEngine>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <filesystem>

#include "errors.h"
#include "services/background_tasks.h"
#include "services/clipboard.h"
#include "services/file_picker_service.h"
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

ChecksumGeneratorViewState::ChecksumGeneratorViewState(QObject* parent) : QObject(parent) {
  connect(&_watcher, &QFutureWatcherBase::progressValueChanged, this, [this](int steps) {
    _progress.update(steps);
    emit changed();
  });
  connect(&_watcher, &QFutureWatcherBase::finished, this, [this] {
    const QFuture<QString> future = _watcher.future();
    if (future.resultCount() > 0) _setResult({}, future.result());
    _busy = false;
    emit changed();
  });
}

ChecksumGeneratorViewState::~ChecksumGeneratorViewState() {
  // The worker asks between pieces and stops; what it still reports goes nowhere.
  _watcher.disconnect(this);
  _computation.cancel();
}

void ChecksumGeneratorViewState::setSelectedAlgorithm(const QString& name) {
  if (name == _selectedAlgorithm || !algorithms().contains(name)) return;
  _selectedAlgorithm = name;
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
  return _resultKey.isEmpty() ? _resultText : translateIn(qmlEngine(this), _resultKey);
}

void ChecksumGeneratorViewState::setHover(bool hover) {
  if (hover == _hover) return;
  _hover = hover;
  emit changed();
}

QString ChecksumGeneratorViewState::verdictKeyFor(const QString& result, const QString& expected) {
  const std::string typed = expected.toStdString();
  if (result.isEmpty() || !hasExpectedValue(typed)) return {};
  return checksumMatches(result.toStdString(), typed) ? "checksum_generator_match"
                                                      : "checksum_generator_no_match";
}

void ChecksumGeneratorViewState::_setResult(const QString& key, const QString& text) {
  _resultKey = key;
  _resultText = text;
}

void ChecksumGeneratorViewState::_setSelectedFile(const QString& path) {
  _selectedFile = path;
  _setResult({}, {});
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
  _selectedFile.clear();
  _setResult({}, {});
  emit changed();
}

void ChecksumGeneratorViewState::_generateChecksum() {
  if (_busy) return;
  if (_selectedFile.isEmpty()) {
    _setResult("checksum_generator_error_file", {});
    emit changed();
    return;
  }
  const std::optional<ChecksumAlgorithm> algorithm =
      checksumAlgorithmNamed(_selectedAlgorithm.toStdString());
  _busy = true;
  _setResult({}, {});
  _progress.start();
  emit changed();
  // Both are copied into the worker: a file chosen meanwhile does not change what is hashed.
  _computation = QtConcurrent::run(&computeChecksum, _selectedFile,
                                   algorithm.value_or(ChecksumAlgorithm::sha256));
  _watcher.setFuture(_computation);
}

void ChecksumGeneratorViewState::_copyResult() {
  const QString shown = shownResult();
  if (shown.isEmpty()) return;
  Clipboard::instance()->copyText(shown);
  TransientMessages::instance()->show(translateIn(qmlEngine(this), "checksum_generator_copied"));
}

}  // namespace zelk
