#pragma once
// The password tool's state and operations: the length, the character categories and the last
// password made from them.
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include "tools/password_generator.h"

namespace zelk {

class PasswordGeneratorViewState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int minLength READ minLength CONSTANT)
  Q_PROPERTY(int maxLength READ maxLength CONSTANT)
  Q_PROPERTY(int length READ length WRITE setLength NOTIFY changed)
  Q_PROPERTY(bool lowerCase READ lowerCase WRITE setLowerCase NOTIFY changed)
  Q_PROPERTY(bool upperCase READ upperCase WRITE setUpperCase NOTIFY changed)
  Q_PROPERTY(bool digits READ digits WRITE setDigits NOTIFY changed)
  Q_PROPERTY(bool symbols READ symbols WRITE setSymbols NOTIFY changed)
  // What the result box shows: the catalogue key of the warning when there is one (the screen
  // translates it), else the password, else nothing.
  Q_PROPERTY(QString resultKey READ resultKey NOTIFY changed)
  Q_PROPERTY(QString resultText READ resultText NOTIFY changed)

 public:
  explicit PasswordGeneratorViewState(QObject* parent = nullptr) : QObject(parent) {}

  static int minLength() { return kMinPasswordLength; }
  static int maxLength() { return kMaxPasswordLength; }
  int length() const { return _length; }
  // Held within minLength..maxLength.
  void setLength(int length);
  bool lowerCase() const { return _categories.lowerCase; }
  void setLowerCase(bool on) { _setCategory(_categories.lowerCase, on); }
  bool upperCase() const { return _categories.upperCase; }
  void setUpperCase(bool on) { _setCategory(_categories.upperCase, on); }
  bool digits() const { return _categories.digits; }
  void setDigits(bool on) { _setCategory(_categories.digits, on); }
  bool symbols() const { return _categories.symbols; }
  void setSymbols(bool on) { _setCategory(_categories.symbols, on); }
  QString resultKey() const { return _resultKey; }
  QString resultText() const { return _resultText; }
  // The result as the box shows it, in the window's language.
  QString shownResult() const;

  // A new password of the length from the chosen categories, from the system's secure random
  // source; the warning instead when none is chosen.
  Q_INVOKABLE void _generatePassword();
  // Puts the shown result on the clipboard and says so: a password as a secret, the warning as
  // plain text.
  Q_INVOKABLE void _copyResult();

 signals:
  void changed();

 private:
  void _setCategory(bool& category, bool on);

  int _length = kDefaultPasswordLength;
  PasswordCategories _categories;
  QString _resultKey;
  QString _resultText;
};

}  // namespace zelk
