#include "services/file_picker_service.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPalette>
#include <QQmlEngine>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeView>
#include <QWindow>

#include "theme.h"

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

// Qt's widget dialog in the window's dark colours, so that it does not glare over the window.
// Texts are white on the dark greys (as on the window's cards), the selection the filled buttons'
// blue, on which white reads; what cannot be used is a grey still readable on the dialog.
QPalette darkPalette() {
  const QColor text(theme::kText);
  const QColor dimmed(0xAA, 0xAA, 0xAA);
  const QColor window(theme::kCardBackground);
  const QColor button(theme::kCardBorder);
  QPalette palette(button, window);
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, QColor(theme::kBackground));
  palette.setColor(QPalette::AlternateBase, window);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, button);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::BrightText, text);
  palette.setColor(QPalette::Highlight, QColor(theme::kButtonFill));
  palette.setColor(QPalette::HighlightedText, text);
  palette.setColor(QPalette::PlaceholderText, QColor::fromRgba(theme::kPlaceholderText));
  palette.setColor(QPalette::Link, QColor(theme::kAccent));
  palette.setColor(QPalette::ToolTipBase, window);
  palette.setColor(QPalette::ToolTipText, text);
  for (const QPalette::ColorRole role :
       {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText}) {
    palette.setColor(QPalette::Disabled, role, dimmed);
  }
  palette.setColor(QPalette::Disabled, QPalette::Highlight, button);
  return palette;
}

// Room for a folder's names and their details: about 56 by 34 lines of the dialog's text, never
// more than nine tenths of the screen it opens on.
QSize roomyDialogSize(const QWidget* dialog, const QWindow* host) {
  const int line = dialog->fontMetrics().height();
  QSize size(56 * line, 34 * line);
  const QScreen* screen = host != nullptr ? host->screen() : QGuiApplication::primaryScreen();
  if (screen != nullptr) size = size.boundedTo(screen->availableGeometry().size() * 0.9);
  return size.expandedTo(dialog->minimumSizeHint());
}

// The details of the files in full: size and date as wide as they need, the type wide enough for
// the common ones ("plain text document"; a longer one is cut short rather than the names, and
// the user can widen it), the name in the rest.
void showDetailsInFull(QFileDialog* dialog) {
  auto* details = dialog->findChild<QTreeView*>("treeView");
  if (details == nullptr) return;
  QHeaderView* header = details->header();
  if (header->count() < 4) return;
  header->setStretchLastSection(false);
  header->setSectionResizeMode(QHeaderView::ResizeToContents);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  header->setSectionResizeMode(2, QHeaderView::Interactive);
  header->resizeSection(2, 24 * dialog->fontMetrics().averageCharWidth());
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
  dialog->setPalette(darkPalette());
  showDetailsInFull(dialog);
  // Non-modal, so the program's window is never locked; kept above that window (a transient
  // window, which also does not keep the program running once the window has closed).
  dialog->setWindowModality(Qt::NonModal);
  dialog->winId();
  QWindow* host = hostWindow();
  if (host != nullptr && dialog->windowHandle() != nullptr) {
    dialog->windowHandle()->setTransientParent(host);
  }
  dialog->resize(roomyDialogSize(dialog, host));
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
