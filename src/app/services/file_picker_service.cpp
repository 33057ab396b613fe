#include "services/file_picker_service.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QSettings>
#include <QTemporaryDir>
#include <QWindow>

namespace zelk {

namespace {

// "*.*" admits only names with a dot on this system; "*" admits every file, which is what the
// one filter is for.
const QStringList kNameFilters = {"All Files (*)"};

// The program's window in use, for the dialog to stay above: the one with the focus, else the
// first one shown.
QWindow* hostWindow() {
  if (QWindow* focus = QGuiApplication::focusWindow()) return focus;
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    if (window->isVisible()) return window;
  }
  return nullptr;
}

// Qt's widget dialog keeps its folders, its history and its layout for the next run, in a file of
// the user's configuration folder. The program keeps nothing between runs: what the dialog
// records goes to a folder of this run's own, removed when the program ends. The program itself
// keeps no settings, so nothing else moves with the dialog's.
void keepTheDialogsRecordForThisRun() {
  static QTemporaryDir record;
  static bool moved = false;
  if (moved || !record.isValid()) return;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, record.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, record.path());
  moved = true;
}

}  // namespace

FilePickerService::FilePickerService(QQmlEngine* engine, QObject* owner)
    : QObject(owner), _engine(engine) {}

FilePickerService::~FilePickerService() {
  // The screen that asked is gone: its dialogs close without a result.
  for (const QPointer<QFileDialog>& dialog : _open) delete dialog.data();
}

QFileDialog* FilePickerService::dialog() const {
  return _dialog;
}

QStringList FilePickerService::pathsOf(const QList<QUrl>& urls) {
  QStringList paths;
  for (const QUrl& url : urls) {
    const QString path = url.toLocalFile();
    if (!path.isEmpty()) paths << path;
  }
  return paths;
}

void FilePickerService::pickFiles(bool allowMultiple) {
  // Qt Quick's own file dialog, the one drawn where the desktop has none, takes one file per
  // opening whatever its mode, and each one leaves its file-information thread running after it
  // is closed. The widget dialog takes several, and a dialog made and destroyed per opening
  // stops its thread with it. It is the system's own dialog (portal or platform theme) wherever
  // the desktop offers one, as Qt Quick's was. Widgets need the program's QApplication: without
  // one (or without a window to belong to) the dialog cannot be shown.
  if (_engine == nullptr || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    emit picked({});
    return;
  }
  keepTheDialogsRecordForThisRun();
  auto* dialog = new QFileDialog();
  dialog->setFileMode(allowMultiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setNameFilters(kNameFilters);
  // Non-modal, so the program's window is never locked; kept above that window (a transient
  // window, which also does not keep the program running once the window has closed).
  dialog->setWindowModality(Qt::NonModal);
  dialog->winId();
  if (QWindow* host = hostWindow(); host != nullptr && dialog->windowHandle() != nullptr) {
    dialog->windowHandle()->setTransientParent(host);
  }
  // Each dialog reports to its own call, even with two open at once.
  connect(dialog, &QDialog::finished, this,
          [this, dialog](int result) { _finish(dialog, result); });
  _open << dialog;
  _dialog = dialog;
  dialog->show();
}

void FilePickerService::_finish(QFileDialog* dialog, int result) {
  QStringList paths;
  if (result == QDialog::Accepted) paths = pathsOf(dialog->selectedUrls());
  _open.removeAll(dialog);
  dialog->disconnect(this);
  // Destroyed, not kept for the next opening: its file model and that model's thread go with it.
  dialog->deleteLater();
  emit picked(paths);
}

}  // namespace zelk
