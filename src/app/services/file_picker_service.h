#pragma once
// The system's file-open dialog (the desktop portal or the platform's own dialog where the desktop
// has one, Qt's widget dialog otherwise) and the paths of dropped files.
#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

class QFileDialog;
class QQmlEngine;

namespace zelk {

class FilePickerService : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the screens that open the dialog")

 public:
  // The dialog opens over the window of `engine` and belongs to `owner`: when the owner (the
  // screen that asked) is gone, the dialog goes with it and its result is dropped.
  FilePickerService(QQmlEngine* engine, QObject* owner);
  ~FilePickerService() override;

  // Opens the dialog: existing files only, several exactly when `allowMultiple`; it does not
  // lock the window. `picked` follows with the chosen paths, empty when it was cancelled or
  // could not be shown (a program without a QApplication cannot show it).
  Q_INVOKABLE void pickFiles(bool allowMultiple);
  // Whether a dialog is open.
  bool isOpen() const { return !_dialog.isNull(); }
  // The dialog opened last, while it is open.
  QFileDialog* dialog() const;

  // Local paths of `urls`, in their order; an entry without a path is left out.
  static QStringList pathsOf(const QList<QUrl>& urls);

 signals:
  void picked(const QStringList& paths);

 private:
  void _finish(QFileDialog* dialog, int result);

  QQmlEngine* _engine;
  QPointer<QFileDialog> _dialog;
  // Every dialog of this service still open: a widget cannot be a child of this object, so they
  // are closed by hand when it goes.
  QList<QPointer<QFileDialog>> _open;
};

}  // namespace zelk
