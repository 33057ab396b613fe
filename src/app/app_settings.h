#pragma once
// Whether password fields offer the on-screen keyboard. Never stored: every run starts with it off.
#include <QtQml/qqmlregistration.h>
#include <QObject>

class QQmlEngine;
class QJSEngine;

namespace zelk {

class AppSettings : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool useOnScreenKeyboard READ useOnScreenKeyboard WRITE setUseOnScreenKeyboard NOTIFY
                 useOnScreenKeyboardChanged)

 public:
  // Made by the QML engine the first time a screen reads it.
  static AppSettings* create(QQmlEngine*, QJSEngine*);
  explicit AppSettings(QObject* parent = nullptr) : QObject(parent) {}
  bool useOnScreenKeyboard() const { return _useOnScreenKeyboard; }
  // Notifies only when the value really changes.
  Q_INVOKABLE void setUseOnScreenKeyboard(bool value);

 signals:
  void useOnScreenKeyboardChanged();

 private:
  bool _useOnScreenKeyboard = false;
};

}  // namespace zelk
