// The real window: the program's QML module loaded as the program loads it, clicked through the
// real menu entries, arrow and cards. Any QML warning fails the test.
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QtTest>

#include "app_frame.h"
#include "app_language.h"
#include "l10n/app_localizations.h"
#include "pages/home_page_state.h"

Q_IMPORT_QML_PLUGIN(ZelkSuitePlugin)

using namespace zelk;

namespace {

QStringList qmlWarnings;

void recordWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const bool fromQml = (context.file && QString(context.file).contains(".qml")) ||
                       message.contains(".qml") ||
                       (context.category && QString(context.category).startsWith("qt.qml"));
  if (type != QtDebugMsg && type != QtInfoMsg && fromQml) qmlWarnings << message;
  fprintf(stderr, "%s\n", qPrintable(message));
}

}  // namespace

class TestMainWindow : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QQmlApplicationEngine> engine;
  QQuickWindow* window = nullptr;
  HomePageState* state = nullptr;

  QQuickItem* item(const char* name) {
    auto* found = window->findChild<QQuickItem*>(name);
    if (found == nullptr) qWarning("no item named %s", name);
    return found;
  }
  void click(const char* name) {
    QQuickItem* target = item(name);
    QVERIFY2(target != nullptr, name);
    // Positions are settled by the next polish; click where the user would see the entry.
    QVERIFY(QQuickTest::qWaitForPolish(window));
    QVERIFY2(target->isVisible(), name);
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  }
  bool selected(const char* name) { return item(name)->property("isSelected").toBool(); }
  QObject* content() { return item("homePage")->property("content").value<QObject*>(); }
  QString contentName() { return content()->objectName(); }
  QString label(const char* name) { return item(name)->property("label").toString(); }
  AppLanguage* language() {
    return engine->singletonInstance<AppLanguage*>(qmlTypeId("ZelkSuite", 1, 0, "AppLanguage"));
  }

 private slots:
  void initTestCase() {
    qInstallMessageHandler(recordWarnings);
    configureUserInterface();  // once, before any QML is loaded
  }

  void init() {
    qmlWarnings.clear();
    engine = std::make_unique<QQmlApplicationEngine>();
    configureEngine(*engine);
    engine->load(mainQmlUrl());
    QVERIFY(!engine->rootObjects().isEmpty());
    window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
    QVERIFY(window != nullptr);
    prepareWindow(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    state = window->findChild<HomePageState*>();
    QVERIFY(state != nullptr);
  }

  void cleanup() {
    engine.reset();
    QVERIFY2(qmlWarnings.isEmpty(), qPrintable(qmlWarnings.join("\n")));
  }

  void windowIsSizedCentredAndTitled() {
    QCOMPARE(window->title(), QString("ZELK Suite"));
    QCOMPARE(window->size(), QSize(1200, 800));
    QCOMPARE(window->minimumSize(), QSize(1200, 700));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint centred(area.x() + area.width() / 2 - 600, area.y() + area.height() / 2 - 400);
    // Some platforms place the frame, others the contents, at the requested position.
    const QMargins frame = window->frameMargins();
    QVERIFY2(
        window->position() == centred ||
            window->position() == centred + QPoint(frame.left(), frame.top()),
        qPrintable(QString("at %1,%2").arg(window->position().x()).arg(window->position().y())));
    // A window restored maximised or in full screen comes back to normal before it is sized.
    for (Qt::WindowState s : {Qt::WindowMaximized, Qt::WindowFullScreen, Qt::WindowMinimized}) {
      window->setWindowStates(s);
      window->resize(300, 200);
      prepareWindow(window);
      QCOMPARE(window->windowStates(), Qt::WindowStates(Qt::WindowNoState));
      QCOMPARE(window->size(), QSize(1200, 800));
    }
    QCOMPARE(window->color(), QColor(0x1E, 0x1E, 0x1E));
  }

  void startsOnHomeWithAWideMenuAndClosedTools() {
    QCOMPARE(state->selectedSectionName(), QString("home"));
    QCOMPARE(contentName(), QString("homeView"));
    QVERIFY(selected("menuHome"));
    QVERIFY(!selected("menuStandard"));
    QCOMPARE(item("sideMenu")->width(), 220.0);
    QVERIFY(!item("menuPasswordChecker")->isVisible());
    QCOMPARE(item("logo")->width(), 50.0);
    QCOMPARE(label("menuPro"), QString("Pro-Modus"));
  }

  void menuEntriesSelectTheirSectionAndHighlight() {
    const struct {
      const char* entry;
      const char* section;
      bool pro;
      const char* view;
    } steps[] = {
        {"menuStandard", "encryption", false, "encryptionView"},
        {"menuPro", "encryption", true, "encryptionView"},
        {"menuDecrypt", "decryption", false, "decryptionView"},
        {"menuSettings", "settings", false, "settingsView"},
        {"menuHome", "home", false, "homeView"},
    };
    const char* entries[] = {"menuHome", "menuStandard", "menuPro", "menuDecrypt", "menuSettings"};
    for (const auto& step : steps) {
      click(step.entry);
      QCOMPARE(state->selectedSectionName(), QString(step.section));
      QCOMPARE(contentName(), QString(step.view));
      for (const char* e : entries) QCOMPARE(selected(e), QString(e) == step.entry);
      if (QString(step.section) == "encryption") QCOMPARE(state->isProMode(), step.pro);
    }
  }

  void toolsGroupOpensWithoutChangingTheContent() {
    click("menuTools");
    QVERIFY(state->isToolsExpanded());
    QVERIFY(item("menuPasswordChecker")->isVisible());
    QCOMPARE(contentName(), QString("homeView"));
    QVERIFY(selected("menuHome"));
    QVERIFY(!selected("menuTools"));
    for (auto [entry, view] : {std::pair{"menuPasswordChecker", "passwordCheckerView"},
                               std::pair{"menuPasswordGenerator", "passwordGeneratorView"},
                               std::pair{"menuChecksumGenerator", "checksumGeneratorView"}}) {
      click(entry);
      QCOMPARE(contentName(), QString(view));
      QVERIFY(selected(entry));
    }
    // Closing the group keeps the tool screen; no visible entry is highlighted then.
    QObject* shown = content();
    click("menuTools");
    QVERIFY(!item("menuChecksumGenerator")->isVisible());
    QCOMPARE(content(), shown);
    for (const char* e : {"menuHome", "menuStandard", "menuPro", "menuDecrypt", "menuSettings"}) {
      QVERIFY(!selected(e));
    }
  }

  void theArrowNarrowsAndWidensTheMenu() {
    click("menuTools");
    click("menuArrow");
    QVERIFY(!state->isMenuExpanded());
    QTRY_COMPARE(item("sideMenu")->width(), 80.0);
    QCOMPARE(item("logo")->width(), 40.0);
    // Icons only, and the entries keep their actions and highlight.
    QCOMPARE(item("menuHome")->property("expanded").toBool(), false);
    QVERIFY(item("menuPasswordGenerator")->isVisible());
    click("menuPasswordGenerator");
    QCOMPARE(contentName(), QString("passwordGeneratorView"));
    QVERIFY(selected("menuPasswordGenerator"));
    click("menuArrow");
    QTRY_COMPARE(item("sideMenu")->width(), 220.0);
    QCOMPARE(contentName(), QString("passwordGeneratorView"));
  }

  void cardsLeadWhereTheMenuLeads() {
    const struct {
      const char* card;
      const char* entry;
    } cases[] = {
        {"standardCard", "menuStandard"}, {"proCard", "menuPro"}, {"decryptCard", "menuDecrypt"}};
    for (const auto& c : cases) {
      click("menuHome");
      click(c.card);
      const QString section = state->selectedSectionName();
      const bool pro = state->isProMode();
      QVERIFY(selected(c.entry));
      click("menuHome");
      click(c.entry);
      QCOMPARE(state->selectedSectionName(), section);
      QCOMPARE(state->isProMode(), pro);
    }
  }

  // Standard and Pro share one encryption screen; any other change of section discards it.
  void theEncryptionScreenIsKeptOnlyAcrossItsModes() {
    click("menuStandard");
    QPointer<QObject> standard = content();
    QCOMPARE(standard->property("isProMode").toBool(), false);
    click("menuPro");
    QCOMPARE(content(), standard.data());
    QCOMPARE(standard->property("isProMode").toBool(), true);
    click("menuPro");  // the shown entry again: nothing changes
    QCOMPARE(content(), standard.data());
    click("menuTools");
    click("menuArrow");
    QCOMPARE(content(), standard.data());
    click("menuDecrypt");
    QTRY_VERIFY(standard.isNull());
    click("menuStandard");
    QVERIFY(content() != nullptr);
    QCOMPARE(content()->property("isProMode").toBool(), false);
  }

  void aLanguageChangeRetranslatesAtOnceAndKeepsTheScreen() {
    click("menuTools");
    click("menuPasswordChecker");
    QObject* shown = content();
    const QSize size = window->size();
    QCOMPARE(label("menuHome"), QString("Home"));
    for (const char* code : {"de", "it", "fr", "es", "pt", "en"}) {
      language()->changeLanguage(code);
      AppLocalizations expected(code);
      QCOMPARE(label("menuHome"), expected.translate("home"));
      QCOMPARE(label("menuPasswordChecker"), expected.translate("password_checker"));
      QCOMPARE(label("menuStandard"), expected.translate("standard_mode"));
      QCOMPARE(content(), shown);
    }
    QCOMPARE(window->size(), size);
    QVERIFY(state->isToolsExpanded());
    // The home view's texts follow as well.
    click("menuHome");
    language()->changeLanguage("de");
    auto* title = item("standardCard");
    QCOMPARE(title->property("title").toString(),
             AppLocalizations("de").translate("home_view_standard_title"));
    QCOMPARE(window->property("locale").value<QLocale>().language(), QLocale::German);
  }
};

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  TestMainWindow test;
  return QTest::qExec(&test, argc, argv);
}
#include "tst_main_window.moc"
