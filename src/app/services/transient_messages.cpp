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
  _text = text;
  ++_serial;
  emit shown();
}

}  // namespace zelk
