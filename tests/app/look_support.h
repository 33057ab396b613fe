#pragma once
// What the eye gets from the real window: the colour drawn behind an item, the colours and
// opacities its texts are drawn in, and their contrast as WCAG 2 measures it.
#include <QColor>
#include <QFont>
#include <QList>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QString>
#include <cmath>

namespace zelk::test {

// WCAG 2's relative luminance of an opaque colour.
inline double relativeLuminance(const QColor& colour) {
  auto linear = [](double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
         0.0722 * linear(colour.blueF());
}

inline double contrastRatio(const QColor& a, const QColor& b) {
  const double la = relativeLuminance(a);
  const double lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `top`, its own alpha times `opacity`, laid over the opaque `below`.
inline QColor over(const QColor& top, double opacity, const QColor& below) {
  const double a = top.alphaF() * opacity;
  return QColor::fromRgbF(float(top.redF() * a + below.redF() * (1 - a)),
                          float(top.greenF() * a + below.greenF() * (1 - a)),
                          float(top.blueF() * a + below.blueF() * (1 - a)));
}

inline bool isRectangle(QQuickItem* item) {
  return item != nullptr && item->inherits("QQuickRectangle");
}

// The fill an item paints under its children, where it paints one: a Rectangle's colour, or a
// control's background Rectangle; invalid where it paints none or only a transparent one.
inline QColor fillOf(QQuickItem* item, double* opacity) {
  QQuickItem* painted = nullptr;
  if (isRectangle(item)) painted = item;
  if (auto* background = item->property("background").value<QQuickItem*>();
      isRectangle(background) && background->isVisible()) {
    painted = background;
  }
  if (painted == nullptr) return {};
  const QColor colour = painted->property("color").value<QColor>();
  if (colour.alpha() == 0) return {};
  *opacity = painted == item ? 1.0 : painted->opacity();
  return colour;
}

// The opaque colour behind `item`: the nearest fill among its ancestors, laid over the fill behind
// that, down to the window's colour, with Material's veil over it where the control is hovered,
// focused or pressed (the ripple on its background).
inline QColor backdropOf(QQuickItem* item) {
  for (QQuickItem* up = item->parentItem(); up != nullptr; up = up->parentItem()) {
    double opacity = 1;
    const QColor fill = fillOf(up, &opacity);
    if (!fill.isValid()) continue;
    QColor result =
        fill.alpha() == 255 && opacity >= 1 ? fill : over(fill, opacity, backdropOf(up));
    QQuickItem* painted = isRectangle(up) ? up : up->property("background").value<QQuickItem*>();
    for (QQuickItem* veil : painted->childItems()) {
      if (veil->inherits("QQuickMaterialRipple") && veil->property("active").toBool()) {
        result = over(veil->property("color").value<QColor>(), 1, result);
      }
    }
    return result;
  }
  return item->window() != nullptr ? item->window()->color() : QColor(Qt::black);
}

// The opacity `item` is drawn with, relative to the nearest fill behind it.
inline double opacityOverBackdrop(QQuickItem* item) {
  double opacity = item->opacity();
  for (QQuickItem* up = item->parentItem(); up != nullptr; up = up->parentItem()) {
    double unused = 1;
    if (fillOf(up, &unused).isValid()) break;
    opacity *= up->opacity();
  }
  return opacity;
}

inline bool isText(QQuickItem* item) {
  return item->inherits("QQuickText") || item->inherits("QQuickTextInput") ||
         item->inherits("QQuickTextEdit");
}

// Every item under `root` in the visual tree, and the items of the window's popups (dialogs,
// the on-screen keyboard), which hang from their QObject parents until they open.
inline QList<QQuickItem*> itemsUnder(QQuickItem* root) {
  QList<QQuickItem*> items;
  QList<QQuickItem*> pending = {root};
  while (!pending.isEmpty()) {
    QQuickItem* next = pending.takeFirst();
    items << next;
    pending << next->childItems();
  }
  return items;
}

inline QList<QQuickItem*> allItems(QQuickWindow* window) {
  QList<QQuickItem*> items = itemsUnder(window->contentItem());
  QSet<QQuickItem*> seen(items.begin(), items.end());
  for (QQuickItem* item : window->findChildren<QQuickItem*>()) {
    if (!seen.contains(item)) {
      seen.insert(item);
      items << item;
    }
  }
  return items;
}

// Whether the user sees `item` at all: shown, not fully transparent, of some size.
inline bool isSeen(QQuickItem* item) {
  if (!item->isVisible() || item->width() <= 0 || item->height() <= 0) return false;
  for (QQuickItem* up = item; up != nullptr; up = up->parentItem()) {
    if (up->opacity() <= 0) return false;
  }
  return true;
}

}  // namespace zelk::test
