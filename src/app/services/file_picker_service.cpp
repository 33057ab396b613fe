#include "services/file_picker_service.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QVariant>
#include <QWindow>

namespace zelk {

namespace {

// "*.*" admits only names with a dot on this system; "*" admits every file, which is what the
// one filter is for.
constexpr const char* kDialog = R"qml(
import QtQuick
import QtQuick.Dialogs
FileDialog {
    nameFilters: ["All Files (*)"]
    modality: Qt.NonModal
}
)qml";

}  // namespace

FilePickerService::FilePickerService(QQmlEngine* engine, QObject* owner)
    : QObject(owner), _engine(engine) {}

QStringList FilePickerService::pathsOf(const QList<QUrl>& urls) {
  QStringList paths;
  for (const QUrl& url : urls) {
    const QString path = url.toLocalFile();
    if (!path.isEmpty()) paths << path;
  }
  return paths;
}

void FilePickerService::pickFiles(bool allowMultiple) {
  QObject* dialog = nullptr;
  if (_engine != nullptr) {
    QQmlComponent component(_engine);
    component.setData(kDialog, QUrl());
    dialog = component.create();
  }
  if (dialog == nullptr) {  // not available here: as if cancelled
    emit picked({});
    return;
  }
  dialog->setParent(this);
  // Qt's own dialog is drawn in a window of the program: the one in use. It stays non-modal,
  // so that window is never locked.
  QWindow* host = QGuiApplication::focusWindow();
  if (host == nullptr && !QGuiApplication::topLevelWindows().isEmpty()) {
    host = QGuiApplication::topLevelWindows().first();
  }
  if (host != nullptr) dialog->setProperty("parentWindow", QVariant::fromValue(host));
  // FileDialog.OpenFile (0) or FileDialog.OpenFiles (1); only existing files can be chosen.
  dialog->setProperty("fileMode", allowMultiple ? 1 : 0);
  // The dialog's signals are declared by Qt Quick Dialogs, which this code does not link: they
  // are connected by name. Each dialog reports to its own call, even with two open at once.
  if (!connect(dialog, SIGNAL(accepted()), this, SLOT(_finish())) ||
      !connect(dialog, SIGNAL(rejected()), this, SLOT(_finish()))) {
    qWarning("file dialog signals not found");
  }
  _dialog = dialog;
  QMetaObject::invokeMethod(dialog, "open");
}

void FilePickerService::_finish() {
  QObject* dialog = sender();
  if (dialog == nullptr) return;
  QStringList paths;
  // FileDialog.Accepted is 1.
  if (dialog->property("result").toInt() == 1) {
    paths = pathsOf(dialog->property("selectedFiles").value<QList<QUrl>>());
  }
  dialog->disconnect(this);
  dialog->deleteLater();
  emit picked(paths);
}

}  // namespace zelk
