/*
 * Lets assistive technology read a progress item and hear of its changes. The first item
 * constructed installs progressFactory, through which Qt obtains a ProgressInterface for such an
 * item. That interface holds no copy of the text or numbers: it reads them from the item at each
 * call, through a guarded pointer. In the other direction, the text and value setters store first,
 * then emit their signal, then send Qt an event.
 */
#include "widgets/accessible_progress.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QPointer>
#include <QQuickWindow>

namespace zelk {

namespace {

// What a reader is told about one AccessibleProgress: a progress bar without children, named by
// its text, with its value.
class ProgressInterface : public QAccessibleInterface, public QAccessibleValueInterface {
 public:
  explicit ProgressInterface(AccessibleProgress* item) : _item(item) {}

  // The QPointer turns null when the item is destroyed, so an interface that outlives its item
  // reports itself invalid, and the other methods fall back to neutral answers.
  bool isValid() const override { return !_item.isNull(); }
  QObject* object() const override { return _item.data(); }
  QWindow* window() const override { return _item ? _item->window() : nullptr; }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }

  // The nearest ancestor that readers see (Qt Quick has an interface only for those), else the
  // window.
  QAccessibleInterface* parent() const override {
    if (!_item || _item->window() == nullptr) return nullptr;
    for (QQuickItem* up = _item->parentItem(); up != nullptr; up = up->parentItem()) {
      if (up == _item->window()->contentItem()) break;
      if (QAccessibleInterface* found = QAccessible::queryAccessibleInterface(up)) {
        // An ancestor counts as parent only if it lists this interface among its children, so that
        // walking up and walking down the tree agree.
        if (found->indexOfChild(this) >= 0) return found;
      }
    }
    return QAccessible::queryAccessibleInterface(_item->window());
  }

  QString text(QAccessible::Text kind) const override {
    return _item && kind == QAccessible::Name ? _item->text() : QString();
  }
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    if (!_item || _item->window() == nullptr) return {};
    // Scene coordinates are relative to the window, so the corner still has to be moved to the
    // screen: (10.4, 20.6) rounds to (10, 21), which in a window whose content starts at (300,
    // 200) gives (310, 221).
    const QRectF scene = _item->mapRectToScene(QRectF(0, 0, _item->width(), _item->height()));
    return QRect(_item->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
  }
  QAccessible::Role role() const override { return QAccessible::ProgressBar; }
  QAccessible::State state() const override {
    QAccessible::State state;
    if (!_item || !_item->isVisible() || _item->window() == nullptr ||
        !_item->window()->isVisible()) {
      state.invisible = true;
    }
    return state;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    // The cast matters: the value interface is the second base and lies at another address than
    // the first, which a plain void pointer to this would lose.
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return nullptr;
  }

  QVariant currentValue() const override { return _item ? _item->value() : 0.0; }
  void setCurrentValue(const QVariant&) override {}  // a job's progress is not set from outside
  QVariant maximumValue() const override { return _item ? _item->to() : 1.0; }
  QVariant minimumValue() const override { return _item ? _item->from() : 0.0; }
  QVariant minimumStepSize() const override { return 0.0; }

 private:
  QPointer<AccessibleProgress> _item;
};

QAccessibleInterface* progressFactory(const QString&, QObject* object) {
  // A null answer for other objects lets Qt go on to the next factory.
  if (auto* item = qobject_cast<AccessibleProgress*>(object)) return new ProgressInterface(item);
  return nullptr;
}

}  // namespace

AccessibleProgress::AccessibleProgress(QQuickItem* parent) : QQuickItem(parent) {
  // Installed once, and only now that Qt Quick's own factory is there: the factory installed
  // last is asked first.
  static const bool installed = [] {
    QAccessible::installFactory(progressFactory);
    return true;
  }();
  Q_UNUSED(installed);
}

void AccessibleProgress::setText(const QString& text) {
  if (text == _text) return;
  _text = text;
  emit textChanged();
  if (QAccessible::isActive()) {
    // Sent after _text is stored, because a reader answering the event gets the name back through
    // text().
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
  }
}

void AccessibleProgress::setValue(double value) {
  if (value == _value) return;
  _value = value;
  emit valueChanged();
  if (QAccessible::isActive()) {
    QAccessibleValueChangeEvent event(this, _value);
    QAccessible::updateAccessibility(&event);
  }
}

void AccessibleProgress::setFrom(double from) {
  if (from == _from) return;
  // Stored without a check against _to or _value, so the three can be set in any order; going from
  // 0..1 to 10..20 passes through 10..1.
  _from = from;
  emit rangeChanged();
}

void AccessibleProgress::setTo(double to) {
  if (to == _to) return;
  _to = to;
  emit rangeChanged();
}

}  // namespace zelk
