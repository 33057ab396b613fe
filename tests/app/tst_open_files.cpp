// Files handed to the window as the menu and file managers hand them: containers open ready to
// decrypt, other files ready to encrypt, a missing one is named; in the real window.
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "pages/decryption_view_state.h"
#include "pages/encryption_view_state.h"
#include "services/file_opening.h"
#include "services/transient_messages.h"
#include "window_test_support.h"

using namespace zelk;
namespace fs = std::filesystem;

// Builds a small scratch tree of files, hands paths in it to openFiles() on a live window, then
// compares the section the page ends up on, the list its view state holds and the last transient
// message. Qt Test calls init() and cleanup() around every data row, so each row has new files and
// a new window, while the message singleton carries over between rows. Two further tests cover the
// step before this, turning command-line arguments into paths, and the link from the page to the
// state object of the shown screen.
class TestOpenFiles : public test::WindowTest {
  Q_OBJECT

  QString path(const char* name) { return QString::fromStdString((dir / name).string()); }

 private slots:
  void initTestCase() { test::setUpUserInterface(); }
  void init() {
    // The process id in the name keeps test processes running at the same time out of each other's
    // files; the removal clears what an earlier run with the same id left behind.
    dir = fs::temp_directory_path() / ("zelk-open-files-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "with space");
    // Every file holds the single byte "x", containers included, so the rows below can only tell a
    // container by its name. gone.txt must stay out of this list.
    for (const char* name :
         {"notes.txt", "photo.jpg", "report.pdf.zelk", "OLD.ZELK", "with space/ä b.zelk"})
      std::ofstream(dir / name) << "x";
    openWindow();
  }
  void cleanup() {
    // The engine goes first, while the files still exist; closeWindow() then runs with the engine
    // already reset and has to cope with that.
    engine.reset();
    fs::remove_all(dir);
    closeWindow();
  }

  void pathsFromArguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("paths");
    QTest::newRow("absolute") << QStringList{"/tmp/a.txt"} << QStringList{"/tmp/a.txt"};
    // Resolved against the working directory "/home/u" and cleaned: /home/u/docs/../a.txt becomes
    // /home/u/a.txt.
    QTest::newRow("relative") << QStringList{"docs/../a.txt"} << QStringList{"/home/u/a.txt"};
    QTest::newRow("file address, escaped")
        << QStringList{"file:///tmp/with%20space/%C3%A4%20b.zelk"}
        << QStringList{"/tmp/with space/ä b.zelk"};
    QTest::newRow("file address, localhost")
        << QStringList{"file://localhost/tmp/a.txt"} << QStringList{"/tmp/a.txt"};
    // No slash follows "file:", so the argument counts as a relative file name and keeps its
    // colon.
    QTest::newRow("a name that only looks like one")
        << QStringList{"file:notes"} << QStringList{"/home/u/file:notes"};
    QTest::newRow("order kept") << QStringList{"/b", "/a"} << QStringList{"/b", "/a"};
  }
  void pathsFromArguments() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, paths);
    // The zelk:: is needed: inside the class the plain name finds this test slot, which takes no
    // arguments.
    QCOMPARE(zelk::pathsFromArguments(arguments, "/home/u"), paths);
  }

  void opensWhereTheFilesBelong_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QStringList>("shown");  // the containers, or the files to encrypt
    QTest::addColumn<QString>("message");
    QTest::newRow("one container")
        << QStringList{"report.pdf.zelk"} << "decryption" << QStringList{"report.pdf.zelk"} << "";
    QTest::newRow("upper-case extension")
        << QStringList{"OLD.ZELK"} << "decryption" << QStringList{"OLD.ZELK"} << "";
    QTest::newRow("a name with a space and a letter beyond ASCII")
        << QStringList{"with space/ä b.zelk"} << "decryption" << QStringList{"with space/ä b.zelk"}
        << "";
    QTest::newRow("several files") << QStringList{"notes.txt", "photo.jpg"} << "encryption"
                                   << QStringList{"notes.txt", "photo.jpg"} << "";
    QTest::newRow("a mix") << QStringList{"notes.txt", "report.pdf.zelk", "photo.jpg"}
                           << "encryption" << QStringList{"notes.txt", "photo.jpg"}
                           << "Containers open on their own: open them apart from other files.";
    QTest::newRow("two containers") << QStringList{"report.pdf.zelk", "OLD.ZELK"} << "decryption"
                                    << QStringList{"report.pdf.zelk", "OLD.ZELK"} << "";
    // Nothing can be opened, so the page stays on the home view. The %1 stands for the scratch
    // directory, known only at run time.
    QTest::newRow("a missing file") << QStringList{"gone.txt"} << "home" << QStringList{}
                                    << "Datei existiert nicht: %1/gone.txt";
    QTest::newRow("a missing file among others")
        << QStringList{"notes.txt", "gone.txt"} << "encryption" << QStringList{"notes.txt"}
        << "Datei existiert nicht: %1/gone.txt";
  }
  void opensWhereTheFilesBelong() {
    QFETCH(QStringList, names);
    QFETCH(QString, section);
    QFETCH(QStringList, shown);
    QFETCH(QString, message);
    QStringList paths, expected;
    // qPrintable() encodes in the local 8-bit encoding and path() reads the bytes back as UTF-8,
    // so the row with "ä" relies on the two being the same.
    for (const QString& name : names) paths << path(qPrintable(name));
    for (const QString& name : shown) expected << path(qPrintable(name));
    // Taken before opening, because the text alone could be left over from an earlier row; a
    // changed serial shows that a message was raised.
    const int before = TransientMessages::instance()->serial();
    openFiles(window, paths);
    QCOMPARE(page->selectedSectionName(), section);
    if (section == "decryption") {
      auto* state = content()->property("viewState").value<DecryptionViewState*>();
      QCOMPARE(state->selectedFiles(), expected);
    } else if (section == "encryption") {
      auto* state = content()->property("viewState").value<EncryptionViewState*>();
      // Waits for the list to fill, whereas the containers above must be there as soon as
      // openFiles() returns.
      QTRY_COMPARE(state->fileList(), expected);
    }
    if (message.isEmpty()) {
      QCOMPARE(TransientMessages::instance()->serial(), before);
    } else {
      QVERIFY(TransientMessages::instance()->serial() > before);
      QCOMPARE(TransientMessages::instance()->text(),
               message.arg(QString::fromStdString(dir.string())));
    }
  }

  // The navigation state holds the shown screen's state, the very object the screen draws
  // from, for each section in turn; the home view keeps none, and a left screen's state is
  // gone from it.
  void theShownScreensStateIsReachedThroughTheNavigation_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("stateClass");
    QTest::newRow("encryption") << "encryption"
                                << "zelk::EncryptionViewState";
    QTest::newRow("pro") << "pro"
                         << "zelk::EncryptionViewState";
    QTest::newRow("decryption") << "decryption"
                                << "zelk::DecryptionViewState";
    QTest::newRow("settings") << "settings"
                              << "zelk::SettingsViewState";
    QTest::newRow("password checker") << "passwordChecker"
                                      << "zelk::PasswordCheckerViewState";
    QTest::newRow("password generator") << "passwordGenerator"
                                        << "zelk::PasswordGeneratorViewState";
    QTest::newRow("checksum generator") << "checksumGenerator"
                                        << "zelk::ChecksumGeneratorViewState";
    QTest::newRow("home") << "home"
                          << "";
  }
  void theShownScreensStateIsReachedThroughTheNavigation() {
    QFETCH(QString, section);
    QFETCH(QString, stateClass);
    // Starts from a different section than the one under test, so the next call really switches:
    // home for most rows, decryption for the home row.
    QVERIFY(page->showSection(section == "home" ? "decryption" : "home"));
    // A QPointer turns null when its object is destroyed, which makes the check on the left
    // screen's state possible without touching a dead object.
    QPointer<QObject> before = page->screenState();
    QVERIFY(page->showSection(section));
    QObject* shown = page->screenState();
    if (stateClass.isEmpty()) {
      QCOMPARE(shown, nullptr);
    } else {
      QVERIFY(shown != nullptr);
      QCOMPARE(QString::fromLatin1(shown->metaObject()->className()), stateClass);
      QCOMPARE(shown, content()->property("viewState").value<QObject*>());
    }
    // Destruction may come a little after the switch, hence the wait. The home row puts this to
    // work: before is the decryption state and shown is null, so only its destruction satisfies
    // the check.
    QTRY_VERIFY(before.isNull() || before == shown);
    // The typed lookup must give null for a state of another class: for settings both sides are
    // false, for decryption both are true.
    QCOMPARE(page->screenStateAs<DecryptionViewState>() != nullptr,
             stateClass == "zelk::DecryptionViewState");
  }
};

QTEST_MAIN(TestOpenFiles)
#include "tst_open_files.moc"
