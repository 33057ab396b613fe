#pragma once
// The decryption screen's state and operations: one selected container and its password.
#include <QtQml/qqmlregistration.h>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>

#include "pages/screen_job.h"

class TestDecryptionView;

namespace zelk {

class FilePickerService;

class DecryptionViewState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // Empty while none is selected; only a path ending in ".zelk" (any case) is ever stored.
  Q_PROPERTY(QString selectedFile READ selectedFile NOTIFY changed)
  Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
  Q_PROPERTY(bool passwordHidden READ passwordHidden NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString statusKey READ statusKey NOTIFY changed)
  Q_PROPERTY(double progress READ progress NOTIFY changed)
  Q_PROPERTY(int secondsLeft READ secondsLeft NOTIFY changed)
  Q_PROPERTY(bool hover READ hover WRITE setHover NOTIFY changed)

 public:
  explicit DecryptionViewState(QObject* parent = nullptr);

  QString selectedFile() const { return _selectedFile; }
  QString password() const { return _password; }
  void setPassword(const QString& text);
  bool passwordHidden() const { return _passwordHidden; }
  bool busy() const { return _busy; }
  QString statusKey() const { return _statusKey; }
  double progress() const { return _progress.share(); }
  int secondsLeft() const { return _progress.secondsLeft(); }
  bool hover() const { return _hover; }
  void setHover(bool hover);

  Q_INVOKABLE void pickFileForDecryption();
  Q_INVOKABLE void _setDecryptionFile(const QString& path);
  Q_INVOKABLE void clearDecryptionFile();
  Q_INVOKABLE void togglePasswordHidden();
  Q_INVOKABLE void startDecryption();

  FilePickerService* filePicker() const { return _picker; }

 signals:
  void changed();

 private:
  friend class ::TestDecryptionView;
  QString _selectedFile;
  QString _password;
  bool _passwordHidden = true;
  bool _busy = false;
  QString _statusKey;
  JobProgress _progress;
  bool _hover = false;
  FilePickerService* _picker = nullptr;
  std::function<QFuture<void>(const QVariantMap&)> _runJob;
};

}  // namespace zelk
