#include "services/announcer.h"

#include <QAccessible>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>

namespace zelk {

void Announcer::announce(QQuickItem* item) const {
  if (item == nullptr) return;
  // Later, not now: the name may follow the same change that asked for the announcement.
  QTimer::singleShot(0, item, [item = QPointer<QQuickItem>(item)] {
    if (item.isNull() || !item->isVisible() || !QAccessible::isActive()) return;
    QAccessibleEvent shown(item.data(), QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
  });
}

}  // namespace zelk
