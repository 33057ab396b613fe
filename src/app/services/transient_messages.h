#pragma once
// The window's one place for short messages: input errors and job outcomes of every screen. It
// outlives the screens, so an outcome that arrives after its screen was left still shows.
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

class QQmlEngine;
class QJSEngine;

namespace zelk {

class TransientMessages : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  // The message shown last; `serial` grows with every message, so the same text shown twice
  // shows twice.
  Q_PROPERTY(QString text READ text NOTIFY shown)
  Q_PROPERTY(int serial READ serial NOTIFY shown)

 public:
  static TransientMessages* instance();
  static TransientMessages* create(QQmlEngine*, QJSEngine*);

  QString text() const { return _text; }
  int serial() const { return _serial; }
  Q_INVOKABLE void show(const QString& text);

 signals:
  void shown();

 private:
  TransientMessages() = default;
  QString _text;
  int _serial = 0;
};

}  // namespace zelk
