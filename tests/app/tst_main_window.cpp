// The real window: the program's QML module loaded as the program loads it, clicked through the
// real menu entries, arrow and cards. Any QML warning fails the test.
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>
#include <QAccessible>
#include <QApplication>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QtTest>
#include <cmath>
#include <vector>

#include "app_frame.h"
#include "app_language.h"
#include "l10n/app_localizations.h"
#include "pages/home_page_state.h"
#include "window_test_support.h"

// Drives the loaded window with synthesized mouse and key events and reads the outcome from
// HomePageState, from properties of the QML items and from their accessibility interfaces. init()
// gives each test function a fresh engine, window and state; cleanup() destroys the engine and
// fails on collected warnings, so tests start on Home with a wide menu and closed tools. Items are
// found by object name, which ties the names here to the QML. The menu's width is animated, so its
// final value is polled for. The macro pulls in the statically linked module, which the linker
// could otherwise leave out.
Q_IMPORT_QML_PLUGIN(ZelkSuitePlugin)

using namespace zelk;

// The methods under plain private are helpers, which Qt Test does not run because they are not
// slots. Those using QVERIFY or QCOMPARE return void, since the macros leave the enclosing
// function with a bare return.
class TestMainWindow : public QObject {
  Q_OBJECT

 private:
  // Owns the loaded QML. window and state are plain pointers looked up again by init(); after
  // cleanup() has reset the engine they are stale until then.
  std::unique_ptr<QQmlApplicationEngine> engine;
  QQuickWindow* window = nullptr;
  HomePageState* state = nullptr;

  // Searches below the window's content item and gives null, with a warning naming the item, when
  // nothing matches. selected(), label() and content() use the result at once, so the names given
  // to them must exist.
  QQuickItem* item(const char* name) {
    auto* found = test::findItem(window->contentItem(), name);
    if (found == nullptr) qWarning("no item named %s", name);
    return found;
  }
  // Clicks the middle of an item as a user would, through the window and not by calling a handler.
  // A failed check in here marks the test as failed but leaves only this helper, so the calling
  // test goes on to its next line.
  void click(const char* name) {
    QQuickItem* target = item(name);
    QVERIFY2(target != nullptr, name);
    // Positions are settled by the next polish; click where the user would see the entry.
    QVERIFY(QQuickTest::qWaitForPolish(window));
    // Without this a hidden entry would pass its click on to whatever lies at that point.
    QVERIFY2(target->isVisible(), name);
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  }
  // property() looks the name up at run time, and an unknown name gives an invalid variant that
  // reads as false. Renaming isSelected in the QML therefore means renaming it here.
  bool selected(const char* name) { return item(name)->property("isSelected").toBool(); }
  // Returns the object currently shown in the page. Tests keep this pointer and compare it later
  // to tell a kept screen from a rebuilt one.
  QObject* content() { return item("homePage")->property("content").value<QObject*>(); }
  QString contentName() { return content()->objectName(); }
  QString label(const char* name) { return item(name)->property("label").toString(); }
  QQuickItem* menu() { return item("sideMenu"); }
  // The entries in menu order, by their object names.
  QStringList entryNames(bool withTools) {
    QStringList names = {"menuHome",    "menuStandard", "menuPro",
                         "menuDecrypt", "menuSettings", "menuTools"};
    // The tools come last, giving 9 names in place of 6. The Tab test relies on this order as the
    // expected focus sequence.
    if (withTools)
      names << "menuPasswordChecker"
            << "menuPasswordGenerator"
            << "menuChecksumGenerator";
    return names;
  }
  // A point of `target` (its own coordinates) in the window.
  QPoint at(QQuickItem* target, qreal x, qreal y) {
    return target->mapToScene(QPointF(x, y)).toPoint();
  }
  // Takes window coordinates and no item, so a test can also click just outside an entry.
  void clickAt(QPoint point) {
    QVERIFY(QQuickTest::qWaitForPolish(window));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, point);
  }
  // Brings the menu to the wanted width and returns once it has arrived, so that positions can be
  // read straight away.
  void setMenuWide(bool wide) {
    // The arrow toggles, so clicking it when the menu already has the wanted width would do the
    // opposite.
    if (state->isMenuExpanded() != wide) click("menuArrow");
    // The state flips at once but the width is animated, hence the polling for the end value.
    QTRY_COMPARE(menu()->width(), wide ? 220.0 : 80.0);
    QVERIFY(QQuickTest::qWaitForPolish(window));
  }
  // Gives an empty string when nothing has the focus, so callers can compare names without a null
  // check.
  QString focused() {
    QQuickItem* focus = window->activeFocusItem();
    return focus != nullptr ? focus->objectName() : QString();
  }
  // Presses Tab until `name` has the focus (or every stop has been passed once).
  void tabTo(const char* name) {
    // The longest round has 13 stops (the arrow, 9 entries, 3 cards), so 20 presses cover a full
    // one. If the item already has the focus, no key is sent.
    for (int i = 0; i < 20 && focused() != name; ++i) QTest::keyClick(window, Qt::Key_Tab);
    QCOMPARE(focused(), QString(name));
  }
  QObject* toolTipOf(const char* name) { return item(name)->property("toolTip").value<QObject*>(); }
  // Asks for a ring that exists, is visible and has the accent colour. The colour sits in the
  // border's own object, so it takes two property reads to get there.
  bool ringShown(QQuickItem* target) {
    QQuickItem* ring = test::findItem(target, "focusRing");
    return ring != nullptr && ring->isVisible() &&
           ring->property("border").value<QObject*>()->property("color").value<QColor>() ==
               QColor(0x2F, 0xA3, 0xE6);
  }
  // Fetches the instance that belongs to this engine, the one its QML is bound to. A separately
  // constructed AppLanguage would change nothing in the window.
  AppLanguage* language() {
    return engine->singletonInstance<AppLanguage*>(qmlTypeId("ZelkSuite", 1, 0, "AppLanguage"));
  }

 private slots:
  void initTestCase() { test::setUpUserInterface(); }

  void init() {
    // Cleared before loading, so that warnings raised by the load itself count against this test.
    test::qmlWarnings().clear();
    engine = std::make_unique<QQmlApplicationEngine>();
    window = test::loadMainWindow(*engine);
    QVERIFY(window != nullptr);
    // Input and animation checks need a window that is really on screen, so wait until it is
    // exposed.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    state = window->findChild<HomePageState*>();
    QVERIFY(state != nullptr);
  }

  // The engine goes first and the warnings are read afterwards, so those raised while the QML is
  // being destroyed fail the test too.
  void cleanup() {
    engine.reset();
    QVERIFY2(test::qmlWarnings().isEmpty(), qPrintable(test::qmlWarnings().join("\n")));
  }

  void windowIsSizedCentredAndTitled() {
    QCOMPARE(window->title(), QString("ZELK Suite"));
    QCOMPARE(window->size(), QSize(1200, 800));
    QCOMPARE(window->minimumSize(), QSize(1200, 700));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Half of 1200 by 800 is taken off the middle of the available area. On an area of 1920 by
    // 1080 at the origin, that gives 960 - 600 = 360 and 540 - 400 = 140.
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
      // A deliberately different size, so that the 1200 by 800 found afterwards can only come from
      // prepareWindow().
      window->resize(300, 200);
      prepareWindow(window);
      QCOMPARE(window->windowStates(), Qt::WindowStates(Qt::WindowNoState));
      QCOMPARE(window->size(), QSize(1200, 800));
    }
    QCOMPARE(window->color(), QColor(0x1E, 0x1E, 0x1E));
  }

  // Records the starting state that the other tests build on, such as an arrow click that narrows
  // the menu and a Tools click that opens the group.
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
    // Home comes last because the window starts there; as the first step its click would change
    // nothing. Standard and Pro share a section and a view, so only the pro flag tells them apart.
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
      // Compares all five entries, so the clicked one must be highlighted and the other four must
      // not be.
      for (const char* e : entries) QCOMPARE(selected(e), QString(e) == step.entry);
      // The flag is compared for the encryption steps alone; the false in the other rows is not
      // checked.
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
    // The group has to be open by now, since click() fails on an entry that is hidden.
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
    // Read after the menu's width has settled, because the logo shrinks along with it.
    QCOMPARE(item("logo")->width(), 40.0);
    // Icons only, and the entries keep their actions and highlight.
    QCOMPARE(item("menuHome")->property("expanded").toBool(), false);
    // Narrowing does not close the tools group, so its entries can still be clicked.
    QVERIFY(item("menuPasswordGenerator")->isVisible());
    click("menuPasswordGenerator");
    QCOMPARE(contentName(), QString("passwordGeneratorView"));
    QVERIFY(selected("menuPasswordGenerator"));
    click("menuArrow");
    QTRY_COMPARE(item("sideMenu")->width(), 220.0);
    QCOMPARE(contentName(), QString("passwordGeneratorView"));
  }

  // Takes the result of the card as the expectation for the menu entry, so the two ways are
  // compared with each other and not with fixed section names.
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
      // Back to Home, so that the entry has to make the same change of section that the card made.
      click("menuHome");
      click(c.entry);
      QCOMPARE(state->selectedSectionName(), section);
      QCOMPARE(state->isProMode(), pro);
    }
  }

  // Standard and Pro share one encryption screen; any other change of section discards it.
  void theEncryptionScreenIsKeptOnlyAcrossItsModes() {
    click("menuStandard");
    // A QPointer turns null when its object is destroyed, so it can show both that the screen was
    // kept and, later, that it was discarded.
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
    // Polled, since the old screen may be destroyed only after control has returned to the event
    // loop.
    QTRY_VERIFY(standard.isNull());
    click("menuStandard");
    QVERIFY(content() != nullptr);
    // The previous screen was last in Pro mode; the new one has to follow the entry that was
    // clicked.
    QCOMPARE(content()->property("isProMode").toBool(), false);
  }

  // Every entry is exactly as wide as the menu, from its left edge, in both widths; narrow, its
  // icon sits at the menu's centre; the header's arrow, hover circle and all, stays inside.
  void entriesAreExactlyAsWideAsTheMenu() {
    click("menuTools");
    // Wide comes first because the menu starts that way, so the arrow is first needed for the
    // second pass.
    for (bool wide : {true, false}) {
      setMenuWide(wide);
      const qreal width = wide ? 220.0 : 80.0;
      for (const QString& name : entryNames(true)) {
        QQuickItem* entry = item(qPrintable(name));
        QVERIFY2(entry->isVisible(), qPrintable(name));
        QCOMPARE(entry->mapToItem(menu(), QPointF(0, 0)).x(), 0.0);
        QCOMPARE(entry->width(), width);
        QQuickItem* icon = test::findItem(entry, "menuEntryIcon");
        QVERIFY(icon != nullptr);
        const qreal iconLeft = icon->mapToItem(menu(), QPointF(0, 0)).x();
        if (wide) {
          QCOMPARE(iconLeft, 16.0);  // the content starts at the left
        } else {
          const qreal centre = iconLeft + icon->width() / 2;
          // One pixel of tolerance leaves room for rounding: at a width of 80 the icon's centre
          // may lie anywhere from 39 to 41.
          QVERIFY2(std::abs(centre - width / 2) <= 1, qPrintable(QString::number(centre)));
        }
      }
      QQuickItem* arrow = item("menuArrow");
      QQuickItem* logo = item("logo");
      const QRectF arrowBox = arrow->mapRectToItem(menu(), arrow->boundingRect());
      const auto* circle = arrow->property("background").value<QQuickItem*>();
      QVERIFY(circle != nullptr);
      // The circle is measured apart from the arrow, since a background can be larger than its
      // control and stick out where the control does not.
      const QRectF circleBox = circle->mapRectToItem(menu(), circle->boundingRect());
      QVERIFY(arrowBox.right() <= width);
      QVERIFY2(circleBox.left() >= 0 && circleBox.right() <= width,
               qPrintable(QString("%1..%2").arg(circleBox.left()).arg(circleBox.right())));
      // The arrow must start at or after the logo's right edge, so the two do not overlap, even in
      // the narrow header.
      QVERIFY(arrowBox.left() >= logo->mapRectToItem(menu(), logo->boundingRect()).right());
    }
  }

  // The whole of an entry takes hover and clicks, its right edge included; nothing outside the
  // menu reaches it.
  void clicksReachTheWholeEntryAndNothingPastTheMenu() {
    // shownSectionName() tells Pro from Standard, where selectedSectionName() says "encryption"
    // for both. Home is last, so the clicks beside the menu further down start from there.
    const struct {
      const char* entry;
      const char* section;  // as shownSectionName()
    } wide[] = {{"menuStandard", "encryption"},
                {"menuPro", "pro"},
                {"menuDecrypt", "decryption"},
                {"menuSettings", "settings"},
                {"menuHome", "home"}};
    for (const auto& c : wide) {
      QQuickItem* entry = item(c.entry);
      // One pixel in from the right edge: in an entry 220 wide this is x = 219, its last column.
      const QPoint edge = at(entry, entry->width() - 1, entry->height() / 2);
      QVERIFY(QQuickTest::qWaitForPolish(window));
      QTest::mouseMove(window, edge);
      // Hover is polled for, as it may be updated only after events have been processed.
      QTRY_VERIFY2(entry->property("hovered").toBool(), c.entry);
      clickAt(edge);
      QCOMPARE(state->shownSectionName(), QString(c.section));
    }
    // The right end of Tools, on its arrow.
    QQuickItem* tools = item("menuTools");
    clickAt(at(tools, tools->width() - 2, tools->height() / 2));
    QVERIFY(state->isToolsExpanded());

    setMenuWide(false);
    QQuickItem* standard = item("menuStandard");
    const qreal y = standard->height() / 2;
    // The narrow menu covers x from 0 to 79, so 80 is the first column outside it. The height is
    // that of Standard, so an entry reaching too far right would catch these clicks and leave
    // Home.
    for (int x : {82, 80, 100}) {  // beside Standard, in the content area
      clickAt(QPoint(x, at(standard, 0, y).y()));
      QCOMPARE(state->shownSectionName(), QString("home"));
    }
    clickAt(at(standard, 79, y));  // its last column
    QCOMPARE(state->shownSectionName(), QString("encryption"));
  }

  // Tab: the arrow, the entries shown, then the cards, around again; each shows a ring in the
  // accent colour. A click focuses without the ring.
  void tabReachesEveryEntryAndCardInReadingOrder_data() {
    QTest::addColumn<bool>("toolsOpen");
    QTest::newRow("tools closed") << false;
    QTest::newRow("tools open") << true;
  }
  void tabReachesEveryEntryAndCardInReadingOrder() {
    QFETCH(bool, toolsOpen);
    // Opened through the state and not by a click, because a click would put the focus on Tools
    // and Tab would then start from there.
    if (toolsOpen) state->toggleTools();
    QVERIFY(QQuickTest::qWaitForPolish(window));
    // The arrow stands at both ends to prove that the focus wraps around: 11 stops with the tools
    // closed, 14 with them open.
    const QStringList expected = QStringList{"menuArrow"} + entryNames(toolsOpen) +
                                 QStringList{"standardCard", "proCard", "decryptCard", "menuArrow"};
    QStringList reached;
    for (int i = 0; i < expected.size(); ++i) {
      QTest::keyClick(window, Qt::Key_Tab);
      reached << focused();
      QQuickItem* focus = window->activeFocusItem();
      // visualFocus is true only for focus gained by keyboard, which is what separates these steps
      // from the click at the end.
      QVERIFY(focus->property("visualFocus").toBool());
      // The arrow is left out of the ring check; for it, visualFocus alone is verified.
      if (reached.last() != "menuArrow") QVERIFY2(ringShown(focus), qPrintable(reached.last()));
    }
    QCOMPARE(reached, expected);
    // The last Tab ended on the arrow, so one step back has to wrap the other way, to the last
    // card.
    QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(focused(), QString("decryptCard"));
    QCOMPARE(state->shownSectionName(), QString("home"));  // moving the focus does nothing else

    click("menuSettings");
    QCOMPARE(focused(), QString("menuSettings"));
    QVERIFY(!ringShown(item("menuSettings")));
  }

  // A row gives the whole state expected after one key press in a fresh window. Key_Return is the
  // main key and Key_Enter the one on the keypad, so both appear.
  void returnEnterAndSpaceActivate_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("section");  // as shownSectionName()
    QTest::addColumn<bool>("toolsOpen");
    QTest::addColumn<bool>("menuWide");
    QTest::newRow("Return on Standard")
        << "menuStandard" << int(Qt::Key_Return) << "encryption" << false << true;
    QTest::newRow("Enter on Pro") << "menuPro" << int(Qt::Key_Enter) << "pro" << false << true;
    QTest::newRow("Space on Decrypt")
        << "menuDecrypt" << int(Qt::Key_Space) << "decryption" << false << true;
    QTest::newRow("Return on Settings")
        << "menuSettings" << int(Qt::Key_Return) << "settings" << false << true;
    // Tools changes nothing but its own group: the section stays home and only toolsOpen differs
    // from the start.
    QTest::newRow("Return on Tools")
        << "menuTools" << int(Qt::Key_Return) << "home" << true << true;
    QTest::newRow("Space on the standard card")
        << "standardCard" << int(Qt::Key_Space) << "encryption" << false << true;
    QTest::newRow("Return on the pro card")
        << "proCard" << int(Qt::Key_Return) << "pro" << false << true;
    QTest::newRow("Enter on the decrypt card")
        << "decryptCard" << int(Qt::Key_Enter) << "decryption" << false << true;
    // Likewise, the arrow changes only the menu's width, so menuWide is the one value that differs
    // from the start.
    QTest::newRow("Return on the arrow")
        << "menuArrow" << int(Qt::Key_Return) << "home" << false << false;
    QTest::newRow("Space on the arrow")
        << "menuArrow" << int(Qt::Key_Space) << "home" << false << false;
  }
  void returnEnterAndSpaceActivate() {
    QFETCH(QString, target);
    QFETCH(int, key);
    QFETCH(QString, section);
    QFETCH(bool, toolsOpen);
    QFETCH(bool, menuWide);
    tabTo(qPrintable(target));
    QTest::keyClick(window, Qt::Key(key));
    // All three values are compared for every target, so a key press that also changes something
    // else is caught.
    QCOMPARE(state->shownSectionName(), section);
    QCOMPARE(state->isToolsExpanded(), toolsOpen);
    QCOMPARE(state->isMenuExpanded(), menuWide);
  }

  // Up and Down go from entry to entry, the tools too while shown, and stop at the first and
  // the last; they activate nothing.
  void upAndDownMoveWithinTheMenu() {
    tabTo("menuHome");
    QStringList down;
    // Five steps lead from Home to Tools; the sixth has nowhere to go, which is why menuTools is
    // expected twice.
    for (int i = 0; i < 6; ++i) {
      QTest::keyClick(window, Qt::Key_Down);
      down << focused();
    }
    QCOMPARE(down, (QStringList{"menuStandard", "menuPro", "menuDecrypt", "menuSettings",
                                "menuTools", "menuTools"}));
    QVERIFY(ringShown(window->activeFocusItem()));
    QTest::keyClick(window, Qt::Key_Return);  // opens the tools
    // Three steps reach the last tool and the fourth must stay there, now that the group is open.
    for (int i = 0; i < 4; ++i) QTest::keyClick(window, Qt::Key_Down);
    QCOMPARE(focused(), QString("menuChecksumGenerator"));
    QStringList up;
    // Eight steps lead from the last tool back to Home, and the two left over must stay on it.
    for (int i = 0; i < 10; ++i) {
      QTest::keyClick(window, Qt::Key_Up);
      up << focused();
    }
    QCOMPARE(up, (QStringList{"menuPasswordGenerator", "menuPasswordChecker", "menuTools",
                              "menuSettings", "menuDecrypt", "menuPro", "menuStandard", "menuHome",
                              "menuHome", "menuHome"}));
    // Seven other entries had the focus on the way up, and none of them may have changed the
    // section.
    QCOMPARE(state->shownSectionName(), QString("home"));
  }

  // Screen readers hear each entry and card as a button named by its label or title, in the
  // current language.
  void entriesAndCardsNameThemselves() {
    click("menuTools");
    // The names are read in both languages, so one that was fixed when the item was created would
    // fail in the second pass.
    for (const char* code : {"en", "de"}) {
      language()->changeLanguage(code);
      for (const QString& name : entryNames(true)) {
        QQuickItem* entry = item(qPrintable(name));
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(entry);
        QVERIFY2(accessible != nullptr, qPrintable(name));
        QCOMPARE(accessible->role(), QAccessible::Button);
        QCOMPARE(accessible->text(QAccessible::Name), label(qPrintable(name)));
      }
      for (const char* card : {"standardCard", "proCard", "decryptCard"}) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item(card));
        QVERIFY2(accessible != nullptr, card);
        QCOMPARE(accessible->role(), QAccessible::Button);
        QCOMPARE(accessible->text(QAccessible::Name), item(card)->property("title").toString());
      }
    }
    // The loop compares an item only with its own label or title, so this ties one of them to the
    // real German text. The language is still de from the last pass.
    QCOMPARE(QAccessible::queryAccessibleInterface(item("menuHome"))->text(QAccessible::Name),
             AppLocalizations("de").translate("home"));
    // The arrow is named by what a press does, in the window's language.
    QAccessibleInterface* arrow = QAccessible::queryAccessibleInterface(item("menuArrow"));
    QVERIFY(arrow != nullptr);
    QCOMPARE(arrow->role(), QAccessible::Button);
    QCOMPARE(arrow->text(QAccessible::Name), AppLocalizations("de").translate("collapse_menu"));
    click("menuArrow");
    // The same interface must now give the other name, because the menu has turned narrow and a
    // press would widen it.
    QTRY_COMPARE(arrow->text(QAccessible::Name), AppLocalizations("de").translate("expand_menu"));
  }

  // Narrow, an entry under the pointer or the keyboard focus shows its text in a tool tip beside
  // the menu; wide, no entry shows one.
  void narrowEntriesShowToolTips() {
    QQuickItem* standard = item("menuStandard");
    QTest::mouseMove(window, at(standard, standard->width() / 2, standard->height() / 2));
    QTRY_VERIFY(standard->property("hovered").toBool());
    // opened is true only while a popup is fully open, whereas visible also covers its enter and
    // exit transitions. Checking both rules out a tool tip that is just appearing.
    QVERIFY(!toolTipOf("menuStandard")->property("visible").toBool());
    QVERIFY(!toolTipOf("menuStandard")->property("opened").toBool());

    setMenuWide(false);
    QTest::mouseMove(window, at(standard, 40, standard->height() / 2));
    QObject* tip = toolTipOf("menuStandard");
    QTRY_VERIFY(tip->property("opened").toBool());
    QCOMPARE(tip->property("text").toString(), label("menuStandard"));
    QVERIFY(tip->property("x").toReal() >= standard->width());  // beside the menu, not over it
    // Into the content area, away from the menu, so that the next tool tip can come from the
    // keyboard focus alone.
    QTest::mouseMove(window, QPoint(600, 400));
    QTRY_VERIFY(!tip->property("opened").toBool());

    tabTo("menuPro");
    QTRY_VERIFY(toolTipOf("menuPro")->property("opened").toBool());
    QCOMPARE(toolTipOf("menuPro")->property("text").toString(), label("menuPro"));
    QVERIFY(!tip->property("opened").toBool());
    // The focus moves on to Decrypt, so its tool tip has to open and the one on Pro has to close.
    QTest::keyClick(window, Qt::Key_Down);
    QTRY_VERIFY(toolTipOf("menuDecrypt")->property("opened").toBool());
    QTRY_VERIFY(!toolTipOf("menuPro")->property("opened").toBool());

    // Widened with the focus still on an entry: its tool tip goes.
    setMenuWide(true);
    QTRY_VERIFY(!toolTipOf("menuDecrypt")->property("opened").toBool());
    QTRY_VERIFY(!toolTipOf("menuDecrypt")->property("visible").toBool());  // after its exit
  }

  // Narrowing and widening, labels (opacity) and logo move with the menu's width in one
  // animation: they start where they were, and at every frame they stand where the width does.
  void labelsAndLogoFollowTheMenusAnimation() {
    struct Frame {
      qreal menuWidth, logoWidth, labelOpacity;
      bool labelVisible;
    };
    std::vector<Frame> frames;
    // Inside this function the variable hides the label() helper of the class.
    QQuickItem* label = test::findItem(item("menuStandard"), "menuEntryLabel");
    QVERIFY(label != nullptr);
    // afterAnimating comes once per frame, after the animations have advanced, so the values in
    // one Frame belong to the same moment.
    connect(window, &QQuickWindow::afterAnimating, this, [&] {
      frames.push_back(
          {menu()->width(), item("logo")->width(), label->opacity(), label->isVisible()});
    });
    for (bool wide : {false, true}) {
      click("menuArrow");
      // Not snapped: the animation starts where the menu stands.
      QCOMPARE(menu()->width(), wide ? 80.0 : 220.0);
      QCOMPARE(item("logo")->width(), wide ? 40.0 : 50.0);
      // Still the old state: when widening, the label is hidden at the start; when narrowing, it
      // is shown.
      QCOMPARE(label->isVisible(), !wide);
      QTRY_COMPARE(menu()->width(), wide ? 220.0 : 80.0);
      // Only the width is polled for. Logo and label are read without waiting, because they must
      // arrive together with it.
      QCOMPARE(item("logo")->width(), wide ? 50.0 : 40.0);
      QCOMPARE(label->isVisible(), wide);
      QCOMPARE(label->opacity(), wide ? 0.7 : 0.0);
    }
    for (const Frame& frame : frames) {
      // Turns the width into a share of the way from 80 to 220. At 150 the progress is 0.5, so the
      // logo has to be 45 wide and the label's opacity 0.35.
      const qreal progress = (frame.menuWidth - 80) / 140;
      QVERIFY(progress >= 0 && progress <= 1);
      QVERIFY(std::abs(frame.logoWidth - (40 + 10 * progress)) < 0.01);
      QVERIFY(std::abs(frame.labelOpacity - 0.7 * progress) < 0.01);
      // The label is hidden only at the narrow end; as soon as the menu is a little wider it must
      // be visible, however faint.
      QCOMPARE(frame.labelVisible, progress > 0);
    }
  }

  void aLanguageChangeRetranslatesAtOnceAndKeepsTheScreen() {
    click("menuTools");
    click("menuPasswordChecker");
    QObject* shown = content();
    // Taken before the changes, since texts of different lengths must not resize the window.
    const QSize size = window->size();
    QCOMPARE(label("menuHome"), QString("Home"));
    for (const char* code : {"de", "it", "fr", "es", "pt", "en"}) {
      language()->changeLanguage(code);
      AppLocalizations expected(code);
      QCOMPARE(label("menuHome"), expected.translate("home"));
      QCOMPARE(label("menuPasswordChecker"), expected.translate("password_checker"));
      QCOMPARE(label("menuStandard"), expected.translate("standard_mode"));
      // The same object after each change, so the texts were updated in place and the user's
      // screen was not rebuilt.
      QCOMPARE(content(), shown);
    }
    QCOMPARE(window->size(), size);
    QVERIFY(state->isToolsExpanded());
    // The home view's texts follow as well.
    click("menuHome");
    // Changed while the home view is already showing, so its existing texts have to follow. The
    // loop ended in English, which makes this a real change.
    language()->changeLanguage("de");
    auto* title = item("standardCard");
    QCOMPARE(title->property("title").toString(),
             AppLocalizations("de").translate("home_view_standard_title"));
    // The window's locale has to follow the chosen language as well, not just the looked-up texts.
    QCOMPARE(window->property("locale").value<QLocale>().language(), QLocale::German);
  }
};

// The application object is created before the test object and so outlives it, which Qt needs for
// windows and widgets. The return value of qExec() becomes the exit code, which is 0 when nothing
// failed.
int main(int argc, char** argv) {
  QApplication app(argc, argv);  // the program's kind: its file dialog is a widget
  TestMainWindow test;
  return QTest::qExec(&test, argc, argv);
}
#include "tst_main_window.moc"
