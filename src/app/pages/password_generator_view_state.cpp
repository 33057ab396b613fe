/*
 * Keeps the length and character categories of a password and makes one from them on request. The
 * result is either a warning key or a password text, never both: _generatePassword() empties one
 * whenever it sets the other. Shown text and copying both decide by whether the key is empty.
 */
#include "pages/password_generator_view_state.h"

#include <QQmlEngine>
#include <algorithm>

#include "pages/screen_job.h"
#include "services/clipboard.h"
#include "services/transient_messages.h"

namespace zelk {

void PasswordGeneratorViewState::setLength(int length) {
  // Clamped before the comparison, so a value beyond the limit changes nothing and emits nothing
  // when the length already stands at that limit.
  length = std::clamp(length, minLength(), maxLength());
  if (length == _length) return;
  _length = length;
  emit changed();
}

// `category` refers to a field of _categories, which lets the four setters share one change check.
void PasswordGeneratorViewState::_setCategory(bool& category, bool on) {
  if (category == on) return;
  category = on;
  emit changed();
}

QString PasswordGeneratorViewState::shownResult() const {
  return _resultKey.isEmpty() ? _resultText : translateIn(qmlEngine(this), _resultKey);
}

void PasswordGeneratorViewState::_generatePassword() {
  const std::string pool = passwordPool(_categories);
  if (pool.empty()) {
    _resultKey = "password_generator_warning_select_category";
    _resultText.clear();
  } else {
    _resultKey.clear();
    _resultText = QString::fromStdString(generatePassword(static_cast<std::size_t>(_length), pool));
  }
  emit changed();
}

void PasswordGeneratorViewState::_copyResult() {
  const QString shown = shownResult();
  if (shown.isEmpty()) return;
  if (_resultKey.isEmpty()) {
    Clipboard::instance()->copySecret(shown);
  } else {
    Clipboard::instance()->copyText(shown);
  }
  TransientMessages::instance()->show(translateIn(qmlEngine(this), "password_generator_copied"));
}

}  // namespace zelk
