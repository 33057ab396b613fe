#pragma once
// The system clipboard for the tool screens. A digest is copied as it is and stays; a generated
// password is marked for clipboard managers as a secret (so they keep no history of it) and is
// taken off the clipboard again after a while, unless something else was copied meanwhile.
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QMimeData;
class QQmlEngine;
class QJSEngine;

namespace zelk {

class Clipboard : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  // How long a secret stays on the clipboard, in ms.
  Q_PROPERTY(int clearDelay READ clearDelay WRITE setClearDelay NOTIFY clearDelayChanged)

 public:
  // The mime type that KDE's and other clipboard managers read as "do not keep this".
  static constexpr const char* kPasswordManagerHint = "x-kde-passwordManagerHint";
  static constexpr int kDefaultClearDelay = 30000;

  static Clipboard* instance();
  static Clipboard* create(QQmlEngine*, QJSEngine*);

  int clearDelay() const { return _clearDelay; }
  void setClearDelay(int ms);

  // `text` as plain text.
  Q_INVOKABLE void copyText(const QString& text);
  // `text` as plain text with the secret hint; after clearDelay the clipboard is emptied if it
  // still holds exactly this copy.
  Q_INVOKABLE void copySecret(const QString& text);
  // Whether the last secret's time is still running.
  bool secretPending() const { return _timer.isActive(); }

 signals:
  void clearDelayChanged();

 private:
  Clipboard();
  void _clearSecret();

  int _clearDelay = kDefaultClearDelay;
  QTimer _timer;
  // The data of our last secret copy. Qt deletes a clipboard's data when it is replaced or the
  // program loses the clipboard to another one, so while this points at what the clipboard
  // holds, nobody has copied anything since.
  QPointer<QMimeData> _secret;
};

}  // namespace zelk
