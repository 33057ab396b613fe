/*
 * Holds a password, asks a remote range service whether it is known from breaches, and keeps the
 * answer as a catalogue key, an optional detail and a count. A check runs from _checkPassword()
 * through the HTTPS client to a callback, which stores the answer with showResult() and ends the
 * busy state. The interface never receives a finished sentence from the check: text and icon are
 * both worked out from the stored key when asked for. An empty key therefore means that there is
 * nothing to show.
 */
#include "pages/password_checker_view_state.h"

#include <QQmlEngine>

#include "crypto/secure_memory.h"
#include "https_client.h"
#include "pages/screen_job.h"
#include "pwned_passwords.h"
#include "tools/breach_range.h"

namespace zelk {

PasswordCheckerViewState::PasswordCheckerViewState(QObject* parent) : QObject(parent) {}

PasswordCheckerViewState::~PasswordCheckerViewState() = default;

void PasswordCheckerViewState::setPassword(const QString& text) {
  if (text == _password) return;
  _password = text;
  emit changed();
}

void PasswordCheckerViewState::toggleExplanation() {
  _explanationShown = !_explanationShown;
  emit changed();
}

// The text comes from the caller, already translated, so the count and detail are filled in here
// whatever the language. With a count of 12, "{COUNT}" becomes "12"; other keys keep their text
// and only gain the detail.
QString PasswordCheckerViewState::resultFrom(const QString& keyText) const {
  if (_resultKey.isEmpty()) return {};
  QString text = keyText;
  if (_resultKey == "password_checker_leaked_count")
    text.replace("{COUNT}", QString::number(_resultCount));
  return text + _resultDetail;
}

QString PasswordCheckerViewState::resultIcon() const {
  if (_resultKey.isEmpty()) return {};
  if (_resultKey == "password_checker_not_found") return "check_circle_success";
  if (_resultKey == "password_checker_leaked_count") return "warning";
  // No answer: an empty password, or a failed query.
  return "error";
}

QString PasswordCheckerViewState::resultText() const {
  return resultFrom(translateIn(qmlEngine(this), _resultKey));
}

QString PasswordCheckerViewState::_sha1(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return QString::fromStdString(sha1Hex(utf8.toStdString()));
}

// Emits nothing itself: callers emit changed() once the key, the detail and, where it applies, the
// busy flag are all set.
void PasswordCheckerViewState::showResult(const QString& key, const QString& detail,
                                          std::uint64_t count) {
  _resultKey = key;
  _resultDetail = detail;
  _resultCount = count;
}

void PasswordCheckerViewState::_checkPassword() {
  if (_busy) return;
  const QString password = _password.trimmed();
  if (password.isEmpty()) {
    showResult("password_checker_empty");
    emit changed();
    return;
  }
  _busy = true;
  // Takes the previous answer away while the new query runs.
  showResult({});
  emit changed();
  if (_client == nullptr) _client = new HttpsClient(this);
  QByteArray utf8 = password.toUtf8();
  const Secret secret(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
  wipeMemory(utf8.data(), static_cast<std::size_t>(utf8.size()));
  checkPassword(*_client, secret, [this](const BreachAnswer& answer) {
    switch (answer.kind) {
      case BreachAnswer::Kind::counted:
        // A count of 0 means the service knows no such password; from 1 on the count itself is
        // shown.
        if (answer.count < 1)
          showResult("password_checker_not_found");
        else
          showResult("password_checker_leaked_count", {}, answer.count);
        break;
      case BreachAnswer::Kind::refused:
        // The detail starts with a space because it is appended directly to the key's text: status
        // 503 gives " HTTP 503.".
        showResult("password_checker_error", " HTTP " + QString::number(answer.status) + ".");
        break;
      case BreachAnswer::Kind::failed:
        showResult("password_checker_error", " " + answer.failure);
        break;
    }
    _busy = false;
    emit changed();
  });
}

}  // namespace zelk
