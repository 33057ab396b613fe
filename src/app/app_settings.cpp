/*
 * Keeps the keyboard switch in memory, storing a new value before signalling so that handlers read
 * it.
 */
#include "app_settings.h"

namespace zelk {

AppSettings* AppSettings::create(QQmlEngine*, QJSEngine*) {
  return new AppSettings();
}

void AppSettings::setUseOnScreenKeyboard(bool value) {
  if (value == _useOnScreenKeyboard) return;
  _useOnScreenKeyboard = value;
  emit useOnScreenKeyboardChanged();
}

}  // namespace zelk
