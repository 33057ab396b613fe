#include "app_frame.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <algorithm>

#include "app_language.h"
#include "pages/home_page_state.h"
#include "theme.h"

namespace zelk {

void configureUserInterface() {
  QQuickStyle::setStyle("Material");
}

void configureEngine(QQmlEngine& engine) {
  engine.addImportPath(":/");
}

QUrl mainQmlUrl() {
  return QUrl("qrc:/ZelkSuite/Main.qml");
}

void applyStartOptions(QQmlApplicationEngine& engine, const QString& section,
                       const QString& language, bool narrowMenu) {
  if (!language.isEmpty()) {
    auto* appLanguage =
        engine.singletonInstance<AppLanguage*>(qmlTypeId("ZelkSuite", 1, 0, "AppLanguage"));
    if (appLanguage != nullptr) appLanguage->changeLanguage(language);
  }
  if (engine.rootObjects().isEmpty()) return;
  auto* state = engine.rootObjects().first()->findChild<HomePageState*>();
  if (state == nullptr) return;
  if (narrowMenu && state->isMenuExpanded()) state->toggleMenu();
  if (section.isEmpty()) return;
  // A tool opens with its group, so that its highlighted entry is seen.
  const std::optional<ViewSection> known = viewSectionFromName(section);
  if (known && isToolSection(*known) && !state->isToolsExpanded()) state->toggleTools();
  state->showSection(section);
}

WindowGeometry windowGeometryFor(const QRect& availableArea, const QMargins& frame) {
  const QSize preferred = theme::kWindowSize;
  const QSize minimum = theme::kMinimumWindowSize;
  if (availableArea.width() >= preferred.width() && availableArea.height() >= preferred.height()) {
    return {preferred, minimum,
            QPoint(availableArea.x() + availableArea.width() / 2 - preferred.width() / 2,
                   availableArea.y() + availableArea.height() / 2 - preferred.height() / 2),
            false};
  }
  const QSize frameSize(frame.left() + frame.right(), frame.top() + frame.bottom());
  const QSize room = (availableArea.size() - frameSize).expandedTo(QSize(1, 1));
  const QSize size = preferred.boundedTo(room);
  const QSize outer = size + frameSize;
  // Centred where the window leaves room; at the area's edge where it fills it.
  const QPoint offset(std::max(0, (availableArea.width() - outer.width()) / 2),
                      std::max(0, (availableArea.height() - outer.height()) / 2));
  return {size, minimum.boundedTo(room), availableArea.topLeft() + offset, true};
}

namespace {

void applyGeometry(QQuickWindow* window, const WindowGeometry& geometry) {
  // The minimum first: a smaller screen lowers it below the size the window had.
  window->setMinimumSize(geometry.minimumSize);
  window->resize(geometry.size);
  if (geometry.positionIncludesFrame) {
    window->setFramePosition(geometry.position);
  } else {
    window->setPosition(geometry.position);
  }
}

// A window manager tells the frame it drew around the window some time after the window is
// shown, often after prepareWindow() has returned: a window that fills a small screen was sized
// without its title bar and would reach below the area. This fits it again once, when the frame
// becomes known, and gives up after a few seconds so that it never fights the user's own moves.
class FrameFitter : public QObject {
 public:
  FrameFitter(QQuickWindow* window, const QRect& area, const QMargins& used)
      : QObject(window), _window(window), _area(area), _used(used) {
    window->installEventFilter(this);
    QTimer::singleShot(kPatienceMs, this, &QObject::deleteLater);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Expose:
      case QEvent::Move:
      case QEvent::Resize:
        if (watched == _window && _window->frameMargins() != _used) {
          const QMargins frame = _window->frameMargins();
          _used = frame;
          // Later, not inside the window's own event: a resize from here would nest.
          QTimer::singleShot(0, this, [this, frame] {
            if (_window) applyGeometry(_window, windowGeometryFor(_area, frame));
            deleteLater();
          });
        }
        break;
      default:
        break;
    }
    return false;
  }

 private:
  static constexpr int kPatienceMs = 5000;
  QPointer<QQuickWindow> _window;
  QRect _area;
  QMargins _used;
};

}  // namespace

void focusControl(QQuickWindow* window, const QString& name) {
  QList<QQuickItem*> pending = {window->contentItem()};
  while (!pending.isEmpty()) {
    QQuickItem* item = pending.takeFirst();
    if (item->objectName() == name) {
      item->forceActiveFocus(Qt::TabFocusReason);
      return;
    }
    pending << item->childItems();
  }
}

void prepareWindow(QQuickWindow* window) {
  if (window->windowStates() & (Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized)) {
    window->setWindowStates(Qt::WindowNoState);
  }
  QRect area;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    area = screen->availableGeometry();
    if (area.isEmpty()) area = QRect(QPoint(0, 0), screen->size());
  }
  // The frame counts where it is known, which is once the window has been shown.
  const QMargins frame = window->frameMargins();
  const WindowGeometry geometry = windowGeometryFor(area, frame);
  applyGeometry(window, geometry);
  window->setTitle("ZELK Suite");
  window->show();
  // On a small screen the window fills it: once its frame is known (where showing it has made it
  // known, or when the window manager tells it later), it fits again, title bar and borders
  // inside the area.
  if (geometry.positionIncludesFrame) {
    if (window->frameMargins() != frame) {
      applyGeometry(window, windowGeometryFor(area, window->frameMargins()));
    }
    new FrameFitter(window, area, window->frameMargins());
  }
  window->requestActivate();
}

}  // namespace zelk
