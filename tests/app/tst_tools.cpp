// The checksum and password tools' states and the clipboard helper, without a window: the
// operations and what they keep, real digests of real files computed on a worker thread, a
// computation cancelled with its screen or overtaken by another file or algorithm (its late
// result dropped), the verdict, the generated passwords, and secrets that leave the clipboard
// again unless something else was copied meanwhile.
#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "pages/checksum_generator_view_state.h"
#include "pages/password_generator_view_state.h"
#include "services/clipboard.h"
#include "services/transient_messages.h"
#include "tools/password_generator.h"

using namespace zelk;
namespace fs = std::filesystem;

namespace {

QByteArray bytesOf(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

QString hexDigest(const QByteArray& data, const QString& algorithm) {
  const QCryptographicHash::Algorithm which = algorithm == "MD5"     ? QCryptographicHash::Md5
                                              : algorithm == "SHA-1" ? QCryptographicHash::Sha1
                                                                     : QCryptographicHash::Sha256;
  return QString::fromLatin1(QCryptographicHash::hash(data, which).toHex());
}

QString clipboardText() {
  return QGuiApplication::clipboard()->text();
}
QByteArray clipboardHint() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  return data == nullptr ? QByteArray() : data->data(Clipboard::kPasswordManagerHint);
}

}  // namespace

class TestTools : public QObject {
  Q_OBJECT

  fs::path dir;

  // A file of `size` bytes that are not all alike (a digest of repeated bytes can hide a piece
  // read twice or left out).
  QString makeFile(const std::string& name, std::size_t size) {
    const fs::path path = dir / name;
    std::ofstream out(path, std::ios::binary);
    std::string block(size, '\0');
    for (std::size_t i = 0; i < size; ++i) block[i] = static_cast<char>((i * 7 + i / 4093) & 0xff);
    out << block;
    return QString::fromStdString(path.string());
  }
  QString makeTextFile(const std::string& name, const std::string& content) {
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary) << content;
    return QString::fromStdString(path.string());
  }
  // Starts the computation and waits for its end; the state is busy in between.
  void generateAndWait(ChecksumGeneratorViewState& state) {
    state._generateChecksum();
    if (!state.busy()) return;
    QTRY_VERIFY_WITH_TIMEOUT(!state.busy(), 60000);
  }

 private slots:
  void init() {
    dir = fs::temp_directory_path() / ("zelk-tools-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void cleanup() {
    Clipboard::instance()->setClearDelay(Clipboard::kDefaultClearDelay);
    fs::remove_all(dir);
  }

  void checksumStartsEmpty() {
    ChecksumGeneratorViewState state;
    QCOMPARE(state.algorithms(), (QStringList{"MD5", "SHA-1", "SHA-256"}));
    QCOMPARE(state.selectedAlgorithm(), QString("SHA-256"));
    QCOMPARE(state.algorithmIndex(), 2);
    QCOMPARE(state.expectedValue(), QString());
    QCOMPARE(state.selectedFile(), QString());
    QCOMPARE(state.fileName(), QString());
    QCOMPARE(state.resultKey(), QString());
    QCOMPARE(state.resultText(), QString());
    QCOMPARE(state.verdictKey(), QString());
    QVERIFY(!state.busy());
    QVERIFY(!state.hover());
  }

  // Each row runs its steps on a fresh state with two real files: "select a", "expect TEXT",
  // "algorithm NAME", "generate" (waits for its end), "clear", "drop a b" (their addresses).
  // A result written "digest ALGORITHM a" is the digest of file a.
  void checksumOperations_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("file");  // "a", "b" or empty
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("algorithm");
    QTest::addColumn<QString>("resultKey");
    QTest::addColumn<QString>("result");
    QTest::newRow("no file: the message, nothing runs") << QStringList{"generate"} << ""
                                                        << ""
                                                        << "SHA-256"
                                                        << "checksum_generator_error_file"
                                                        << "";
    QTest::newRow("a file selected empties the result, keeps the expected value")
        << QStringList{"expect abc", "generate", "select a"} << "a"
        << "abc"
        << "SHA-256"
        << ""
        << "";
    QTest::newRow("a digest") << QStringList{"select a", "generate"} << "a"
                              << ""
                              << "SHA-256"
                              << ""
                              << "digest SHA-256 a";
    QTest::newRow("another file empties the digest")
        << QStringList{"select a", "expect x", "generate", "select b"} << "b"
        << "x"
        << "SHA-256"
        << ""
        << "";
    QTest::newRow("clear empties the digest, keeps the expected value")
        << QStringList{"select a", "expect abc", "generate", "clear"} << ""
        << "abc"
        << "SHA-256"
        << ""
        << "";
    QTest::newRow("clear empties the message") << QStringList{"generate", "clear"} << ""
                                               << ""
                                               << "SHA-256"
                                               << ""
                                               << "";
    // A digest does not say which algorithm made it, so none outlives its algorithm.
    QTest::newRow("an algorithm chosen empties the digest, keeps the expected value")
        << QStringList{"select a", "expect abc", "generate", "algorithm MD5"} << "a"
        << "abc"
        << "MD5"
        << ""
        << "";
    QTest::newRow("an algorithm chosen empties the message")
        << QStringList{"generate", "algorithm SHA-1"} << ""
        << ""
        << "SHA-1"
        << ""
        << "";
    QTest::newRow("the algorithm chosen again keeps the digest")
        << QStringList{"select a", "generate", "algorithm SHA-256"} << "a"
        << ""
        << "SHA-256"
        << ""
        << "digest SHA-256 a";
    QTest::newRow("a name not listed keeps the digest")
        << QStringList{"select a", "generate", "algorithm SHA-512"} << "a"
        << ""
        << "SHA-256"
        << ""
        << "digest SHA-256 a";
    QTest::newRow("the next press after another algorithm hashes with it")
        << QStringList{"select a", "generate", "algorithm MD5", "generate"} << "a"
        << ""
        << "MD5"
        << ""
        << "digest MD5 a";
    QTest::newRow("the chosen algorithm hashes")
        << QStringList{"select a", "algorithm SHA-1", "generate"} << "a"
        << ""
        << "SHA-1"
        << ""
        << "digest SHA-1 a";
    QTest::newRow("a name not listed is not taken") << QStringList{"algorithm SHA-512"} << ""
                                                    << ""
                                                    << "SHA-256"
                                                    << ""
                                                    << "";
    QTest::newRow("a drop takes the first file") << QStringList{"drop b a", "generate"} << "b"
                                                 << ""
                                                 << "SHA-256"
                                                 << ""
                                                 << "digest SHA-256 b";
    QTest::newRow("an empty drop changes nothing") << QStringList{"select a", "drop"} << "a"
                                                   << ""
                                                   << "SHA-256"
                                                   << ""
                                                   << "";
  }
  void checksumOperations() {
    QFETCH(QStringList, steps);
    QFETCH(QString, file);
    QFETCH(QString, expected);
    QFETCH(QString, algorithm);
    QFETCH(QString, resultKey);
    QFETCH(QString, result);
    const QMap<QString, QString> files{{"a", makeFile("a.bin", 5000)},
                                       {"b", makeTextFile("b.txt", "other content")}};
    ChecksumGeneratorViewState state;
    for (const QString& step : steps) {
      const QStringList words = step.split(' ');
      const QString argument = step.section(' ', 1);
      if (words[0] == "select") state._setSelectedFile(files[argument]);
      if (words[0] == "expect") state.setExpectedValue(argument);
      if (words[0] == "algorithm") state.setSelectedAlgorithm(argument);
      if (words[0] == "generate") generateAndWait(state);
      if (words[0] == "clear") state._clearSelectedFile();
      if (words[0] == "drop") {
        QList<QUrl> urls;
        for (const QString& name : words.mid(1)) urls << QUrl::fromLocalFile(files[name]);
        state._onDrop(urls);
      }
    }
    QCOMPARE(state.selectedFile(), file.isEmpty() ? QString() : files[file]);
    QCOMPARE(state.fileName(), file.isEmpty() ? QString() : QFileInfo(files[file]).fileName());
    QCOMPARE(state.expectedValue(), expected);
    QCOMPARE(state.selectedAlgorithm(), algorithm);
    QCOMPARE(state.resultKey(), resultKey);
    if (result.startsWith("digest ")) {
      const QStringList words = result.split(' ');
      result = hexDigest(bytesOf(files[words[2]]), words[1]);
    }
    QCOMPARE(state.resultText(), result);
    QVERIFY(!state.busy());
  }

  // The digest of real files, computed on a worker thread while the state is busy; the bar's
  // progress rises to the whole. Checked against Qt's own hashes and the published values of
  // "abc".
  void checksumsOfRealFiles_data() {
    QTest::addColumn<QString>("algorithm");
    QTest::addColumn<QByteArray>("content");  // empty: 3 MiB and a little, several pieces
    QTest::addColumn<QString>("digest");      // empty: Qt's hash of the content
    QTest::newRow("MD5 abc") << "MD5" << QByteArray("abc") << "900150983cd24fb0d6963f7d28e17f72";
    QTest::newRow("SHA-1 abc") << "SHA-1" << QByteArray("abc")
                               << "a9993e364706816aba3e25717850c26c9cd0d89d";
    QTest::newRow("SHA-256 abc")
        << "SHA-256" << QByteArray("abc")
        << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    QTest::newRow("SHA-256 empty")
        << "SHA-256" << QByteArray("")
        << "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    for (const char* name : {"MD5", "SHA-1", "SHA-256"}) {
      QTest::addRow("%s of several pieces", name) << name << QByteArray() << "";
    }
  }
  void checksumsOfRealFiles() {
    QFETCH(QString, algorithm);
    QFETCH(QByteArray, content);
    QFETCH(QString, digest);
    const QString path = content.isEmpty() && digest.isEmpty()
                             ? makeFile("pieces.bin", (3 << 20) + 12345)
                             : makeTextFile("small.txt", content.toStdString());
    if (digest.isEmpty()) digest = hexDigest(bytesOf(path), algorithm);
    ChecksumGeneratorViewState state;
    state._setSelectedFile(path);
    state.setSelectedAlgorithm(algorithm);
    QList<double> shown;
    connect(&state, &ChecksumGeneratorViewState::changed, &state, [&] {
      if (state.busy()) shown << state.progress();
    });
    const Qt::HANDLE interfaceThread = QThread::currentThreadId();
    state._generateChecksum();
    QVERIFY(state.busy());
    QCOMPARE(state.resultText(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!state.busy(), 60000);
    QCOMPARE(QThread::currentThreadId(), interfaceThread);
    QCOMPARE(state.resultText(), digest);
    QCOMPARE(state.resultKey(), QString());
    QVERIFY(!shown.isEmpty());
    QVERIFY(std::is_sorted(shown.begin(), shown.end()));
    QCOMPARE(shown.last(), 1.0);
  }

  // A computation overtaken by another file (chosen, dropped, the same one again, or none) or
  // by another algorithm: it is cancelled, the result is empty and the button free at once, and
  // its digest never arrives, neither while it still runs (a sparse terabyte, far from done
  // when the change comes) nor when it had already finished on its worker and only its report
  // was still on its way (the interface thread was held until then). The next press hashes
  // what the screen names.
  void aComputationIsOvertaken_data() {
    QTest::addColumn<bool>("late");  // finished on its worker before the change
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("file");  // selected afterwards: "first", "second" or empty
    QTest::addColumn<QString>("algorithm");
    for (const bool late : {false, true}) {
      const char* moment = late ? "finished, its report on its way" : "still running";
      QTest::addRow("%s, another file chosen", moment) << late << "select second"
                                                       << "second"
                                                       << "SHA-256";
      QTest::addRow("%s, files dropped", moment) << late << "drop second first"
                                                 << "second"
                                                 << "SHA-256";
      QTest::addRow("%s, the same file chosen again", moment) << late << "select first"
                                                              << "first"
                                                              << "SHA-256";
      QTest::addRow("%s, the file cleared", moment) << late << "clear"
                                                    << ""
                                                    << "SHA-256";
      QTest::addRow("%s, another algorithm", moment) << late << "algorithm MD5"
                                                     << "first"
                                                     << "MD5";
    }
  }
  void aComputationIsOvertaken() {
    QFETCH(bool, late);
    QFETCH(QString, change);
    QFETCH(QString, file);
    QFETCH(QString, algorithm);
    QMap<QString, QString> files{{"second", makeTextFile("second.txt", "second")}};
    if (late) {
      files["first"] = makeFile("first.bin", 5000);
    } else {
      const fs::path huge = dir / "first.bin";
      { std::ofstream(huge, std::ios::binary); }
      fs::resize_file(huge, std::uintmax_t{1} << 40);  // sparse: no room taken on the disk
      files["first"] = QString::fromStdString(huge.string());
    }
    ChecksumGeneratorViewState state;
    state._setSelectedFile(files["first"]);
    state._generateChecksum();
    QVERIFY(state.busy());
    QFuture<QString> overtaken = state.computation();
    // A second follower of the same computation: once it has heard the end, so would have the
    // state, had it still been listening.
    QFutureWatcher<QString> bystander;
    QSignalSpy ended(&bystander, &QFutureWatcherBase::finished);
    bystander.setFuture(overtaken);
    QString oldDigest = "not computed";
    if (late) {
      overtaken.waitForFinished();  // without letting the interface thread run meanwhile
      QCOMPARE(overtaken.resultCount(), 1);
      oldDigest = overtaken.result();
      QCOMPARE(oldDigest, hexDigest(bytesOf(files["first"]), "SHA-256"));
    } else {
      QTRY_VERIFY_WITH_TIMEOUT(state.progress() > 0, 60000);  // well into the file
    }
    state.setExpectedValue(oldDigest);

    const QStringList words = change.split(' ');
    if (words[0] == "select") state._setSelectedFile(files[words[1]]);
    if (words[0] == "clear") state._clearSelectedFile();
    if (words[0] == "algorithm") state.setSelectedAlgorithm(words[1]);
    if (words[0] == "drop") {
      state._onDrop({QUrl::fromLocalFile(files[words[1]]), QUrl::fromLocalFile(files[words[2]])});
    }
    QCOMPARE(state.selectedFile(), file.isEmpty() ? QString() : files[file]);
    QCOMPARE(state.selectedAlgorithm(), algorithm);
    QVERIFY(!state.busy());
    QCOMPARE(state.resultKey(), QString());
    QCOMPARE(state.resultText(), QString());
    QCOMPARE(state.verdictKey(), QString());
    if (!late) QVERIFY(overtaken.isCanceled());

    QSignalSpy changed(&state, &ChecksumGeneratorViewState::changed);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 60000);
    if (!late) QCOMPARE(overtaken.resultCount(), 0);  // stopped before its end
    QCoreApplication::sendPostedEvents();
    QCOMPARE(changed.count(), 0);
    QVERIFY(!state.busy());
    QCOMPARE(state.resultText(), QString());
    QCOMPARE(state.shownResult(), QString());

    // The button is free again: the next press computes what the screen now names.
    state._generateChecksum();
    if (file.isEmpty()) {
      QVERIFY(!state.busy());
      QCOMPARE(state.resultKey(), QString("checksum_generator_error_file"));
      QCOMPARE(state.verdictKey(), QString("checksum_generator_no_match"));
      return;
    }
    QVERIFY(state.busy());
    QVERIFY(!state.computation().isCanceled());
    if (!late && file == "first") return;  // the terabyte again: it goes with the state
    QTRY_VERIFY_WITH_TIMEOUT(!state.busy(), 60000);
    const QString digest = hexDigest(bytesOf(files[file]), algorithm);
    QCOMPARE(state.resultText(), digest);
    // Compared with a digest of this file and this algorithm only.
    QCOMPARE(state.verdictKey(), QString(digest == oldDigest ? "checksum_generator_match"
                                                             : "checksum_generator_no_match"));
  }

  void aFileGoneAfterSelectionGivesTheFailure() {
    const QString path = makeTextFile("gone.txt", "soon gone");
    ChecksumGeneratorViewState state;
    state._setSelectedFile(path);
    fs::remove(path.toStdString());
    QList<bool> busyWhenResultShown;
    connect(&state, &ChecksumGeneratorViewState::changed, &state, [&] {
      if (!state.resultText().isEmpty()) busyWhenResultShown << state.busy();
    });
    state._generateChecksum();
    QTRY_VERIFY_WITH_TIMEOUT(!state.busy(), 60000);
    QVERIFY2(state.resultText().startsWith("Fehler beim Berechnen des Hashes: "),
             qPrintable(state.resultText()));
    QVERIFY2(state.resultText().contains("gone.txt"), qPrintable(state.resultText()));
    QCOMPARE(state.resultKey(), QString());
    QCOMPARE(busyWhenResultShown, QList<bool>{false});
    // The copy takes the failure's text as it is shown.
    state._copyResult();
    QCOMPARE(clipboardText(), state.resultText());
  }

  // The state goes with its screen while a file far too large to finish is being hashed: the
  // computation is cancelled, ends, and its outcome goes nowhere.
  void aStateDestroyedWhileHashingCancelsAndDropsIt() {
    const fs::path huge = dir / "huge.bin";
    { std::ofstream(huge, std::ios::binary); }
    // Sparse: a terabyte of zeros that takes no room on the disk, and longer to read through
    // than the wait below many times over.
    fs::resize_file(huge, std::uintmax_t{1} << 40);
    auto state = std::make_unique<ChecksumGeneratorViewState>();
    QPointer<ChecksumGeneratorViewState> alive(state.get());
    state->_setSelectedFile(QString::fromStdString(huge.string()));
    state->setSelectedAlgorithm("MD5");
    state->_generateChecksum();
    QVERIFY(state->busy());
    QTRY_VERIFY_WITH_TIMEOUT(state->progress() > 0, 60000);  // well into the file
    QFuture<QString> running = state->computation();
    const int messages = TransientMessages::instance()->serial();
    state.reset();
    QVERIFY(alive.isNull());
    QVERIFY(running.isCanceled());
    QTRY_VERIFY_WITH_TIMEOUT(running.isFinished(), 60000);
    QCOMPARE(running.resultCount(), 0);
    // Whatever was still queued for the state is delivered to nobody.
    QCoreApplication::processEvents();
    QCOMPARE(TransientMessages::instance()->serial(), messages);
  }

  // A start while one runs (Enter in the field) is refused: the running one goes on, its
  // progress is not reset. (Another file or algorithm would cancel it first.)
  void aSecondStartWhileBusyIsRefused() {
    const fs::path big = dir / "sparse.bin";
    { std::ofstream(big, std::ios::binary); }
    fs::resize_file(big, std::uintmax_t{1} << 34);
    ChecksumGeneratorViewState state;
    state._setSelectedFile(QString::fromStdString(big.string()));
    state._generateChecksum();
    QTRY_VERIFY_WITH_TIMEOUT(state.progress() > 0, 60000);
    const QFuture<QString> running = state.computation();
    state.setExpectedValue("abc");
    state._generateChecksum();
    QVERIFY(state.busy());
    QVERIFY(state.progress() > 0);
    QCOMPARE(state.resultKey(), QString());
    QVERIFY(!running.isCanceled());
    QVERIFY(!state.computation().isCanceled());
    QVERIFY(!running.isFinished());
  }

  // White space around either text and the case of the letters do not count.
  void verdicts_data() {
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("verdict");
    const QString digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    QTest::newRow("nothing typed") << digest << ""
                                   << "";
    QTest::newRow("only blanks typed") << digest << " \t "
                                       << "";
    QTest::newRow("no result") << "" << digest << "";
    QTest::newRow("equal") << digest << digest << "checksum_generator_match";
    QTest::newRow("upper case with blanks around") << digest << "  " + digest.toUpper() + "\t\n"
                                                   << "checksum_generator_match";
    QTest::newRow("blanks around the result")
        << " " + digest + " " << digest << "checksum_generator_match";
    QTest::newRow("a blank inside")
        << digest << digest.left(10) + " " + digest.mid(10) << "checksum_generator_no_match";
    QTest::newRow("one digit different") << digest << digest.left(63) + "e"
                                         << "checksum_generator_no_match";
    QTest::newRow("a prefix") << digest << digest.left(32) << "checksum_generator_no_match";
    QTest::newRow("a message is no digest")
        << "Please select a file first." << digest << "checksum_generator_no_match";
  }
  void verdicts() {
    QFETCH(QString, result);
    QFETCH(QString, expected);
    QFETCH(QString, verdict);
    QCOMPARE(ChecksumGeneratorViewState::verdictKeyFor(result, expected), verdict);
  }

  // The state's verdict follows the typed value at once.
  void theVerdictFollowsTheTypedValue() {
    const QString path = makeTextFile("abc.txt", "abc");
    ChecksumGeneratorViewState state;
    state._setSelectedFile(path);
    generateAndWait(state);
    QCOMPARE(state.verdictKey(), QString());
    QSignalSpy changed(&state, &ChecksumGeneratorViewState::changed);
    state.setExpectedValue(" BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD ");
    QCOMPARE(changed.count(), 1);
    QCOMPARE(state.verdictKey(), QString("checksum_generator_match"));
    state.setExpectedValue("ba78");
    QCOMPARE(state.verdictKey(), QString("checksum_generator_no_match"));
  }

  void copyingTheDigestKeepsItAsPlainText() {
    Clipboard::instance()->setClearDelay(50);
    const QString path = makeTextFile("abc.txt", "abc");
    ChecksumGeneratorViewState state;
    state._setSelectedFile(path);
    generateAndWait(state);
    const int before = TransientMessages::instance()->serial();
    state._copyResult();
    QCOMPARE(clipboardText(), state.resultText());
    QCOMPARE(clipboardHint(), QByteArray());
    QCOMPARE(TransientMessages::instance()->serial(), before + 1);
    QCOMPARE(TransientMessages::instance()->text(), QString("Hash copied!"));
    QVERIFY(!Clipboard::instance()->secretPending());
    QTest::qWait(200);  // past the delay a secret would have had
    QCOMPARE(clipboardText(), state.resultText());
  }

  void passwordStartsWithTheDefaults() {
    PasswordGeneratorViewState state;
    QCOMPARE(state.length(), 12);
    QCOMPARE(state.minLength(), 8);
    QCOMPARE(state.maxLength(), 32);
    QVERIFY(state.lowerCase());
    QVERIFY(state.upperCase());
    QVERIFY(state.digits());
    QVERIFY(state.symbols());
    QCOMPARE(state.resultKey(), QString());
    QCOMPARE(state.resultText(), QString());
  }

  void lengthsAreHeldInRange_data() {
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("length");
    QTest::newRow("below") << 7 << 8;
    QTest::newRow("negative") << -1 << 8;
    QTest::newRow("least") << 8 << 8;
    QTest::newRow("between") << 20 << 20;
    QTest::newRow("most") << 32 << 32;
    QTest::newRow("above") << 33 << 32;
  }
  void lengthsAreHeldInRange() {
    QFETCH(int, set);
    QFETCH(int, length);
    PasswordGeneratorViewState state;
    state.setLength(set);
    QCOMPARE(state.length(), length);
    state._generatePassword();
    QCOMPARE(state.resultText().size(), length);
  }

  // Every length with each single category and with all of them: the length asked for, and
  // only characters of the chosen sets.
  void passwordsComeFromTheChosenSets_data() {
    QTest::addColumn<bool>("lower");
    QTest::addColumn<bool>("upper");
    QTest::addColumn<bool>("digits");
    QTest::addColumn<bool>("symbols");
    QTest::addColumn<QString>("pool");
    const auto set = [](std::string_view s) {
      return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
    };
    QTest::newRow("only digits") << false << false << true << false << set(kDigitSet);
    QTest::newRow("only lower case") << true << false << false << false << set(kLowerCaseSet);
    QTest::newRow("only upper case") << false << true << false << false << set(kUpperCaseSet);
    QTest::newRow("only symbols") << false << false << false << true << set(kSymbolSet);
    QTest::newRow("letters") << true << true << false << false
                             << set(kLowerCaseSet) + set(kUpperCaseSet);
    QTest::newRow("all") << true << true << true << true
                         << set(kLowerCaseSet) + set(kUpperCaseSet) + set(kDigitSet) +
                                set(kSymbolSet);
  }
  void passwordsComeFromTheChosenSets() {
    QFETCH(bool, lower);
    QFETCH(bool, upper);
    QFETCH(bool, digits);
    QFETCH(bool, symbols);
    QFETCH(QString, pool);
    PasswordGeneratorViewState state;
    state.setLowerCase(lower);
    state.setUpperCase(upper);
    state.setDigits(digits);
    state.setSymbols(symbols);
    for (int length = 8; length <= 32; ++length) {
      state.setLength(length);
      state._generatePassword();
      const QString password = state.resultText();
      QCOMPARE(state.resultKey(), QString());
      QCOMPARE(password.size(), length);
      for (const QChar c : password) QVERIFY2(pool.contains(c), qPrintable(password));
    }
  }

  // Two passwords in a row differ: the source is random, not a fixed sequence.
  void eachPasswordIsNew() {
    PasswordGeneratorViewState state;
    state.setLength(32);
    state._generatePassword();
    const QString first = state.resultText();
    state._generatePassword();
    QVERIFY(state.resultText() != first);
  }

  void noCategoryGivesTheWarningInsteadOfThePassword() {
    PasswordGeneratorViewState state;
    state._generatePassword();
    QVERIFY(!state.resultText().isEmpty());
    state.setLowerCase(false);
    state.setUpperCase(false);
    state.setDigits(false);
    state.setSymbols(false);
    state._generatePassword();
    QCOMPARE(state.resultKey(), QString("password_generator_warning_select_category"));
    QCOMPARE(state.resultText(), QString());
    QCOMPARE(state.shownResult(), QString("Please select at least one character category."));
    state.setSymbols(true);
    state._generatePassword();
    QCOMPARE(state.resultKey(), QString());
    QCOMPARE(state.resultText().size(), 12);
  }

  // Neither the categories nor the length make a new password or take the shown one away.
  void changingTheOptionsKeepsTheResult() {
    PasswordGeneratorViewState state;
    state._generatePassword();
    const QString password = state.resultText();
    state.setDigits(false);
    state.setSymbols(false);
    state.setLength(30);
    state.setDigits(true);
    QCOMPARE(state.resultText(), password);
    state.setLowerCase(false);
    state.setUpperCase(false);
    state.setDigits(false);
    QCOMPARE(state.resultText(), password);
    QCOMPARE(state.resultKey(), QString());
  }

  void copyingAPasswordCopiesASecretAndTheWarningAsText() {
    Clipboard::instance()->setClearDelay(60000);
    PasswordGeneratorViewState state;
    state._generatePassword();
    state._copyResult();
    QCOMPARE(clipboardText(), state.resultText());
    QCOMPARE(clipboardHint(), QByteArray("secret"));
    QCOMPARE(TransientMessages::instance()->text(), QString("Password copied!"));
    state.setLowerCase(false);
    state.setUpperCase(false);
    state.setDigits(false);
    state.setSymbols(false);
    state._generatePassword();
    state._copyResult();
    QCOMPARE(clipboardText(), QString("Please select at least one character category."));
    QCOMPARE(clipboardHint(), QByteArray());
  }

  void aSecretLeavesTheClipboardAfterTheDelay() {
    Clipboard* clipboard = Clipboard::instance();
    QCOMPARE(clipboard->clearDelay(), 30000);
    clipboard->setClearDelay(100);
    clipboard->copySecret("s3cr3t!");
    QCOMPARE(clipboardText(), QString("s3cr3t!"));
    QCOMPARE(clipboardHint(), QByteArray("secret"));
    QVERIFY(clipboard->secretPending());
    QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), QString(), 30000);
    QVERIFY(!clipboard->secretPending());
  }

  // Only our own copy is taken away: not a later copy, not even of the same text, and not a
  // text copied with copyText after it.
  void aLaterCopyStays_data() {
    QTest::addColumn<QString>("later");  // "other", "same" or "ours"
    QTest::newRow("another text") << "other";
    QTest::newRow("the same text copied by someone else") << "same";
    QTest::newRow("our own plain copy") << "ours";
  }
  void aLaterCopyStays() {
    QFETCH(QString, later);
    Clipboard* clipboard = Clipboard::instance();
    clipboard->setClearDelay(100);
    clipboard->copySecret("s3cr3t!");
    const QString text = later == "other" ? "something else" : "s3cr3t!";
    if (later == "ours") {
      clipboard->copyText(text);
    } else {
      QGuiApplication::clipboard()->setText(text);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!clipboard->secretPending(), 30000);
    QCoreApplication::processEvents();
    QCOMPARE(clipboardText(), text);
  }

  // A second secret takes the first one's place and leaves after its own delay.
  void aSecondSecretReplacesTheFirst() {
    Clipboard* clipboard = Clipboard::instance();
    clipboard->setClearDelay(100);
    clipboard->copySecret("first");
    clipboard->copySecret("second");
    QCOMPARE(clipboardText(), QString("second"));
    QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), QString(), 30000);
  }
};

QTEST_MAIN(TestTools)
#include "tst_tools.moc"
