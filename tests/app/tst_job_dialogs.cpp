// The questions of a running job in the real window: the replace dialog answered with the
// keyboard alone and with the mouse, its list of a group's taken members (scrolling when long),
// the file area locked while the job waits, and the window that asks before it closes during a
// job and then either keeps it or stops it, leaving nothing of it. Real files, real jobs in their
// worker threads; any QML warning fails.
#include <QtQuickTest/quicktest.h>
#include <QAccessible>
#include <QDir>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app_language.h"
#include "native_path.h"
#include "pages/decryption_view_state.h"
#include "pages/encryption_view_state.h"
#include "services/file_decryption_service.h"
#include "services/file_encryption_service.h"
#include "services/job_control.h"
#include "services/transient_messages.h"
#include "theme.h"
#include "widgets/replace_question_state.h"
#include "window_test_support.h"

using namespace zelk;
namespace fs = std::filesystem;

namespace {

constexpr int kJobTimeout = 60000;

}  // namespace

class TestJobDialogs : public test::WindowTest {
  Q_OBJECT

  fs::path makeFile(const std::string& name, const std::string& bytes) {
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }
  static std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  QStringList listing() {
    QStringList names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      names << QString::fromStdString(entry.path().filename().string());
    }
    names.sort();
    return names;
  }
  static bool opensWith(const fs::path& path, const std::string& password) {
    try {
      FileDecryptionService::instance().verifyFile(path.string(), password);
      return true;
    } catch (const std::exception& e) {
      qWarning("%s: %s", path.c_str(), e.what());
      return false;
    }
  }
  // A container of `names` made by the engine itself, quickly.
  fs::path makeContainer(const std::vector<std::string>& names, const std::string& password) {
    EncryptFilesArgs args;
    for (const std::string& name : names) args.paths.push_back((dir / name).string());
    args.password = password;
    args.customIterations = 1000;
    return FileEncryptionService::instance().encryptFiles(args);
  }

  EncryptionViewState* encryption() {
    return content()->property("viewState").value<EncryptionViewState*>();
  }
  DecryptionViewState* decryption() {
    return content()->property("viewState").value<DecryptionViewState*>();
  }
  ReplaceQuestionState* question() {
    return content()
        ->property("viewState")
        .value<QObject*>()
        ->property("replaceQuestion")
        .value<ReplaceQuestionState*>();
  }
  // The dialogs are popups: not items of the screen's tree, found as its (or the window's)
  // objects.
  QObject* replaceDialog() { return content()->findChild<QObject*>("replaceDialog"); }
  QObject* quitDialog() { return window->findChild<QObject*>("quitDialog"); }
  static bool opened(QObject* popup) {
    return popup != nullptr && popup->property("opened").toBool();
  }
  static bool shownNow(QObject* popup) {
    return popup != nullptr && popup->property("visible").toBool();
  }
  QString lastMessage() { return TransientMessages::instance()->text(); }
  void press(const QString& keys) {
    for (const QString& key : keys.split(' ')) {
      if (key == "Tab") QTest::keyClick(window, Qt::Key_Tab);
      if (key == "Backtab") QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
      if (key == "Space") QTest::keyClick(window, Qt::Key_Space);
      if (key == "Return") QTest::keyClick(window, Qt::Key_Return);
      if (key == "Enter") QTest::keyClick(window, Qt::Key_Enter);
      if (key == "Escape") QTest::keyClick(window, Qt::Key_Escape);
    }
  }

  // Starts a job through the window whose output name is taken, and waits until the replace
  // dialog shows its question. Encrypting: a.txt, whose a.txt.zelk exists (Pro mode at its
  // lowest PBKDF2 cost). Decrypting: doc.txt.zelk, whose doc.txt.txt exists.
  void startWithATakenName(bool encrypting) {
    if (encrypting) {
      const fs::path plain = makeFile("a.txt", "the plaintext");
      makeFile("a.txt.zelk", "a file of the user's");
      page->showSection("pro");
      drop("encryptionFileArea", {plain});
      QTRY_COMPARE(encryption()->fileCount(), 1);
      encryption()->setIterationsText("50000");
      type("passwordFieldInput", "pw");
      type("confirmationFieldInput", "pw");
      click("encryptButton");
    } else {
      makeFile("doc.txt", "the document");
      const fs::path container = makeContainer({"doc.txt"}, "pw");
      fs::remove(dir / "doc.txt");
      makeFile("doc.txt.txt", "a file of the user's");
      page->showSection("decryption");
      decryption()->_setDecryptionFile(QString::fromStdString(container.string()));
      type("passwordFieldInput", "pw");
      click("decryptButton");
    }
    QTRY_VERIFY_WITH_TIMEOUT(opened(replaceDialog()), kJobTimeout);
    QVERIFY(question()->open());
  }
  fs::path takenName(bool encrypting) { return dir / (encrypting ? "a.txt.zelk" : "doc.txt.txt"); }
  // What the answer to startWithATakenName()'s question leaves, once the job has ended.
  void checkOutcome(bool encrypting, const QString& choice, const QStringList& others = {}) {
    QTRY_VERIFY_WITH_TIMEOUT(!RunningJobs::instance()->running(), kJobTimeout);
    QVERIFY(!question()->open());
    QTRY_VERIFY(!shownNow(replaceDialog()));
    const fs::path taken = takenName(encrypting);
    const fs::path second = dir / (encrypting ? "a.txt (2).zelk" : "doc.txt (2).txt");
    QStringList files = encrypting ? QStringList{"a.txt", "a.txt.zelk"}
                                   : QStringList{"doc.txt.txt", "doc.txt.zelk"};
    if (choice == "keepBoth") files << QString::fromStdString(second.filename().string());
    files << others;
    files.sort();
    QCOMPARE(listing(), files);
    const std::string old = "a file of the user's";
    if (choice == "replace") {
      if (encrypting) QVERIFY(opensWith(taken, "pw"));
      if (!encrypting) QCOMPARE(bytesOf(taken), std::string("the document"));
    } else {
      QCOMPARE(bytesOf(taken), old);
    }
    if (choice == "keepBoth") {
      if (encrypting) QVERIFY(opensWith(second, "pw"));
      if (!encrypting) QCOMPARE(bytesOf(second), std::string("the document"));
    }
    // The message names the output the answer gave: the replaced name or the numbered one.
    const QString done = (encrypting ? "Encryption completed.\n" : "Decryption completed.\n") +
                         QString::fromStdString((choice == "keepBoth" ? second : taken).string());
    QCOMPARE(lastMessage(), choice == "cancel" ? QString("Cancelled") : done);
  }

 private slots:
  void initTestCase() { test::setUpUserInterface(); }

  void init() { openWindowWithFolder("zelk-dialogs"); }

  void cleanup() {
    engine.reset();  // a waiting question is answered Cancel as its screen goes
    QTRY_VERIFY_WITH_TIMEOUT(!RunningJobs::instance()->running(), kJobTimeout);
    fs::remove_all(dir);
    closeWindow();
  }

  // With the keyboard alone: the dialog opens with the focus on Cancel; Tab reaches the other
  // buttons, Space, Return and Enter press the focused one, Escape cancels from any of them.
  void theKeyboardAnswers_data() {
    QTest::addColumn<bool>("encrypting");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("choice");
    QTest::newRow("Escape") << true << "Escape"
                            << "cancel";
    QTest::newRow("Space on Cancel") << false << "Space"
                                     << "cancel";
    QTest::newRow("Return on Cancel") << true << "Return"
                                      << "cancel";
    QTest::newRow("Tab, Space on Replace") << true << "Tab Space"
                                           << "replace";
    QTest::newRow("Tab, Return on Replace") << false << "Tab Return"
                                            << "replace";
    QTest::newRow("Tab, Tab, Enter on Keep both") << true << "Tab Tab Enter"
                                                  << "keepBoth";
    QTest::newRow("Shift+Tab, Space on Keep both") << false << "Backtab Space"
                                                   << "keepBoth";
    QTest::newRow("Tab, Escape on Replace") << false << "Tab Escape"
                                            << "cancel";
    QTest::newRow("Backtab, Escape on Keep both") << true << "Backtab Escape"
                                                  << "cancel";
  }
  void theKeyboardAnswers() {
    QFETCH(bool, encrypting);
    QFETCH(QString, keys);
    QFETCH(QString, choice);
    startWithATakenName(encrypting);
    if (QTest::currentTestFailed()) return;
    QTRY_COMPARE(focused(), QString("cancelReplaceButton"));
    QVERIFY(window->activeFocusItem()->property("visualFocus").toBool());
    press(keys);
    checkOutcome(encrypting, choice);
  }

  // Tab and Shift+Tab go round the dialog's buttons and never to the screen behind it.
  void tabStaysWithinTheDialog() {
    startWithATakenName(true);
    if (QTest::currentTestFailed()) return;
    QTRY_COMPARE(focused(), QString("cancelReplaceButton"));
    QStringList forward;
    for (int i = 0; i < 6; ++i) {
      QTest::keyClick(window, Qt::Key_Tab);
      forward << focused();
      // A screen reader hears each button as what it says.
      QQuickItem* focus = window->activeFocusItem();
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(focus);
      QVERIFY(accessible != nullptr);
      QCOMPARE(accessible->role(), QAccessible::Button);
      QCOMPARE(accessible->text(QAccessible::Name), focus->property("text").toString());
    }
    QCOMPARE(forward, (QStringList{"replaceButton", "keepBothButton", "cancelReplaceButton",
                                   "replaceButton", "keepBothButton", "cancelReplaceButton"}));
    QStringList backward;
    for (int i = 0; i < 3; ++i) {
      QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
      backward << focused();
    }
    QCOMPARE(backward, (QStringList{"keepBothButton", "replaceButton", "cancelReplaceButton"}));
    QVERIFY(question()->open());  // moving the focus answers nothing
    QCOMPARE(listing(), (QStringList{"a.txt", "a.txt.zelk"}));
  }

  // With the mouse: each button answers; a click beside the dialog answers nothing.
  void theMouseAnswers_data() {
    QTest::addColumn<bool>("encrypting");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("choice");
    QTest::newRow("Keep both, encrypting") << true << "keepBothButton"
                                           << "keepBoth";
    QTest::newRow("Keep both, decrypting") << false << "keepBothButton"
                                           << "keepBoth";
    QTest::newRow("Replace") << true << "replaceButton"
                             << "replace";
    QTest::newRow("Cancel") << false << "cancelReplaceButton"
                            << "cancel";
  }
  void theMouseAnswers() {
    QFETCH(bool, encrypting);
    QFETCH(QString, button);
    QFETCH(QString, choice);
    startWithATakenName(encrypting);
    if (QTest::currentTestFailed()) return;
    // One name: its path, and the texts for one file.
    QCOMPARE(replaceDialog()->property("title").toString(), QString("Replace file?"));
    QCOMPARE(textOf("replaceExplanation"), QString("A file with this name already exists:"));
    QCOMPARE(item("replaceNames")->property("model").toStringList(),
             QStringList{test::nativePath(takenName(encrypting))});
    QCOMPARE(textOf("replaceButton"), QString("Replace"));
    QCOMPARE(textOf("keepBothButton"), QString("Keep both"));
    QCOMPARE(textOf("cancelReplaceButton"), QString("Cancel"));
    // The dialog is modal and stays until answered.
    QVERIFY(QQuickTest::qWaitForPolish(window));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      centreOf(item(encrypting ? "encryptButton" : "decryptButton")));
    QVERIFY(question()->open());
    QVERIFY(opened(replaceDialog()));
    click(qPrintable(button));
    checkOutcome(encrypting, choice);
  }

  // A group's taken members are listed in one dialog, every one of them; a long list scrolls.
  void theDialogListsEveryTakenMember_data() {
    QTest::addColumn<int>("members");
    QTest::addColumn<int>("taken");
    QTest::newRow("two of three") << 3 << 2;
    QTest::newRow("forty of forty") << 40 << 40;
  }
  void theDialogListsEveryTakenMember() {
    QFETCH(int, members);
    QFETCH(int, taken);
    std::vector<std::string> names;
    for (int i = 0; i < members; ++i) {
      names.push_back(QString("member %1.txt").arg(i, 2, 10, QChar('0')).toStdString());
      makeFile(names.back(), "packed " + names.back());
    }
    const fs::path container = makeContainer(names, "pw");
    QStringList expected;
    for (int i = 0; i < members; ++i) {
      if (i < taken) {
        makeFile(names[static_cast<std::size_t>(i)], "the user's");
        expected << test::nativePath(dir / names[static_cast<std::size_t>(i)]);
      } else {
        fs::remove(dir / names[static_cast<std::size_t>(i)]);
      }
    }
    const QStringList before = listing();
    page->showSection("decryption");
    decryption()->_setDecryptionFile(QString::fromStdString(container.string()));
    type("passwordFieldInput", "pw");
    click("decryptButton");
    QTRY_VERIFY_WITH_TIMEOUT(opened(replaceDialog()), kJobTimeout);
    QVERIFY(QQuickTest::qWaitForPolish(window));

    QCOMPARE(replaceDialog()->property("title").toString(), QString("Replace files?"));
    QCOMPARE(textOf("replaceExplanation"), QString("These files already exist in the folder:"));
    QCOMPARE(textOf("replaceButton"), QString("Replace all"));
    QQuickItem* list = item("replaceNames");
    QCOMPARE(list->property("model").toStringList(), expected);
    QCOMPARE(list->property("count").toInt(), taken);
    QVERIFY(list->isVisible());
    QVERIFY(list->height() > 0);
    const qreal contentHeight = list->property("contentHeight").toReal();
    if (taken <= 3) {
      // All of them in view at once.
      QVERIFY(contentHeight <= list->height());
      QStringList texts;
      const auto* view = list->property("contentItem").value<QQuickItem*>();
      for (QQuickItem* delegate : view->childItems()) {
        // The delegates, not the view's own items.
        const QVariant text = delegate->property("text");
        if (text.isValid() && delegate->isVisible()) texts << text.toString();
      }
      texts.sort();
      QCOMPARE(texts, expected);
    } else {
      // More than fit: the list scrolls, by the wheel as by its bar, to the last name.
      QVERIFY2(contentHeight > list->height(),
               qPrintable(QString("%1 in %2").arg(contentHeight).arg(list->height())));
      QCOMPARE(list->property("contentY").toReal(), 0.0);
      const QPoint at = centreOf(list);
      QWheelEvent wheel(at, window->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(window, &wheel);
      QTRY_VERIFY(list->property("contentY").toReal() > 0);
      QVERIFY(question()->open());
      QMetaObject::invokeMethod(list, "positionViewAtEnd");
      QVERIFY(QQuickTest::qWaitForPolish(window));
      bool lastShown = false;
      const auto* view = list->property("contentItem").value<QQuickItem*>();
      for (QQuickItem* delegate : view->childItems()) {
        if (delegate->property("text").toString() == expected.last()) {
          const QRectF box = delegate->mapRectToItem(list, delegate->boundingRect());
          lastShown = box.top() >= 0 && box.bottom() <= list->height() + 0.5;
        }
      }
      QVERIFY(lastShown);
    }
    // The whole dialog, buttons and all, stays inside the window.
    QQuickItem* buttons = item("cancelReplaceButton");
    const QRectF box = buttons->mapRectToScene(buttons->boundingRect());
    QVERIFY(box.bottom() <= window->height() && box.top() >= 0);

    // Another language while the question waits: its texts follow at once.
    engine->singletonInstance<AppLanguage*>(qmlTypeId("ZelkSuite", 1, 0, "AppLanguage"))
        ->changeLanguage("de");
    QCOMPARE(replaceDialog()->property("title").toString(), QString("Dateien ersetzen?"));
    QCOMPARE(textOf("replaceExplanation"), QString("Diese Dateien existieren bereits im Ordner:"));
    QCOMPARE(textOf("replaceButton"), QString("Alle ersetzen"));
    QCOMPARE(textOf("keepBothButton"), QString("Beide behalten"));
    QVERIFY(question()->open());

    click("cancelReplaceButton");
    QTRY_VERIFY_WITH_TIMEOUT(!RunningJobs::instance()->running(), kJobTimeout);
    QCOMPARE(lastMessage(), QString("Abgebrochen"));
    QCOMPARE(listing(), before);
    QCOMPARE(bytesOf(dir / names.front()), std::string("the user's"));
  }

  // While the job waits, the file area takes nothing: dimmed, its delete button disabled,
  // drops refused, and it says why; after the job it takes files again.
  void theFileAreaIsLockedWhileTheJobWaits_data() {
    QTest::addColumn<bool>("encrypting");
    QTest::newRow("encryption") << true;
    QTest::newRow("decryption") << false;
  }
  void theFileAreaIsLockedWhileTheJobWaits() {
    QFETCH(bool, encrypting);
    const char* areaName = encrypting ? "encryptionFileArea" : "decryptionFileArea";
    const fs::path other = makeFile("other.txt", "another file");
    startWithATakenName(encrypting);
    if (QTest::currentTestFailed()) return;
    QVERIFY(QQuickTest::qWaitForPolish(window));
    QQuickItem* area = item(areaName);
    QVERIFY(area->property("locked").toBool());
    QCOMPARE(area->opacity(), theme::kLockedOpacity);
    QQuickItem* remove = test::findItem(area, "deleteButton");
    QVERIFY(remove != nullptr);
    QVERIFY(remove->isVisible());
    QVERIFY(!remove->isEnabled());
    QVERIFY(!test::findItem(area, "fileDropArea")->isEnabled());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(area);
    QVERIFY(accessible != nullptr);
    QCOMPARE(accessible->text(QAccessible::Description),
             QString("The files cannot be changed while the job runs."));
    const QStringList filesBefore =
        encrypting ? encryption()->fileList() : QStringList{decryption()->selectedFile()};
    if (encrypting) {
      QVERIFY(!dropTaken(areaName, {other}));
      QCOMPARE(encryption()->fileList(), filesBefore);
    }

    click("keepBothButton");
    checkOutcome(encrypting, "keepBoth", {"other.txt"});
    QVERIFY(QQuickTest::qWaitForPolish(window));
    QVERIFY(!area->property("locked").toBool());
    QCOMPARE(area->opacity(), 1.0);
    QCOMPARE(accessible->text(QAccessible::Description), QString());
    if (encrypting) {
      // The same drop, now taken.
      QSignalSpy added(encryption(), &EncryptionViewState::filesAdded);
      QVERIFY(dropTaken(areaName, {other}));
      QVERIFY(added.wait(kJobTimeout));
      QCOMPARE(encryption()->fileList(), QStringList{QString::fromStdString(other.string())});
      QVERIFY(test::findItem(area, "deleteButton")->isEnabled());
    }
  }

  // Closing the window while a job waits asks first. Keep running leaves job and question as
  // they were; Stop and quit ends the job with nothing written, then the program quits.
  void closingDuringAJobAsksFirst_data() {
    QTest::addColumn<QString>("job");     // encryption, decryption, or a group's decryption
    QTest::addColumn<QString>("action");  // a button to click, or keys to press
    QTest::addColumn<bool>("stops");
    QTest::newRow("Keep running, clicked") << "encryption"
                                           << "keepRunningButton" << false;
    QTest::newRow("Keep running, Return on the first focus") << "decryption"
                                                             << "Return" << false;
    QTest::newRow("Keep running, Escape") << "encryption"
                                          << "Escape" << false;
    QTest::newRow("Stop and quit, clicked, encrypting") << "encryption"
                                                        << "stopAndQuitButton" << true;
    QTest::newRow("Stop and quit, clicked, decrypting") << "decryption"
                                                        << "stopAndQuitButton" << true;
    QTest::newRow("Stop and quit, clicked, a group past its MAC check")
        << "group"
        << "stopAndQuitButton" << true;
    QTest::newRow("Stop and quit, Tab and Space") << "encryption"
                                                  << "Tab Space" << true;
  }
  void closingDuringAJobAsksFirst() {
    QFETCH(QString, job);
    QFETCH(QString, action);
    QFETCH(bool, stops);
    const bool encrypting = job == "encryption";
    fs::path taken = takenName(encrypting);
    if (job == "group") {
      // Asked about its one taken member once its payload is known to be whole.
      makeFile("x.txt", "x packed");
      makeFile("y.txt", "y packed");
      const fs::path container = makeContainer({"x.txt", "y.txt"}, "pw");
      taken = makeFile("x.txt", "a file of the user's");
      fs::remove(dir / "y.txt");
      page->showSection("decryption");
      decryption()->_setDecryptionFile(QString::fromStdString(container.string()));
      type("passwordFieldInput", "pw");
      click("decryptButton");
      QTRY_VERIFY_WITH_TIMEOUT(opened(replaceDialog()), kJobTimeout);
      QCOMPARE(question()->names(), QStringList{test::nativePath(taken)});
    } else {
      startWithATakenName(encrypting);
    }
    if (QTest::currentTestFailed()) return;
    const QStringList before = listing();
    QSignalSpy ready(RunningJobs::instance(), &RunningJobs::readyToQuit);
    QSignalSpy quit(engine.get(), &QQmlEngine::quit);

    window->close();
    QVERIFY(window->isVisible());
    QTRY_VERIFY(opened(quitDialog()));
    QTRY_COMPARE(focused(), QString("keepRunningButton"));
    QVERIFY(question()->open());
    if (action.endsWith("Button")) {
      click(qPrintable(action));
    } else {
      press(action);
    }

    if (!stops) {
      QTRY_VERIFY(!shownNow(quitDialog()));
      QVERIFY(window->isVisible());
      QVERIFY(question()->open());
      QVERIFY(opened(replaceDialog()));
      QVERIFY(RunningJobs::instance()->running());
      QCOMPARE(listing(), before);
      // The focus is back in the question, which still waits for its answer, and takes it.
      QTRY_COMPARE(focused(), QString("cancelReplaceButton"));
      press("Tab Space");
      checkOutcome(encrypting, "replace");
      QCOMPARE(ready.count(), 0);
      QCOMPARE(quit.count(), 0);
      return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, kJobTimeout);
    QTRY_COMPARE(quit.count(), 1);
    QVERIFY(!RunningJobs::instance()->running());
    QVERIFY(!question()->open());
    QCOMPARE(lastMessage(), QString("Cancelled"));
    QCOMPARE(listing(), before);
    QCOMPARE(bytesOf(taken), std::string("a file of the user's"));
  }

  // Without a job the window closes at once.
  void closingWithoutAJobCloses() {
    QSignalSpy quit(engine.get(), &QQmlEngine::quit);
    window->close();
    QVERIFY(!window->isVisible());
    QVERIFY(!shownNow(quitDialog()));
    QCOMPARE(quit.count(), 0);
  }
};

QTEST_MAIN(TestJobDialogs)
#include "tst_job_dialogs.moc"
