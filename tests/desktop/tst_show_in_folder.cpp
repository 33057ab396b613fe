// "Show in folder" on the message of a finished job, pressed in the real window: the file
// manager on the session bus is asked to show exactly the job's output, and where no file
// manager answers, the folder goes to the desktop's opener. Run by show_in_folder.sh on a
// private session bus of its own, never the user's: the file manager there is
// file_manager_stub, started and stopped by these tests.
#include <QDesktopServices>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "native_path.h"
#include "pages/decryption_view_state.h"
#include "pages/encryption_view_state.h"
#include "services/file_encryption_service.h"
#include "services/file_manager.h"
#include "services/job_control.h"
#include "window_test_support.h"

using namespace zelk;
namespace fs = std::filesystem;

namespace {

constexpr int kTimeout = 60000;

// Takes the place of the desktop's opener: remembers what it was asked to open.
class Opener : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> opened;

 public slots:
  void open(const QUrl& url) { opened << url; }
};

}  // namespace

class TestShowInFolder : public test::WindowTest {
  Q_OBJECT

  QProcess stub;
  Opener opener;

  static fs::path scratch() {
    return fs::temp_directory_path() / ("zelk-show-" + std::to_string(::getpid()));
  }
  fs::path makeFile(const std::string& name, const std::string& bytes) {
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }
  // A container made by the engine itself, quickly.
  fs::path makeContainer(const std::vector<std::string>& names) {
    EncryptFilesArgs args;
    for (const std::string& name : names) args.paths.push_back((dir / name).string());
    args.password = std::string("pw");
    args.customIterations = 1000;
    return FileEncryptionService::instance().encryptFiles(args);
  }
  DecryptionViewState* decryption() {
    return content()->property("viewState").value<DecryptionViewState*>();
  }
  void startStub() {
    stub.setProgram(ZELK_FILE_MANAGER_STUB);
    stub.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    stub.start();
    QVERIFY(stub.waitForStarted(kTimeout));
    QTRY_VERIFY_WITH_TIMEOUT(stub.canReadLine(), kTimeout);
    QCOMPARE(stub.readLine(), QByteArray("ready\n"));
  }
  void stopStub() {
    if (stub.state() == QProcess::NotRunning) return;
    stub.terminate();
    QVERIFY(stub.waitForFinished(kTimeout));
  }

  // Runs the job of `kind` through the window, up to its message, and returns what its message
  // should name and what the file manager should show.
  void runJob(const QString& kind, fs::path& named, QList<fs::path>& items) {
    if (kind == "encryption") {
      const fs::path plain = makeFile("a.bin", "the plaintext");
      page->showSection("encryption");
      drop("encryptionFileArea", {plain});
      type("passwordFieldInput", "pw");
      type("confirmationFieldInput", "pw");
      click("encryptButton");
      named = dir / "a.bin.zelk";
      items = {named};
    } else if (kind == "decryption, keep both") {
      makeFile("a.bin", "the plaintext");
      const fs::path container = makeContainer({"a.bin"});
      makeFile("a.bin.bin", "a file of the user's");
      page->showSection("decryption");
      decryption()->_setDecryptionFile(QString::fromStdString(container.string()));
      type("passwordFieldInput", "pw");
      click("decryptButton");
      auto* question = content()->findChild<QObject*>("replaceDialog");
      QVERIFY(question != nullptr);
      QTRY_VERIFY_WITH_TIMEOUT(question->property("opened").toBool(), kTimeout);
      click("keepBothButton");
      // Until it has gone, the dialog takes the clicks meant for the window.
      QTRY_VERIFY_WITH_TIMEOUT(!question->property("visible").toBool(), kTimeout);
      named = dir / "a.bin (2).bin";
      items = {named};
    } else {
      makeFile("x.txt", "x");
      makeFile("y.txt", "y");
      const fs::path container = makeContainer({"x.txt", "y.txt"});
      fs::remove(dir / "x.txt");
      fs::remove(dir / "y.txt");
      page->showSection("decryption");
      decryption()->_setDecryptionFile(QString::fromStdString(container.string()));
      type("passwordFieldInput", "pw");
      click("decryptButton");
      // The folder the members went to, and the members at its top selected in it.
      named = dir;
      items = {dir / "x.txt", dir / "y.txt"};
    }
  }

 private slots:
  void initTestCase() {
    // Never the user's own session bus, where a real file manager would open.
    QVERIFY2(qEnvironmentVariableIsSet("ZELK_PRIVATE_SESSION_BUS"),
             "run by show_in_folder.sh, on a session bus of its own");
    test::setUpUserInterface();
    QDesktopServices::setUrlHandler("file", &opener, "open");
  }
  void cleanupTestCase() { QDesktopServices::unsetUrlHandler("file"); }

  void init() {
    dir = scratch();
    fs::remove_all(dir);
    fs::create_directories(dir);
    opener.opened.clear();
    openWindow();
  }
  void cleanup() {
    engine.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!RunningJobs::instance()->running(), kTimeout);
    stopStub();
    fs::remove_all(dir);
    closeWindow();
  }

  // The message names the output; its button asks the file manager to show exactly that, and
  // nothing goes to the opener.
  void theFileManagerShowsTheOutput_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("encryption") << "encryption";
    QTest::newRow("decryption, keep both") << "decryption, keep both";
    QTest::newRow("decrypted group") << "decrypted group";
  }
  void theFileManagerShowsTheOutput() {
    QFETCH(QString, kind);
    startStub();
    fs::path named;
    QList<fs::path> items;
    runJob(kind, named, items);
    if (QTest::currentTestFailed()) return;
    const QString done = kind == "encryption" ? "Encryption completed." : "Decryption completed.";
    QTRY_COMPARE_WITH_TIMEOUT(snackbar(), done + "\n" + test::nativePath(named), kTimeout);
    QVERIFY(fs::exists(named));

    QSignalSpy handled(FileManager::instance(), &FileManager::handled);
    click("snackbarAction");
    QVERIFY(handled.wait(kTimeout));
    QCOMPARE(handled.first().first().toBool(), true);
    QTRY_VERIFY_WITH_TIMEOUT(stub.canReadLine(), kTimeout);
    const QStringList call = QString::fromUtf8(stub.readLine()).chopped(1).split('\t');
    QCOMPARE(call.first(), QString("ShowItems"));
    QCOMPARE(call.last(), QString());  // no startup id of ours
    const QStringList uris = call.mid(1, call.size() - 2);
    QCOMPARE(uris.size(), items.size());
    for (int i = 0; i < uris.size(); ++i) {
      const QUrl uri(uris[i], QUrl::StrictMode);
      QVERIFY2(uri.isValid() && uri.scheme() == "file" && uri.host().isEmpty(),
               qPrintable(uris[i]));
      QCOMPARE(uri.toLocalFile(), QString::fromStdString(items[i].string()));
    }
    QVERIFY(opener.opened.isEmpty());
    // The message stays, to be used again.
    QVERIFY(item("snackbarAction")->isVisible());
  }

  // With no file manager on the bus, the output's folder goes to the desktop's opener.
  void withoutAFileManagerTheFolderOpens_data() { theFileManagerShowsTheOutput_data(); }
  void withoutAFileManagerTheFolderOpens() {
    QFETCH(QString, kind);
    fs::path named;
    QList<fs::path> items;
    runJob(kind, named, items);
    if (QTest::currentTestFailed()) return;
    QTRY_VERIFY_WITH_TIMEOUT(snackbar().endsWith("\n" + test::nativePath(named)), kTimeout);
    QSignalSpy handled(FileManager::instance(), &FileManager::handled);
    click("snackbarAction");
    QVERIFY(handled.wait(kTimeout));
    QCOMPARE(handled.first().first().toBool(), false);
    QCOMPARE(opener.opened, QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(dir.string()))});
    QCOMPARE(opener.opened.first().toLocalFile(), QString::fromStdString(dir.string()));
  }
};

QTEST_MAIN(TestShowInFolder)
#include "tst_show_in_folder.moc"
