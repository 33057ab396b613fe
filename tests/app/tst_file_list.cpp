// The encryption screen's list of files in the real window: its lines as they show and as a
// screen reader reads them, one line taken off by the mouse and by the keys with the focus moved
// on, no removal while a job runs, and a long list that scrolls within the screen and keeps the
// focused line in sight. Any QML warning fails.
#include <QtQuickTest/quicktest.h>
#include <QAccessible>
#include <QDir>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "pages/encryption_view_state.h"
#include "services/job_control.h"
#include "window_test_support.h"

using namespace zelk;
namespace fs = std::filesystem;

class TestFileList : public test::WindowTest {
  Q_OBJECT

  EncryptionViewState* encryption() {
    return content()->property("viewState").value<EncryptionViewState*>();
  }
  fs::path makeFile(const std::string& name, std::size_t size) {
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary) << std::string(size, 'f');
    return path;
  }
  static QString pathOf(const fs::path& path) { return QString::fromStdString(path.string()); }
  // A file of 1 MiB, a folder and a path with nothing there, dropped in that order.
  void dropThree(QList<fs::path>& paths) {
    const fs::path file = makeFile("notes.txt", 1 << 20);
    fs::create_directory(dir / "photos");
    paths = {file, dir / "photos", dir / "gone.doc"};
    page->showSection("encryption");
    drop("encryptionFileArea", paths);
    QTRY_COMPARE(encryption()->fileCount(), 3);
  }
  QString accessibleName(QQuickItem* target) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(target);
    return accessible != nullptr ? accessible->text(QAccessible::Name) : QString();
  }
  // The ring declared in the control itself (not one of a control within it).
  QQuickItem* ringOf(const char* name) {
    for (QQuickItem* child : item(name)->childItems()) {
      if (child->objectName() == "focusRing") return child;
    }
    return nullptr;
  }
  QRectF sceneRect(QQuickItem* target) {
    return target->mapRectToScene(QRectF(0, 0, target->width(), target->height()));
  }
  // Tab from the start of the screen until `name` has the focus.
  void tabTo(const QString& name) {
    for (int i = 0; i < 60 && focused() != name; ++i) QTest::keyClick(window, Qt::Key_Tab);
    QCOMPARE(focused(), name);
  }

 private slots:
  void initTestCase() { test::setUpUserInterface(); }

  void init() { openWindowWithFolder("zelk-file-list"); }

  void cleanup() { closeWindowAndFolder(); }

  // Each line shows the name, the folder and the size or the mark, and reads as one item to a
  // screen reader, its button named after the file; in German as well.
  void theLinesShowAndReadTheirFiles() {
    // As when a screen reader is there: the controls then settle their roles.
    QAccessible::setActive(true);
    QList<fs::path> paths;
    dropThree(paths);
    if (QTest::currentTestFailed()) return;
    QVERIFY(QQuickTest::qWaitForPolish(window));
    QVERIFY(item("fileList")->isVisible());
    const QString folder = QDir::toNativeSeparators(pathOf(dir));
    const QStringList names = {"notes.txt", "photos", "gone.doc"};
    const QStringList trailing = {"1.00 MB", "folder: not encrypted", "missing"};
    for (int i = 0; i < 3; ++i) {
      QQuickItem* line = item(qPrintable(QString("fileLine%1").arg(i)));
      QVERIFY(line != nullptr && line->isVisible());
      QCOMPARE(test::findItem(line, "fileLineName")->property("text").toString(), names[i]);
      QCOMPARE(test::findItem(line, "fileLineFolder")->property("text").toString(), folder);
      QQuickItem* end = test::findItem(line, i == 0 ? "fileLineSize" : "fileLineMark");
      QVERIFY(end != nullptr && end->isVisible());
      QCOMPARE(end->property("text").toString(), trailing[i]);
      QCOMPARE(accessibleName(line), names[i] + ", " + folder + ", " + trailing[i]);
      QCOMPARE(QAccessible::queryAccessibleInterface(line)->role(), QAccessible::ListItem);
      QCOMPARE(accessibleName(item(qPrintable(QString("removeFileButton%1").arg(i)))),
               "Remove " + names[i]);
    }
    QCOMPARE(accessibleName(item("fileListScroller")), QString("3 Dateien, 1.00 MB"));
    QCOMPARE(QAccessible::queryAccessibleInterface(item("fileListScroller"))->role(),
             QAccessible::List);

    QVERIFY(QMetaObject::invokeMethod(
        engine->singletonInstance<QObject*>(qmlTypeId("ZelkSuite", 1, 0, "AppLanguage")),
        "changeLanguage", Q_ARG(QString, "de")));
    QTRY_COMPARE(accessibleName(item("removeFileButton1")), QString("photos entfernen"));
    QCOMPARE(accessibleName(item("fileLine1")),
             "photos, " + folder + QString::fromUtf8(", Ordner: wird nicht verschlüsselt"));
    QCOMPARE(accessibleName(item("fileLine2")), "gone.doc, " + folder + ", fehlt");
  }

  // A click on the middle line's button takes that line off, the summary follows, and the
  // focus is on the line that took its place, without the keyboard's ring.
  void aClickRemovesItsLine() {
    QList<fs::path> paths;
    dropThree(paths);
    if (QTest::currentTestFailed()) return;
    click("removeFileButton1");
    QTRY_COMPARE(encryption()->fileList(), (QStringList{pathOf(paths[0]), pathOf(paths[2])}));
    QTRY_COMPARE(item("fileAreaSummary")->property("text").toString(),
                 QString("2 Dateien, 1.00 MB"));
    QCOMPARE(focused(), QString("removeFileButton1"));
    QCOMPARE(accessibleName(item("removeFileButton1")), QString("Remove gone.doc"));
    QVERIFY(!ringOf("removeFileButton1")->isVisible());
    click("removeFileButton1");
    click("removeFileButton0");
    QTRY_COMPARE(encryption()->fileCount(), 0);
    QVERIFY(!item("fileList")->isVisible());
    QCOMPARE(focused(), QString("encryptionFileArea"));
  }

  // By the keys: Space, Return or Delete on a line's button, or Delete on the line, takes it
  // off; the focus moves to the same place on the next line (the one before where it was the
  // last, the file area where none is left), with the ring.
  void theKeysRemoveALine_data() {
    QTest::addColumn<int>("files");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QString>("focusAfter");
    for (const auto& [name, key] :
         {std::pair{"Space", int(Qt::Key_Space)}, std::pair{"Return", int(Qt::Key_Return)},
          std::pair{"Delete", int(Qt::Key_Delete)}}) {
      QTest::addRow("%s on the middle button", name)
          << 3 << "removeFileButton1" << key << QStringList{"a.txt", "c.txt"}
          << "removeFileButton1";
    }
    QTest::newRow("Delete on the middle line")
        << 3 << "fileLine1" << int(Qt::Key_Delete) << QStringList{"a.txt", "c.txt"} << "fileLine1";
    QTest::newRow("Delete on the first line")
        << 3 << "fileLine0" << int(Qt::Key_Delete) << QStringList{"b.txt", "c.txt"} << "fileLine0";
    QTest::newRow("Delete on the last line")
        << 3 << "fileLine2" << int(Qt::Key_Delete) << QStringList{"a.txt", "b.txt"} << "fileLine1";
    QTest::newRow("Delete on the last button")
        << 3 << "removeFileButton2" << int(Qt::Key_Delete) << QStringList{"a.txt", "b.txt"}
        << "removeFileButton1";
    QTest::newRow("Space on the only button")
        << 1 << "removeFileButton0" << int(Qt::Key_Space) << QStringList{} << "encryptionFileArea";
    QTest::newRow("Delete on the only line")
        << 1 << "fileLine0" << int(Qt::Key_Delete) << QStringList{} << "encryptionFileArea";
  }
  void theKeysRemoveALine() {
    QFETCH(int, files);
    QFETCH(QString, target);
    QFETCH(int, key);
    QFETCH(QStringList, left);
    QFETCH(QString, focusAfter);
    QList<fs::path> paths;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
      if (paths.size() < files) paths << makeFile(name, 100);
    }
    page->showSection("encryption");
    drop("encryptionFileArea", paths);
    QTRY_COMPARE(encryption()->fileCount(), files);
    QVERIFY(QQuickTest::qWaitForPolish(window));
    tabTo(target);
    QVERIFY(ringOf(qPrintable(target))->isVisible());
    QTest::keyClick(window, static_cast<Qt::Key>(key));
    QStringList expected;
    for (const QString& name : left) expected << pathOf(dir / name.toStdString());
    QTRY_COMPARE(encryption()->fileList(), expected);
    QCOMPARE(focused(), focusAfter);
    QVERIFY(ringOf(qPrintable(focusAfter))->isVisible());
  }

  // Tab reads the lines in order, each followed by its button, between the file area and the
  // password.
  void tabReachesEachLineAndItsButton() {
    page->showSection("encryption");
    drop("encryptionFileArea", {makeFile("a.txt", 1), makeFile("b.txt", 2)});
    QTRY_COMPARE(encryption()->fileCount(), 2);
    QVERIFY(QQuickTest::qWaitForPolish(window));
    const QStringList order = {"encryptionFileArea", "fileLine0",         "removeFileButton0",
                               "fileLine1",          "removeFileButton1", "passwordFieldInput"};
    QCOMPARE(reachedByTab(order), order);
  }

  // While a job runs, neither a click nor a key takes a line off; the lines say why.
  void aRunningJobKeepsTheLines() {
    page->showSection("encryption");
    drop("encryptionFileArea", {makeFile("a.txt", 10), makeFile("b.txt", 20)});
    QTRY_COMPARE(encryption()->fileCount(), 2);
    const QStringList before = encryption()->fileList();
    // The real job, held at its first stop until the checks below are done.
    auto held = std::make_shared<std::atomic<bool>>(false);
    auto release = std::make_shared<std::atomic<bool>>(false);
    encryption()->_runJob = [real = encryption()->_runJob, held, release](
                                const QVariantMap& map, std::shared_ptr<JobControl> control) {
      control->setStopWatcher([held, release](StopPoint) {
        *held = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!*release && std::chrono::steady_clock::now() < until) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
      return real(map, std::move(control));
    };
    type("passwordFieldInput", "pw");
    type("confirmationFieldInput", "pw");
    click("encryptButton");
    QTRY_VERIFY_WITH_TIMEOUT(*held, 30000);
    QVERIFY(!item("removeFileButton0")->isEnabled());
    QCOMPARE(item("fileList")->opacity(), item("encryptionFileArea")->opacity());
    QVERIFY(item("fileList")->opacity() < 1);
    QAccessibleInterface* line = QAccessible::queryAccessibleInterface(item("fileLine0"));
    QCOMPARE(line->text(QAccessible::Description),
             QString("The files cannot be changed while the job runs."));
    click("removeFileButton0");
    item("fileLine1")->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Delete);
    QCOMPARE(encryption()->fileList(), before);
    *release = true;
    QTRY_COMPARE_WITH_TIMEOUT(
        snackbar(),
        "Encryption completed.\n" + QString::fromStdString((dir / "CombinedFiles.zelk").string()),
        60000);
    QCOMPARE(encryption()->fileCount(), 0);
    QCOMPARE(item("fileList")->opacity(), 1.0);
  }

  // Many files: the list shows about five lines and scrolls; Tab keeps the focused line in sight,
  // inside the list and inside the screen.
  void aLongListScrollsAndFollowsTheFocus() {
    QList<fs::path> paths;
    for (int i = 0; i < 12; ++i) paths << makeFile("file" + std::to_string(i) + ".txt", 10);
    page->showSection("encryption");
    drop("encryptionFileArea", paths);
    QTRY_COMPARE(encryption()->fileCount(), 12);
    QVERIFY(QQuickTest::qWaitForPolish(window));
    QQuickItem* list = item("fileListScroller");
    const double lineHeight = item("fileLine0")->height();
    QVERIFY(lineHeight > 0);
    QVERIFY(list->height() <= 5 * lineHeight + 1);
    QVERIFY(list->height() >= 4 * lineHeight);
    QVERIFY(list->property("contentHeight").toDouble() > list->height());
    tabTo("removeFileButton11");
    QVERIFY(QQuickTest::qWaitForPolish(window));
    QVERIFY(list->property("contentY").toDouble() > 0);
    const QRectF shown = sceneRect(list).adjusted(-1, -1, 1, 1);
    QVERIFY(shown.contains(sceneRect(item("removeFileButton11"))));
    QVERIFY(QRectF(0, 0, window->width(), window->height())
                .contains(sceneRect(item("removeFileButton11"))));
    // And back up: the first line comes into sight again.
    for (int i = 0; i < 60 && focused() != "fileLine0"; ++i) {
      QTest::keyClick(window, Qt::Key_Backtab, Qt::ShiftModifier);
    }
    QCOMPARE(focused(), QString("fileLine0"));
    QVERIFY(QQuickTest::qWaitForPolish(window));
    QVERIFY(sceneRect(list).adjusted(-1, -1, 1, 1).contains(sceneRect(item("fileLine0"))));
  }

  // A long name and a long folder are cut in the middle, and neither runs into the size or the
  // button.
  void longPathsAreCutInTheMiddle() {
    const fs::path deep = dir / std::string(120, 'd') / std::string(80, 'e');
    fs::create_directories(deep);
    const std::string name = "a-very-long-file-name-" + std::string(120, 'n') + ".txt";
    std::ofstream(deep / name) << "x";
    page->showSection("encryption");
    drop("encryptionFileArea", {deep / name});
    QTRY_COMPARE(encryption()->fileCount(), 1);
    QVERIFY(QQuickTest::qWaitForPolish(window));
    QQuickItem* nameLabel = item("fileLineName");
    QQuickItem* folderLabel = item("fileLineFolder");
    QVERIFY(nameLabel->property("truncated").toBool());
    QVERIFY(folderLabel->property("truncated").toBool());
    const QString shown = nameLabel->property("text").toString();
    QCOMPARE(shown, QString::fromStdString(name));  // the text is whole; only the drawing is cut
    const double sizeLeft = sceneRect(item("fileLineSize")).left();
    const double buttonLeft = sceneRect(item("removeFileButton0")).left();
    // The name stops before the size; the folder, under both, before the button.
    QVERIFY(sceneRect(nameLabel).right() <= sizeLeft);
    QVERIFY(sceneRect(folderLabel).right() <= buttonLeft);
    QVERIFY(sceneRect(folderLabel).top() >= sceneRect(item("fileLineSize")).bottom() - 1);
    QVERIFY(sceneRect(item("fileLineSize")).right() <= buttonLeft);
    QVERIFY(sceneRect(item("removeFileButton0")).right() <= sceneRect(item("fileLine0")).right());
  }
};

QTEST_MAIN(TestFileList)
#include "tst_file_list.moc"
