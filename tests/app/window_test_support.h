#pragma once
// For the suites that run the real window: the program's QML module loaded as the program loads
// it, and every QML warning recorded so that the test can fail on it.
#include <QtQuickTest/quicktest.h>
#include <unistd.h>
#include <QDropEvent>
#include <QMimeData>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app_frame.h"
#include "pages/home_page_state.h"

namespace zelk::test {

inline QStringList& qmlWarnings() {
  static QStringList warnings;
  return warnings;
}

inline void recordWarnings(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
  const bool fromQml = (context.file && QString(context.file).contains(".qml")) ||
                       message.contains(".qml") ||
                       (context.category && QString(context.category).startsWith("qt.qml"));
  if (type != QtDebugMsg && type != QtInfoMsg && fromQml) qmlWarnings() << message;
  std::fprintf(stderr, "%s\n", qPrintable(message));
}

// Once, before any QML is loaded.
inline void setUpUserInterface() {
  qInstallMessageHandler(recordWarnings);
  configureUserInterface();
}

// The item named `name` in the window's visual tree (delegates made by a Repeater are found only
// there: they have no QObject parent), or null.
inline QQuickItem* findItem(QQuickItem* root, const QString& name) {
  if (root == nullptr) return nullptr;
  if (root->objectName() == name) return root;
  for (QQuickItem* child : root->childItems()) {
    if (QQuickItem* found = findItem(child, name)) return found;
  }
  return nullptr;
}

// Loads Main.qml into `engine`, then sizes, places and shows the window as the program does.
// Null where the module did not load.
inline QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine) {
  configureEngine(engine);
  engine.load(mainQmlUrl());
  if (engine.rootObjects().isEmpty()) return nullptr;
  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
  if (window != nullptr) prepareWindow(window);
  return window;
}

// The base of a suite that drives the real window as a user does: opened afresh for each test,
// closed after it, failing on any QML warning; items found by their names, clicked at their
// centres, typed into, and files dropped on them from outside.
class WindowTest : public QObject {
 protected:
  std::unique_ptr<QQmlApplicationEngine> engine;
  QQuickWindow* window = nullptr;
  HomePageState* page = nullptr;
  // The test's own folder for its files, where a suite asks for one.
  std::filesystem::path dir;

  // A new empty `dir`, named after `name` and this process, then the window opened.
  void openWindowWithFolder(const std::string& name) {
    dir = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    openWindow();
  }
  // The window's engine gone first (a job still running ends before its files go), then the
  // folder, then the window's checks.
  void closeWindowAndFolder() {
    engine.reset();
    std::filesystem::remove_all(dir);
    closeWindow();
  }

  void openWindow() {
    qmlWarnings().clear();
    engine = std::make_unique<QQmlApplicationEngine>();
    window = loadMainWindow(*engine);
    QVERIFY(window != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    page = window->findChild<HomePageState*>();
    QVERIFY(page != nullptr);
  }
  void closeWindow() {
    engine.reset();
    window = nullptr;
    page = nullptr;
    QVERIFY2(qmlWarnings().isEmpty(), qPrintable(qmlWarnings().join("\n")));
  }

  QQuickItem* item(const char* name) {
    auto* found = findItem(window->contentItem(), name);
    if (found == nullptr) qWarning("no item named %s", name);
    return found;
  }
  QString textOf(const char* name) { return item(name)->property("text").toString(); }
  QPoint centreOf(QQuickItem* target) {
    return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
  }
  // Where the user would see it: positions are settled by the next polish.
  void click(const char* name) {
    QVERIFY(QQuickTest::qWaitForPolish(window));
    QQuickItem* target = item(name);
    QVERIFY2(target != nullptr && target->isVisible(), name);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centreOf(target));
  }
  void type(const char* field, const QString& text) {
    click(field);
    for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
  }
  // The screen of the shown section.
  QObject* content() { return item("homePage")->property("content").value<QObject*>(); }
  // The message at the bottom of the window, while it shows.
  QString snackbar() {
    QQuickItem* bar = item("snackbar");
    return bar->isVisible() ? item("snackbarText")->property("text").toString() : QString();
  }
  QString focused() {
    QQuickItem* focus = window->activeFocusItem();
    return focus != nullptr ? focus->objectName() : QString();
  }
  // The shown screen's own controls in its Tab chain, once round the whole chain (the side menu
  // is left out: it has its own tests); a null at the end where Tab left nothing focused.
  QList<QQuickItem*> screenTabChain() {
    QList<QQuickItem*> chain;
    QQuickItem* first = nullptr;
    auto* screen = qobject_cast<QQuickItem*>(content());
    for (int i = 0; i < 60; ++i) {
      QTest::keyClick(window, Qt::Key_Tab);
      QQuickItem* focus = window->activeFocusItem();
      if (focus == nullptr) {
        chain << nullptr;  // the focus was lost: the caller's test fails on it
        break;
      }
      if (focus == first) break;
      if (first == nullptr) first = focus;
      if (screen != nullptr && screen->isAncestorOf(focus)) chain << focus;
    }
    return chain;
  }
  // The controls of `order` in the order in which Tab, pressed from the current focus, first
  // reaches them (at most 40 presses).
  QStringList reachedByTab(const QStringList& order) {
    QStringList reached;
    for (int i = 0; i < 40 && reached.size() < order.size(); ++i) {
      QTest::keyClick(window, Qt::Key_Tab);
      const QString name = focused();
      if (order.contains(name) && !reached.contains(name)) reached << name;
    }
    return reached;
  }
  // Drops `files` from outside the window onto the item named `target`.
  void drop(const char* target, const QList<std::filesystem::path>& files) {
    QVERIFY(QQuickTest::qWaitForPolish(window));
    dropTaken(target, files);
  }
  // Drag enter, move and drop of `files` onto the item named `target`, from outside; whether
  // the drop was taken.
  bool dropTaken(const char* target, const QList<std::filesystem::path>& files) {
    QList<QUrl> urls;
    for (const auto& f : files) urls << QUrl::fromLocalFile(QString::fromStdString(f.string()));
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = centreOf(item(target));
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &dropped);
    return enter.isAccepted() && dropped.isAccepted();
  }
};

}  // namespace zelk::test
