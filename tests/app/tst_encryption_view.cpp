// The encryption and decryption screens' states and the on-screen keyboard, without a window:
// the checks and messages of a start in their order, the map each mode hands to its job, the
// templates and validators, the files added, and the outcomes of real jobs.
#include <QDir>
#include <QFutureInterface>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "pages/decryption_view_state.h"
#include "pages/encryption_view_state.h"
#include "pages/file_list_model.h"
#include "services/job_control.h"
#include "services/transient_messages.h"
#include "shown_messages.h"
#include "widgets/virtual_keyboard_state.h"

using namespace zelk;
namespace fs = std::filesystem;

namespace {

using test::Messages;

// Returns a future that has already finished, with no result, no exception and no thread behind
// it. A state that gets it from its job can report success as soon as its event loop runs.
QFuture<void> finishedJob() {
  QFutureInterface<void> done;
  done.reportStarted();
  done.reportFinished();
  return done.future();
}

}  // namespace

// The slots share nothing but `dir`, which init() makes afresh and cleanup() deletes. QtTest runs
// that pair around each slot and, for table-driven slots, around each row, so files made for one
// row never reach the next.
class TestEncryptionView : public QObject {
  Q_OBJECT

  fs::path dir;

  // Writes `size` bytes of 'x' under `dir` and returns the path. The stream is a temporary, so it
  // is flushed and closed at the end of its statement, before a caller can read the file or its
  // size. An existing file of that name is overwritten.
  QString makeFile(const std::string& name, std::size_t size) {
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    return QString::fromStdString(path.string());
  }
  // A state whose job only records the map it was given.
  void captureJobs(EncryptionViewState& state, QList<QVariantMap>& maps) {
    // The list is captured by reference, so it must still exist at each start of this state. The
    // job control is ignored. No container is written, so the success message in these tests is
    // the bare "Encryption completed." without the path line that real jobs add.
    state._runJob = [&maps](const QVariantMap& map, std::shared_ptr<JobControl>) {
      maps << map;
      return finishedJob();
    };
  }
  // Adding reports back through the event loop, so a start made straight after
  // _addEncryptionFiles() could still find the list empty. Tests go through this helper to have
  // the files in place before they go on.
  void addAndWait(EncryptionViewState& state, const QStringList& paths) {
    QSignalSpy added(&state, &EncryptionViewState::filesAdded);
    state._addEncryptionFiles(paths);
    // wait() counts only signals that arrive after it begins, so it relies on filesAdded coming
    // from the event loop and not from inside the call above. On failure QVERIFY leaves just this
    // helper: the failure is recorded, but the calling test runs on.
    QVERIFY(added.wait(10000));
  }
  QString pathOf(const fs::path& path) { return QString::fromStdString(path.string()); }
  // What the list shows on the line at `row`, role by role.
  static QString lineRole(const EncryptionViewState& state, int row, const char* role) {
    const FileListModel* lines = state.fileLines();
    // Looks the role number up backwards, from its name. For a name the model does not have, key()
    // gives 0, which is Qt::DisplayRole, so a misspelt role reads that role's data and raises no
    // error of its own.
    return lines->data(lines->index(row), lines->roleNames().key(role)).toString();
  }

 private slots:
  // The process id in the name keeps test programs running at the same time apart. Ids are reused,
  // so whatever an earlier run left under the same name is removed first; removing a path that is
  // not there is no error.
  void init() {
    dir = fs::temp_directory_path() / ("zelk-screens-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  // QtTest calls this after a failed test as well, so a check that returns early leaves no files
  // behind.
  void cleanup() { fs::remove_all(dir); }

  // The rows fit one point for each of two length steps and one each for an upper-case letter, a
  // digit and a special character. Nine digits score 2 (first step, digit), and "abcdefghiJ"
  // scores 3 (both steps, upper-case), which puts the second step at ten characters. Five is the
  // most these rows reach, and more length adds nothing.
  void strengthScores_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("score");
    QTest::newRow("three lower-case") << "abc" << 0;
    QTest::newRow("six lower-case") << "abcdef" << 1;
    QTest::newRow("ten, one upper-case") << "abcdefghiJ" << 3;
    QTest::newRow("twelve with all kinds") << "Abcdefgh1!xy" << 5;
    QTest::newRow("twenty-one with all kinds") << "Abcdefgh1!xyzzzzzzzzz" << 5;
    QTest::newRow("nine digits") << "123456789" << 2;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("a quote is special") << "\"" << 1;
    // Six characters, but twelve bytes in UTF-8. The expected 1 is the first length step alone: a
    // count of bytes would reach the second step too, and a Unicode-aware letter test would add
    // the upper-case point.
    QTest::newRow("non-ASCII letters earn nothing") << QString::fromUtf8("ÄÖÜäöü") << 1;
    QTest::newRow("a space is not special") << "a b" << 0;
  }
  void strengthScores() {
    QFETCH(QString, text);
    QFETCH(int, score);
    QCOMPARE(EncryptionViewState::calculatePasswordStrength(text), score);
  }

  // The checks stop at the first that fails, with its message, and start nothing.
  void startChecksInOrder_data() {
    QTest::addColumn<bool>("withFiles");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<bool>("pro");
    QTest::addColumn<QString>("kdf");
    QTest::addColumn<QString>("iterations");
    QTest::addColumn<QString>("message");  // empty: the job starts
    // Files and passwords are both missing here, and just the message about the files is expected,
    // which fixes that check as the first.
    QTest::newRow("no files, no passwords") << false << ""
                                            << "" << false << "pbkdf2"
                                            << "100000"
                                            << "Select Files";
    // "pw" and "" also differ, so this row shows that the check for an empty field comes before
    // the comparison.
    QTest::newRow("empty confirmation") << true << "pw"
                                        << "" << false << "pbkdf2"
                                        << "100000"
                                        << "Password Confirm Password";
    QTest::newRow("empty password") << true << ""
                                    << "pw" << false << "pbkdf2"
                                    << "100000"
                                    << "Password Confirm Password";
    // The two differ only in case, so the comparison must be case-sensitive.
    QTest::newRow("different") << true << "pw"
                               << "pW" << false << "pbkdf2"
                               << "100000"
                               << "Passwords do not match.";
    // 49999 and 200001 lie one step outside the accepted range. Text that is no number, and no
    // text at all, are refused with the same message.
    for (const char* bad : {"49999", "200001", "abc", ""}) {
      QTest::addRow("pro iterations %s", bad)
          << true << "pw"
          << "pw" << true << "pbkdf2" << bad << "PBKDF2 Iterations (50k–200k)";
    }
    // Both ends of the range are accepted. The last text shows that surrounding blanks and a
    // leading plus sign do not matter.
    for (const char* good : {"50000", "200000", " +60000 "}) {
      QTest::addRow("pro iterations %s", good) << true << "pw"
                                               << "pw" << true << "pbkdf2" << good << "";
    }
    // The Argon2 fields keep their initial texts here, so the job starting also shows that those
    // are accepted.
    QTest::newRow("argon2 ignores the iterations") << true << "pw"
                                                   << "pw" << true << "argon2"
                                                   << "abc"
                                                   << "";
    QTest::newRow("standard ignores the iterations") << true << "pw"
                                                     << "pw" << false << "pbkdf2"
                                                     << "abc"
                                                     << "";
  }
  // Sets up one state from the row and starts it once. Refusals are shown inside
  // startEncryption(), so they are compared at once; the success message comes later through the
  // event loop and has to be waited for.
  void startChecksInOrder() {
    QFETCH(bool, withFiles);
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(bool, pro);
    QFETCH(QString, kdf);
    QFETCH(QString, iterations);
    QFETCH(QString, message);
    EncryptionViewState state;
    QList<QVariantMap> maps;
    captureJobs(state, maps);
    if (withFiles) addAndWait(state, {makeFile("a.txt", 3)});
    state.setProMode(pro);
    state.chooseKeyDerivation(kdf);
    state.setIterationsText(iterations);
    state.setPassword(password);
    state.setConfirmation(confirmation);
    Messages messages;
    state.startEncryption();
    if (message.isEmpty()) {
      // Checked without waiting: the job is launched from within startEncryption() itself, once
      // all the checks have passed.
      QCOMPARE(maps.size(), 1);
      QTRY_COMPARE(messages.seen, QStringList{"Encryption completed."});
    } else {
      QCOMPARE(messages.seen, QStringList{message});
      QCOMPARE(maps.size(), 0);
      QVERIFY(!state.busy());
    }
  }

  // Each Argon2 field refuses a text that is no number the derivation takes, as the PBKDF2
  // iterations field does: the field says so, the start shows the field's range, no job starts.
  void argon2FieldsRefuseBadTexts_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");  // empty: taken, and the job starts
    // The bad texts include the neighbours of each range (0 and 1001, 7 and 4194305, 0 and 65) and
    // texts that only begin like a number, such as "3x" and "4k", so the whole text has to parse.
    // The good ones include the lower end of each range, and " 7 " shows that blanks around a
    // number are allowed.
    const struct {
      const char* field;
      const char* message;
      QStringList bad;
      QStringList good;
    } fields[] = {
        {"iterations",
         "Argon2 Iterations (1–1000)",
         {"abc", "", " ", "0", "-3", "1001", "2.5", "3x"},
         {"1", "1000", " 7 "}},
        {"memory",
         "Argon2 Memory (8–4194304 KB)",
         {"abc", "", "7", "0", "-4096", "4194305", "4k"},
         {"8", "65536"}},
        {"parallelism",
         "Argon2 Parallelism (1–64)",
         {"abc", "", "0", "-1", "65", "1.0"},
         {"1", "4"}},
    };
    for (const auto& f : fields) {
      for (const QString& bad : f.bad) {
        // The quotes in the row name keep the empty text and the single blank apart in the test's
        // output.
        QTest::addRow("%s '%s'", f.field, qPrintable(bad)) << f.field << bad << f.message;
      }
      for (const QString& good : f.good) {
        QTest::addRow("%s '%s'", f.field, qPrintable(good)) << f.field << good << "";
      }
    }
  }
  // Puts one text into one Argon2 field, with everything else valid, and starts. A good text must
  // reach the job as its number; a bad one must mark its own field alone, stop the start, and stop
  // mattering once PBKDF2 is chosen.
  void argon2FieldsRefuseBadTexts() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, message);
    EncryptionViewState state;
    QList<QVariantMap> maps;
    captureJobs(state, maps);
    addAndWait(state, {makeFile("a.txt", 3)});
    state.setPassword("pw");
    state.setConfirmation("pw");
    state.setProMode(true);
    state.chooseKeyDerivation("argon2");
    // For "memory" this is "argon2_memory_full", the key expected from that field's error getter.
    const QString key = "argon2_" + field + "_full";
    // Reads the getters anew on each call, so the same lambda serves before the text is set, after
    // the start and after the change of derivation.
    auto errors = [&] {
      return QStringList{state.argon2IterationsErrorKey(), state.argon2MemoryErrorKey(),
                         state.argon2ParallelismErrorKey()};
    };
    // The initial texts give no error under Argon2, so an error found later comes from the text
    // set below.
    QCOMPARE(errors(), (QStringList{"", "", ""}));
    if (field == "iterations") state.setArgon2IterationsText(text);
    if (field == "memory") state.setArgon2MemoryText(text);
    if (field == "parallelism") state.setArgon2ParallelismText(text);
    Messages messages;
    state.startEncryption();
    if (message.isEmpty()) {
      QCOMPARE(errors(), (QStringList{"", "", ""}));
      QCOMPARE(maps.size(), 1);
      // Builds the map's key from the field's name: "iterations" gives "argon2Iterations". The
      // text is trimmed for the comparison, so " 7 " has to arrive as 7.
      QCOMPARE(maps[0]["argon2" + QString(field[0].toUpper()) + field.mid(1)].toLongLong(),
               text.trimmed().toLongLong());
      QTRY_COMPARE(messages.seen, QStringList{"Encryption completed."});
      return;
    }
    // filter() drops the empty keys. Equality with a list of one key then shows that the right
    // field is marked and that no other field reports a range error.
    QCOMPARE(errors().filter("_full"), QStringList{key});
    QCOMPARE(messages.seen, QStringList{message});
    QCOMPARE(maps.size(), 0);
    QVERIFY(!state.busy());
    // PBKDF2 does not use the field, so it refuses nothing there.
    state.chooseKeyDerivation("pbkdf2");
    QCOMPARE(errors(), (QStringList{"", "", ""}));
    // The bad text is still in its field. The refused start kept the files and the passwords, so
    // this one goes through without entering them again.
    state.startEncryption();
    QCOMPARE(maps.size(), 1);
    QTRY_VERIFY(!state.busy());
  }

  // What each mode hands to the job, as the job's map holds it.
  void theJobGetsTheModesValues() {
    // One state goes through four starts. Each success empties the files and passwords, so every
    // round enters them again, while the mode, the derivation and the other settings carry over.
    // That carry-over is what the later rounds test.
    EncryptionViewState state;
    QList<QVariantMap> maps;
    captureJobs(state, maps);
    const QString file = makeFile("a.txt", 3);
    // The same file twice: the job's list must keep both entries, in order.
    addAndWait(state, {file, file});
    state.setPassword("pw");
    state.setConfirmation("pw");

    state.startEncryption();  // standard
    QCOMPARE(maps.size(), 1);
    const QVariantMap standard = maps.last();
    QCOMPARE(standard["paths"].toStringList(), (QStringList{file, file}));
    QCOMPARE(standard["password"].toString(), QString("pw"));
    QCOMPARE(standard["algorithm"].toString(), QString("AES-256"));
    QCOMPARE(standard["keyDerivation"].toString(), QString("PBKDF2"));
    for (const char* absent : {"customIterations", "customChunkSize", "argon2Iterations",
                               "argon2Memory", "argon2Parallelism"}) {
      // Reading a missing key from a const map gives an invalid QVariant and inserts nothing. The
      // check passes both for a key left out and for one stored with an invalid value.
      QVERIFY2(!standard[absent].isValid(), absent);
    }
    QCOMPARE(standard["enableZeroize"].toBool(), false);
    // The round must be over before files are added for the next one, because the success handling
    // empties the list and would take the new files with it.
    QTRY_VERIFY(!state.busy());

    // Pro with PBKDF2: the texts' integers; a text that is none goes as absent.
    addAndWait(state, {file});
    state.setPassword("pw");
    state.setConfirmation("pw");
    state.setProMode(true);
    state.chooseAlgorithm("ChaCha20");
    state.setIterationsText(" 60000 ");
    // One above the highest chunk size the field's validator accepts. That error only marks the
    // field: the start goes ahead and the job gets 51.
    state.setChunkSizeText("51");
    // Under PBKDF2 the Argon2 texts do not stop the start. "x" is no integer and arrives as
    // absent; "-8" is one and arrives unchanged, although Argon2 itself would have it refused.
    state.setArgon2IterationsText("x");
    state.setArgon2MemoryText("-8");
    state.setZeroize(true);
    state.startEncryption();
    // If the start had been refused, this would still be the standard round's map, and the
    // comparison with ChaCha20 below would fail.
    const QVariantMap pro = maps.last();
    QCOMPARE(pro["algorithm"].toString(), QString("ChaCha20"));
    QCOMPARE(pro["keyDerivation"].toString(), QString("PBKDF2"));
    QCOMPARE(pro["customIterations"].toLongLong(), 60000);
    QCOMPARE(pro["customChunkSize"].toLongLong(), 51);
    QVERIFY(!pro["argon2Iterations"].isValid());
    QCOMPARE(pro["argon2Memory"].toLongLong(), -8);
    QCOMPARE(pro["argon2Parallelism"].toLongLong(), 1);
    QCOMPARE(pro["enableZeroize"].toBool(), true);
    QTRY_VERIFY(!state.busy());

    // Pro with Argon2: no iterations; the Argon2 values go with either derivation (here, where
    // they count, they must be numbers the derivation takes: the refusals have their own table).
    addAndWait(state, {file});
    state.setPassword("pw");
    state.setConfirmation("pw");
    state.chooseKeyDerivation("argon2");
    // The "x" and "-8" left from the round before must be replaced, since under Argon2 they would
    // stop the start.
    state.setArgon2IterationsText(" 4 ");
    state.setArgon2MemoryText("16384");
    state.startEncryption();
    QCOMPARE(maps.size(), 3);
    const QVariantMap argon2 = maps.last();
    QCOMPARE(argon2["keyDerivation"].toString(), QString("Argon2"));
    // The field still holds " 60000 "; the value is left out because of the derivation, not
    // because the text is bad.
    QVERIFY(!argon2["customIterations"].isValid());
    QCOMPARE(argon2["argon2Iterations"].toLongLong(), 4);
    QCOMPARE(argon2["argon2Memory"].toLongLong(), 16384);
    QCOMPARE(argon2["argon2Parallelism"].toLongLong(), 1);
    QTRY_VERIFY(!state.busy());

    // Zeroize ticked in Pro stays on for the next standard job.
    addAndWait(state, {file});
    state.setPassword("pw");
    state.setConfirmation("pw");
    state.setProMode(false);
    state.startEncryption();
    QCOMPARE(maps.last()["enableZeroize"].toBool(), true);
    // ChaCha20 was chosen in Pro and never changed back, yet a standard job gets AES-256: the mode
    // decides, not the stored choice.
    QCOMPARE(maps.last()["algorithm"].toString(), QString("AES-256"));
  }

  // A template writes just the values that belong to it and leaves the others alone. The steps
  // build on each other, since each looks for values left by the one before, so their order
  // matters.
  void templatesSetTheirValues() {
    EncryptionViewState state;
    state.setProMode(true);
    state.chooseTemplate("High");
    QCOMPARE(state.algorithm(), QString("AES-256"));
    QCOMPARE(state.keyDerivation(), QString("pbkdf2"));
    QCOMPARE(state.iterationsText(), QString("100000"));
    QCOMPARE(state.chunkSizeText(), QString("1"));
    state.setIterationsText("123");
    QCOMPARE(state.templateName(), QString("High"));  // hand edits never switch to Custom

    state.chooseTemplate("Advanced");
    QCOMPARE(state.algorithm(), QString("ChaCha20"));
    QCOMPARE(state.keyDerivation(), QString("argon2"));
    QCOMPARE(state.argon2IterationsText(), QString("5"));
    QCOMPARE(state.argon2MemoryText(), QString("8192"));
    QCOMPARE(state.argon2ParallelismText(), QString("1"));
    // The 123 typed by hand survives, because Advanced uses Argon2 and does not touch the PBKDF2
    // iterations.
    QCOMPARE(state.iterationsText(), QString("123"));

    state.chooseTemplate("Performance");
    QCOMPARE(state.algorithm(), QString("AES-256"));
    QCOMPARE(state.keyDerivation(), QString("pbkdf2"));
    QCOMPARE(state.iterationsText(), QString("50000"));
    // Still the value from Advanced: Performance sets the PBKDF2 side only.
    QCOMPARE(state.argon2MemoryText(), QString("8192"));

    state.chooseTemplate("Custom");
    QCOMPARE(state.templateName(), QString("Custom"));
    // Custom changes the name and nothing else, so the values of Performance stay.
    QCOMPARE(state.iterationsText(), QString("50000"));
    QCOMPARE(state.algorithm(), QString("AES-256"));
    state.chooseTemplate("");  // a report without an item
    QCOMPARE(state.templateName(), QString("Custom"));
  }

  void validatorsRunOnChangeOnly() {
    EncryptionViewState state;
    state.setProMode(true);
    // The initial texts are never validated.
    QCOMPARE(state.iterationsErrorKey(), QString());
    QCOMPARE(state.chunkSizeErrorKey(), QString());
    const struct {
      const char* text;
      bool error;
    } iterations[] = {{"49999", true},  {"50000", false}, {"200000", false},
                      {"200001", true}, {"ten", true},    {"", true}};
    // The texts go through one state in turn, each different from the one before, so each counts
    // as a change. 50000 after 49999 also shows that a good text clears an earlier error.
    for (const auto& c : iterations) {
      state.setIterationsText(c.text);
      QCOMPARE(state.iterationsErrorKey(), c.error ? QString("pbkdf2_iterations_full") : QString());
    }
    const struct {
      const char* text;
      bool error;
    } chunks[] = {{"0", true}, {"1", false}, {"50", false}, {"51", true}, {"a", true}};
    for (const auto& c : chunks) {
      state.setChunkSizeText(c.text);
      QCOMPARE(state.chunkSizeErrorKey(), c.error ? QString("chunk_size_full") : QString());
    }
    // A radio switch does not run the validator again: the error stays until the text changes.
    state.setIterationsText("1");
    state.chooseKeyDerivation("argon2");
    QCOMPARE(state.iterationsErrorKey(), QString("pbkdf2_iterations_full"));
    state.chooseKeyDerivation("pbkdf2");
    QCOMPARE(state.iterationsErrorKey(), QString("pbkdf2_iterations_full"));
    state.chooseKeyDerivation("argon2");
    state.setIterationsText("2");  // under Argon2: no error
    QCOMPARE(state.iterationsErrorKey(), QString());
    // Standard mode: never an error.
    EncryptionViewState standard;
    standard.setIterationsText("1");
    standard.setChunkSizeText("0");
    QCOMPARE(standard.iterationsErrorKey(), QString());
    QCOMPARE(standard.chunkSizeErrorKey(), QString());
  }

  // Paths are listed as given; only existing files count towards the size.
  void filesAreAddedAsGiven() {
    EncryptionViewState state;
    const QString a = makeFile("a.bin", 1048576);
    const QString b = makeFile("b.bin", 524288);
    fs::create_directory(dir / "folder");
    const QString folder = QString::fromStdString((dir / "folder").string());
    const QString missing = QString::fromStdString((dir / "missing").string());
    QSignalSpy changes(&state, &EncryptionViewState::changed);
    addAndWait(state, {a, a, folder, missing, b});
    QCOMPARE(changes.count(), 1);  // one change for the whole call
    QCOMPARE(state.fileList(), (QStringList{a, a, folder, missing, b}));
    QCOMPARE(state.fileCount(), 5);
    // All five entries count as files, but only a, a and b have a size: 1 + 1 + 0.5 = 2.50, with
    // 1048576 bytes to the MB. A file listed twice is counted twice; the folder and the missing
    // path add nothing.
    QCOMPARE(state.summary(), QString("5 Dateien, 2.50 MB"));
    state.clearEncryptionFiles();
    QCOMPARE(state.fileCount(), 0);
    QCOMPARE(state.summary(), QString());
    state._onDropEncryption({});
    QCOMPARE(state.fileCount(), 0);
  }

  // A line takes each path apart: its name, its folder in the platform's form, its size as the
  // summary writes sizes (for a file only), and a mark for what is no file.
  void eachPathHasItsLine_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("sizeText");
    QTest::addColumn<QString>("markKey");
    QTest::newRow("a file") << "file"
                            << "report.pdf"
                            << "1.50 MB"
                            << "";
    // An empty file still gets a size text, which tells it from a folder or a missing path, whose
    // size text is empty.
    QTest::newRow("an empty file") << "empty"
                                   << "empty.txt"
                                   << "0.00 MB"
                                   << "";
    QTest::newRow("a folder") << "folder"
                              << "photos"
                              << ""
                              << "folder_not_encrypted";
    // The closing separator must be dropped before the name is taken, or the name would come out
    // empty.
    QTest::newRow("a folder, with its closing separator") << "folder/"
                                                          << "photos"
                                                          << ""
                                                          << "folder_not_encrypted";
    QTest::newRow("nothing there") << "missing"
                                   << "gone.doc"
                                   << ""
                                   << "path_missing";
    // The link itself exists, but its target does not: existence is judged by what the link leads
    // to.
    QTest::newRow("a link to nothing") << "dangling"
                                       << "dangling.lnk"
                                       << ""
                                       << "path_missing";
  }
  void eachPathHasItsLine() {
    QFETCH(QString, what);
    QFETCH(QString, name);
    QFETCH(QString, sizeText);
    QFETCH(QString, markKey);
    QString path;
    if (what == "file") path = makeFile("report.pdf", 1572864);
    if (what == "empty") path = makeFile("empty.txt", 0);
    if (what.startsWith("folder")) {
      fs::create_directory(dir / "photos");
      // Only the "folder/" row gets the separator; both rows expect the same name and the same
      // parent folder.
      path = pathOf(dir / "photos") + (what.endsWith('/') ? "/" : "");
    }
    if (what == "missing") path = pathOf(dir / "gone.doc");
    if (what == "dangling") {
      fs::create_symlink(dir / "nowhere", dir / "dangling.lnk");
      path = pathOf(dir / "dangling.lnk");
    }
    EncryptionViewState state;
    addAndWait(state, {path});
    QCOMPARE(state.fileLines()->count(), 1);
    QCOMPARE(lineRole(state, 0, "name"), name);
    // This is the folder that holds the entry. For the two folder rows it is therefore `dir`, not
    // the folder "photos" itself.
    QCOMPARE(lineRole(state, 0, "folder"), QDir::toNativeSeparators(pathOf(dir)));
    QCOMPARE(lineRole(state, 0, "sizeText"), sizeText);
    QCOMPARE(lineRole(state, 0, "markKey"), markKey);
    QCOMPARE(lineRole(state, 0, "path"), QDir::toNativeSeparators(path));
    // The list holds the path as given, whatever the line shows of it.
    QCOMPARE(state.fileList(), QStringList{path});
  }

  // One line taken off: the others stay in their order, and the list, the count and the summary
  // follow; the list's view loses only that row.
  void aLineIsRemovedAlone() {
    EncryptionViewState state;
    const QString a = makeFile("a.bin", 1048576);
    const QString b = makeFile("b.bin", 524288);
    const QString c = makeFile("c.bin", 262144);
    addAndWait(state, {a, b, c});
    QCOMPARE(state.summary(), QString("3 Dateien, 1.75 MB"));
    // A view keeps its scroll position and selection when rows are removed, but loses them on a
    // reset. The two spies tell the one kind of update from the other.
    QSignalSpy removed(state.fileLines(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(state.fileLines(), &QAbstractItemModel::modelReset);
    state.removeEncryptionFile(1);
    QCOMPARE(state.fileList(), (QStringList{a, c}));
    QCOMPARE(state.fileCount(), 2);
    QCOMPARE(state.summary(), QString("2 Dateien, 1.25 MB"));
    QCOMPARE(removed.count(), 1);
    // rowsRemoved carries the parent, the first row and the last row, so argument 1 is the first
    // row removed.
    QCOMPARE(removed.first().at(1).toInt(), 1);
    QCOMPARE(reset.count(), 0);
    QCOMPARE(state.fileLines()->count(), 2);
    QCOMPARE(lineRole(state, 0, "name"), QString("a.bin"));
    QCOMPARE(lineRole(state, 1, "name"), QString("c.bin"));
    // Of a file listed twice, only the line asked for goes.
    addAndWait(state, {a});
    // The list was a, c, a. Removing by row leaves c, a; removing by path would have taken both
    // copies of a.
    state.removeEncryptionFile(0);
    QCOMPARE(state.fileList(), (QStringList{c, a}));
    QCOMPARE(state.summary(), QString("2 Dateien, 1.25 MB"));
    // No such line: nothing changes.
    for (int index : {-1, 2, 100}) {
      // With two entries, 2 is the first index past the end.
      state.removeEncryptionFile(index);
      QCOMPARE(state.fileList(), (QStringList{c, a}));
    }
    // The last row goes first, so that index 0 is still valid for the second call.
    state.removeEncryptionFile(1);
    state.removeEncryptionFile(0);
    QCOMPARE(state.fileCount(), 0);
    QCOMPARE(state.summary(), QString());
    QCOMPARE(state.fileLines()->count(), 0);
    // Added files join the end without disturbing the lines before them.
    addAndWait(state, {a});
    QSignalSpy inserted(state.fileLines(), &QAbstractItemModel::rowsInserted);
    addAndWait(state, {b, c});
    // Two files added in one call arrive as one insertion covering rows 1 to 2, after the line
    // already there.
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.first().at(1).toInt(), 1);
    QCOMPARE(inserted.first().at(2).toInt(), 2);
    state.clearEncryptionFiles();
    QCOMPARE(state.fileLines()->count(), 0);
  }

  // While a job runs the files take no removal; its end lets them again.
  void noRemovalWhileAJobRuns() {
    EncryptionViewState state;
    const QString a = makeFile("a.txt", 10);
    const QString b = makeFile("b.txt", 20);
    addAndWait(state, {a, b});
    // The real job, held at its first stop until the checks below are done.
    auto held = std::make_shared<std::atomic<bool>>(false);
    // Both flags are shared with the job and not held by reference, because a failed check returns
    // from this function while the job may still be using them.
    auto release = std::make_shared<std::atomic<bool>>(false);
    // The capture copies the real job before the assignment replaces the member. Reading
    // state._runJob inside the lambda instead would make it call itself.
    state._runJob = [real = state._runJob, held, release](const QVariantMap& map,
                                                          std::shared_ptr<JobControl> control) {
      control->setStopWatcher([held, release](StopPoint) {
        *held = true;
        // A failed check returns before `release` is set. The limit lets the job go on by itself
        // after two minutes, so the thread is not held for good.
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!*release && std::chrono::steady_clock::now() < until) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
      // The control is handed over only after the watcher is set, so the job cannot pass its first
      // stop unwatched. Later stops find `release` set and go straight on.
      return real(map, std::move(control));
    };
    state.setPassword("pw");
    state.setConfirmation("pw");
    Messages messages;
    state.startEncryption();
    QTRY_VERIFY_WITH_TIMEOUT(*held, 30000);
    QVERIFY(state.busy());
    // Both rows exist, so nothing but the running job can be what refuses the removals.
    state.removeEncryptionFile(0);
    state.removeEncryptionFile(1);
    QCOMPARE(state.fileList(), (QStringList{a, b}));
    QCOMPARE(state.fileLines()->count(), 2);
    *release = true;
    QTRY_VERIFY_WITH_TIMEOUT(!state.busy(), 30000);
    // Several files go into a single container, named CombinedFiles.zelk, in their own folder.
    QCOMPARE(messages.seen,
             QStringList{"Encryption completed.\n" +
                         QString::fromStdString((dir / "CombinedFiles.zelk").string())});
    QVERIFY(fs::exists(dir / "CombinedFiles.zelk"));
    QCOMPARE(state.fileLines()->count(), 0);
    // The success emptied the list, so files are listed again to show that removal works once
    // more.
    addAndWait(state, {a, b});
    state.removeEncryptionFile(0);
    QCOMPARE(state.fileList(), QStringList{b});
  }

  // A real job: success empties files and passwords, failure keeps them; busy ends either way.
  void realJobsReportTheirOutcome() {
    const QString file = makeFile("secret.txt", 100);
    EncryptionViewState state;
    addAndWait(state, {file});
    state.setPassword("pw");
    state.setConfirmation("pw");
    Messages messages;
    state.startEncryption();
    // Busy is set within the call itself, before any event is handled, so a screen can lock its
    // controls straight away.
    QVERIFY(state.busy());
    QCOMPARE(state.statusKey(), QString("encryption_started"));
    QTRY_VERIFY_WITH_TIMEOUT(!state.busy(), 30000);
    QCOMPARE(messages.seen,
             QStringList{"Encryption completed.\n" +
                         QString::fromStdString((dir / "secret.txt.zelk").string())});
    QCOMPARE(state.fileCount(), 0);
    QCOMPARE(state.password(), QString());
    QCOMPARE(state.confirmation(), QString());
    QVERIFY(fs::exists(dir / "secret.txt.zelk"));

    const QString gone = QString::fromStdString((dir / "gone.txt").string());
    // A missing path can be listed and passes the checks of the start. It is the job that fails on
    // it, which makes this the way to get a real failure.
    addAndWait(state, {gone});
    state.setPassword("pw");
    state.setConfirmation("pw");
    state.startEncryption();
    QTRY_VERIFY_WITH_TIMEOUT(!state.busy(), 30000);
    // The success message of the first job is already in the list, hence last().
    QCOMPARE(messages.seen.last(), "Error: Exception: Datei existiert nicht: " + gone);
    QCOMPARE(state.fileList(), QStringList{gone});
    QCOMPARE(state.password(), QString("pw"));
  }

  // An outcome that arrives after its screen is gone is still shown.
  void anOutcomeOutlivesItsScreen() {
    const QString file = makeFile("late.txt", 10);
    Messages messages;
    {
      // Made with new so that it can be deleted while its job is under way, whereas `messages`
      // lives on outside the block.
      auto* state = new EncryptionViewState;
      addAndWait(*state, {file});
      state->setPassword("pw");
      state->setConfirmation("pw");
      state->startEncryption();
      // No event is handled between the start and this line, so the outcome cannot have reached
      // the state before it is gone.
      delete state;
    }
    QTRY_COMPARE_WITH_TIMEOUT(messages.seen,
                              QStringList{"Encryption completed.\n" +
                                          QString::fromStdString((dir / "late.txt.zelk").string())},
                              30000);
    QVERIFY(fs::exists(dir / "late.txt.zelk"));
  }

  // The /x paths need not exist: selecting a file looks only at the end of its name, in either
  // case. A refused name leaves the earlier selection in place.
  void decryptionChecksAndSelection() {
    DecryptionViewState state;
    Messages messages;
    state.startDecryption();
    state._setDecryptionFile("/x/a.ZeLk");
    QCOMPARE(state.selectedFile(), QString("/x/a.ZeLk"));
    state._setDecryptionFile("/x/b.zelk.txt");
    QCOMPARE(state.selectedFile(), QString("/x/a.ZeLk"));
    state.startDecryption();
    state._setDecryptionFile("/x/c.zelk");
    QCOMPARE(state.selectedFile(), QString("/x/c.zelk"));
    // One message for each refusal, in the order of the calls: a start without a file, a name that
    // does not end in .zelk, a start without a password. The two accepted names add none.
    QCOMPARE(messages.seen, (QStringList{"Select File", "Only .zelk files allowed!", "Password"}));
    state.clearDecryptionFile();
    QCOMPARE(state.selectedFile(), QString());
  }

  void decryptionOfARealContainer() {
    const QString file = makeFile("doc.txt", 1000);
    EncryptionViewState encrypt;
    addAndWait(encrypt, {file});
    encrypt.setPassword("right");
    encrypt.setConfirmation("right");
    encrypt.startEncryption();
    QTRY_VERIFY_WITH_TIMEOUT(!encrypt.busy(), 30000);
    // With the original gone, the container is the only place the data can come from.
    fs::remove(dir / "doc.txt");

    DecryptionViewState state;
    Messages messages;
    const QString container = QString::fromStdString((dir / "doc.txt.zelk").string());
    state._setDecryptionFile(container);
    state.setPassword("wrong");
    state.startDecryption();
    QTRY_VERIFY_WITH_TIMEOUT(!state.busy(), 30000);
    QVERIFY(messages.seen.last().startsWith("Error: "));
    QCOMPARE(state.selectedFile(), container);
    QCOMPARE(state.password(), QString("wrong"));

    // The failed attempt kept the selected file, so only the password has to be entered again.
    state.setPassword("right");
    state.startDecryption();
    QTRY_VERIFY_WITH_TIMEOUT(!state.busy(), 30000);
    // The output is named after the container: doc.txt.zelk gives doc.txt.txt, not the original
    // doc.txt.
    QCOMPARE(messages.seen.last(),
             "Decryption completed.\n" + QString::fromStdString((dir / "doc.txt.txt").string()));
    QCOMPARE(state.selectedFile(), QString());
    QCOMPARE(state.password(), QString());
    QCOMPARE(fs::file_size(dir / "doc.txt.txt"), 1000u);
  }

  void keyboardOperations() {
    VirtualKeyboardState keyboard;
    keyboard.start("12345678");
    // The display shows one bullet (U+2022) for each character and never the text itself.
    QCOMPARE(keyboard.display(), QString(8, QChar(0x2022)));
    keyboard._addChar("Q");
    keyboard._addChar("!");
    keyboard._addChar("0");
    QCOMPARE(keyboard.text(), QString("12345678Q!0"));
    // The text has eleven characters, so the last nine calls meet an empty text and must do
    // nothing.
    for (int i = 0; i < 20; ++i) keyboard._backspace();
    QCOMPARE(keyboard.text(), QString());
    QSignalSpy submitted(&keyboard, &VirtualKeyboardState::submitted);
    keyboard._addChar("A");
    keyboard._submit();
    QCOMPARE(submitted.count(), 1);
    QCOMPARE(submitted.first().first().toString(), QString("A"));
    // 46 keys in rows of 10, 9, 7, 10, 10: upper-case letters, digits and ten symbols only.
    QString all;
    QList<int> lengths;
    for (const QStringList& row : VirtualKeyboardState::keyTable()) {
      lengths << static_cast<int>(row.size());
      all += row.join("");
    }
    QCOMPARE(lengths, (QList<int>{10, 9, 7, 10, 10}));
    // Joining the rows in order checks the place of every key, which the row lengths alone would
    // not.
    QCOMPARE(all, QString("QWERTYUIOPASDFGHJKLZXCVBNM1234567890!@#$%^&*()"));
  }
};

// Creates the application object before the slots run. addAndWait() and the QTRY macros depend on
// its event loop to deliver the reports of added files and finished jobs.
QTEST_MAIN(TestEncryptionView)
#include "tst_encryption_view.moc"
