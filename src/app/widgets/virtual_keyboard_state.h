#pragma once
// The on-screen keyboard's state: one text, built at its end by clicking keys. The keyboard
// exists only while its panel is open; it starts from the field's text.
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace zelk {

class VirtualKeyboardState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString text READ text NOTIFY textChanged)
  // One "•" per character: the text itself is never drawn.
  Q_PROPERTY(QString display READ display NOTIFY textChanged)
  // The keys, row by row, top to bottom: a list of lists of one-character texts.
  Q_PROPERTY(QVariant keyRows READ keyRows CONSTANT)

 public:
  explicit VirtualKeyboardState(QObject* parent = nullptr) : QObject(parent) {}

  static const QList<QStringList>& keyTable();
  QString text() const { return _text; }
  QString display() const { return QString(_text.size(), QChar(0x2022)); }
  QVariant keyRows() const;

  // Opens on `initialText`, the field's current content.
  Q_INVOKABLE void start(const QString& initialText);
  Q_INVOKABLE void _addChar(const QString& c);
  Q_INVOKABLE void _backspace();
  // Ends with the text as the result.
  Q_INVOKABLE void _submit();

 signals:
  void textChanged();
  void submitted(const QString& result);

 private:
  QString _text;
};

}  // namespace zelk
