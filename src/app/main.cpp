// ZELK Suite: the desktop window over the encryption engine.
#include <QtQml/qqmlextensionplugin.h>
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include "app_frame.h"
#include "logger.h"

Q_IMPORT_QML_PLUGIN(ZelkSuitePlugin)

int main(int argc, char* argv[]) {
  QGuiApplication app(argc, argv);
  QGuiApplication::setApplicationName("ZELK Suite");
  QGuiApplication::setApplicationVersion("1.0.0");
  QGuiApplication::setWindowIcon(QIcon(":/ZelkSuite/assets/app_icon.png"));
  zelk::configureUserInterface();

  QQmlApplicationEngine engine;
  zelk::configureEngine(engine);
  QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &app,
                   [](QObject* object, const QUrl&) {
                     if (object == nullptr) QCoreApplication::exit(1);
                   });
  zelk::setupLogger();
  engine.load(zelk::mainQmlUrl());
  if (engine.rootObjects().isEmpty()) return 1;
  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
  if (window == nullptr) return 1;
  // For looking at one screen directly (scripts/screenshot.sh): --section NAME, --language CODE.
  QCommandLineParser options;
  options.addHelpOption();
  options.addOption(
      {"section", "Open this section (home, encryption, pro, decryption, ...).", "name"});
  options.addOption({"language", "Start in this language (en, de, it, fr, es, pt).", "code"});
  options.process(app);
  zelk::applyStartOptions(engine, options.value("section"), options.value("language"));
  zelk::prepareWindow(window);
  return QGuiApplication::exec();
}
