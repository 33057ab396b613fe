// ZELK Suite: the desktop window over the encryption engine.
#include <QtQml/qqmlextensionplugin.h>
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include "app_frame.h"
#include "io/cleanup.h"
#include "logger.h"
#include "services/file_opening.h"
#include "utils/local_time.h"
#include "version.h"

Q_IMPORT_QML_PLUGIN(ZelkSuitePlugin)

namespace {

const QCommandLineOption kVersionOption({"v", "version"}, "Displays version information.");
const QCommandLineOption kSectionOption(
    "section", "Open this section (home, encryption, pro, decryption, ...).", "name");
const QCommandLineOption kLanguageOption("language",
                                         "Start in this language (en, de, it, fr, es, pt).",
                                         "code");
const QCommandLineOption kNarrowMenuOption("narrow-menu", "Start with the narrow side menu.");
const QCommandLineOption kFocusOption(
    "focus", "Start with the keyboard's focus on this control (its object name).", "name");

// For looking at one screen directly (scripts/screenshot.sh): --section NAME, --language CODE,
// --focus NAME.
void addOptions(QCommandLineParser& options) {
  options.setApplicationDescription("ZELK Suite: encrypts files with a password.");
  options.addHelpOption();
  // Its own option rather than addVersionOption(), so that the answer is the same before and
  // after the window's application exists.
  options.addOption(kVersionOption);
  options.addOption(kSectionOption);
  options.addOption(kLanguageOption);
  options.addOption(kNarrowMenuOption);
  options.addOption(kFocusOption);
  options.addPositionalArgument(
      "files", "Files to open: one .zelk container to decrypt, or files to encrypt.", "[FILE...]");
}

int printVersion() {
  std::printf("zelk-suite %s\n", zelk::kVersion);
  return 0;
}

// --version and --help are answered before any window exists, so they need no display. The
// arguments are parsed as plain text first: an application object exists only when the program
// answers here and ends, since destroying one makes Qt forget what the window's application
// needs later (Qt Quick's accessibility, which screen readers read). Whatever does not parse here
// (a usage error, or one of the window system's own options such as -platform) is left to the
// window's parser, unless it is a usage error, which is reported here without a display too.
std::optional<int> answerWithoutWindow(int argc, char* argv[]) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  QCommandLineParser options;
  addOptions(options);
  // "-platform" is one word here, as the window system reads it, not eight short options.
  options.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  bool usageError = false;
  if (!options.parse(arguments)) {
    // The window system's own options (-platform xcb, ...) are the window's parser's to take.
    static const QStringList windowSystemOptions = {"platform",      "platformpluginpath",
                                                    "platformtheme", "plugin",
                                                    "qmljsdebugger", "qwindowgeometry",
                                                    "qwindowicon",   "qwindowtitle",
                                                    "reverse",       "session",
                                                    "display",       "geometry",
                                                    "name",          "title",
                                                    "visual",        "ncols",
                                                    "cmap",          "nograb",
                                                    "dograb",        "sync",
                                                    "style",         "stylesheet",
                                                    "widgetcount"};
    for (const QString& name : options.unknownOptionNames()) {
      if (!windowSystemOptions.contains(name)) usageError = true;
    }
    if (!usageError) return std::nullopt;
  } else if (!options.isSet(kVersionOption) && !options.isSet("help")) {
    return std::nullopt;
  }
  // The answer names the program as the window would; the program ends after it.
  int count = argc;
  std::vector<char*> copy(argv, argv + argc + 1);
  QCoreApplication probe(count, copy.data());
  QCoreApplication::setApplicationName("ZELK Suite");
  if (usageError) {
    std::fprintf(stderr, "%s\n\n%s", qPrintable(options.errorText()),
                 qPrintable(options.helpText()));
    return 1;
  }
  if (options.isSet(kVersionOption)) return printVersion();
  std::fputs(qPrintable(options.helpText()), stdout);
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  zelk::settleLocalTimeZone();
  if (const std::optional<int> status = answerWithoutWindow(argc, argv)) return *status;

  // A QApplication rather than a QGuiApplication: the file-open dialog is Qt's widget dialog
  // where the desktop has none of its own. The window itself stays Qt Quick's.
  QApplication app(argc, argv);
  QGuiApplication::setApplicationName("ZELK Suite");
  QGuiApplication::setApplicationVersion(zelk::kVersion);
  QGuiApplication::setWindowIcon(QIcon(":/ZelkSuite/assets/app_icon.png"));
  // The task bar groups the window with its menu entry, zelk-suite.desktop, and shows its icon.
  QGuiApplication::setDesktopFileName("zelk-suite");
  QCommandLineParser options;
  addOptions(options);
  // Usage errors (and --help-all, which lists the window system's options) exit here.
  options.process(app);
  if (options.isSet(kVersionOption)) return printVersion();
  const QStringList files =
      zelk::pathsFromArguments(options.positionalArguments(), QDir::currentPath());
  // A window shown for a look at one screen (the pictures, the start-up benchmark) is a window of
  // its own; any other start hands its files to the window already open, if there is one.
  const bool ownWindow = options.isSet(kSectionOption) || options.isSet(kLanguageOption) ||
                         options.isSet(kNarrowMenuOption) || options.isSet(kFocusOption) ||
                         qEnvironmentVariableIsSet("ZELK_EXIT_AFTER_FIRST_FRAME");
  bool listenForLaterStarts = !ownWindow;
  QString handOverProblem;  // logged once the log prints
  if (!ownWindow) {
    switch (zelk::SingleInstance::handOver(files, &handOverProblem)) {
      case zelk::SingleInstance::HandOver::taken:
        return 0;
      case zelk::SingleInstance::HandOver::noWindow:
        break;
      case zelk::SingleInstance::HandOver::notPossible:
        listenForLaterStarts = false;
        break;
    }
  }
  zelk::configureUserInterface();

  QQmlApplicationEngine engine;
  zelk::configureEngine(engine);
  QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &app,
                   [](QObject* object, const QUrl&) {
                     if (object == nullptr) QCoreApplication::exit(1);
                   });
  zelk::setupLogger();
  if (!handOverProblem.isEmpty()) {
    zelk::logger().warning(handOverProblem.toStdString() +
                           ": this start opens a window of its own and takes no files from "
                           "later starts");
  }
  engine.load(zelk::mainQmlUrl());
  if (engine.rootObjects().isEmpty()) return 1;
  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
  if (window == nullptr) return 1;
  zelk::applyStartOptions(engine, options.value(kSectionOption), options.value(kLanguageOption),
                          options.isSet(kNarrowMenuOption));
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
  if (options.isSet(kFocusOption)) {
    // Once the first frame is drawn, so that the screens are laid out and the control scrolls
    // into sight where it lies beyond the window.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [window, name = options.value(kFocusOption)] { zelk::focusControl(window, name); },
        Qt::SingleShotConnection);
  }
  zelk::SingleInstance instance(window);
  QString listenProblem;
  if (listenForLaterStarts && !instance.listen(&listenProblem)) {
    zelk::logger().warning(listenProblem.toStdString() +
                           ": later starts open windows of their own");
  }
  zelk::openFiles(window, files);
  const int status = QGuiApplication::exec();
  // A job may still be running as the window closes: its named temporary files go with it.
  zelk::removeRegisteredTemporaries();
  return status;
}
