// What the keyboard and the eye get from every screen of the real window: the focus ring on each
// control Tab reaches, the ways between the menu and the screen, the buttons' texts as they are
// written, and the contrast of every text against what it is drawn on.
#include <QtQuickTest/quicktest.h>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

#include "look_support.h"
#include "pages/encryption_view_state.h"
#include "theme.h"
#include "window_test_support.h"

using namespace zelk;

namespace {

const QStringList kSections = {"home",
                               "encryption",
                               "pro",
                               "decryption",
                               "settings",
                               "passwordChecker",
                               "passwordGenerator",
                               "checksumGenerator"};
// The encryption screen in both modes with its list of files: a file, a folder, a missing path.
const QString kWithFiles = ", three files";
const QStringList kListed = {"encryption" + kWithFiles, "pro" + kWithFiles};

QString describe(QQuickItem* item) {
  QString name = item->objectName();
  if (name.isEmpty()) name = item->property("text").toString().left(30);
  return QString("%1 \"%2\"").arg(item->metaObject()->className(), name);
}

}  // namespace

class TestFocusAndContrast : public test::WindowTest {
  Q_OBJECT

  QTemporaryDir _files;

  void show(const QString& section) {
    if (section.startsWith("password") || section.startsWith("checksum")) {
      if (!page->isToolsExpanded()) page->toggleTools();
    }
    const bool withFiles = section.endsWith(kWithFiles);
    QVERIFY(page->showSection(withFiles ? section.chopped(kWithFiles.size()) : section));
    if (withFiles) {
      QVERIFY(_files.isValid());
      QFile file(_files.filePath("notes.txt"));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("notes");
      file.close();
      QDir(_files.path()).mkdir("photos");
      auto* state = content()->property("viewState").value<EncryptionViewState*>();
      state->_addEncryptionFiles(
          {file.fileName(), _files.filePath("photos"), _files.filePath("gone.doc")});
      QTRY_COMPARE(state->fileCount(), 3);
    }
    QVERIFY(QQuickTest::qWaitForPolish(window));
  }
  // The ring of the focused control: declared in it, or, for a text field, beside it in the box
  // that draws the field (not one of a button within the field).
  QQuickItem* ringOf(QQuickItem* focus) {
    for (QQuickItem* holder : {focus, focus->parentItem()}) {
      if (holder == nullptr) continue;
      for (QQuickItem* child : holder->childItems()) {
        if (child->objectName() == "focusRing") return child;
      }
    }
    return nullptr;
  }
  // The ring is seen: shown, of the ring's width, every side inside whatever clips it, and its
  // colour at least 3:1 against what lies under it (the control's own fill for a ring within the
  // control, the control's surroundings for one outside).
  void checkRing(QQuickItem* focus) {
    QQuickItem* ring = ringOf(focus);
    QVERIFY2(ring != nullptr, qPrintable("no focus ring on " + describe(focus)));
    QVERIFY2(test::isSeen(ring),
             qPrintable(QString("focus ring not shown on %1: visible %2, %3 x %4, control %5")
                            .arg(describe(focus))
                            .arg(ring->isVisible())
                            .arg(ring->width())
                            .arg(ring->height())
                            .arg(ring->property("control").value<QObject*>() != nullptr)));
    QObject* border = ring->property("border").value<QObject*>();
    QVERIFY(border->property("width").toDouble() >= theme::kFocusRingWidth);
    const QColor colour = border->property("color").value<QColor>();
    QQuickItem* control = ring->parentItem();
    const QColor under =
        ring->property("inside").toBool() ? test::backdropOf(ring) : test::backdropOf(control);
    const double ratio = test::contrastRatio(colour, under);
    QVERIFY2(ratio >= 3.0, qPrintable(QString("focus ring of %1: %2:1 against %3")
                                          .arg(describe(focus))
                                          .arg(ratio, 0, 'f', 2)
                                          .arg(under.name())));
    const QRectF drawn = ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height()));
    for (QQuickItem* up = ring->parentItem(); up != nullptr; up = up->parentItem()) {
      if (!up->clip()) continue;
      const QRectF kept = up->mapRectToScene(QRectF(0, 0, up->width(), up->height()));
      QVERIFY2(kept.adjusted(-0.5, -0.5, 0.5, 0.5).contains(drawn),
               qPrintable("focus ring of " + describe(focus) + " cut off by " + describe(up)));
    }
  }

 private slots:
  void initTestCase() { test::setUpUserInterface(); }
  void init() { openWindow(); }
  void cleanup() { closeWindow(); }

  // Tab, all the way round each screen and the menu: every control that takes the focus shows
  // the ring.
  void everyFocusedControlShowsTheRing_data() {
    QTest::addColumn<QString>("section");
    for (const QString& s : kSections + kListed) QTest::newRow(qPrintable(s)) << s;
  }
  void everyFocusedControlShowsTheRing() {
    QFETCH(QString, section);
    show(section);
    // The Pro screen's Argon2 fields and the radio button that shows them.
    if (section.startsWith("pro")) QTRY_VERIFY(item("argon2Radio") != nullptr);
    QList<QQuickItem*> reached;
    for (int i = 0; i < 80; ++i) {
      QTest::keyClick(window, Qt::Key_Tab);
      QVERIFY(QQuickTest::qWaitForPolish(window));
      QQuickItem* focus = window->activeFocusItem();
      QVERIFY2(focus != nullptr, "Tab left nothing focused");
      if (!reached.isEmpty() && focus == reached.first()) break;
      reached << focus;
      checkRing(focus);
      if (QTest::currentTestFailed()) return;
    }
    // Round the menu and the screen, not stuck on one control.
    QVERIFY2(reached.size() >= 8, qPrintable(QString::number(reached.size())));
  }

  // The ring shows for the keyboard only: a click leaves none.
  void aClickShowsNoRing() {
    show("decryption");
    click("decryptButton");
    QQuickItem* ring = test::findItem(item("decryptButton"), "focusRing");
    QVERIFY(ring != nullptr);
    QVERIFY(!ring->isVisible());
  }

  // A section chosen from the keyboard hands the focus to its first control; chosen with the
  // pointer, the focus stays where the pointer put it.
  void aSectionChosenFromTheKeyboardFocusesItsFirstControl_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("first");
    QTest::newRow("home, Return") << "menuHome" << int(Qt::Key_Return) << "home"
                                  << "standardCard";
    QTest::newRow("standard, Space") << "menuStandard" << int(Qt::Key_Space) << "encryption"
                                     << "encryptionFileArea";
    QTest::newRow("pro, Enter") << "menuPro" << int(Qt::Key_Enter) << "encryption"
                                << "encryptionFileArea";
    QTest::newRow("decryption, Return") << "menuDecrypt" << int(Qt::Key_Return) << "decryption"
                                        << "decryptionFileArea";
    QTest::newRow("settings, Return") << "menuSettings" << int(Qt::Key_Return) << "settings"
                                      << "languageList";
    QTest::newRow("breach checker, Space")
        << "menuPasswordChecker" << int(Qt::Key_Space) << "passwordChecker"
        << "moreInfoRow";
    QTest::newRow("password tool, Return")
        << "menuPasswordGenerator" << int(Qt::Key_Return) << "passwordGenerator"
        << "lengthSlider";
    QTest::newRow("checksum tool, Return")
        << "menuChecksumGenerator" << int(Qt::Key_Return) << "checksumGenerator"
        << "checksumFileArea";
  }
  void aSectionChosenFromTheKeyboardFocusesItsFirstControl() {
    QFETCH(QString, entry);
    QFETCH(int, key);
    QFETCH(QString, section);
    QFETCH(QString, first);
    if (!page->isToolsExpanded()) page->toggleTools();
    // Elsewhere first, so that every row changes the screen.
    page->showSection(section == "settings" ? "decryption" : "settings");
    QVERIFY(QQuickTest::qWaitForPolish(window));
    QQuickItem* menuEntry = item(qPrintable(entry));
    QVERIFY(menuEntry != nullptr);
    menuEntry->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key(key));
    QCOMPARE(page->selectedSectionName(), section);
    QTRY_COMPARE(focused(), first);
    checkRing(window->activeFocusItem());
  }
  void aSectionChosenWithThePointerKeepsTheFocusInTheMenu() {
    click("menuDecrypt");
    QCOMPARE(page->selectedSectionName(), QString("decryption"));
    QQuickItem* screen = qobject_cast<QQuickItem*>(content());
    QQuickItem* focus = window->activeFocusItem();
    QVERIFY(focus == nullptr || !screen->isAncestorOf(focus));
  }
  // The Tools entry opens its group and keeps the focus, so that its tools can be reached.
  void theToolsGroupKeepsTheFocus() {
    QQuickItem* tools = item("menuTools");
    tools->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Return);
    QVERIFY(page->isToolsExpanded());
    QCOMPARE(focused(), QString("menuTools"));
  }

  // F6 and Ctrl+Tab (and their Shift forms) move from the screen to the menu's highlighted entry,
  // and from the menu to the screen's first control.
  void f6MovesBetweenTheMenuAndTheScreen_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("F6") << int(Qt::Key_F6) << int(Qt::NoModifier);
    QTest::newRow("Shift+F6") << int(Qt::Key_F6) << int(Qt::ShiftModifier);
    QTest::newRow("Ctrl+Tab") << int(Qt::Key_Tab) << int(Qt::ControlModifier);
    QTest::newRow("Ctrl+Shift+Tab")
        << int(Qt::Key_Backtab) << int(Qt::ControlModifier | Qt::ShiftModifier);
  }
  void f6MovesBetweenTheMenuAndTheScreen() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    const auto press = [&] {
      QTest::keyClick(window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    };
    show("decryption");
    // From a field in the middle of the screen.
    click("passwordFieldInput");
    QCOMPARE(focused(), QString("passwordFieldInput"));
    press();
    QCOMPARE(focused(), QString("menuDecrypt"));
    checkRing(window->activeFocusItem());
    press();
    QCOMPARE(focused(), QString("decryptionFileArea"));
    checkRing(window->activeFocusItem());
    press();
    QCOMPARE(focused(), QString("menuDecrypt"));
    // From the menu's arrow, which is no entry, on to the screen.
    item("menuArrow")->forceActiveFocus(Qt::TabFocusReason);
    press();
    QCOMPARE(focused(), QString("decryptionFileArea"));
    // Nothing focused at all: the menu first.
    window->contentItem()->forceActiveFocus();
    press();
    QCOMPARE(focused(), QString("menuDecrypt"));
  }
  // A tool's entry is found while its group is open; closed, the highlighted one is hidden, and
  // the first entry takes the focus.
  void f6FindsAShownEntry() {
    show("checksumGenerator");
    click("expectedFieldInput");
    QTest::keyClick(window, Qt::Key_F6);
    QCOMPARE(focused(), QString("menuChecksumGenerator"));
    page->toggleTools();
    QVERIFY(!page->isToolsExpanded());
    click("expectedFieldInput");
    QTest::keyClick(window, Qt::Key_F6);
    QCOMPARE(focused(), QString("menuHome"));
  }

  // Every button's text is drawn as it is written ("Encrypt", "Löschen"), never in capitals:
  // the buttons' own fonts and any text inside them.
  void buttonTextsAreNotCapitalized_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("language");
    for (const QString& s : kSections) QTest::newRow(qPrintable(s + " en")) << s << "en";
    QTest::newRow("decryption de") << "decryption"
                                   << "de";
    QTest::newRow("encryption fr") << "encryption"
                                   << "fr";
  }
  void buttonTextsAreNotCapitalized() {
    QFETCH(QString, section);
    QFETCH(QString, language);
    applyStartOptions(*engine, "", language);
    show(section);
    // A chosen file shows the delete button.
    if (section == "encryption") {
      const QString file = QDir(QDir::tempPath()).filePath("zelk-focus-test.txt");
      QFile f(file);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("x");
      f.close();
      test::WindowTest::drop("encryptionFileArea", {file.toStdString()});
      QTRY_VERIFY(item("deleteButton")->isVisible());
      QFile::remove(file);
    }
    int buttons = 0;
    for (QQuickItem* it : test::allItems(window)) {
      if (!it->inherits("QQuickAbstractButton")) continue;
      ++buttons;
      const QFont font = it->property("font").value<QFont>();
      QVERIFY2(font.capitalization() == QFont::MixedCase, qPrintable(describe(it)));
      for (QQuickItem* inner : test::itemsUnder(it)) {
        if (!test::isText(inner)) continue;
        QVERIFY2(inner->property("font").value<QFont>().capitalization() == QFont::MixedCase,
                 qPrintable(describe(inner) + " in " + describe(it)));
      }
    }
    QVERIFY(buttons > 0);
    if (section == "encryption" && language == "fr") {
      QCOMPARE(item("deleteButton")->property("text").toString(), QString("Supprimer"));
    }
  }

  // Every text a screen shows, in its colour and at its opacity, laid over what it is drawn on,
  // has at least 4.5:1 contrast (WCAG AA for body text); only disabled controls are exempt.
  void everyShownTextIsReadable_data() {
    QTest::addColumn<QString>("section");
    for (const QString& s : kSections + kListed) QTest::newRow(qPrintable(s)) << s;
  }
  void everyShownTextIsReadable() {
    QFETCH(QString, section);
    show(section);
    int texts = 0;
    for (QQuickItem* it : test::itemsUnder(window->contentItem())) {
      if (!test::isText(it) || !test::isSeen(it) || !it->isEnabled()) continue;
      const QString shown = it->property("text").toString();
      if (shown.trimmed().isEmpty()) continue;
      ++texts;
      const QColor under = test::backdropOf(it);
      const QColor drawn =
          test::over(it->property("color").value<QColor>(), test::opacityOverBackdrop(it), under);
      const double ratio = test::contrastRatio(drawn, under);
      QVERIFY2(ratio >= 4.5, qPrintable(QString("%1: %2 on %3, %4:1")
                                            .arg(describe(it), drawn.name(), under.name())
                                            .arg(ratio, 0, 'f', 2)));
    }
    QVERIFY(texts > 0);
  }

  // The texts on a control stay readable while it has the focus (and Material veils its fill).
  void theTextsOfTheFocusedControlAreReadable_data() { everyShownTextIsReadable_data(); }
  void theTextsOfTheFocusedControlAreReadable() {
    QFETCH(QString, section);
    show(section);
    QList<QQuickItem*> reached;
    for (int i = 0; i < 80; ++i) {
      QTest::keyClick(window, Qt::Key_Tab);
      QVERIFY(QQuickTest::qWaitForPolish(window));
      QQuickItem* focus = window->activeFocusItem();
      QVERIFY(focus != nullptr);
      if (!reached.isEmpty() && focus == reached.first()) break;
      reached << focus;
      for (QQuickItem* it : test::itemsUnder(focus)) {
        if (!test::isText(it) || !test::isSeen(it) || !it->isEnabled()) continue;
        if (it->property("text").toString().trimmed().isEmpty()) continue;
        const QColor under = test::backdropOf(it);
        const QColor drawn =
            test::over(it->property("color").value<QColor>(), test::opacityOverBackdrop(it), under);
        const double ratio = test::contrastRatio(drawn, under);
        QVERIFY2(ratio >= 4.5, qPrintable(QString("%1 focused: %2 on %3, %4:1")
                                              .arg(describe(it), drawn.name(), under.name())
                                              .arg(ratio, 0, 'f', 2)));
      }
    }
  }

  // The colours the screens draw texts in only in some states (errors, verdicts, the hint of an
  // empty field, the texts on the filled buttons and keys), over each background they stand on.
  void theThemesTextColoursAreReadable_data() {
    QTest::addColumn<QColor>("text");
    QTest::addColumn<double>("opacity");
    QTest::addColumn<QColor>("background");
    const QColor white = Theme::text();
    // The menu shows only white texts, plain or secondary.
    const QColor highlighted = test::over(Theme::highlight(), 1, Theme::menuBackground());
    for (const auto& [name, ground] : QList<std::pair<const char*, QColor>>{
             {"menu", Theme::menuBackground()}, {"highlighted entry", highlighted}}) {
      QTest::newRow(qPrintable(QString("text on %1").arg(name))) << white << 1.0 << ground;
      QTest::newRow(qPrintable(QString("secondary on %1").arg(name)))
          << white << Theme::textOpacity() << ground;
    }
    const QList<std::pair<const char*, QColor>> grounds = {{"background", Theme::background()},
                                                           {"panel", Theme::panelBackground()},
                                                           {"card", Theme::cardBackground()},
                                                           {"field", Theme::fieldBackground()}};
    for (const auto& [name, ground] : grounds) {
      QTest::newRow(qPrintable(QString("text on %1").arg(name))) << white << 1.0 << ground;
      QTest::newRow(qPrintable(QString("secondary on %1").arg(name)))
          << white << Theme::textOpacity() << ground;
      QTest::newRow(qPrintable(QString("error on %1").arg(name)))
          << Theme::danger() << 1.0 << ground;
      QTest::newRow(qPrintable(QString("success on %1").arg(name)))
          << Theme::success() << 1.0 << ground;
      QTest::newRow(qPrintable(QString("link on %1").arg(name)))
          << Theme::accent() << 1.0 << ground;
    }
    QTest::newRow("hint in a field") << Theme::placeholderText() << 1.0 << Theme::fieldBackground();
    QTest::newRow("filled button") << white << 1.0 << Theme::buttonFill();
    QTest::newRow("Done key") << white << 1.0 << Theme::successFill();
    QTest::newRow("backspace key") << white << 1.0 << Theme::dangerFill();
  }
  void theThemesTextColoursAreReadable() {
    QFETCH(QColor, text);
    QFETCH(double, opacity);
    QFETCH(QColor, background);
    const double ratio = test::contrastRatio(test::over(text, opacity, background), background);
    QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio, 'f', 2)));
  }
  // The fills of the check boxes, radio buttons and switches stand 3:1 against the cards.
  void theFillsStandOutFromTheCards() {
    for (const QColor& ground :
         {Theme::background(), Theme::cardBackground(), Theme::panelBackground()}) {
      QVERIFY(test::contrastRatio(Theme::controlFill(), ground) >= 3.0);
      QVERIFY(test::contrastRatio(Theme::focusRing(), ground) >= 3.0);
    }
  }
};

QTEST_MAIN(TestFocusAndContrast)
#include "tst_focus_and_contrast.moc"
