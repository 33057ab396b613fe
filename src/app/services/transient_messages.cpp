#include "services/transient_messages.h"

#include <QQmlEngine>

namespace zelk {

TransientMessages* TransientMessages::instance() {
  static TransientMessages* const messages = new TransientMessages;
  return messages;
}

TransientMessages* TransientMessages::create(QQmlEngine*, QJSEngine*) {
  TransientMessages* messages = instance();
  // One object for every engine and for the screens' C++ alike: no engine may delete it.
  QQmlEngine::setObjectOwnership(messages, QQmlEngine::CppOwnership);
  return messages;
}

void TransientMessages::show(const QString& text) {
  show(text, {}, {});
}

void TransientMessages::show(const QString& text, const QString& actionKey,
                             std::function<void()> action) {
  _text = text;
  _actionKey = action ? actionKey : QString();
  _action = std::move(action);
  ++_serial;
  emit shown();
}

void TransientMessages::act() {
  // A copy: the action may show the next message, which replaces the one running.
  if (const std::function<void()> action = _action) action();
}

}  // namespace zelk
