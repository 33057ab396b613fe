// Encryption and decryption jobs: their parameter maps, type checks, failures passed through
// unchanged, one service instance per job, and a window thread that stays free.
#include <QDir>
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
#include "native_path.h"
#include "services/background_tasks.h"
#include "services/file_decryption_service.h"
#include "services/file_encryption_service.h"
#include "services/job_control.h"
#include "wrong_password.h"

using namespace zelk;
namespace fs = std::filesystem;

namespace {

// Waits for the job without blocking the event loop, and returns its failure text ("" on success).
QString outcome(QFuture<void> future) {
  // The future is waited for in a local event loop, so timers and queued signals of this thread
  // are still served while the worker runs; theWindowThreadStaysFree counts its ticks during
  // exactly this wait.
  QFutureWatcher<void> watcher;
  QEventLoop loop;
  // Connected before setFuture, so that a job which ends early cannot finish unheard and leave the
  // loop running for good.
  QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
  watcher.setFuture(future);
  // A job that ends between this check and exec() still stops the loop, because the watcher
  // delivers finished as an event of this thread.
  if (!future.isFinished()) loop.exec();
  try {
    // The job is over by now, so this does not wait; it is called because it rethrows the
    // exception the worker stored in the future. Only what derives from std::exception becomes
    // text, anything else leaves this function.
    future.waitForFinished();
  } catch (const std::exception& e) {
    return QString::fromStdString(errorText(e));
  }
  return {};
}

// Reads back what the engine really wrote into a container, so that a test can compare it with
// what its map or request asked for. The header is encrypted, hence the password, which must be
// the one the container was made with.
Header headerOf(const fs::path& container, const std::string& password) {
  File file = File::openRead(container);
  return readEncryptedHeader(file, password);
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, with init and cleanup around each
// one, and once per row where a slot has a _data partner. The tests share nothing but the folder,
// which is emptied in between.
class TestBackgroundTasks : public QObject {
  Q_OBJECT

 private:
  fs::path dir;
  // Writes in binary mode, so the bytes on disk are exactly those given. The stream is a temporary
  // that closes at the end of its statement; the file is therefore complete before a job gets its
  // path.
  fs::path makeFile(const std::string& name, const std::string& content) {
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

 private slots:
  void init() {
    // The process id keeps two runs at the same time out of each other's files.
    dir = fs::temp_directory_path() / ("zelk-jobs-" + std::to_string(::getpid()));
    // Leftovers of a run that was cut short would make names count as taken, and a job replaces no
    // existing file; a folder that is not there is no error here.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void cleanup() { fs::remove_all(dir); }

  // The tables hold the documented keys in the documented order, each with the value given for
  // it (every value distinct, so that no two can change places unseen); each map is its table.
  void mapsAreBuiltFromTheirTablesInTheDocumentedOrder() {
    // The positional order is not the table's order: after the algorithm come the three Argon2
    // values (5, 8192, 2), then the chunk size 4, the iterations 60000, the zeroize flag and the
    // key derivation. The table lists 60000 and 4 right after the algorithm and the Argon2 values
    // last.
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
      // The sizes are compared first, since a failed QCOMPARE returns from the test and so keeps
      // the index below inside both tables.
      QCOMPARE(job.table.size(), job.documented.size());
      for (qsizetype i = 0; i < job.table.size(); ++i) {
        QCOMPARE(job.table[i].first, job.documented[i].first);
        QCOMPARE(job.table[i].second, job.documented[i].second);
      }
      // A QVariantMap sorts its keys and cannot show the documented order, so only the table is
      // checked for that. Equal sizes together with every key found mean that the map has no extra
      // key and the table no key twice.
      QCOMPARE(job.map.size(), job.table.size());
      for (const auto& [key, value] : job.table) {
        // Asked separately because value() gives an invalid QVariant for an absent key, which
        // would pass for a key whose value is none.
        QVERIFY2(job.map.contains(key), qPrintable(key));
        QCOMPARE(job.map.value(key), value);
      }
    }
    const QVariantMap dec = decryptionParameterMap("c.zelk", "pw");
    QVERIFY(dec["customChunkSize"].isNull());
    QCOMPARE(dec["enableZeroize"], QVariant(false));
  }

  // A request makes the map the positional job functions make of the same values: the
  // documented keys in order, a value left as none as none. Every value is distinct, so that no
  // two can change places unseen.
  void requestsMakeTheDocumentedMaps() {
    EncryptionRequest full;
    full.paths = {"a", "b"};
    full.password = "pw";
    full.algorithm = "ChaCha20";
    full.customIterations = 60000;
    full.customChunkSize = 4;
    full.enableZeroize = true;
    full.keyDerivation = "Argon2";
    full.argon2Iterations = 5;
    full.argon2Memory = 8192;
    full.argon2Parallelism = 2;
    // Five numbers are left unset here: the iterations, the chunk size and the three Argon2
    // values. Each must appear in the table as a key with no value, not be dropped from it.
    EncryptionRequest standard;
    standard.paths = {"x"};
    standard.password = "secret";
    standard.algorithm = "AES-256";
    standard.enableZeroize = false;
    standard.keyDerivation = "PBKDF2";
    // An invalid QVariant is how the tables write none.
    const QVariant none;
    const struct {
      const char* name;
      ParameterTable table;
      ParameterTable documented;
    } cases[] = {
        {"every value given",
         parameterTable(full),
         {{"paths", QStringList{"a", "b"}},
          {"password", "pw"},
          {"algorithm", "ChaCha20"},
          {"customIterations", 60000},
          {"customChunkSize", 4},
          {"enableZeroize", true},
          {"keyDerivation", "Argon2"},
          {"argon2Iterations", 5},
          {"argon2Memory", 8192},
          {"argon2Parallelism", 2}}},
        {"the standard screen's",
         parameterTable(standard),
         {{"paths", QStringList{"x"}},
          {"password", "secret"},
          {"algorithm", "AES-256"},
          {"customIterations", none},
          {"customChunkSize", none},
          {"enableZeroize", false},
          {"keyDerivation", "PBKDF2"},
          {"argon2Iterations", none},
          {"argon2Memory", none},
          {"argon2Parallelism", none}}},
        {"only what is required",
         parameterTable(EncryptionRequest{{"y"}, "pw", {}, {}, {}, {}, {}, {}, {}, {}}),
         {{"paths", QStringList{"y"}},
          {"password", "pw"},
          {"algorithm", none},
          {"customIterations", none},
          {"customChunkSize", none},
          {"enableZeroize", none},
          {"keyDerivation", none},
          {"argon2Iterations", none},
          {"argon2Memory", none},
          {"argon2Parallelism", none}}},
        {"a decryption",
         parameterTable(DecryptionRequest{"c.zelk", "pw", std::nullopt, false}),
         {{"path", "c.zelk"},
          {"password", "pw"},
          {"customChunkSize", none},
          {"enableZeroize", false}}},
    };
    for (const auto& c : cases) {
      QCOMPARE(c.table.size(), c.documented.size());
      for (qsizetype i = 0; i < c.table.size(); ++i) {
        // QVERIFY2 rather than QCOMPARE, so that a failure names the case from the list; the same
        // loop line serves all of them.
        QVERIFY2(c.table[i].first == c.documented[i].first, c.name);
        QVERIFY2(c.table[i].second == c.documented[i].second,
                 qPrintable(QString("%1: %2").arg(c.name, c.table[i].first)));
        // None stays none: a default is the worker's to take, not the map's.
        QCOMPARE(c.table[i].second.isValid(), c.documented[i].second.isValid());
      }
      QCOMPARE(parameterMap(c.table), parameterMap(c.documented));
    }
    // The positional job functions make the same maps.
    QCOMPARE(parameterMap(full), encryptionParameterMap({"a", "b"}, "pw", "ChaCha20", 5, 8192, 2, 4,
                                                        60000, true, "Argon2"));
    // The ten fields of a request follow the table's order, unlike the positional arguments, so
    // the two sides agree here only because everything after the password is none.
    QCOMPARE(parameterMap(EncryptionRequest{{"y"}, "pw", {}, {}, {}, {}, {}, {}, {}, {}}),
             encryptionParameterMap({"y"}, "pw", {}, {}, {}, {}, {}, {}, {}, {}));
    QCOMPARE(parameterMap(DecryptionRequest{"c.zelk", "pw", std::nullopt, false}),
             decryptionParameterMap("c.zelk", "pw"));
  }

  // What the worker reads from a request's map is that request again, whatever was given.
  void aRequestRoundTripsThroughItsMap() {
    // Between them these two requests show each optional number both set and unset: the first
    // lacks only the PBKDF2 iterations, the second has only those. The second also carries an
    // empty password and a path with umlauts and a space, which must come back as they were given.
    EncryptionRequest argon2{{"a", "b"}, "pw", "ChaCha20", {}, 2, true, "Argon2", 3, 16384, 4};
    EncryptionRequest pbkdf2{{"ä ö.txt"}, "", "AES-256", 1000, {}, false, "PBKDF2", {}, {}, {}};
    const EncryptionRequest required{{"y"}, "pw", {}, {}, {}, {}, {}, {}, {}, {}};
    for (const EncryptionRequest& request : {argon2, pbkdf2, required}) {
      QVERIFY(encryptionRequestFrom(parameterMap(request)) == request);
    }
    for (const DecryptionRequest& request : {DecryptionRequest{"c.zelk", "pw", std::nullopt, false},
                                             DecryptionRequest{"/d/ä.zelk", "x", 4096, true}}) {
      QVERIFY(decryptionRequestFrom(parameterMap(request)) == request);
    }
    // Numbers from QML come as doubles and are read as the integers they are.
    QVariantMap fromQml = parameterMap(required);
    // A whole double is taken as the integer 60000, whereas a fraction such as 4096.5 is refused
    // with a TypeError, as the rows further down show.
    fromQml["customIterations"] = 60000.0;
    QCOMPARE(encryptionRequestFrom(fromQml).customIterations, std::optional<qint64>(60000));
  }

  // Through the worker too: the container holds what the request asked for, and decrypts
  // through a decryption request.
  void aRequestReachesTheEngineThroughTheWrapper() {
    const fs::path input = makeFile("request.txt", "typed request");
    EncryptionRequest request;
    request.paths = {QString::fromStdString(input.string())};
    request.password = "pw";
    request.algorithm = "ChaCha20";
    request.keyDerivation = "Argon2";
    request.argon2Iterations = 2;
    request.argon2Memory = 8192;
    request.argon2Parallelism = 2;
    QCOMPARE(outcome(encryptInBackground(request)), QString());
    const Header h = headerOf(input.string() + ".zelk", "pw");
    QCOMPARE(h["algorithm"].get<std::string>(), std::string("ChaCha20"));
    QCOMPARE(h["keyMode"].get<std::string>(), std::string("Argon2"));
    // The header has one iterations field for both key derivations. With Argon2 it holds the
    // request's argon2Iterations, here 2; with PBKDF2 it holds the PBKDF2 count, as in
    // leftOutValuesTakeTheirDefaults.
    QCOMPARE(h["iterations"].get<int>(), 2);
    QCOMPARE(h["argon2Memory"].get<int>(), 8192);
    QCOMPARE(h["argon2Parallelism"].get<int>(), 2);
    // With the input gone, the text read below can only have come out of the container.
    fs::remove(input);
    QCOMPARE(outcome(decryptInBackground(
                 {QString::fromStdString(input.string()) + ".zelk", "pw", std::nullopt, false})),
             QString());
    // The decrypted file is named after the container without .zelk, with the original extension
    // added again: request.txt.zelk becomes request.txt.txt.
    std::ifstream in(dir / "request.txt.txt");
    QCOMPARE(QString::fromStdString(std::string((std::istreambuf_iterator<char>(in)), {})),
             QString("typed request"));
  }

  // A job run with a control leaves there what it wrote: the container, the decrypted file, or
  // for a packed group the folder it went to with its members; a failed job leaves nothing.
  void aJobRecordsItsOutput() {
    const fs::path a = makeFile("a.txt", "one");
    const fs::path b = makeFile("b.txt", "two");
    // Each run gets a control of its own, so no output of an earlier job can show up in a later
    // result. The output is read only after outcome() has returned, when the worker no longer
    // writes to it.
    auto run = [](Wrapper wrapper, const QVariantMap& map) {
      const std::shared_ptr<JobControl> control = JobControl::create();
      const QString failure = outcome(runInWorker(wrapper, map, control));
      return std::make_pair(failure, control->output());
    };
    const QString single = QString::fromStdString(a.string());
    // Bound by value, not by reference, so that std::tie can assign the results of the later runs
    // to the same two names.
    auto [failed, output] =
        run(&_encryptFilesWrapper,
            encryptionParameterMap({single}, "pw", {}, {}, {}, {}, {}, {}, {}, {}));
    QCOMPARE(failed, QString());
    QCOMPARE(output.path, test::nativePath(dir / "a.txt.zelk"));
    QCOMPARE(output.items, QStringList{test::nativePath(dir / "a.txt.zelk")});
    QCOMPARE(output.folder, test::nativePath(dir));

    std::tie(failed, output) =
        run(&_decryptFileWrapper, decryptionParameterMap(single + ".zelk", "pw"));
    QCOMPARE(failed, QString());
    QCOMPARE(output.path, test::nativePath(dir / "a.txt.txt"));
    QCOMPARE(output.items, QStringList{test::nativePath(dir / "a.txt.txt")});

    // Two paths make one packed container, CombinedFiles.zelk, in the folder of the inputs.
    std::tie(failed, output) = run(
        &_encryptFilesWrapper, encryptionParameterMap({single, QString::fromStdString(b.string())},
                                                      "pw", {}, {}, {}, {}, {}, {}, {}, {}));
    QCOMPARE(output.path, test::nativePath(dir / "CombinedFiles.zelk"));
    // Members of a group unpack under their own names, without the extra extension a single file
    // gets, so the originals have to make room for them.
    fs::remove(a);
    fs::remove(b);
    std::tie(failed, output) =
        run(&_decryptFileWrapper,
            decryptionParameterMap(QString::fromStdString((dir / "CombinedFiles.zelk").string()),
                                   "pw"));
    QCOMPARE(failed, QString());
    // For a group the path is the folder itself, the same as output.folder; for a single file it
    // is the file, and the folder is the one around it.
    QCOMPARE(output.path, test::nativePath(dir));
    QCOMPARE(output.folder, test::nativePath(dir));
    QCOMPARE(output.items, (QStringList{test::nativePath(a), test::nativePath(b)}));

    // Unpacking has put a.txt back, but as plain text and not as a container, so this job must
    // fail and leave its fresh control empty.
    std::tie(failed, output) = run(&_decryptFileWrapper, decryptionParameterMap(single, "pw"));
    QVERIFY(!failed.isEmpty());
    QVERIFY(output.empty());
  }

  // A group's folder and what it unpacked, each top-level entry once: a member in a subfolder
  // is shown as that subfolder; a folder named with a trailing separator or "." is the folder.
  void aGroupsOutputNamesItsFolderAndTopLevelEntries_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("extracted");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("flat") << "/u/out" << QStringList{"/u/out/a.txt", "/u/out/b (2).txt"}
                          << QStringList{"/u/out/a.txt", "/u/out/b (2).txt"};
    // Four files give three entries: both files under docs count as docs, and pics/x/y.png counts
    // as pics, not as x. The entries keep the order in which they first appear, and the trailing
    // separator of the folder is dropped.
    QTest::newRow("subfolders") << "/u/out/"
                                << QStringList{"/u/out/docs/a.txt", "/u/out/docs/b.txt",
                                               "/u/out/c.txt", "/u/out/pics/x/y.png"}
                                << QStringList{"/u/out/docs", "/u/out/c.txt", "/u/out/pics"};
    // When nothing was unpacked the list is not empty but names the folder itself, so there is
    // still something to show.
    QTest::newRow("nothing unpacked") << "/u/out/." << QStringList{} << QStringList{"/u/out"};
  }
  void aGroupsOutputNamesItsFolderAndTopLevelEntries() {
    QFETCH(QString, folder);
    QFETCH(QStringList, extracted);
    QFETCH(QStringList, items);
    std::vector<fs::path> paths;
    for (const QString& path : extracted) paths.emplace_back(path.toStdString());
    // The test never creates /u/out, so the expected result has to follow from the paths alone.
    const JobOutput output = outputOfGroup(folder.toStdString(), paths);
    QCOMPARE(output.path, QString("/u/out"));
    QCOMPARE(output.folder, QString("/u/out"));
    QCOMPARE(output.items, items);
  }

  void leftOutValuesTakeTheirDefaults() {
    const fs::path input = makeFile("notes.txt", "job defaults");
    // Only the paths and the password are given. The map keeps the rest as none, and the worker or
    // engine fills in what the header shows next: AES_CTR, PBKDF2 and 100000 iterations.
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
    // Every row spoils one key of this otherwise well-formed map, so the error can only be about
    // that key. No file named x is made: the types have to be checked before any file is touched.
    const QVariantMap good = encryptionParameterMap({"x"}, "pw", {}, {}, {}, {}, {}, {}, {}, {});
    auto with = [&](const char* key, const QVariant& value) {
      QVariantMap m = good;
      m[key] = value;
      return m;
    };
    // A key can be missing in two ways, with an invalid value as for paths below or not in the map
    // at all as here; both must give the same "is required" error.
    QVariantMap noPassword = good;
    noPassword.remove("password");
    QTest::newRow("paths missing") << with("paths", QVariant()) << "TypeError: 'paths' is required";
    QTest::newRow("paths a text") << with("paths", "a.txt")
                                  << "TypeError: 'paths' must be a list of texts";
    QTest::newRow("paths with a number")
        << with("paths", QVariantList{"a", 1}) << "TypeError: 'paths' must be a list of texts";
    QTest::newRow("password missing") << noPassword << "TypeError: 'password' is required";
    // QVariant would readily turn 1234 into a text, and the text "100000" further down into a
    // number. These rows hold the worker to checking the stored type instead of converting it.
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
    // The map goes straight to the wrapper that runs in the worker, and the TypeError thrown there
    // has to come back through the future to be read by outcome().
    QCOMPARE(outcome(runInWorker(&_encryptFilesWrapper, map)), error);
    QVariantMap dec = decryptionParameterMap("c.zelk", "pw");
    dec["path"] = 5;
    QCOMPARE(outcome(runInWorker(&_decryptFileWrapper, dec)),
             QString("TypeError: 'path' must be a text"));
  }

  void serviceFailuresArriveWithTheirTextUnchanged() {
    // The service's own German message is compared word for word, as nothing on the way from the
    // worker may translate or reword it.
    QCOMPARE(outcome(encryptFilesInBackground({}, "pw")),
             QString("Exception: Keine Dateien ausgewählt."));
    const QString missing = QString::fromStdString((dir / "missing.zelk").string());
    QCOMPARE(outcome(decryptFileInBackground(missing, "pw")),
             "Exception: Datei existiert nicht: " + missing);
    const fs::path input = makeFile("secret.txt", "x");
    QCOMPARE(outcome(encryptFilesInBackground({QString::fromStdString(input.string())}, "right")),
             QString());
    // This password is worked out from the container so that decryption fails at the pad block. An
    // arbitrary wrong one could by chance produce a well-formed pad and fail with some other text.
    const QString wrong =
        QString::fromStdString(test::paddingFailingPassword(input.string() + ".zelk"));
    QCOMPARE(
        outcome(decryptFileInBackground(QString::fromStdString(input.string()) + ".zelk", wrong)),
        QString("Invalid or corrupted pad block"));
    // A job with nobody to ask about a taken name replaces nothing.
    QCOMPARE(outcome(encryptFilesInBackground({QString::fromStdString(input.string())}, "pw")),
             QString("Not replacing \"%1.zelk\": the file exists")
                 .arg(QString::fromStdString(input.string())));
    // The container from the first job has to go, or the next job would be refused for the same
    // taken name.
    fs::remove(input.string() + ".zelk");
    // Numbers from QML arrive as doubles; whole ones are accepted.
    QCOMPARE(outcome(encryptFilesInBackground({QString::fromStdString(input.string())}, "pw",
                                              "ChaCha20", {}, {}, {}, {}, QVariant(60000.0))),
             QString());
    QCOMPARE(headerOf(input.string() + ".zelk", "pw")["iterations"].get<int>(), 60000);
  }

  // Each job's worker makes its own service instance; none is left over from an earlier job.
  void everyJobGetsAFreshServiceInstance() {
    // Static, so that the probe can use it without a capture, and atomic, because it is counted up
    // in the workers' threads. A static keeps its value between calls, hence the reset on the next
    // line.
    static std::atomic<int> fresh{0};
    fresh = 0;
    // Counts a worker as fresh only if it finds neither service, then creates both so that a
    // following job on the same thread would meet them if they were not cleared away.
    auto probe = [](const QVariantMap&, const JobHooks&) {
      if (!FileEncryptionService::hasInstance() && !FileDecryptionService::hasInstance()) ++fresh;
      FileEncryptionService::instance();
      FileDecryptionService::instance();
    };
    FileEncryptionService::instance();  // the calling thread's own instance is not shared
    // The jobs run one after the other, so the second may well get the thread of the first. A
    // count of 1 would mean that instances outlive their job, and 0 that even the first worker saw
    // some, such as this thread's.
    QCOMPARE(outcome(runInWorker(probe, {})), QString());
    QCOMPARE(outcome(runInWorker(probe, {})), QString());
    QCOMPARE(fresh.load(), 2);
  }

  // The job's future carries the engine's progress to this thread: rising, and full at the end.
  void theFutureReportsProgress() {
    // Six mebibytes, so that the engine has a file of some length to report on.
    const fs::path input = makeFile("progress.bin", std::string(6 << 20, 'p'));
    QFutureWatcher<void> watcher;
    QList<int> values;
    // Connected before the future is set, so that no early value is missed; with this object as
    // context the values are collected in its own thread, and the list needs no lock.
    connect(&watcher, &QFutureWatcherBase::progressValueChanged, this,
            [&](int value) { values << value; });
    watcher.setFuture(encryptFilesInBackground({QString::fromStdString(input.string())}, "pw"));
    QTRY_VERIFY_WITH_TIMEOUT(watcher.isFinished(), 60000);
    // Delivers progress events that may still be queued when the watcher already counts as
    // finished, so that the last value is in the list.
    QCoreApplication::processEvents();
    QVERIFY(!values.isEmpty());
    QCOMPARE(values.last(), kJobProgressSteps);
    // Equal neighbours would pass as well; what may not happen is a step back. Qt may skip values
    // in between, so neither their number nor their spacing is checked.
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
    // The file is tiny, so the time goes into the Argon2 derivation with 4 iterations and a memory
    // value of 262144. It has to last well beyond the timer's 5 ms, or no tick could fall within
    // the job.
    QFuture<void> job = encryptFilesInBackground({QString::fromStdString(input.string())}, "pw", {},
                                                 4, 262144, 1, {}, {}, {}, "Argon2");
    connect(&timer, &QTimer::timeout, [&] {
      ++ticks;
      // The future is a handle to the job's shared state, so this copy sees the job end although
      // outcome() waits on another one.
      if (job.isRunning()) ++ticksWhileRunning;
    });
    timer.start();
    QCOMPARE(outcome(job), QString());
    // The timer can fire only while this thread runs its event loop, so a single tick during the
    // job proves that the derivation did not block it.
    QVERIFY(ticksWhileRunning > 0);
    QVERIFY(ticks > 0);
  }
};

// Gives the tests a QCoreApplication without a window system: enough for the event loops, timers
// and watchers used here, and able to run without a display.
QTEST_GUILESS_MAIN(TestBackgroundTasks)
#include "tst_background_tasks.moc"
