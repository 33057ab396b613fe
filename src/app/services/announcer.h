#pragma once
// Tells a screen reader about a result or a message that changes while it is already shown.
// An alert that appears is spoken by itself (the window reports it as showing); one whose text
// changes in place is not, so it is reported as appearing again.
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QQuickItem>

namespace zelk {

class Announcer : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  explicit Announcer(QObject* parent = nullptr) : QObject(parent) {}

  // Reports `item` (an alert, its name the text to say) as shown again once the current changes
  // have settled, so that the reader says its new name. Nothing is sent while no assistive
  // technology listens, or once the item is hidden.
  Q_INVOKABLE void announce(QQuickItem* item) const;
};

}  // namespace zelk
