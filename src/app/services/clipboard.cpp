/*
 * All callers share one object. Copying a secret marks it, remembers its data and starts a
 * single-shot timer; when that runs out, the clipboard is emptied only if it still holds the
 * remembered data.
 */
#include "services/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QQmlEngine>

namespace zelk {

Clipboard* Clipboard::instance() {
  static Clipboard* const clipboard = new Clipboard;
  return clipboard;
}

Clipboard* Clipboard::create(QQmlEngine*, QJSEngine*) {
  Clipboard* clipboard = instance();
  // One object for every engine and for the screens' C++ alike: no engine may delete it.
  QQmlEngine::setObjectOwnership(clipboard, QQmlEngine::CppOwnership);
  return clipboard;
}

Clipboard::Clipboard() {
  _timer.setSingleShot(true);
  connect(&_timer, &QTimer::timeout, this, &Clipboard::_clearSecret);
}

void Clipboard::setClearDelay(int ms) {
  if (ms == _clearDelay) return;
  _clearDelay = ms;
  emit clearDelayChanged();
}

void Clipboard::copyText(const QString& text) {
  QGuiApplication::clipboard()->setText(text);
}

void Clipboard::copySecret(const QString& text) {
  auto* data = new QMimeData;
  data->setText(text);
  data->setData(kPasswordManagerHint, QByteArrayLiteral("secret"));
  QGuiApplication::clipboard()->setMimeData(data);  // the clipboard owns it from here
  _secret = data;
  // Starting a running timer restarts it, so a second secret gets its full delay.
  _timer.start(_clearDelay);
}

void Clipboard::_clearSecret() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // The data objects are compared, not their texts, so the same text copied again from elsewhere
  // stays.
  if (_secret.isNull() || clipboard->mimeData() != _secret.data()) return;
  clipboard->clear();
  _secret.clear();
}

}  // namespace zelk
