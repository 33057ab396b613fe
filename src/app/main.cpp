// ZELK Suite: the desktop window over the encryption engine.
#include <QtQml/qqmlextensionplugin.h>
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <chrono>
#include <cstdio>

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
  options.addOption({"narrow-menu", "Start with the narrow side menu."});
  options.process(app);
  zelk::applyStartOptions(engine, options.value("section"), options.value("language"),
                          options.isSet("narrow-menu"));
  if (qEnvironmentVariableIsSet("ZELK_EXIT_AFTER_FIRST_FRAME")) {
    // For the start-up benchmark: report the wall clock at the first frame shown, then quit.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &app,
        [] {
          const auto now = std::chrono::system_clock::now().time_since_epoch();
          std::printf("first-frame %lld\n",
                      static_cast<long long>(
                          std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
          std::fflush(stdout);
          QCoreApplication::quit();
        },
        Qt::SingleShotConnection);
  }
  zelk::prepareWindow(window);
  return QGuiApplication::exec();
}
