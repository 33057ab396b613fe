#pragma once
// For the suites that run the real window: the program's QML module loaded as the program loads
// it, and every QML warning recorded so that the test can fail on it.
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QStringList>
#include <QtTest>
#include <cstdio>

#include "app_frame.h"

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

}  // namespace zelk::test
