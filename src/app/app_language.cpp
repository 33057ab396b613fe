/*
 * Holds the current interface language as a bare code such as "de". Start-up and later changes
 * both reduce a locale to that code and check it against one list, so every accepted value is in
 * the list.
 */
#include "app_language.h"

#include <QLocale>

namespace zelk {

const QStringList& AppLanguage::supportedLanguages() {
  static const QStringList languages = {"en", "de", "it", "fr", "es", "pt"};
  return languages;
}

AppLanguage* AppLanguage::create(QQmlEngine*, QJSEngine*) {
  return new AppLanguage();
}

AppLanguage::AppLanguage(QObject* parent) : AppLanguage(QLocale::system().uiLanguages(), parent) {}

AppLanguage::AppLanguage(const QStringList& uiLanguages, QObject* parent)
    : QObject(parent), _locale(_getSystemLocale(uiLanguages)) {}

void AppLanguage::changeLanguage(const QString& locale) {
  // "de-AT" is named "de_AT" and cut to "de"; an unknown name becomes the C locale, whose name "C"
  // the list refuses.
  const QString code = QLocale(locale).name().section('_', 0, 0);
  if (!supportedLanguages().contains(code) || code == _locale) return;
  _locale = code;
  emit localeChanged();
}

QString AppLanguage::_getSystemLocale(const QStringList& uiLanguages) {
  // Only the first preference counts: {"ja-JP", "de-DE"} gives "en", not "de".
  if (uiLanguages.isEmpty()) return "en";
  // QLocale canonicalises the code (iw becomes he) and separates script and region from it.
  const QLocale first(uiLanguages.first());
  if (first.language() == QLocale::C) return "en";
  const QString code = QLocale::languageToCode(first.language());
  return supportedLanguages().contains(code) ? code : "en";
}

QString AppLanguage::_getSystemLocale() {
  return _getSystemLocale(QLocale::system().uiLanguages());
}

}  // namespace zelk
