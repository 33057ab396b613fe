#pragma once
// The system's file-open dialog (Qt Quick Dialogs: the desktop portal or the platform's own
// dialog where there is one, Qt's own otherwise) and the paths of dropped files.
#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

class QQmlEngine;

namespace zelk {

class FilePickerService : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the screens that open the dialog")

 public:
  // The dialog opens in the window of `engine` and belongs to `owner`: when the owner (the
  // screen that asked) is gone, the dialog goes with it and its result is dropped.
  FilePickerService(QQmlEngine* engine, QObject* owner);

  // Opens the dialog: existing files only, several exactly when `allowMultiple`; it does not
  // lock the window. `picked` follows with the chosen paths, empty when it was cancelled or
  // could not be shown.
  Q_INVOKABLE void pickFiles(bool allowMultiple);
  // Whether a dialog is open.
  bool isOpen() const { return !_dialog.isNull(); }
  QObject* dialog() const { return _dialog; }

  // Local paths of `urls`, in their order; an entry without a path is left out.
  static QStringList pathsOf(const QList<QUrl>& urls);

 signals:
  void picked(const QStringList& paths);

 private slots:
  void _finish();

 private:
  QQmlEngine* _engine;
  QPointer<QObject> _dialog;
};

}  // namespace zelk
