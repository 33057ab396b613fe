#pragma once
// The breach checker's state and operations: a password, asked of the Pwned Passwords range
// service by the first five digits of its SHA-1 only, and the answer.
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <cstdint>

class TestPasswordChecker;

namespace zelk {

class HttpsClient;

class PasswordCheckerViewState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool explanationShown READ explanationShown NOTIFY changed)
  // The catalogue key of the answer (empty: no result card), and what follows or fills it.
  Q_PROPERTY(QString resultKey READ resultKey NOTIFY changed)
  // The icon beside the answer, which tells it apart without its words or colour (empty: none).
  Q_PROPERTY(QString resultIcon READ resultIcon NOTIFY changed)

 public:
  explicit PasswordCheckerViewState(QObject* parent = nullptr);
  ~PasswordCheckerViewState() override;

  QString password() const { return _password; }
  void setPassword(const QString& text);
  bool busy() const { return _busy; }
  bool explanationShown() const { return _explanationShown; }
  QString resultKey() const { return _resultKey; }
  QString resultIcon() const;

  // The result as shown, from the text of `resultKey` in the window's language.
  Q_INVOKABLE QString resultFrom(const QString& keyText) const;
  // The same in the language of the window this state belongs to (English without one).
  QString resultText() const;

  Q_INVOKABLE void toggleExplanation();
  Q_INVOKABLE void _checkPassword();
  // SHA-1 of the UTF-8 bytes, 40 lower-case hexadecimal digits.
  Q_INVOKABLE static QString _sha1(const QString& text);

 signals:
  void changed();

 private:
  friend class ::TestPasswordChecker;
  void showResult(const QString& key, const QString& detail = {}, std::uint64_t count = 0);
  QString _password;
  bool _busy = false;
  bool _explanationShown = false;
  QString _resultKey;
  QString _resultDetail;  // appended to the key's text
  std::uint64_t _resultCount = 0;
  HttpsClient* _client = nullptr;  // one query at a time; gone with the screen, and its answer too
};

}  // namespace zelk
