/*
 * Turns text keys into texts of the current language and swaps the whole lookup object when that
 * language changes. A change in AppLanguage runs _reload(), which makes a new AppLocalizations,
 * exchanges Qt's own translator, then announces the new object. The lookup objects all read one
 * static catalogue, so a swap copies no texts.
 */
#include "l10n/app_localizations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QQmlEngine>
#include <QTranslator>

#include "app_language.h"
#include "l10n/localized_values.h"

namespace zelk {

namespace {

QString languageCode(const QString& locale) {
  return QLocale::languageToCode(QLocale(locale).language());
}

}  // namespace

AppLocalizations::AppLocalizations(const QString& locale, QObject* parent)
    : QObject(parent), _locale(locale), _languageCode(languageCode(locale)) {}

const AppLocalizations::Catalogue& AppLocalizations::_localizedValues() {
  static const Catalogue catalogue = [] {
    Catalogue c;
    for (const LocalizedLanguage& language : localizedValuesTable()) {
      QHash<QString, QString>& texts = c[QString::fromLatin1(language.code)];
      for (const auto& [key, text] : language.texts) {
        // insert() replaces, so a key listed twice within a language keeps its later text.
        texts.insert(QString::fromUtf8(key), QString::fromUtf8(text));
      }
    }
    return c;
  }();
  return catalogue;
}

QString AppLocalizations::translate(const QString& key) const {
  const Catalogue& catalogue = _localizedValues();
  const auto language = catalogue.constFind(_languageCode);
  if (language != catalogue.constEnd()) {
    const auto text = language->constFind(key);
    // A key that is present with an empty text counts as found and does not fall back to English.
    if (text != language->constEnd()) return *text;
  }
  const auto english = catalogue.constFind(QStringLiteral("en"));
  if (english != catalogue.constEnd()) {
    const auto text = english->constFind(key);
    if (text != english->constEnd()) return *text;
  }
  return key;
}

bool AppLocalizationsDelegate::isSupported(const QString& locale) const {
  return AppLanguage::supportedLanguages().contains(languageCode(locale));
}

AppLocalizations* AppLocalizationsDelegate::load(const QString& locale, QObject* parent) const {
  return new AppLocalizations(locale, parent);
}

Localizations* Localizations::create(QQmlEngine* engine, QJSEngine*) {
  auto* language =
      engine->singletonInstance<AppLanguage*>(qmlTypeId("ZelkSuite", 1, 0, "AppLanguage"));
  return new Localizations(language, engine);
}

Localizations::Localizations(AppLanguage* language, QQmlEngine* engine, QObject* parent)
    : QObject(parent), _language(language), _engine(engine) {
  // Loads before connecting, so `current` is already set when a screen first reads it. `language`
  // must not be null, as it is read at once.
  _reload();
  connect(_language, &AppLanguage::localeChanged, this, &Localizations::_reload);
}

void Localizations::_reload() {
  const QString locale = _language->locale();
  if (!_delegate.isSupported(locale)) return;
  AppLocalizations* old = _current;
  _current = _delegate.load(locale, this);
  // Without an engine only the lookup object is swapped; the application's translators stay
  // untouched.
  if (_engine != nullptr) {
    // Qt's own texts of its standard controls, where Debian ships them for the language.
    if (_qtTranslator != nullptr) {
      QCoreApplication::removeTranslator(_qtTranslator);
      delete _qtTranslator;
      _qtTranslator = nullptr;
    }
    auto* translator = new QTranslator(this);
    // If no file loads, _qtTranslator stays null: Qt's texts stay in their source language, and
    // the next change has nothing to remove.
    if (translator->load(QLocale(locale), "qt", "_",
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      QCoreApplication::installTranslator(translator);
      _qtTranslator = translator;
    } else {
      delete translator;
    }
    // _current is already the new object here, so bindings re-evaluated by this call read the new
    // language.
    _engine->retranslate();
  }
  emit currentChanged();
  // Deleted from the event loop, after currentChanged() has let the bindings move off the old
  // object.
  if (old != nullptr) old->deleteLater();
}

}  // namespace zelk
