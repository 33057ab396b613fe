#include "pages/decryption_view_state.h"

#include <QQmlEngine>

#include "logger.h"
#include "services/background_tasks.h"
#include "services/file_picker_service.h"
#include "services/job_control.h"
#include "services/transient_messages.h"

namespace zelk {

DecryptionViewState::DecryptionViewState(QObject* parent)
    : QObject(parent),
      _runJob([](const QVariantMap& map, std::shared_ptr<JobControl> control) {
        return runInWorker(&_decryptFileWrapper, map, std::move(control));
      }),
      _runVerify([](const QVariantMap& map, std::shared_ptr<JobControl> control) {
        return runInWorker(&_verifyFileWrapper, map, std::move(control));
      }) {}

void DecryptionViewState::setPassword(const QString& text) {
  if (text == _password) return;
  _password = text;
  emit changed();
}

void DecryptionViewState::setHover(bool hover) {
  if (hover == _hover) return;
  _hover = hover;
  emit changed();
}

void DecryptionViewState::pickFileForDecryption() {
  if (_busy) return;
  if (_picker == nullptr) {
    _picker = new FilePickerService(qmlEngine(this), this);
    connect(_picker, &FilePickerService::picked, this, [this](const QStringList& paths) {
      if (!paths.isEmpty()) _setDecryptionFile(paths.first());
    });
  }
  _picker->pickFiles(false);
}

void DecryptionViewState::_setDecryptionFile(const QString& path) {
  if (_busy) return;
  if (path.toLower().endsWith(".zelk")) {
    _selectedFile = path;
    emit changed();
    return;
  }
  TransientMessages::instance()->show(translateIn(qmlEngine(this), "only_zelk_allowed"));
  logger().warning("Rejected file: not .zelk => " + path.toStdString());
}

void DecryptionViewState::clearDecryptionFile() {
  if (_busy) return;
  _selectedFile.clear();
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
  if (_selectedFile.isEmpty()) {
    return TransientMessages::instance()->show(translateIn(engine, "select_file"));
  }
  if (_password.isEmpty()) {
    return TransientMessages::instance()->show(translateIn(engine, "password"));
  }
  _busy = true;
  _statusKey = verify ? "verification_started" : "decryption_started";
  _progress.start();
  emit changed();
  const std::shared_ptr<JobControl> control = jobAskingThrough(_replaceQuestion);
  _job = control;
  followJob(
      (verify ? _runVerify : _runJob)(
          parameterMap(DecryptionRequest{_selectedFile, _password, std::nullopt, false}), control),
      control, this, engine, verify ? "verification_intact" : "decryption_completed",
      [this, control](int steps) {
        if (!control->reported()) return;  // the key is still being derived
        _progress.update(steps, control->bytesDone());
        emit changed();
      },
      [this, verify](bool succeeded) {
        _replaceQuestion->withdraw();
        // A verified container stays chosen, to be decrypted next.
        if (succeeded && !verify) {
          _selectedFile.clear();
          _password.clear();
        }
        _busy = false;
        emit changed();
      });
}

void DecryptionViewState::cancelJob() {
  if (_busy) stopJob(_job);
}

}  // namespace zelk
