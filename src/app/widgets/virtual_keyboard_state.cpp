/*
 * Edits one string at its end for an on-screen keyboard and signals each change; submitting emits
 * the text and leaves it in place.
 */
#include "widgets/virtual_keyboard_state.h"

namespace zelk {

const QList<QStringList>& VirtualKeyboardState::keyTable() {
  static const QList<QStringList> rows = {
      {"Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P"},
      {"A", "S", "D", "F", "G", "H", "J", "K", "L"},
      {"Z", "X", "C", "V", "B", "N", "M"},
      {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"},
      {"!", "@", "#", "$", "%", "^", "&", "*", "(", ")"},
  };
  return rows;
}

QVariant VirtualKeyboardState::keyRows() const {
  QVariantList rows;
  // Wrapping each row keeps it whole: five entries, not 46 loose keys.
  for (const QStringList& row : keyTable()) rows << QVariant(row);
  return QVariant(rows);
}

void VirtualKeyboardState::start(const QString& initialText) {
  _text = initialText;
  emit textChanged();
}

void VirtualKeyboardState::_addChar(const QString& c) {
  _text += c;
  emit textChanged();
}

void VirtualKeyboardState::_backspace() {
  // With nothing to remove, no signal goes out; otherwise "AB" becomes "A".
  if (_text.isEmpty()) return;
  _text.chop(1);
  emit textChanged();
}

void VirtualKeyboardState::_submit() {
  emit submitted(_text);
}

}  // namespace zelk
