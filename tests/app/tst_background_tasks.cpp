// Encryption and decryption jobs: their parameter maps, type checks, failures passed through
// unchanged, one service instance per job, and a window thread that stays free.
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>

#include "container/container_format.h"
#include "errors.h"
#include "io/file.h"
#include "services/background_tasks.h"
#include "services/file_decryption_service.h"
#include "services/file_encryption_service.h"
#include "wrong_password.h"

using namespace zelk;
namespace fs = std::filesystem;

namespace {

// Waits for the job without blocking the event loop, and returns its failure text ("" on success).
QString outcome(QFuture<void> future) {
  QFutureWatcher<void> watcher;
  QEventLoop loop;
  QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
  watcher.setFuture(future);
  if (!future.isFinished()) loop.exec();
  try {
    future.waitForFinished();
  } catch (const std::exception& e) {
    return QString::fromStdString(errorText(e));
  }
  return {};
}

Header headerOf(const fs::path& container, const std::string& password) {
  File file = File::openRead(container);
  return readEncryptedHeader(file, password);
}

}  // namespace

class TestBackgroundTasks : public QObject {
  Q_OBJECT

 private:
  fs::path dir;
  fs::path makeFile(const std::string& name, const std::string& content) {
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

 private slots:
  void init() {
    dir = fs::temp_directory_path() / ("zelk-jobs-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void cleanup() { fs::remove_all(dir); }

  // The tables hold the documented keys in the documented order, each with the value given for
  // it (every value distinct, so that no two can change places unseen); each map is its table.
  void mapsAreBuiltFromTheirTablesInTheDocumentedOrder() {
    const ParameterTable encryption =
        encryptionParameterTable({"a"}, "pw", "ChaCha20", 5, 8192, 2, 4, 60000, true, "Argon2");
    const ParameterTable decryption = decryptionParameterTable("c.zelk", "pw");
    const struct {
      ParameterTable table;
      QVariantMap map;
      ParameterTable documented;
    } jobs[] = {
        {encryption,
         encryptionParameterMap({"a"}, "pw", "ChaCha20", 5, 8192, 2, 4, 60000, true, "Argon2"),
         {{"paths", QStringList{"a"}},
          {"password", "pw"},
          {"algorithm", "ChaCha20"},
          {"customIterations", 60000},
          {"customChunkSize", 4},
          {"enableZeroize", true},
          {"keyDerivation", "Argon2"},
          {"argon2Iterations", 5},
          {"argon2Memory", 8192},
          {"argon2Parallelism", 2}}},
        {decryption,
         decryptionParameterMap("c.zelk", "pw"),
         {{"path", "c.zelk"},
          {"password", "pw"},
          {"customChunkSize", QVariant()},
          {"enableZeroize", false}}},
    };
    for (const auto& job : jobs) {
      QCOMPARE(job.table.size(), job.documented.size());
      for (qsizetype i = 0; i < job.table.size(); ++i) {
        QCOMPARE(job.table[i].first, job.documented[i].first);
        QCOMPARE(job.table[i].second, job.documented[i].second);
      }
      QCOMPARE(job.map.size(), job.table.size());
      for (const auto& [key, value] : job.table) {
        QVERIFY2(job.map.contains(key), qPrintable(key));
        QCOMPARE(job.map.value(key), value);
      }
    }
    const QVariantMap dec = decryptionParameterMap("c.zelk", "pw");
    QVERIFY(dec["customChunkSize"].isNull());
    QCOMPARE(dec["enableZeroize"], QVariant(false));
  }

  void leftOutValuesTakeTheirDefaults() {
    const fs::path input = makeFile("notes.txt", "job defaults");
    QCOMPARE(outcome(encryptFilesInBackground({QString::fromStdString(input.string())}, "pw")),
             QString());
    const Header h = headerOf(input.string() + ".zelk", "pw");
    QCOMPARE(h["algorithm"].get<std::string>(), std::string("AES_CTR"));
    QCOMPARE(h["keyMode"].get<std::string>(), std::string("PBKDF2"));
    QCOMPARE(h["iterations"].get<int>(), 100000);

    fs::remove(input);
    QCOMPARE(
        outcome(decryptFileInBackground(QString::fromStdString(input.string()) + ".zelk", "pw")),
        QString());
    std::ifstream in(dir / "notes.txt.txt");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    QCOMPARE(QString::fromStdString(text), QString("job defaults"));
  }

  void valuesOfTheWrongTypeFailWithATypeError_data() {
    QTest::addColumn<QVariantMap>("map");
    QTest::addColumn<QString>("error");
    const QVariantMap good = encryptionParameterMap({"x"}, "pw", {}, {}, {}, {}, {}, {}, {}, {});
    auto with = [&](const char* key, const QVariant& value) {
      QVariantMap m = good;
      m[key] = value;
      return m;
    };
    QVariantMap noPassword = good;
    noPassword.remove("password");
    QTest::newRow("paths missing") << with("paths", QVariant()) << "TypeError: 'paths' is required";
    QTest::newRow("paths a text") << with("paths", "a.txt")
                                  << "TypeError: 'paths' must be a list of texts";
    QTest::newRow("paths with a number")
        << with("paths", QVariantList{"a", 1}) << "TypeError: 'paths' must be a list of texts";
    QTest::newRow("password missing") << noPassword << "TypeError: 'password' is required";
    QTest::newRow("password a number")
        << with("password", 1234) << "TypeError: 'password' must be a text";
    QTest::newRow("algorithm a number")
        << with("algorithm", 256) << "TypeError: 'algorithm' must be a text";
    QTest::newRow("zeroize a text")
        << with("enableZeroize", "yes") << "TypeError: 'enableZeroize' must be a boolean";
    QTest::newRow("iterations a text")
        << with("customIterations", "100000")
        << "TypeError: 'customIterations' must be an integer or none";
    QTest::newRow("memory a fraction")
        << with("argon2Memory", 4096.5) << "TypeError: 'argon2Memory' must be an integer or none";
  }
  void valuesOfTheWrongTypeFailWithATypeError() {
    QFETCH(QVariantMap, map);
    QFETCH(QString, error);
    QCOMPARE(outcome(runInWorker(&_encryptFilesWrapper, map)), error);
    QVariantMap dec = decryptionParameterMap("c.zelk", "pw");
    dec["path"] = 5;
    QCOMPARE(outcome(runInWorker(&_decryptFileWrapper, dec)),
             QString("TypeError: 'path' must be a text"));
  }

  void serviceFailuresArriveWithTheirTextUnchanged() {
    QCOMPARE(outcome(encryptFilesInBackground({}, "pw")),
             QString("Exception: Keine Dateien ausgewählt."));
    const QString missing = QString::fromStdString((dir / "missing.zelk").string());
    QCOMPARE(outcome(decryptFileInBackground(missing, "pw")),
             "Exception: Datei existiert nicht: " + missing);
    const fs::path input = makeFile("secret.txt", "x");
    QCOMPARE(outcome(encryptFilesInBackground({QString::fromStdString(input.string())}, "right")),
             QString());
    const QString wrong =
        QString::fromStdString(test::paddingFailingPassword(input.string() + ".zelk"));
    QCOMPARE(
        outcome(decryptFileInBackground(QString::fromStdString(input.string()) + ".zelk", wrong)),
        QString("Invalid or corrupted pad block"));
    // A job with nobody to ask about a taken name replaces nothing.
    QCOMPARE(outcome(encryptFilesInBackground({QString::fromStdString(input.string())}, "pw")),
             QString("Not replacing \"%1.zelk\": the file exists")
                 .arg(QString::fromStdString(input.string())));
    fs::remove(input.string() + ".zelk");
    // Numbers from QML arrive as doubles; whole ones are accepted.
    QCOMPARE(outcome(encryptFilesInBackground({QString::fromStdString(input.string())}, "pw",
                                              "ChaCha20", {}, {}, {}, {}, QVariant(60000.0))),
             QString());
    QCOMPARE(headerOf(input.string() + ".zelk", "pw")["iterations"].get<int>(), 60000);
  }

  // Each job's worker makes its own service instance; none is left over from an earlier job.
  void everyJobGetsAFreshServiceInstance() {
    static std::atomic<int> fresh{0};
    fresh = 0;
    auto probe = [](const QVariantMap&, const JobHooks&) {
      if (!FileEncryptionService::hasInstance() && !FileDecryptionService::hasInstance()) ++fresh;
      FileEncryptionService::instance();
      FileDecryptionService::instance();
    };
    FileEncryptionService::instance();  // the calling thread's own instance is not shared
    QCOMPARE(outcome(runInWorker(probe, {})), QString());
    QCOMPARE(outcome(runInWorker(probe, {})), QString());
    QCOMPARE(fresh.load(), 2);
  }

  // The job's future carries the engine's progress to this thread: rising, and full at the end.
  void theFutureReportsProgress() {
    const fs::path input = makeFile("progress.bin", std::string(6 << 20, 'p'));
    QFutureWatcher<void> watcher;
    QList<int> values;
    connect(&watcher, &QFutureWatcherBase::progressValueChanged, this,
            [&](int value) { values << value; });
    watcher.setFuture(encryptFilesInBackground({QString::fromStdString(input.string())}, "pw"));
    QTRY_VERIFY_WITH_TIMEOUT(watcher.isFinished(), 60000);
    QCoreApplication::processEvents();
    QVERIFY(!values.isEmpty());
    QCOMPARE(values.last(), kJobProgressSteps);
    QVERIFY(std::is_sorted(values.begin(), values.end()));
    QCOMPARE(watcher.future().progressMaximum(), kJobProgressSteps);
  }

  // While a slow derivation runs in its worker, the event loop of this thread keeps turning.
  void theWindowThreadStaysFree() {
    const fs::path input = makeFile("slow.txt", "slow");
    int ticks = 0;
    int ticksWhileRunning = 0;
    QTimer timer;
    timer.setInterval(5);
    QFuture<void> job = encryptFilesInBackground({QString::fromStdString(input.string())}, "pw", {},
                                                 4, 262144, 1, {}, {}, {}, "Argon2");
    connect(&timer, &QTimer::timeout, [&] {
      ++ticks;
      if (job.isRunning()) ++ticksWhileRunning;
    });
    timer.start();
    QCOMPARE(outcome(job), QString());
    QVERIFY(ticksWhileRunning > 0);
    QVERIFY(ticks > 0);
  }
};

QTEST_GUILESS_MAIN(TestBackgroundTasks)
#include "tst_background_tasks.moc"
