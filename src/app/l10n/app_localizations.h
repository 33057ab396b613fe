#pragma once
// Text lookup by key: the current language, then English, then the key itself.
#include <QtQml/qqmlregistration.h>
#include <QHash>
#include <QObject>
#include <QString>

class QQmlEngine;
class QJSEngine;
class QTranslator;

class TestLocalization;

namespace zelk {

class AppLanguage;

class AppLocalizations : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("AppLocalizations are made by the loader")
  Q_PROPERTY(QString locale READ locale CONSTANT)

 public:
  explicit AppLocalizations(const QString& locale, QObject* parent = nullptr);
  QString locale() const { return _locale; }
  // Never fails: falls back to English, then to the key. "{COUNT}" comes back unreplaced.
  Q_INVOKABLE QString translate(const QString& key) const;

  using Catalogue = QHash<QString, QHash<QString, QString>>;

 private:
  friend class ::TestLocalization;
  // Built on first use and never changed afterwards.
  static const Catalogue& _localizedValues();
  QString _locale;
  // The language part of the locale ("it" for "it-CH"): looked up on every translate().
  QString _languageCode;
};

// The loader: makes the lookup object for a locale.
class AppLocalizationsDelegate {
 public:
  bool isSupported(const QString& locale) const;
  AppLocalizations* load(const QString& locale, QObject* parent = nullptr) const;
  // The catalogue never changes while the program runs.
  bool shouldReload(const AppLocalizationsDelegate&) const { return false; }
};

// What every screen reads: `current` is replaced by a new AppLocalizations whenever the language
// changes, so each binding that shows a text re-evaluates at once.
class Localizations : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(zelk::AppLocalizations* current READ current NOTIFY currentChanged)

 public:
  // Follows `language`; with an engine, also switches Qt's own texts (standard controls) and
  // re-evaluates the engine's translated bindings.
  Localizations(AppLanguage* language, QQmlEngine* engine, QObject* parent = nullptr);
  static Localizations* create(QQmlEngine* engine, QJSEngine*);
  AppLocalizations* current() const { return _current; }

 signals:
  void currentChanged();

 private:
  void _reload();
  AppLanguage* _language;
  QQmlEngine* _engine;
  QTranslator* _qtTranslator = nullptr;
  AppLocalizationsDelegate _delegate;
  AppLocalizations* _current = nullptr;
};

}  // namespace zelk
