/*
 * Takes chosen paths through one filter into the selection and turns a start into worker jobs.
 * Picker, drop and single-path calls end in _setDecryptionFiles; both start calls end in _start,
 * which follows one job itself or hands several containers to the batch. _busy is the shared gate:
 * it is set before the work begins, refuses selection changes and a second start while set, and is
 * cleared by the completion callback, which also decides what stays selected.
 */
#include "pages/decryption_view_state.h"

#include <QFileInfo>
#include <QQmlEngine>

#include "logger.h"
#include "services/background_tasks.h"
#include "services/file_picker_service.h"
#include "services/job_control.h"
#include "services/transient_messages.h"

namespace zelk {

// Both runners share one signature, so _start() can pick either by its flag and pass the same
// arguments. A batch does not go through them: it is given the wrapper functions directly.
DecryptionViewState::DecryptionViewState(QObject* parent)
    : QObject(parent),
      _runJob([](const QVariantMap& map, std::shared_ptr<JobControl> control) {
        return runInWorker(&_decryptFileWrapper, map, std::move(control));
      }),
      _runVerify([](const QVariantMap& map, std::shared_ptr<JobControl> control) {
        return runInWorker(&_verifyFileWrapper, map, std::move(control));
      }) {}

void DecryptionViewState::setPassword(const QString& text) {
  // An unchanged text emits nothing, so a binding that writes the value back does not go round in
  // circles.
  if (text == _password) return;
  _password = text;
  emit changed();
}

void DecryptionViewState::setHover(bool hover) {
  if (hover == _hover) return;
  _hover = hover;
  emit changed();
}

QStringList DecryptionViewState::selectedNames() const {
  if (_selectedFiles.size() < 2) return {};
  QStringList names;
  for (const QString& path : _selectedFiles) names << QFileInfo(path).fileName();
  return names;
}

QString DecryptionViewState::summary() const {
  if (_selectedFiles.isEmpty()) return {};
  if (_selectedFiles.size() == 1) return "Gewählt: " + _selectedFiles.first();
  return "Gewählt: " + QString::number(_selectedFiles.size()) + " Dateien";
}

void DecryptionViewState::pickFileForDecryption() {
  if (_busy) return;
  if (_picker == nullptr) {
    // Made on first use rather than in the constructor, where QML has not yet tied this object to
    // an engine. The connection is made along with it, so later calls do not connect twice.
    _picker = new FilePickerService(qmlEngine(this), this);
    connect(_picker, &FilePickerService::picked, this, [this](const QStringList& paths) {
      // A pick that comes back after a job has begun is dropped, because _setDecryptionFiles()
      // tests _busy again.
      if (!paths.isEmpty()) _setDecryptionFiles(paths);
    });
  }
  _picker->pickFiles(true);
}

void DecryptionViewState::_setDecryptionFile(const QString& path) {
  _setDecryptionFiles({path});
}

void DecryptionViewState::_setDecryptionFiles(const QStringList& paths) {
  if (_busy || paths.isEmpty()) return;
  QStringList containers;
  bool refused = false;
  for (const QString& path : paths) {
    // Only the name decides here; the content is not read.
    if (path.toLower().endsWith(".zelk")) {
      containers << path;
      continue;
    }
    refused = true;
    logger().warning("Rejected file: not .zelk => " + path.toStdString());
  }
  // One message however many were refused: a.zelk, b.txt and c.txt give two log lines, one message
  // and a selection of a.zelk alone.
  if (refused) {
    TransientMessages::instance()->show(translateIn(qmlEngine(this), "only_zelk_allowed"));
  }
  if (containers.isEmpty()) return;
  _selectedFiles = containers;
  emit changed();
}

void DecryptionViewState::_onDropDecryption(const QList<QUrl>& urls) {
  if (_busy) return;
  const QStringList paths = FilePickerService::pathsOf(urls);
  if (!paths.isEmpty()) _setDecryptionFiles(paths);
}

void DecryptionViewState::clearDecryptionFile() {
  if (_busy) return;
  _selectedFiles.clear();
  emit changed();
}

void DecryptionViewState::togglePasswordHidden() {
  _passwordHidden = !_passwordHidden;
  emit changed();
}

void DecryptionViewState::startDecryption() {
  _start(false);
}

void DecryptionViewState::startVerification() {
  _start(true);
}

void DecryptionViewState::_start(bool verify) {
  if (_busy) return;  // Enter in the field, or a second button, while one runs
  QQmlEngine* engine = qmlEngine(this);
  if (_selectedFiles.isEmpty()) {
    return TransientMessages::instance()->show(translateIn(engine, "select_file"));
  }
  if (_password.isEmpty()) {
    return TransientMessages::instance()->show(translateIn(engine, "password"));
  }
  // Closed only once both checks have passed, so a refused start leaves the last batch's outcomes
  // on show.
  _batch->closeOutcomes();
  if (_selectedFiles.size() > 1) return _startBatch(verify);
  _busy = true;
  _statusKey = verify ? "verification_started" : "decryption_started";
  _progress.start();
  emit changed();
  const std::shared_ptr<JobControl> control = jobAskingThrough(_replaceQuestion);
  // A weak pointer: it lets cancelJob() reach the control without keeping it alive after the job.
  _job = control;
  followJob(
      (verify ? _runVerify : _runJob)(
          parameterMap(DecryptionRequest{selectedFile(), _password, std::nullopt, false}), control),
      control, this, engine, verify ? "verification_intact" : "decryption_completed",
      [this, control](int steps) {
        if (!control->reported()) return;  // the key is still being derived
        _progress.update(steps, control->bytesDone());
        emit changed();
      },
      [this, verify](bool succeeded) {
        // Done on success and failure alike, so no question outlives the job that asked it.
        _replaceQuestion->withdraw();
        // A verified container stays chosen, to be decrypted next.
        if (succeeded && !verify) {
          _selectedFiles.clear();
          _password.clear();
        }
        _busy = false;
        emit changed();
      });
}

void DecryptionViewState::_startBatch(bool verify) {
  _busy = true;
  _statusKey = verify ? "verification_started" : "decryption_started";
  _progress.start();
  emit changed();
  // The callback matches done[i] to containers[i], so the maps must be built in this same order.
  const QStringList containers = _selectedFiles;
  QList<QVariantMap> maps;
  for (const QString& path : containers) {
    maps << parameterMap(DecryptionRequest{path, _password, std::nullopt, false});
  }
  _batch->start(verify ? &_verifyFileWrapper : &_decryptFileWrapper, maps, containers,
                [this, verify, containers](const QList<bool>& done) {
                  _busy = false;
                  // Verified containers stay chosen, to be decrypted next; decrypted ones go,
                  // and the password with the last of them.
                  if (!verify) {
                    QStringList left;
                    for (qsizetype i = 0; i < containers.size(); ++i) {
                      // With three containers and done = {true, false, true}, only the second
                      // stays selected, and the password stays with it.
                      if (!done[i]) left << containers[i];
                    }
                    _selectedFiles = left;
                    if (left.isEmpty()) _password.clear();
                  }
                  emit changed();
                });
}

void DecryptionViewState::cancelJob() {
  if (!_busy) return;
  // The batch is asked first because _startBatch() never sets _job. _busy stays set either way
  // until the completion callback clears it.
  if (_batch->running()) return _batch->stop();
  stopJob(_job);
}

}  // namespace zelk
