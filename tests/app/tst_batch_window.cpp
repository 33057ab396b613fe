// Several files at once in the real window: eight containers dropped on the decryption screen,
// one of them bad; three files each made their own container on the encryption screen; a batch
// cancelled while one file is in the middle of its payload and others wait. The outcomes are
// listed by name under the bar, the message line sums them up. Any QML warning fails.
#include <QtQuickTest/quicktest.h>
#include <QAccessible>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "crypto/aes_cbc.h"
#include "pages/decryption_view_state.h"
#include "pages/encryption_view_state.h"
#include "pages/screen_batch.h"
#include "services/background_tasks.h"
#include "services/job_control.h"
#include "window_test_support.h"
#include "wrong_password.h"

using namespace zelk;
namespace fs = std::filesystem;

namespace {

constexpr int kJobTimeout = 120000;

enum class Bad { wrongPassword, corrupted };
enum class Way { button, escape };

// Holds a file's worker at the `nth` stop point it meets of `at` (any point when none is given)
// until its job is stopped.
struct Hold {
  std::optional<StopPoint> at;
  int nth = 1;
  std::atomic<int> seen{0};
  std::atomic<bool> held{false};
  void watch(StopPoint point, const JobControl* control) {
    if (held || (at && point != *at) || ++seen != nth) return;
    held = true;
    // Bounded, so that a test that never cancels fails instead of hanging.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!control->stopped() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

}  // namespace

Q_DECLARE_METATYPE(Bad)
Q_DECLARE_METATYPE(Way)

class TestBatchWindow : public test::WindowTest {
  Q_OBJECT

  const QString password = QStringLiteral("Secret1!");
  std::map<std::string, std::string> originals;

  EncryptionViewState* encryption() {
    return content()->property("viewState").value<EncryptionViewState*>();
  }
  DecryptionViewState* decryption() {
    return content()->property("viewState").value<DecryptionViewState*>();
  }
  fs::path makeFile(const std::string& name, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
      bytes[i] = static_cast<char>((i * 7 + name.size() * 13) % 253);
    }
    bytes.replace(0, std::min(name.size(), size), name.substr(0, std::min(name.size(), size)));
    std::ofstream(dir / name, std::ios::binary) << bytes;
    originals[name] = bytes;
    return dir / name;
  }
  std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::set<std::string> namesInDir() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
  }
  // Containers of files of `size` bytes, made by the real job; the originals are gone after.
  QList<fs::path> makeContainers(const std::vector<std::string>& names, std::size_t size) {
    QList<fs::path> containers;
    for (const std::string& name : names) {
      const fs::path file = makeFile(name, size);
      QFuture<void> made =
          encryptFilesInBackground({QString::fromStdString(file.string())}, password);
      made.waitForFinished();
      fs::remove(file);
      containers << fs::path(file.string() + ".zelk");
    }
    return containers;
  }
  // The outcome lines as a reader reads them.
  QStringList outcomeLines() {
    QStringList lines;
    for (int i = 0;; ++i) {
      QQuickItem* line = test::findItem(window->contentItem(), QString("batchOutcome%1").arg(i));
      if (line == nullptr) break;
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(line);
      lines << (accessible != nullptr ? accessible->text(QAccessible::Name) : QString());
    }
    return lines;
  }

 private slots:
  void initTestCase() { test::setUpUserInterface(); }

  void init() {
    originals.clear();
    openWindowWithFolder("zelk-batch-window");
  }

  void cleanup() { closeWindowAndFolder(); }

  // Eight containers dropped at once, one of them bad: seven are decrypted, the bad one is
  // listed by name with its failure and stays chosen, and nothing of it is written.
  void eightContainersOneBad_data() {
    QTest::addColumn<Bad>("bad");
    QTest::newRow("wrong password") << Bad::wrongPassword;
    QTest::newRow("corrupted") << Bad::corrupted;
  }
  void eightContainersOneBad() {
    QFETCH(Bad, bad);
    std::vector<std::string> names;
    for (int i = 1; i <= 8; ++i) names.push_back("part-" + std::to_string(i));
    const QList<fs::path> containers = makeContainers(names, 200000);
    const fs::path& broken = containers[4];
    if (bad == Bad::wrongPassword) {
      fs::remove(broken);
      const fs::path file = makeFile(names[4], 200000);
      QFuture<void> made =
          encryptFilesInBackground({QString::fromStdString(file.string())}, "another one");
      made.waitForFinished();
      fs::remove(file);
    } else {
      // A byte of the payload changed: the check over the whole payload fails.
      std::fstream f(broken, std::ios::in | std::ios::out | std::ios::binary);
      const auto at = static_cast<std::streamoff>(fs::file_size(broken) - 1000);
      f.seekg(at);
      const char byte = static_cast<char>(f.get());
      f.seekp(at);
      f.put(static_cast<char>(byte ^ 0x5a));
    }

    page->showSection("decryption");
    drop("decryptionFileArea", containers);
    QCOMPARE(decryption()->selectedFiles().size(), 8);
    QCOMPARE(textOf("fileAreaSummary"), QString("Gewählt: 8 Dateien"));
    QVERIFY(item("selectedContainers")->isVisible());
    type("passwordFieldInput", password);
    click("decryptButton");
    QVERIFY(item("busyBar")->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!decryption()->busy(), kJobTimeout);
    QCOMPARE(snackbar(), QString("7 of 8 done, 1 failed"));
    QVERIFY(!item("busyBar")->isVisible());
    QVERIFY(item("decryptButton")->isEnabled());

    QVERIFY(QQuickTest::qWaitForPolish(window));
    QVERIFY(item("batchOutcomes")->isVisible());
    const QStringList lines = outcomeLines();
    QCOMPARE(lines.size(), 8);
    for (int i = 0; i < 8; ++i) {
      const QString name = QString::fromStdString(names[std::size_t(i)]) + ".zelk";
      if (i == 4) {
        QVERIFY2(lines[i].startsWith(name + ": ") && !lines[i].endsWith(": Done"),
                 qPrintable(lines[i]));
      } else {
        QCOMPARE(lines[i], name + ": Done");
      }
    }
    if (bad == Bad::wrongPassword) {
      // Refused by the header's padding, or for one wrong key in 256 as no JSON: named either way.
      const std::string refusal = test::headerRefusal(broken, password.toStdString());
      QCOMPARE(lines[4], QString::fromStdString(names[4] + ".zelk: " + refusal) +
                             " (wrong password, or the container is damaged)");
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i == 4) continue;
      QVERIFY2(bytesOf(dir / names[i]) == originals[names[i]], names[i].c_str());
    }
    QVERIFY(!fs::exists(dir / names[4]));
    QVERIFY(fs::exists(broken));
    QCOMPARE(decryption()->selectedFiles(), QStringList{QString::fromStdString(broken.string())});
    QCOMPARE(decryption()->password(), password);

    click("closeOutcomesButton");
    QVERIFY(QQuickTest::qWaitForPolish(window));
    QVERIFY(!item("batchOutcomes")->isVisible());
  }

  // The check box ticked: three files, three containers beside them, none packed together.
  void encryptionEachFileItsOwnContainer() {
    const QList<fs::path> files = {makeFile("notes.txt", 30000), makeFile("photo.jpg", 90000),
                                   makeFile("table.csv", 60000)};
    page->showSection("encryption");
    drop("encryptionFileArea", files);
    QTRY_COMPARE(encryption()->fileCount(), 3);
    QVERIFY(!item("eachFileBox")->property("checked").toBool());
    QCOMPARE(textOf("eachFileBox"), QString("Each file its own container"));
    click("eachFileBox");
    QVERIFY(encryption()->eachFileOwnContainer());
    type("passwordFieldInput", password);
    type("confirmationFieldInput", password);
    click("encryptButton");
    QTRY_VERIFY_WITH_TIMEOUT(!encryption()->busy(), kJobTimeout);
    QCOMPARE(snackbar(), QString("3 of 3 done"));
    QCOMPARE(namesInDir(),
             (std::set<std::string>{"notes.txt", "photo.jpg", "table.csv", "notes.txt.zelk",
                                    "photo.jpg.zelk", "table.csv.zelk"}));
    QCOMPARE(encryption()->fileCount(), 0);
    QVERIFY(QQuickTest::qWaitForPolish(window));
    QCOMPARE(outcomeLines(),
             QStringList({"notes.txt: Done", "photo.jpg: Done", "table.csv: Done"}));
    for (const fs::path& file : files) {
      fs::remove(file);
      QFuture<void> decrypted =
          decryptFileInBackground(QString::fromStdString(file.string()) + ".zelk", password);
      decrypted.waitForFinished();
      // Back under its name with its extension once more, as a single file's container gives it.
      const fs::path back = file.string() + file.extension().string();
      QVERIFY(bytesOf(back) == originals[file.filename().string()]);
    }
  }

  // Cancelled with one file done, one in the middle of its payload, one before its key and one
  // not started: the done one's output stays, nothing is left of the others, all stay chosen
  // but the done one.
  void cancellingABatch_data() {
    QTest::addColumn<Way>("way");
    QTest::newRow("button") << Way::button;
    QTest::newRow("Escape") << Way::escape;
  }
  void cancellingABatch() {
    QFETCH(Way, way);
    const QList<fs::path> containers =
        makeContainers({"first", "second", "third", "fourth"}, 6 << 20);
    page->showSection("decryption");
    QStringList paths;
    for (const fs::path& c : containers) paths << QString::fromStdString(c.string());
    decryption()->_setDecryptionFiles(paths);
    type("passwordFieldInput", password);

    // Two at a time: the first runs freely, the second is held in its payload; the third,
    // started once the first has ended, at its first stop point; the fourth waits for a worker.
    std::vector<std::shared_ptr<Hold>> holds;
    for (int i = 0; i < 4; ++i) holds.push_back(std::make_shared<Hold>());
    holds[1]->at = StopPoint::betweenPieces;
    holds[1]->nth = 4;
    decryption()->batch()->_runBatch = [holds](Wrapper wrapper, QList<BatchFile> files,
                                               std::shared_ptr<JobControl> batch,
                                               BatchFileEnded ended) {
      for (qsizetype i = 1; i < files.size(); ++i) {
        const JobControl* watched = files[i].control.get();  // alive while its run runs
        std::shared_ptr<Hold> hold = holds[std::size_t(i)];
        files[i].control->setStopWatcher(
            [hold, watched](StopPoint point) { hold->watch(point, watched); });
      }
      return runBatchInWorkers(wrapper, std::move(files), std::move(batch), std::move(ended),
                               BatchLimits{2, std::uint64_t{1} << 30});
    };
    const std::set<std::string> before = namesInDir();
    click("decryptButton");
    QTRY_VERIFY_WITH_TIMEOUT(holds[1]->held && holds[2]->held, kJobTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(decryption()->batch()->done(), 1, kJobTimeout);
    QVERIFY(item("busyBar")->isVisible());
    QVERIFY2(textOf("busyText").contains("1 of 4"), qPrintable(textOf("busyText")));
    QVERIFY(textOf("busyText").contains('%'));
    QVERIFY(!holds[3]->held);

    if (way == Way::button) {
      click("cancelJobButton");
    } else {
      QTest::keyClick(window, Qt::Key_Escape);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!decryption()->busy(), kJobTimeout);
    QCOMPARE(snackbar(), QString("Cancelled: 1 of 4 done"));
    std::set<std::string> expected = before;
    expected.insert("first");
    QCOMPARE(namesInDir(), expected);
    QVERIFY(bytesOf(dir / "first") == originals["first"]);
    QVERIFY(QQuickTest::qWaitForPolish(window));
    QCOMPARE(outcomeLines(), QStringList({"first.zelk: Done", "second.zelk: Cancelled",
                                          "third.zelk: Cancelled", "fourth.zelk: Cancelled"}));
    QCOMPARE(decryption()->selectedFiles(), paths.mid(1));
    QCOMPARE(decryption()->password(), password);
    QVERIFY(item("decryptButton")->isEnabled());
  }
};

QTEST_MAIN(TestBatchWindow)
#include "tst_batch_window.moc"
