#include "app_frame.h"

#include <QGuiApplication>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>

#include "app_language.h"
#include "pages/home_page_state.h"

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
  if (section == "pro") {
    state->showProEncryption();
    return;
  }
  if (section.startsWith("password") || section.startsWith("checksum")) {
    if (!state->isToolsExpanded()) state->toggleTools();
  }
  QString method = section == "encryption" ? QString("showStandardEncryption")
                                           : "show" + section.left(1).toUpper() + section.mid(1);
  QMetaObject::invokeMethod(state, method.toLatin1().constData());
}

void prepareWindow(QQuickWindow* window) {
  if (window->windowStates() & (Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized)) {
    window->setWindowStates(Qt::WindowNoState);
  }
  window->resize(kWindowWidth, kWindowHeight);
  QRect area;
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    area = screen->availableGeometry();
    if (area.isEmpty()) area = QRect(QPoint(0, 0), screen->size());
  }
  window->setPosition(area.x() + area.width() / 2 - window->width() / 2,
                      area.y() + area.height() / 2 - window->height() / 2);
  window->setMinimumSize(QSize(kWindowWidth, kMinimumWindowHeight));
  window->setTitle("ZELK Suite");
  window->show();
  window->requestActivate();
}

}  // namespace zelk
