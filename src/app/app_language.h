#pragma once
// The language of the user interface: one of en, de, it, fr, es, pt, taken from the system at
// start and changed only by the user. Never stored.
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QStringList>

class QQmlEngine;
class QJSEngine;

class TestLocalization;

namespace zelk {

class AppLanguage : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QString locale READ locale NOTIFY localeChanged)

 public:
  // Made by the QML engine the first time a screen reads it.
  static AppLanguage* create(QQmlEngine*, QJSEngine*);
  // The six languages of the program, in menu order.
  static const QStringList& supportedLanguages();

  explicit AppLanguage(QObject* parent = nullptr);
  // For tests: start from these preferred UI languages instead of the system's.
  AppLanguage(const QStringList& uiLanguages, QObject* parent);

  QString locale() const { return _locale; }
  // Makes `locale` current; notifies only on a real change. Unsupported codes are ignored.
  Q_INVOKABLE void changeLanguage(const QString& locale);


 signals:
  void localeChanged();

 private:
  friend class ::TestLocalization;
  // The first preferred UI language, reduced to its canonical language code when it is one of
  // the six, else "en".
  static QString _getSystemLocale(const QStringList& uiLanguages);
  static QString _getSystemLocale();
  QString _locale;
};

}  // namespace zelk
