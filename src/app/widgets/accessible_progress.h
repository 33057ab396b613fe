#pragma once
// The share done of a running job as a screen reader reads a progress bar: its role, its name and
// its current value between a minimum and a maximum. (Qt Quick gives its items a value for
// readers only as sliders, spin boxes, dials and scroll bars, never as a progress bar.) An item
// of its own, placed over what draws the progress; QML marks it accessible (any Accessible
// property) so that it takes its place in the window's tree.
#include <QtQml/qqmlregistration.h>
#include <QQuickItem>
#include <QString>

namespace zelk {

class AccessibleProgress : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)
  Q_PROPERTY(double from READ from WRITE setFrom NOTIFY rangeChanged)
  Q_PROPERTY(double to READ to WRITE setTo NOTIFY rangeChanged)

 public:
  explicit AccessibleProgress(QQuickItem* parent = nullptr);

  QString text() const { return _text; }
  void setText(const QString& text);
  double value() const { return _value; }
  void setValue(double value);
  double from() const { return _from; }
  void setFrom(double from);
  double to() const { return _to; }
  void setTo(double to);

 signals:
  void textChanged();
  void valueChanged();
  void rangeChanged();

 private:
  QString _text;
  double _value = 0;
  double _from = 0;
  double _to = 1;
};

}  // namespace zelk
