// Several files at once from the screens' states, without a window, on real files: each file its
// own container on the encryption screen, several containers chosen file by file on the
// decryption screen, a failing file among them, a batch that only verifies, and the questions
// about taken names of files that run side by side, asked one at a time.
#include <QPromise>
#include <QSignalSpy>
#include <QtTest>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "crypto/aes_cbc.h"
#include "pages/decryption_view_state.h"
#include "pages/encryption_view_state.h"
#include "pages/screen_batch.h"
#include "services/background_tasks.h"
#include "services/job_control.h"
#include "services/transient_messages.h"
#include "shown_messages.h"
#include "widgets/replace_question_state.h"
#include "wrong_password.h"

using namespace zelk;
namespace fs = std::filesystem;

namespace {

constexpr int kJobTimeout = 120000;

using test::Messages;

}  // namespace

class TestBatchJobs : public QObject {
  Q_OBJECT

  fs::path dir;
  const QString password = QStringLiteral("Secret1!");

  QString pathOf(const std::string& name) { return QString::fromStdString((dir / name).string()); }
  // A file of `size` bytes that differ from file to file.
  QString makeFile(const std::string& name, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
      bytes[i] = static_cast<char>((i * 31 + name.size()) % 251);
    bytes.replace(0, std::min(name.size(), size), name.substr(0, std::min(name.size(), size)));
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return pathOf(name);
  }
  std::string bytesOf(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::set<std::string> namesInDir() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
  }
  // What each file held before its container was made.
  std::map<std::string, std::string> originals;
  // The container of `name` beside it, made by the real job; the original is gone after it.
  QString makeContainer(const std::string& name, const QString& with, std::size_t size = 50000) {
    const QString file = makeFile(name, size);
    originals[name] = bytesOf(file);
    QFuture<void> made = encryptFilesInBackground({file}, with);
    made.waitForFinished();
    fs::remove(file.toStdString());
    return file + ".zelk";
  }
  void addAndWait(EncryptionViewState& state, const QStringList& paths) {
    QSignalSpy added(&state, &EncryptionViewState::filesAdded);
    state._addEncryptionFiles(paths);
    QVERIFY(added.wait(10000));
  }
  static QStringList outcomeTexts(const BatchState* batch) {
    QStringList texts;
    for (const QVariant& entry : batch->outcomes()) {
      const QVariantMap map = entry.toMap();
      texts << map["name"].toString() + ": " + map["text"].toString();
    }
    return texts;
  }

 private slots:
  void init() {
    dir = fs::temp_directory_path() / ("zelk-batch-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    originals.clear();
  }
  void cleanup() { fs::remove_all(dir); }

  // On, several files become as many containers beside them, and nothing packed; off, they go
  // into one container together; one file makes its own container either way.
  void eachFileItsOwnContainer_data() {
    QTest::addColumn<bool>("each");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("containers");
    QTest::addColumn<QString>("message");
    const QStringList three = {"a.txt", "b.bin", "c.doc"};
    QTest::newRow("each, three files")
        << true << three << QStringList{"a.txt.zelk", "b.bin.zelk", "c.doc.zelk"} << "3 of 3 done";
    QTest::newRow("together, three files")
        << false << three << QStringList{"CombinedFiles.zelk"} << "Encryption completed.";
    QTest::newRow("each, one file")
        << true << QStringList{"a.txt"} << QStringList{"a.txt.zelk"} << "Encryption completed.";
  }
  void eachFileItsOwnContainer() {
    QFETCH(bool, each);
    QFETCH(QStringList, files);
    QFETCH(QStringList, containers);
    QFETCH(QString, message);
    QStringList paths;
    std::map<QString, std::string> before;
    for (const QString& name : files) {
      paths << makeFile(name.toStdString(), 40000 + 1000 * static_cast<std::size_t>(paths.size()));
      before[paths.last()] = bytesOf(paths.last());
    }
    EncryptionViewState state;
    QVERIFY(!state.eachFileOwnContainer());  // several files make one container unless asked
    state.setEachFileOwnContainer(each);
    addAndWait(state, paths);
    state.setPassword(password);
    state.setConfirmation(password);
    Messages messages;
    state.startEncryption();
    QVERIFY(state.busy());
    QTRY_VERIFY_WITH_TIMEOUT(!state.busy(), kJobTimeout);
    // A batch sums up; one container's own job names it on the message's second line.
    const QString shown =
        containers.size() == 1
            ? message + "\n" +
                  QString::fromStdString((dir / containers.first().toStdString()).string())
            : message;
    QCOMPARE(messages.seen, QStringList{shown});
    QCOMPARE(state.fileCount(), 0);
    QCOMPARE(state.password(), QString());
    QCOMPARE(state.confirmation(), QString());

    std::set<std::string> expected;
    for (const QString& name : files) expected.insert(name.toStdString());
    for (const QString& name : containers) expected.insert(name.toStdString());
    QCOMPARE(namesInDir(), expected);
    const bool batch = each && files.size() > 1;
    QCOMPARE(state.batch()->outcomes().size(), batch ? files.size() : 0);
    if (batch) {
      QStringList done;
      for (const QString& name : files) done << name + ": Done";
      QCOMPARE(outcomeTexts(state.batch()), done);
    }

    // Each container gives its file back.
    for (const QString& path : paths) fs::remove(path.toStdString());
    for (const QString& name : containers) {
      QFuture<void> back = decryptFileInBackground(pathOf(name.toStdString()), password);
      back.waitForFinished();
    }
    // A group is unpacked under the files' own names; a file alone comes back under its name
    // with its extension once more.
    for (const auto& [path, bytes] : before) {
      const QString back =
          fs::exists(path.toStdString()) ? path : path + "." + QFileInfo(path).suffix();
      QVERIFY2(bytesOf(back) == bytes, qPrintable(back));
    }
  }

  // Every file's job is the one the screen would start for that file alone, in both modes.
  void eachFilesJobIsTheSingleFileJob_data() {
    QTest::addColumn<bool>("pro");
    QTest::newRow("standard") << false;
    QTest::newRow("pro, Argon2 and ChaCha20") << true;
  }
  void eachFilesJobIsTheSingleFileJob() {
    QFETCH(bool, pro);
    const QStringList paths = {makeFile("one.txt", 10), makeFile("two.txt", 20),
                               makeFile("three.txt", 30)};
    EncryptionViewState state;
    state.setProMode(pro);
    if (pro) {
      state.chooseAlgorithm("ChaCha20");
      state.chooseKeyDerivation("argon2");
      state.setArgon2MemoryText("8192");
      state.setZeroize(true);
    }
    state.setEachFileOwnContainer(true);
    addAndWait(state, paths);
    state.setPassword(password);
    state.setConfirmation(password);
    const EncryptionRequest whole = state.jobRequest();
    QList<QVariantMap> seen;
    Wrapper used = nullptr;
    state.batch()->_runBatch = [&](Wrapper wrapper, QList<BatchFile> files,
                                   std::shared_ptr<JobControl>, BatchFileEnded ended) {
      used = wrapper;
      QList<std::exception_ptr> failures;
      for (qsizetype i = 0; i < files.size(); ++i) {
        seen << files[i].map;
        failures << nullptr;
        ended(i);
      }
      QPromise<QList<std::exception_ptr>> promise;
      promise.start();
      promise.addResult(failures);
      promise.finish();
      return promise.future();
    };
    state.startEncryption();
    QTRY_VERIFY_WITH_TIMEOUT(!state.busy(), kJobTimeout);
    QVERIFY(used == &_encryptFilesWrapper);
    QCOMPARE(seen.size(), paths.size());
    for (qsizetype i = 0; i < paths.size(); ++i) {
      EncryptionRequest alone = whole;
      alone.paths = {paths[i]};
      QCOMPARE(seen[i], parameterMap(alone));
    }
  }

  // Each path by the ".zelk" rule: the containers become the selection, any other is refused
  // with the message, and with none among them the earlier selection stays. Dropped files
  // arrive by the same way as chosen ones.
  void containersAreChosenFileByFile_data() {
    QTest::addColumn<QStringList>("given");
    QTest::addColumn<bool>("dropped");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<bool>("refused");
    const QStringList earlier = {"/data/earlier.zelk"};
    for (const bool dropped : {false, true}) {
      const char* way = dropped ? "dropped" : "chosen";
      QTest::addRow("one container, %s", way)
          << QStringList{"/data/a.zelk"} << dropped << QStringList{"/data/a.zelk"} << false;
      QTest::addRow("several, %s", way) << QStringList{"/data/a.zelk", "/data/B.ZELK"} << dropped
                                        << QStringList{"/data/a.zelk", "/data/B.ZELK"} << false;
      QTest::addRow("one refused among them, %s", way)
          << QStringList{"/data/a.zelk", "/data/b.txt", "/data/c.Zelk"} << dropped
          << QStringList{"/data/a.zelk", "/data/c.Zelk"} << true;
      QTest::addRow("none a container, %s", way)
          << QStringList{"/data/b.txt", "/data/c.zelk.bak"} << dropped << earlier << true;
    }
  }
  void containersAreChosenFileByFile() {
    QFETCH(QStringList, given);
    QFETCH(bool, dropped);
    QFETCH(QStringList, selected);
    QFETCH(bool, refused);
    DecryptionViewState state;
    state._setDecryptionFile("/data/earlier.zelk");
    Messages messages;
    if (dropped) {
      QList<QUrl> urls;
      for (const QString& path : given) urls << QUrl::fromLocalFile(path);
      state._onDropDecryption(urls);
    } else {
      state._setDecryptionFiles(given);
    }
    QCOMPARE(state.selectedFiles(), selected);
    QCOMPARE(state.selectedFile(), selected.first());
    QCOMPARE(messages.seen, refused ? QStringList{"Only .zelk files allowed!"} : QStringList{});
    if (selected.size() == 1) {
      QCOMPARE(state.summary(), "Gewählt: " + selected.first());
      QCOMPARE(state.selectedNames(), QStringList{});
    } else {
      QCOMPARE(state.summary(), "Gewählt: " + QString::number(selected.size()) + " Dateien");
      QStringList names;
      for (const QString& path : selected) names << QFileInfo(path).fileName();
      QCOMPARE(state.selectedNames(), names);
    }
    state.clearDecryptionFile();
    QCOMPARE(state.selectedFiles(), QStringList{});
    QCOMPARE(state.summary(), QString());
  }

  // One container with another password: its failure is listed by name with the failure's
  // text, the others are decrypted, and it alone stays chosen with the password.
  void aFailingContainerStopsNoOther() {
    QStringList containers;
    for (const char* name : {"one", "two", "three", "four"}) {
      containers << makeContainer(name, std::string(name) == "three" ? "other" : password);
    }
    DecryptionViewState state;
    state._setDecryptionFiles(containers);
    state.setPassword(password);
    QList<double> shares;
    QList<int> counts;
    connect(&state, &DecryptionViewState::changed, this, [&] {
      if (state.batch()->running()) {
        shares << state.batch()->progress();
        counts << state.batch()->done();
      }
    });
    Messages messages;
    state.startDecryption();
    QVERIFY(state.busy());
    QVERIFY(state.batch()->running());
    QCOMPARE(state.batch()->total(), 4);
    QTRY_VERIFY_WITH_TIMEOUT(!state.busy(), kJobTimeout);
    QCOMPARE(messages.seen, QStringList{"3 of 4 done, 1 failed"});
    QVERIFY(std::is_sorted(shares.begin(), shares.end()));
    QVERIFY(std::is_sorted(counts.begin(), counts.end()));
    QCOMPARE(state.batch()->done(), 4);
    QCOMPARE(state.batch()->progress(), 1.0);
    // Refused by the header's padding, or for one wrong key in 256 as no JSON: named either way.
    const QString wrong =
        QString::fromStdString("three.zelk: " + test::headerRefusal(containers[2].toStdString(),
                                                                    password.toStdString())) +
        " (wrong password, or the container is damaged)";
    QCOMPARE(outcomeTexts(state.batch()),
             QStringList({"one.zelk: Done", "two.zelk: Done", wrong, "four.zelk: Done"}));
    QCOMPARE(state.selectedFiles(), QStringList{containers[2]});
    QCOMPARE(state.password(), password);
    for (const char* name : {"one", "two", "four"}) {
      QVERIFY2(bytesOf(pathOf(name)) == originals[name], name);
    }
    QVERIFY(!fs::exists(dir / "three"));
    state.batch()->closeOutcomes();
    QVERIFY(!state.batch()->outcomesShown());
  }

  // Verifying several writes nothing and keeps them all chosen.
  void verifyingABatchKeepsTheSelection() {
    QStringList containers;
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
      containers << makeContainer(name, password);
    const std::set<std::string> before = namesInDir();
    DecryptionViewState state;
    state._setDecryptionFiles(containers);
    state.setPassword(password);
    Messages messages;
    state.startVerification();
    QTRY_VERIFY_WITH_TIMEOUT(!state.busy(), kJobTimeout);
    QCOMPARE(messages.seen, QStringList{"3 of 3 done"});
    QCOMPARE(namesInDir(), before);
    QCOMPARE(state.selectedFiles(), containers);
    QCOMPARE(state.password(), password);
  }

  // Three files whose outputs are there already, run side by side: all three ask, the dialog
  // shows one question at a time, and each answer reaches its own file.
  void questionsComeOneAtATime() {
    QStringList containers;
    for (const char* name : {"x", "y", "z"}) {
      const QString file = makeFile(name, 30000);
      originals[name] = bytesOf(file);
      QFuture<void> made = encryptFilesInBackground({file}, password);
      made.waitForFinished();
      std::ofstream(dir / name, std::ios::binary) << "edited since";
      containers << file + ".zelk";
    }
    DecryptionViewState state;
    // Three at once, whatever this machine's cores.
    state.batch()->_runBatch = [](Wrapper wrapper, QList<BatchFile> files,
                                  std::shared_ptr<JobControl> batch, BatchFileEnded ended) {
      return runBatchInWorkers(wrapper, std::move(files), std::move(batch), std::move(ended),
                               BatchLimits{3, std::uint64_t{1} << 30});
    };
    state._setDecryptionFiles(containers);
    state.setPassword(password);
    ReplaceQuestionState* question = state.replaceQuestion();
    state.startDecryption();
    QTRY_VERIFY_WITH_TIMEOUT(question->open(), kJobTimeout);
    // The other two wait their turn behind the open one.
    QTRY_COMPARE_WITH_TIMEOUT(state.batch()->_questions->waiting(), 2, kJobTimeout);
    std::set<QString> asked;
    for (int turn = 0; turn < 3; ++turn) {
      QTRY_VERIFY_WITH_TIMEOUT(question->open(), kJobTimeout);
      QCOMPARE(question->names().size(), 1);
      QVERIFY(asked.insert(question->names().first()).second);
      QCOMPARE(state.batch()->_questions->waiting(), 2 - turn);
      question->replace();
      QVERIFY(!question->open());
    }
    QTRY_VERIFY_WITH_TIMEOUT(!state.busy(), kJobTimeout);
    QCOMPARE(asked.size(), std::size_t{3});
    for (const auto& [name, bytes] : originals)
      QVERIFY2(bytesOf(pathOf(name)) == bytes, name.c_str());
    QCOMPARE(state.selectedFiles(), QStringList{});
  }
};

QTEST_MAIN(TestBatchJobs)
#include "tst_batch_jobs.moc"
