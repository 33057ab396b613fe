#pragma once
// The window's one place for short messages: input errors and job outcomes of every screen. It
// outlives the screens, so an outcome that arrives after its screen was left still shows.
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <functional>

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
  // The catalogue key of the action the message offers, empty without one. A message with an
  // action stays until it is dismissed or the next one comes: it must not go while the user
  // makes their way to its button.
  Q_PROPERTY(QString actionKey READ actionKey NOTIFY shown)

 public:
  static TransientMessages* instance();
  static TransientMessages* create(QQmlEngine*, QJSEngine*);

  QString text() const { return _text; }
  int serial() const { return _serial; }
  QString actionKey() const { return _actionKey; }
  Q_INVOKABLE void show(const QString& text);
  // `text` with a button labelled by `actionKey` that runs `action` (on the interface thread).
  void show(const QString& text, const QString& actionKey, std::function<void()> action);
  // The shown message's action; nothing without one.
  Q_INVOKABLE void act();

 signals:
  void shown();

 private:
  TransientMessages() = default;
  QString _text;
  int _serial = 0;
  QString _actionKey;
  std::function<void()> _action;
};

}  // namespace zelk
