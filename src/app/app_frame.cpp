#include "app_frame.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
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
  // On a small screen the window fills it: where showing it has made its frame known, it fits
  // again, title bar and borders inside the area.
  if (geometry.positionIncludesFrame && window->frameMargins() != frame) {
    applyGeometry(window, windowGeometryFor(area, window->frameMargins()));
  }
  window->requestActivate();
}

}  // namespace zelk
