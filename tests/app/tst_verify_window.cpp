// Verifying a container from the decryption screen in the real window: the password and the whole
// payload are checked and nothing is written. A failure reads as the decryption of the same
// container with the same password reads.
#include <QtQuickTest/quicktest.h>
#include <QCryptographicHash>
#include <QFile>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <map>

#include "pages/decryption_view_state.h"
#include "services/background_tasks.h"
#include "services/transient_messages.h"
#include "window_test_support.h"

using namespace zelk;
namespace fs = std::filesystem;

// Drives the real decryption screen through the Verify button and compares what it reports and
// leaves on disk with what is expected. The data-driven test builds a container, damages it in one
// row, hashes the folder, then types the row's password and runs the job. In the failing rows it
// also runs the decryption, which must end in the same message and leave the folder unchanged. A
// separate test checks the button's French label. Each test gets its own window and folder.
class TestVerifyWindow : public test::WindowTest {
  Q_OBJECT

  DecryptionViewState* decryption() {
    // Looked up from the shown screen at each call, so showSection("decryption") has to come
    // first.
    return content()->property("viewState").value<DecryptionViewState*>();
  }
  // Maps each file name to the SHA-256 of its content, so comparing two results reveals a file
  // added, removed or altered.
  std::map<std::string, QByteArray> folder() {
    std::map<std::string, QByteArray> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
      QFile file(QString::fromStdString(entry.path().string()));
      QCryptographicHash hash(QCryptographicHash::Sha256);
      if (file.open(QIODevice::ReadOnly)) hash.addData(&file);
      files[entry.path().filename().string()] = hash.result();
    }
    return files;
  }
  // The message a job of the screen ends with, started by `button`.
  void runToItsEnd(const char* button, QString& outcome) {
    // Clears the last message; otherwise the wait below could end on the text of the previous run.
    TransientMessages::instance()->show(QString());
    click(button);
    // Not being busy is not enough, as that also holds before the job starts. On a timeout the
    // macro returns from here and `outcome` stays as the caller passed it.
    QTRY_VERIFY_WITH_TIMEOUT(!decryption()->busy() && !snackbar().isEmpty(), 60000);
    outcome = snackbar();
  }

 private slots:
  void initTestCase() { test::setUpUserInterface(); }

  void init() { openWindowWithFolder("zelk-verify"); }

  void cleanup() { closeWindowAndFolder(); }

  void verifyChecksAndWritesNothing_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("damaged");
    QTest::addColumn<bool>("intact");
    QTest::newRow("a good container") << "Secret1!" << false << true;
    QTest::newRow("a wrong password") << "wrong" << false << false;
    QTest::newRow("a damaged payload") << "Secret1!" << true << false;
  }
  void verifyChecksAndWritesNothing() {
    QFETCH(QString, typed);
    QFETCH(bool, damaged);
    QFETCH(bool, intact);
    const fs::path plain = dir / "doc.bin";
    {
      std::ofstream out(plain, std::ios::binary);
      for (int i = 0; i < (3 << 20); ++i) out.put(static_cast<char>(i * 7));
    }
    QFuture<void> made = encryptFilesInBackground({QString::fromStdString(plain.string())},
                                                  QStringLiteral("Secret1!"));
    made.waitForFinished();
    // With the source gone, a doc.bin written by either job would show up as a new entry.
    fs::remove(plain);
    const fs::path container = dir / "doc.bin.zelk";
    QVERIFY(fs::exists(container));
    if (damaged) {
      std::fstream file(container, std::ios::binary | std::ios::in | std::ios::out);
      const auto middle = static_cast<std::streamoff>(fs::file_size(container) / 2);
      file.seekg(middle);
      const char byte = static_cast<char>(file.get());
      // Reading moved the position on by one, and a file stream needs a seek between a read and a
      // write.
      file.seekp(middle);
      // XOR with a non-zero value always changes the byte: 0x00 becomes 0x5a.
      file.put(static_cast<char>(byte ^ 0x5a));
    }
    // Taken after the damage, so that only the jobs can cause a difference.
    const auto before = folder();
    page->showSection("decryption");
    QVERIFY(item("verifyButton")->isVisible());
    QCOMPARE(textOf("verifyButton"), QString("Verify"));
    decryption()->_setDecryptionFile(QString::fromStdString(container.string()));
    type("passwordFieldInput", typed);

    QString verified;
    runToItsEnd("verifyButton", verified);
    QVERIFY(folder() == before);
    QCOMPARE(decryption()->selectedFile(), QString::fromStdString(container.string()));
    QCOMPARE(decryption()->password(), typed);
    if (intact) {
      QCOMPARE(verified, QString("The container is intact and the password is right."));
      return;
    }
    QVERIFY2(verified.startsWith("Error: "), qPrintable(verified));
    // The decryption fails in the same words, and leaves nothing either.
    QString decrypted;
    runToItsEnd("decryptButton", decrypted);
    QCOMPARE(decrypted, verified);
    QVERIFY(folder() == before);
  }

  // The texts follow the window's language.
  void verifyIsTranslated() {
    QVERIFY(QMetaObject::invokeMethod(
        engine->singletonInstance<QObject*>(qmlTypeId("ZelkSuite", 1, 0, "AppLanguage")),
        "changeLanguage", Q_ARG(QString, "fr")));
    page->showSection("decryption");
    QTRY_COMPARE(textOf("verifyButton"), QString::fromUtf8("Vérifier"));
  }
};

QTEST_MAIN(TestVerifyWindow)
#include "tst_verify_window.moc"
