// Stopping a job from the busy bar, by its cancel button and by Escape, in the real window over a
// file of 300 MiB: while the key is derived, in the middle of the payload and with all written
// but not yet under its name. The job is held at that point of the engine until the user has
// cancelled, so the moment is the one named whatever the machine's speed. Nothing is left but
// what was there before, untouched; the message is the window's own, in its language; the
// screen keeps what was entered.
#include <QtQuickTest/quicktest.h>
#include <QCryptographicHash>
#include <QFile>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "pages/decryption_view_state.h"
#include "pages/encryption_view_state.h"
#include "services/background_tasks.h"
#include "services/job_control.h"
#include "services/transient_messages.h"
#include "window_test_support.h"

using namespace zelk;
namespace fs = std::filesystem;

namespace {

enum class Moment { deriving, midPayload, nearEnd };
enum class Way { button, escape };

// Holds the worker at the moment's stop point until the job has been asked to stop.
struct Gate {
  Moment moment = Moment::deriving;
  std::atomic<bool> held{false};
  std::atomic<int> pieces{0};

  bool isTheMoment(StopPoint point) {
    switch (moment) {
      case Moment::deriving:
        return point == StopPoint::betweenKeyBlocks || point == StopPoint::afterKeyDerivation;
      case Moment::midPayload:
        return point == StopPoint::betweenPieces && ++pieces == 100;
      case Moment::nearEnd:
        return point == StopPoint::beforeOutput;
    }
    return false;
  }
  void watch(StopPoint point, const JobControl* control) {
    if (held || !isTheMoment(point)) return;
    held = true;
    // Bounded, so that a test that never cancels fails instead of hanging.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!control->stopped() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

using RunJob = std::function<QFuture<void>(const QVariantMap&, std::shared_ptr<JobControl>)>;

// The screen's own job, its stop points watched by `gate`.
RunJob gated(RunJob real, const std::shared_ptr<Gate>& gate) {
  return
      [real = std::move(real), gate](const QVariantMap& map, std::shared_ptr<JobControl> control) {
        const JobControl* watched = control.get();  // alive while its run runs
        control->setStopWatcher([gate, watched](StopPoint point) { gate->watch(point, watched); });
        return real(map, std::move(control));
      };
}

}  // namespace

Q_DECLARE_METATYPE(Moment)
Q_DECLARE_METATYPE(Way)

class TestJobCancel : public test::WindowTest {
  Q_OBJECT

  const QString password = QStringLiteral("Secret1!");

  EncryptionViewState* encryption() {
    return content()->property("viewState").value<EncryptionViewState*>();
  }
  DecryptionViewState* decryption() {
    return content()->property("viewState").value<DecryptionViewState*>();
  }
  // 300 MiB, mostly a hole: a few written blocks at the start, the middle and the end.
  fs::path makeLargeFile(const std::string& name) {
    const fs::path path = dir / name;
    const std::uint64_t size = std::uint64_t{300} << 20;
    {
      std::ofstream out(path, std::ios::binary);
      const std::string block(4096, 'x');
      for (const std::uint64_t at : {std::uint64_t{0}, size / 2, size - block.size()}) {
        out.seekp(static_cast<std::streamoff>(at));
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
      }
    }
    fs::resize_file(path, size);
    return path;
  }
  // Every file of the folder with the hash of its bytes.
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
  void cancelBy(Way way) {
    if (way == Way::button) {
      click("cancelJobButton");
    } else {
      QTest::keyClick(window, Qt::Key_Escape);
    }
  }
  // The bar while the job is held: the phase of the key, or the share done.
  void checkBar(Moment moment, bool isDeriving) {
    QVERIFY(item("busyBar")->isVisible());
    QVERIFY(item("cancelJobButton")->isVisible());
    QCOMPARE(textOf("cancelJobButton"), QString("Abbrechen"));
    if (moment == Moment::deriving) {
      QVERIFY(isDeriving);
      QVERIFY(textOf("busyText").startsWith(QString::fromUtf8("Schlüssel wird abgeleitet…")));
      QVERIFY(item("busyProgress")->property("indeterminate").toBool());
      QVERIFY(!textOf("busyText").contains('%'));
    } else {
      QTRY_VERIFY_WITH_TIMEOUT(textOf("busyText").contains('%'), 60000);
      QVERIFY(!item("busyProgress")->property("indeterminate").toBool());
    }
  }

  static void addRows() {
    QTest::addColumn<Moment>("moment");
    QTest::addColumn<Way>("way");
    for (const auto& [name, moment] :
         {std::pair{"deriving", Moment::deriving}, std::pair{"mid-payload", Moment::midPayload},
          std::pair{"near the end", Moment::nearEnd}}) {
      QTest::addRow("%s, button", name) << moment << Way::button;
      QTest::addRow("%s, Escape", name) << moment << Way::escape;
    }
  }

 private slots:
  void initTestCase() { test::setUpUserInterface(); }

  void init() {
    openWindowWithFolder("zelk-cancel");
    QVERIFY(QMetaObject::invokeMethod(
        engine->singletonInstance<QObject*>(qmlTypeId("ZelkSuite", 1, 0, "AppLanguage")),
        "changeLanguage", Q_ARG(QString, "de")));
    std::ofstream(dir / "earlier.zelk", std::ios::binary) << "an earlier output";
  }

  void cleanup() { closeWindowAndFolder(); }

  void cancellingAnEncryption_data() { addRows(); }
  void cancellingAnEncryption() {
    QFETCH(Moment, moment);
    QFETCH(Way, way);
    const fs::path input = makeLargeFile("big.bin");
    const auto before = folder();
    page->showSection("encryption");
    drop("encryptionFileArea", {input});
    QTRY_COMPARE(encryption()->fileCount(), 1);
    type("passwordFieldInput", password);
    type("confirmationFieldInput", password);
    auto gate = std::make_shared<Gate>();
    gate->moment = moment;
    encryption()->_runJob = gated(encryption()->_runJob, gate);

    click("encryptButton");
    QTRY_VERIFY_WITH_TIMEOUT(gate->held, 60000);
    checkBar(moment, encryption()->deriving());
    cancelBy(way);
    QTRY_VERIFY_WITH_TIMEOUT(!encryption()->busy(), 60000);
    QCOMPARE(snackbar(), QString("Abgebrochen"));
    QVERIFY(folder() == before);
    QCOMPARE(encryption()->fileCount(), 1);
    QCOMPARE(encryption()->password(), password);
    QCOMPARE(encryption()->confirmation(), password);
    QVERIFY(item("encryptButton")->isEnabled());
  }

  void cancellingADecryption_data() { addRows(); }
  void cancellingADecryption() {
    QFETCH(Moment, moment);
    QFETCH(Way, way);
    const fs::path original = makeLargeFile("big.bin");
    QFuture<void> made =
        encryptFilesInBackground({QString::fromStdString(original.string())}, password);
    made.waitForFinished();
    fs::remove(original);
    const QString container = QString::fromStdString((dir / "big.bin.zelk").string());
    QVERIFY(QFile::exists(container));
    const auto before = folder();
    page->showSection("decryption");
    decryption()->_setDecryptionFile(container);
    type("passwordFieldInput", password);
    auto gate = std::make_shared<Gate>();
    gate->moment = moment;
    decryption()->_runJob = gated(decryption()->_runJob, gate);

    click("decryptButton");
    QTRY_VERIFY_WITH_TIMEOUT(gate->held, 60000);
    checkBar(moment, decryption()->deriving());
    cancelBy(way);
    QTRY_VERIFY_WITH_TIMEOUT(!decryption()->busy(), 60000);
    QCOMPARE(snackbar(), QString("Abgebrochen"));
    QVERIFY(folder() == before);
    QCOMPARE(decryption()->selectedFile(), container);
    QCOMPARE(decryption()->password(), password);
    QVERIFY(item("decryptButton")->isEnabled());
  }
};

QTEST_MAIN(TestJobCancel)
#include "tst_job_cancel.moc"
