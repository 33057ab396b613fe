// The encryption and decryption screens in the real window: files dropped from outside, typed
// passwords, real jobs that write real containers while the bar fills, messages at the bottom,
// the on-screen keyboard, the file dialog, the keyboard alone. Any QML warning fails.
#include <QtQuickTest/quicktest.h>
#include <QAccessible>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app_settings.h"
#include "native_path.h"
#include "pages/decryption_view_state.h"
#include "pages/encryption_view_state.h"
#include "pages/home_page_state.h"
#include "services/file_picker_service.h"
#include "services/transient_messages.h"
#include "theme.h"
#include "window_test_support.h"

using namespace zelk;
namespace fs = std::filesystem;

// Drives the encryption and decryption screens through a real window, which init opens and cleanup
// closes around each test and each data row. A test shows a section, feeds it by drops, typed keys
// or direct calls on the view state, and then judges the screen, the state, the message and the
// files on disk. Jobs end later than the call that starts them, so results are awaited with the
// QTRY macros. The view state belongs to the section on show, so a section must be shown before
// encryption() or decryption() is used. Messages come from one shared source, so tests that count
// them compare its serial before and after. A function ending in _data supplies the rows for the
// function of the same name.
class TestScreens : public test::WindowTest {
  Q_OBJECT

  // The on-screen keyboard's panel (a popup, outside the visual tree of the screen).
  QObject* keyboard() { return window->findChild<QObject*>("virtualKeyboard"); }
  // Null-checked because the panel may not be found. "opened" turns true only when the popup's
  // opening has finished, so it tells when keys can be clicked; the tests wait on "visible"
  // instead to learn that closing has finished.
  bool keyboardOpen() { return keyboard() != nullptr && keyboard()->property("opened").toBool(); }
  // Looked up on each call, since changing the section can replace the state. The cast gives null
  // when the screen on show holds another type of state; the standard and the pro section both
  // hold this one.
  EncryptionViewState* encryption() {
    return content()->property("viewState").value<EncryptionViewState*>();
  }
  DecryptionViewState* decryption() {
    return content()->property("viewState").value<DecryptionViewState*>();
  }
  QString message() { return TransientMessages::instance()->text(); }
  // Writes the file in blocks of at most 1 MiB: 24 << 20 bytes take 24 full writes, 1000 bytes
  // take one short write, and size 0 leaves an empty file. The stream closes on return, so the
  // contents are complete before the path is dropped on the window.
  fs::path makeFile(const std::string& name, std::size_t size, char fill = 'z') {
    const fs::path path = dir / name;
    std::ofstream out(path, std::ios::binary);
    std::string block(1 << 20, fill);
    for (std::size_t left = size; left > 0;) {
      const std::size_t n = std::min(left, block.size());
      out.write(block.data(), static_cast<std::streamsize>(n));
      left -= n;
    }
    return path;
  }
  // Reads the whole file into memory. A file that cannot be opened gives an empty string, so
  // comparing it with real contents fails instead of passing unnoticed.
  std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // The engine's own singleton, the object the screens' QML uses, so a change made here acts on
  // the open window.
  AppSettings* settings() {
    return engine->singletonInstance<AppSettings*>(qmlTypeId("ZelkSuite", 1, 0, "AppSettings"));
  }

 private slots:
  void initTestCase() { test::setUpUserInterface(); }

  void init() { openWindowWithFolder("zelk-window"); }

  // Qt Test also calls this after a test that failed and returned early, so tests need no closing
  // code of their own.
  void cleanup() { closeWindowAndFolder(); }

  // The road of one encryption and back, with the mouse: drop, type, press, wait, decrypt.
  void encryptAndDecryptThroughTheWindow() {
    const fs::path big = makeFile("big.bin", 24 << 20, 'b');
    const fs::path small = makeFile("small.txt", 1 << 20, 's');
    page->showSection("encryption");
    drop("encryptionFileArea", {big, small});
    // The summary counts in units of 1 << 20 bytes: 24 MiB and 1 MiB are 26,214,400 bytes, shown
    // as 25.00. In units of a million bytes it would read 26.21.
    QTRY_COMPARE(item("fileAreaSummary")->property("text").toString(),
                 QString("2 Dateien, 25.00 MB"));
    type("passwordFieldInput", "Secret1!");
    type("confirmationFieldInput", "Secret1!");
    QCOMPARE(encryption()->password(), QString("Secret1!"));
    QVERIFY(item("strengthIndicator")->isVisible());

    QList<double> shown;
    // Declared after the list on purpose: locals are destroyed in reverse order, so the connection
    // ends before the list it writes to is gone.
    QObject guard;  // ends the connection with this scope, however the test leaves it
    // Connected before the click, so that the first progress values are not missed. Each change of
    // the state samples what the bar itself shows, not the number held in the state.
    connect(encryption(), &EncryptionViewState::changed, &guard,
            [&] { shown << item("busyProgress")->property("value").toDouble(); });
    click("encryptButton");
    // Checked without waiting: the busy state has to be set by the time the click returns. The
    // disabled button keeps a second click from starting another job on the same input.
    QVERIFY(item("busyBar")->isVisible());
    QVERIFY(!item("encryptButton")->isEnabled());
    // Files dropped together go into one container with this fixed name beside them. A single file
    // gives its own name plus .zelk, as doc.txt.zelk does in the next test.
    const fs::path container = dir / "CombinedFiles.zelk";
    QTRY_COMPARE_WITH_TIMEOUT(snackbar(), "Encryption completed.\n" + test::nativePath(container),
                              60000);
    QVERIFY(item("snackbarAction")->isVisible());
    QCOMPARE(item("snackbarAction")->property("text").toString(), QString("Show in folder"));
    QVERIFY(!item("busyBar")->isVisible());
    // Success empties the form, password included; a failed job keeps it, as
    // aWrongPasswordShowsTheErrorAndKeepsTheInput checks for decryption.
    QCOMPARE(encryption()->fileCount(), 0);
    QCOMPARE(encryption()->password(), QString());
    // A list of one value counts as sorted, and last() needs an element, so the size is checked
    // first. Together the three checks say that the bar moved, never went back, and stood at full
    // at the last change seen.
    QVERIFY(shown.size() >= 2);
    QVERIFY(std::is_sorted(shown.begin(), shown.end()));
    QCOMPARE(shown.last(), 1.0);
    QVERIFY(fs::exists(container));

    // The contents are kept and both originals deleted, so that the files found after the
    // decryption can only have come out of the container.
    const std::string bigBytes = bytesOf(big);
    fs::remove(big);
    fs::remove(small);
    page->showSection("decryption");
    // The container is handed straight to the state, without the file dialog or a drop; the
    // summary then shows that the screen followed.
    decryption()->_setDecryptionFile(QString::fromStdString(container.string()));
    QCOMPARE(item("fileAreaSummary")->property("text").toString(),
             "Gewählt: " + QString::fromStdString(container.string()));
    type("passwordFieldInput", "Secret1!");
    QTest::keyClick(window, Qt::Key_Return);  // Enter in the field starts the decryption
    // A group names the folder its members went to.
    QTRY_COMPARE_WITH_TIMEOUT(snackbar(), "Decryption completed.\n" + test::nativePath(dir), 60000);
    QVERIFY(item("snackbarAction")->isVisible());
    QVERIFY(bytesOf(big) == bigBytes);
    QCOMPARE(fs::file_size(small), std::uintmax_t{1} << 20);
    QCOMPARE(decryption()->selectedFile(), QString());
  }

  void aWrongPasswordShowsTheErrorAndKeepsTheInput() {
    const fs::path file = makeFile("doc.txt", 1000);
    page->showSection("encryption");
    drop("encryptionFileArea", {file});
    QTRY_COMPARE(encryption()->fileCount(), 1);
    type("passwordFieldInput", "right");
    type("confirmationFieldInput", "right");
    click("encryptButton");
    QTRY_COMPARE_WITH_TIMEOUT(
        snackbar(), "Encryption completed.\n" + test::nativePath(dir / "doc.txt.zelk"), 60000);

    page->showSection("decryption");
    const QString container = QString::fromStdString((dir / "doc.txt.zelk").string());
    decryption()->_setDecryptionFile(container);
    type("passwordFieldInput", "wrong");
    click("decryptButton");
    // Only the prefix is fixed, not the wording of the reason. Waiting for it also passes over the
    // encryption's message, which may still be on show.
    QTRY_VERIFY_WITH_TIMEOUT(snackbar().startsWith("Error: "), 60000);
    QVERIFY(!decryption()->busy());
    // File and password stay as they were, so the user can correct the password and try again
    // without choosing the container anew.
    QCOMPARE(decryption()->selectedFile(), container);
    QCOMPARE(decryption()->password(), QString("wrong"));
    // A dropped file that is no container is refused; the selection stays.
    drop("decryptionFileArea", {file});
    QCOMPARE(decryption()->selectedFile(), container);
  }

  void modesKeepTheStateAndOtherSectionsDropIt() {
    const fs::path file = makeFile("keep.txt", 10);
    page->showSection("encryption");
    drop("encryptionFileArea", {file});
    QTRY_COMPARE(encryption()->fileCount(), 1);
    type("passwordFieldInput", "kept");
    // Kept to show that the standard and pro sections share one state object, not two with equal
    // contents.
    EncryptionViewState* before = encryption();
    page->showSection("pro");
    QVERIFY(QQuickTest::qWaitForPolish(window));
    QCOMPARE(encryption(), before);
    QCOMPARE(encryption()->fileCount(), 1);
    QCOMPARE(item("passwordFieldInput")->property("text").toString(), QString("kept"));
    QVERIFY(item("proSettingsPanel") != nullptr);
    page->showSection("encryption");
    QCOMPARE(encryption(), before);
    // Going through the decryption section drops the state. That is judged by the empty contents
    // and not by the pointer, because a new object can get the address of an old one.
    page->showSection("decryption");
    page->showSection("encryption");
    QCOMPARE(encryption()->fileCount(), 0);
    QCOMPARE(encryption()->password(), QString());
  }

  // A message with an action stays longer than a plain one, and its time does not run while the
  // keyboard's focus is in it; it ends when closed or when the next message comes. Its buttons
  // are named and reached by Tab; a plain message has none. Closing it leaves the keyboard's
  // focus on a control, never on nothing.
  void aMessageWithAnActionStaysWhileTheUserIsAtIt_data() {
    QTest::addColumn<QString>("ending");
    QTest::newRow("Escape on its button") << "Escape";
    QTest::newRow("Close pressed with Space") << "Close";
    QTest::newRow("the next message") << "next";
  }
  void aMessageWithAnActionStaysWhileTheUserIsAtIt() {
    QFETCH(QString, ending);
    page->showSection("encryption");
    auto* timer = window->findChild<QObject*>("snackbarTimer");
    QVERIFY(timer != nullptr);
    int acted = 0;
    // Shown directly, without a job, so the path in the text needs no file behind it. The callback
    // counts how often the action ran.
    TransientMessages::instance()->show("Encryption completed.\n/home/u/big.bin.zelk",
                                        "show_in_folder", [&acted] { ++acted; });
    QTRY_VERIFY(item("snackbar")->isVisible());
    QVERIFY(timer->property("running").toBool());
    QCOMPARE(timer->property("interval").toInt(), theme::kActionMessageDuration);
    QVERIFY(theme::kActionMessageDuration > theme::kMessageDuration);
    // Asks the accessibility interface, so this is the name a screen reader is given, which need
    // not be the text drawn on the control.
    auto name = [this](const char* control) {
      return QAccessible::queryAccessibleInterface(item(control))->text(QAccessible::Name);
    };
    QCOMPARE(name("snackbar"), QString("Encryption completed.\n/home/u/big.bin.zelk"));
    QCOMPARE(QAccessible::queryAccessibleInterface(item("snackbar"))->role(),
             QAccessible::AlertMessage);
    QCOMPARE(name("snackbarAction"), QString("Show in folder"));
    QCOMPARE(name("snackbarClose"), QString("Close"));
    QCOMPARE(reachedByTab({"snackbarAction", "snackbarClose"}),
             (QStringList{"snackbarAction", "snackbarClose"}));
    // The walk above ended on the Close button, so one step back lands on the action.
    QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(focused(), QString("snackbarAction"));
    QTest::keyClick(window, Qt::Key_Space);
    // Pressing the action runs it once but does not end the message, and the timer stands still
    // because the focus is inside.
    QCOMPARE(acted, 1);
    QVERIFY(item("snackbar")->isVisible());
    QVERIFY(!timer->property("running").toBool());

    if (ending == "Escape") {
      QTest::keyClick(window, Qt::Key_Escape);
    } else if (ending == "Close") {
      QTest::keyClick(window, Qt::Key_Tab);
      QCOMPARE(focused(), QString("snackbarClose"));
      QTest::keyClick(window, Qt::Key_Space);
    } else {
      // The next message takes over although the focus was in the old one: the action goes, and
      // the timer runs again with the shorter time of a plain message.
      TransientMessages::instance()->show("Select Files");
      QCOMPARE(snackbar(), QString("Select Files"));
      QVERIFY(!item("snackbarAction")->isVisible());
      QVERIFY(timer->property("running").toBool());
      QCOMPARE(timer->property("interval").toInt(), theme::kMessageDuration);
    }
    if (ending != "next") QTRY_COMPARE(snackbar(), QString());
    // Hiding a control that has the focus can leave the window with no focus item, and key presses
    // would then reach nothing. The focus must also not stay on a control of the message. The
    // count below shows that closing did not run the action again.
    QVERIFY(window->activeFocusItem() != nullptr);
    QVERIFY(!focused().startsWith("snackbar"));
    QCOMPARE(acted, 1);
  }

  void aJobThatEndsAfterItsScreenWasLeftStillReports() {
    const fs::path file = makeFile("late.bin", 16 << 20);
    page->showSection("encryption");
    drop("encryptionFileArea", {file});
    QTRY_COMPARE(encryption()->fileCount(), 1);
    type("passwordFieldInput", "pw");
    type("confirmationFieldInput", "pw");
    click("encryptButton");
    // The section changes right after the start, with no wait for the job. Both the message and
    // the container must still come, so neither may depend on the screen that started the job.
    page->showSection("home");
    QTRY_COMPARE_WITH_TIMEOUT(
        snackbar(), "Encryption completed.\n" + test::nativePath(dir / "late.bin.zelk"), 60000);
    QVERIFY(fs::exists(dir / "late.bin.zelk"));
  }

  // The strength bars appear in a place kept for them: the Encrypt button does not move when the
  // first character is typed, nor when the password is emptied again.
  void theEncryptButtonStaysPutAsTheBarsAppear() {
    page->showSection("encryption");
    QVERIFY(QQuickTest::qWaitForPolish(window));
    QVERIFY(!item("strengthIndicator")->isVisible());
    // Measured in scene coordinates: the button's own y is relative to its parent and would not
    // change if the parent were pushed down.
    auto buttonY = [&] {
      QQuickItem* button = item("encryptButton");
      return button->mapToScene(QPointF(0, 0)).y();
    };
    // Taken only after the polish above, because layouts place their items during polish; an
    // earlier value could differ without any password typed.
    const qreal before = buttonY();
    type("passwordFieldInput", "S");
    QTRY_VERIFY(item("strengthIndicator")->isVisible());
    QVERIFY(QQuickTest::qWaitForPolish(window));
    // Bars without height would leave the button in place whatever the layout did, so the check
    // below would prove nothing.
    QVERIFY(item("strengthIndicator")->height() > 0);
    QCOMPARE(buttonY(), before);
    QTest::keyClick(window, Qt::Key_Backspace);
    QTRY_COMPARE(encryption()->password(), QString());
    QVERIFY(QQuickTest::qWaitForPolish(window));
    QVERIFY(!item("strengthIndicator")->isVisible());
    QCOMPARE(buttonY(), before);
  }

  // A field's help shows under its icon, where it covers no other field, and the first click on
  // a field, the one before or its own, goes to that field, whether the help showed for the
  // pointer or for the keys.
  void aFieldsHelpLeavesTheOtherFieldsFree_data() {
    QTest::addColumn<bool>("byKeyboard");
    QTest::addColumn<QString>("clicked");
    // Two fields, each with the pointer and with the keyboard, make four rows.
    for (const char* field : {"iterationsFieldInput", "chunkSizeFieldInput"}) {
      QTest::addRow("pointer, then %s", field) << false << QString(field);
      QTest::addRow("keyboard, then %s", field) << true << QString(field);
    }
  }
  void aFieldsHelpLeavesTheOtherFieldsFree() {
    QFETCH(bool, byKeyboard);
    QFETCH(QString, clicked);
    page->showSection("pro");
    QVERIFY(QQuickTest::qWaitForPolish(window));
    QQuickItem* chunk = item("chunkSizeField");
    QVERIFY(chunk != nullptr);
    QQuickItem* info = test::findItem(chunk, "infoButton");
    QVERIFY(info != nullptr);
    // A popup is not an item in the visual tree, so the tip is looked up as a child object of its
    // icon.
    QObject* tip = info->findChild<QObject*>("infoTip");
    QVERIFY(tip != nullptr);
    // The field's own input takes the focus first, which scrolls the panel to it.
    item("chunkSizeFieldInput")->forceActiveFocus(Qt::TabFocusReason);
    QVERIFY(QQuickTest::qWaitForPolish(window));
    if (byKeyboard) {
      // The icon stands just before its input in the Tab chain, so one step back from the input
      // focuses it and opens the help.
      QTest::keyClick(window, Qt::Key_Backtab, Qt::ShiftModifier);
      QTRY_VERIFY(info->hasActiveFocus());
    } else {
      QTest::mouseMove(window, centreOf(info));
    }
    QTRY_VERIFY(tip->property("opened").toBool());
    QVERIFY(QQuickTest::qWaitForPolish(window));
    // A popup's x and y are relative to its parent item, so they are mapped through the icon. With
    // the icon's corner at (300, 400) and the tip at (0, 24), the rectangle starts at (300, 424).
    // The field below is mapped to the same scene coordinates; rectangles that only touch do not
    // count as intersecting.
    const QRectF shown(
        info->mapToScene(QPointF(tip->property("x").toReal(), tip->property("y").toReal())),
        QSizeF(tip->property("width").toReal(), tip->property("height").toReal()));
    QQuickItem* iterations = item("iterationsFieldInput");
    const QRectF field(iterations->mapToScene(QPointF(0, 0)),
                       QSizeF(iterations->width(), iterations->height()));
    QVERIFY2(!shown.intersects(field), "the help covers the iterations field");
    // Clicked while the help is still open. This one click must both reach the field and make the
    // help go; a popup that kept the press for itself would fail here.
    click(qPrintable(clicked));
    QTRY_COMPARE(focused(), clicked);
    QTRY_VERIFY(!tip->property("visible").toBool());
  }

  void theOnScreenKeyboardFillsTheField() {
    settings()->setUseOnScreenKeyboard(true);
    page->showSection("decryption");
    QVERIFY(QQuickTest::qWaitForPolish(window));
    QVERIFY(item("keyboardIcon")->isVisible());
    click("passwordFieldInput");
    QTRY_VERIFY(keyboardOpen());
    // The keys get their places during polish; a click sent earlier could miss them.
    QTRY_VERIFY(QQuickTest::qWaitForPolish(window));
    click("key_Q");
    click("key_1");
    click("key_!");
    // The panel shows one bullet (U+2022) for each character and not the characters themselves.
    QCOMPARE(item("keyboardDisplay")->property("text").toString(), QString(3, QChar(0x2022)));
    // Q, 1 and ! become Q1 after the backspace and Q12 after the next key. Done then hands the
    // text to the field.
    click("keyboardBackspace");
    click("key_2");
    click("keyboardDone");
    QTRY_COMPARE(decryption()->password(), QString("Q12"));
    QTRY_VERIFY(!keyboard()->property("visible").toBool());
    // Closed without a result: the field keeps its text.
    click("passwordFieldInput");
    QTRY_VERIFY(keyboardOpen());
    QTRY_VERIFY(QQuickTest::qWaitForPolish(window));
    click("key_A");
    click("keyboardClose");
    QTRY_VERIFY(!keyboard()->property("visible").toBool());
    // The A pressed before closing is discarded: what is typed in the panel reaches the password
    // only through Done. Escape, below, behaves the same way.
    QCOMPARE(decryption()->password(), QString("Q12"));
    click("passwordFieldInput");
    QTRY_VERIFY(keyboardOpen());
    QTRY_VERIFY(QQuickTest::qWaitForPolish(window));
    click("key_B");
    QTest::keyClick(window, Qt::Key_Escape);
    QTRY_VERIFY(!keyboard()->property("visible").toBool());
    QCOMPARE(decryption()->password(), QString("Q12"));
    settings()->setUseOnScreenKeyboard(false);
  }

  void theDialogOpensAndACancelChangesNothing() {
    page->showSection("encryption");
    click("encryptionFileArea");
    FilePickerService* picker = encryption()->filePicker();
    QVERIFY(picker != nullptr);
    QTRY_VERIFY(picker->isOpen());
    QTRY_VERIFY(picker->dialog()->isVisible());
    // Multiple selection of existing files, every file admitted.
    QCOMPARE(picker->dialog()->fileMode(), QFileDialog::ExistingFiles);
    QCOMPARE(picker->dialog()->nameFilters(), QStringList{"All Files (*)"});
    QSignalSpy picked(picker, &FilePickerService::picked);
    // The counter is compared and not the text, since a repeated message would leave the text
    // unchanged.
    const int messagesBefore = TransientMessages::instance()->serial();
    QMetaObject::invokeMethod(picker->dialog(), "reject");
    QTRY_COMPARE(picked.count(), 1);
    // A cancelled dialog still emits picked, with an empty list, so whoever receives it has to
    // take an empty list as no choice.
    QCOMPARE(picked.first().first().toStringList(), QStringList());
    QCOMPARE(encryption()->fileCount(), 0);
    QCOMPARE(TransientMessages::instance()->serial(), messagesBefore);
  }

  // With the keyboard alone: Tab reaches every control in reading order.
  void tabReachesEveryControl_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("standard") << "encryption"
                              << QStringList{"encryptionFileArea", "eachFileBox",
                                             "passwordFieldInput", "confirmationFieldInput",
                                             "encryptButton"};
    QTest::newRow("pro") << "pro" << QStringList{"encryptionFileArea",  "eachFileBox",
                                                 "passwordFieldInput",  "confirmationFieldInput",
                                                 "encryptButton",       "templateBox",
                                                 "algorithmBox",        "pbkdf2Radio",
                                                 "argon2Radio",         "iterationsFieldInput",
                                                 "chunkSizeFieldInput", "zeroizeBox"};
    QTest::newRow("decryption") << "decryption"
                                << QStringList{"decryptionFileArea", "passwordFieldInput",
                                               "decryptButton"};
  }
  void tabReachesEveryControl() {
    QFETCH(QString, section);
    QFETCH(QStringList, order);
    page->showSection(section);
    QVERIFY(QQuickTest::qWaitForPolish(window));
    // The list is both what to look for and the expected sequence, so a control that is missed and
    // one reached out of turn both fail.
    QCOMPARE(reachedByTab(order), order);
  }

  // Space, Return and Enter act on the focused button as a click does.
  void keysActivateTheFocusedControl_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("expected");  // the message shown; empty: the file dialog opens
    // The key goes through the table as an int because a value must have exactly its column's
    // type; the test casts it back. Return is the main key and Enter the one on the keypad. Three
    // keys on three controls make nine rows.
    for (const auto& [name, key] :
         {std::pair{"Space", int(Qt::Key_Space)}, std::pair{"Return", int(Qt::Key_Return)},
          std::pair{"Enter", int(Qt::Key_Enter)}}) {
      QTest::addRow("%s on Encrypt", name) << "encryption"
                                           << "encryptButton" << key << "Select Files";
      QTest::addRow("%s on Decrypt", name) << "decryption"
                                           << "decryptButton" << key << "Select File";
      QTest::addRow("%s on the file area", name) << "encryption"
                                                 << "encryptionFileArea" << key << "";
    }
  }
  void keysActivateTheFocusedControl() {
    QFETCH(QString, section);
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(QString, expected);
    page->showSection(section);
    QVERIFY(QQuickTest::qWaitForPolish(window));
    // The limit turns a control that Tab cannot reach into a failed comparison below instead of an
    // endless loop.
    for (int i = 0; i < 40 && focused() != control; ++i) QTest::keyClick(window, Qt::Key_Tab);
    QCOMPARE(focused(), control);
    // Several rows expect the same text, so a message left from an earlier row could pass for a
    // new one. The serial shows that this key press brought it.
    const int before = TransientMessages::instance()->serial();
    QTest::keyClick(window, static_cast<Qt::Key>(key));
    if (expected.isEmpty()) {
      // The picker is tested for null inside the retried expression, so the wait also covers the
      // time before it exists.
      QTRY_VERIFY(encryption()->filePicker() != nullptr && encryption()->filePicker()->isOpen());
      // Cancelled so that no dialog is still open when cleanup closes the window.
      QMetaObject::invokeMethod(encryption()->filePicker()->dialog(), "reject");
    } else {
      QTRY_COMPARE(TransientMessages::instance()->serial(), before + 1);
      QCOMPARE(message(), expected);
    }
  }

  // Every stop of the screen's Tab chain names itself to a screen reader.
  void everyControlHasAnAccessibleName_data() {
    QTest::addColumn<QString>("section");
    QTest::newRow("standard") << "encryption";
    QTest::newRow("pro") << "pro";
    QTest::newRow("decryption") << "decryption";
  }
  void everyControlHasAnAccessibleName() {
    QFETCH(QString, section);
    page->showSection(section);
    QVERIFY(QQuickTest::qWaitForPolish(window));
    const QList<QQuickItem*> chain = screenTabChain();
    // With an empty chain the loop would check nothing and the test would pass.
    QVERIFY(!chain.isEmpty());
    QVERIFY(!chain.contains(nullptr));
    for (QQuickItem* focus : chain) {
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(focus);
      // An item may have no object name, so the failure text adds its class to make it findable.
      QVERIFY2(accessible != nullptr,
               qPrintable(focus->objectName() + " " + focus->metaObject()->className()));
      QVERIFY2(!accessible->text(QAccessible::Name).isEmpty(),
               qPrintable(focus->objectName() + " " + focus->metaObject()->className()));
    }
  }
};

// With Qt Widgets in the build this creates a QApplication, which the QFileDialog used here needs.
// The moc include below is required because the Q_OBJECT class is defined in a source file and not
// in a header.
QTEST_MAIN(TestScreens)
#include "tst_screens.moc"
