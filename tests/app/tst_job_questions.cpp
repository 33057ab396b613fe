// The questions a running job asks through its screen's state, without a window: a taken output
// name (the container, the decrypted file, a group's members all at once) is asked about with
// exactly those paths while the job waits, and each answer leaves its own files on disk and its
// own message; a screen that goes, or a stop of every job, answers Cancel. While a job runs, the
// files it works on stay as they are. A wrong password says so, in the window's language. Real
// files, real jobs in their worker threads.
#include <QtQml/qqmlextensionplugin.h>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app_frame.h"
#include "app_language.h"
#include "crypto/aes_cbc.h"
#include "native_path.h"
#include "pages/decryption_view_state.h"
#include "pages/encryption_view_state.h"
#include "services/file_decryption_service.h"
#include "services/file_encryption_service.h"
#include "services/job_control.h"
#include "services/transient_messages.h"
#include "shown_messages.h"
#include "widgets/replace_question_state.h"
#include "wrong_password.h"

Q_IMPORT_QML_PLUGIN(ZelkSuitePlugin)

using namespace zelk;
namespace fs = std::filesystem;

namespace {

using test::Messages;

// How often a question opened while it lives.
struct Questions {
  int asked = 0;
  QMetaObject::Connection connection;
  explicit Questions(ReplaceQuestionState* question) {
    connection = QObject::connect(question, &ReplaceQuestionState::changed, [this, question] {
      if (question->open()) ++asked;
    });
  }
  ~Questions() { QObject::disconnect(connection); }
};

// The engine's jobs take a while on a busy machine; nothing here waits for a time to pass.
constexpr int kJobTimeout = 60000;

}  // namespace

// The password a decryption is given: a wrong one refused by the header's padding, a wrong one
// whose padding passed by chance, or the right one for a damaged payload.
enum class Given { paddingFailing, jsonFailing, rightButDamaged };
Q_DECLARE_METATYPE(Given)

class TestJobQuestions : public QObject {
  Q_OBJECT

  fs::path dir;
  // The folder of every test's files; the tables name their outputs in it before init() runs.
  static fs::path scratch() {
    return fs::temp_directory_path() / ("zelk-questions-" + std::to_string(::getpid()));
  }

  fs::path makeFile(const std::string& name, const std::string& bytes) {
    const fs::path path = dir / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }
  static std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // The names in the folder, sorted.
  QStringList listing() {
    QStringList names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      names << QString::fromStdString(entry.path().filename().string());
    }
    names.sort();
    return names;
  }
  // Whether `path` is a whole container that opens with `password`.
  static bool opensWith(const fs::path& path, const std::string& password) {
    try {
      FileDecryptionService::instance().verifyFile(path.string(), password);
      return true;
    } catch (const std::exception& e) {
      qWarning("%s: %s", path.c_str(), e.what());
      return false;
    }
  }
  // A container of `names` (one file, or a packed group) made by the engine itself, quickly.
  fs::path makeContainer(const std::vector<std::string>& names, const std::string& password) {
    EncryptFilesArgs args;
    for (const std::string& name : names) args.paths.push_back((dir / name).string());
    args.password = password;
    args.customIterations = 1000;
    return FileEncryptionService::instance().encryptFiles(args);
  }
  static void addAndWait(EncryptionViewState& state, const QStringList& paths) {
    QSignalSpy added(&state, &EncryptionViewState::filesAdded);
    state._addEncryptionFiles(paths);
    QVERIFY(added.wait(kJobTimeout));
  }
  // Pro mode with the cheapest PBKDF2 cost it takes, so that the jobs are quick.
  static void prepareEncryption(EncryptionViewState& state, const QString& password) {
    state.setProMode(true);
    state.setIterationsText("50000");
    state.setPassword(password);
    state.setConfirmation(password);
  }
  static void answer(ReplaceQuestionState* question, const QString& choice) {
    if (choice == "replace") {
      question->replace();
    } else if (choice == "keepBoth") {
      question->keepBoth();
    } else {
      question->cancel();
    }
  }

 private slots:
  void init() {
    dir = scratch();
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void cleanup() {
    // No job of one test may still run into the next.
    QTRY_VERIFY_WITH_TIMEOUT(!RunningJobs::instance()->running(), kJobTimeout);
    fs::remove_all(dir);
  }

  // The container's name is taken: the job asks with exactly that path and writes nothing until
  // the answer; each answer leaves its own files and message.
  void aTakenContainerNameIsAskedAbout_data() {
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("message");
    // A message that names its output: the replaced name, or the numbered one kept beside it.
    QTest::newRow("replace") << "replace" << QStringList{"a.txt", "a.txt.zelk"}
                             << "Encryption completed.\n" +
                                    test::nativePath(scratch() / "a.txt.zelk");
    QTest::newRow("keep both") << "keepBoth" << QStringList{"a.txt", "a.txt (2).zelk", "a.txt.zelk"}
                               << "Encryption completed.\n" +
                                      test::nativePath(scratch() / "a.txt (2).zelk");
    QTest::newRow("cancel") << "cancel" << QStringList{"a.txt", "a.txt.zelk"} << "Cancelled";
  }
  void aTakenContainerNameIsAskedAbout() {
    QFETCH(QString, choice);
    QFETCH(QStringList, files);
    QFETCH(QString, message);
    const fs::path plain = makeFile("a.txt", "the plaintext");
    const fs::path taken = makeFile("a.txt.zelk", "a file of the user's");
    EncryptionViewState state;
    addAndWait(state, {QString::fromStdString(plain.string())});
    prepareEncryption(state, "pw");
    ReplaceQuestionState* question = state.replaceQuestion();
    Questions questions(question);
    Messages messages;
    state.startEncryption();
    QTRY_VERIFY_WITH_TIMEOUT(question->open(), kJobTimeout);
    QCOMPARE(question->names(), QStringList{test::nativePath(taken)});
    QVERIFY(!question->several());
    // The job waits: nothing written, nothing shown, the screen busy.
    QVERIFY(state.busy());
    QVERIFY(RunningJobs::instance()->running());
    QCOMPARE(listing(), (QStringList{"a.txt", "a.txt.zelk"}));
    QCOMPARE(messages.seen, QStringList());

    answer(question, choice);
    QVERIFY(!question->open());
    QTRY_VERIFY_WITH_TIMEOUT(!state.busy(), kJobTimeout);
    QCOMPARE(messages.seen, QStringList{message});
    QCOMPARE(questions.asked, 1);
    QCOMPARE(listing(), files);
    QCOMPARE(bytesOf(plain), std::string("the plaintext"));
    if (choice == "replace") {
      QVERIFY(opensWith(taken, "pw"));
    } else {
      QCOMPARE(bytesOf(taken), std::string("a file of the user's"));
    }
    if (choice == "keepBoth") QVERIFY(opensWith(dir / "a.txt (2).zelk", "pw"));
    if (choice == "cancel") {
      // The input stays for another try.
      QCOMPARE(state.fileList(), QStringList{QString::fromStdString(plain.string())});
      QCOMPARE(state.password(), QString("pw"));
      QCOMPARE(state.confirmation(), QString("pw"));
    } else {
      QCOMPARE(state.fileList(), QStringList());
      QCOMPARE(state.password(), QString());
    }
  }

  // The decrypted file's name is taken: the same question, from the decryption screen.
  void aTakenDecryptedNameIsAskedAbout_data() {
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("message");
    QTest::newRow("replace") << "replace" << QStringList{"doc.txt.txt", "doc.txt.zelk"}
                             << "Decryption completed.\n" +
                                    test::nativePath(scratch() / "doc.txt.txt");
    QTest::newRow("keep both") << "keepBoth"
                               << QStringList{"doc.txt (2).txt", "doc.txt.txt", "doc.txt.zelk"}
                               << "Decryption completed.\n" +
                                      test::nativePath(scratch() / "doc.txt (2).txt");
    QTest::newRow("cancel") << "cancel" << QStringList{"doc.txt.txt", "doc.txt.zelk"}
                            << "Cancelled";
  }
  void aTakenDecryptedNameIsAskedAbout() {
    QFETCH(QString, choice);
    QFETCH(QStringList, files);
    QFETCH(QString, message);
    makeFile("doc.txt", "the document");
    const fs::path container = makeContainer({"doc.txt"}, "pw");
    fs::remove(dir / "doc.txt");
    const fs::path taken = makeFile("doc.txt.txt", "a file of the user's");
    DecryptionViewState state;
    state._setDecryptionFile(QString::fromStdString(container.string()));
    state.setPassword("pw");
    ReplaceQuestionState* question = state.replaceQuestion();
    Questions questions(question);
    Messages messages;
    state.startDecryption();
    QTRY_VERIFY_WITH_TIMEOUT(question->open(), kJobTimeout);
    QCOMPARE(question->names(), QStringList{test::nativePath(taken)});
    QVERIFY(!question->several());
    QVERIFY(state.busy());
    QCOMPARE(listing(), (QStringList{"doc.txt.txt", "doc.txt.zelk"}));

    answer(question, choice);
    QTRY_VERIFY_WITH_TIMEOUT(!state.busy(), kJobTimeout);
    QCOMPARE(messages.seen, QStringList{message});
    QCOMPARE(questions.asked, 1);
    QCOMPARE(listing(), files);
    QCOMPARE(bytesOf(taken),
             std::string(choice == "replace" ? "the document" : "a file of the user's"));
    if (choice == "keepBoth") QCOMPARE(bytesOf(dir / "doc.txt (2).txt"), "the document");
    QCOMPARE(state.selectedFile(),
             choice == "cancel" ? QString::fromStdString(container.string()) : QString());
  }

  // Two of a group's three members are taken in the folder: one question, after the MAC check,
  // lists both; the answer holds for both.
  void aGroupAsksOnceForAllItsTakenMembers_data() {
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("message");
    QTest::newRow("replace all") << "replace"
                                 << QStringList{"CombinedFiles.zelk", "x.txt", "y.txt", "z.txt"}
                                 << "Decryption completed.\n" + test::nativePath(scratch());
    QTest::newRow("keep both") << "keepBoth"
                               << QStringList{"CombinedFiles.zelk", "x (2).txt", "x.txt",
                                              "y (2).txt",          "y.txt",     "z.txt"}
                               << "Decryption completed.\n" + test::nativePath(scratch());
    QTest::newRow("cancel") << "cancel" << QStringList{"CombinedFiles.zelk", "x.txt", "y.txt"}
                            << "Cancelled";
  }
  void aGroupAsksOnceForAllItsTakenMembers() {
    QFETCH(QString, choice);
    QFETCH(QStringList, files);
    QFETCH(QString, message);
    makeFile("x.txt", "x packed");
    makeFile("y.txt", "y packed");
    makeFile("z.txt", "z packed");
    const fs::path container = makeContainer({"x.txt", "y.txt", "z.txt"}, "pw");
    QCOMPARE(container, dir / "CombinedFiles.zelk");
    makeFile("x.txt", "x of the user's");
    makeFile("y.txt", "y of the user's");
    fs::remove(dir / "z.txt");

    DecryptionViewState state;
    state._setDecryptionFile(QString::fromStdString(container.string()));
    state.setPassword("pw");
    ReplaceQuestionState* question = state.replaceQuestion();
    Questions questions(question);
    Messages messages;
    state.startDecryption();
    QTRY_VERIFY_WITH_TIMEOUT(question->open(), kJobTimeout);
    QCOMPARE(question->names(),
             (QStringList{test::nativePath(dir / "x.txt"), test::nativePath(dir / "y.txt")}));
    QVERIFY(question->several());
    // Nothing unpacked before the answer, not even the free member.
    QCOMPARE(listing(), (QStringList{"CombinedFiles.zelk", "x.txt", "y.txt"}));

    answer(question, choice);
    QTRY_VERIFY_WITH_TIMEOUT(!state.busy(), kJobTimeout);
    QCOMPARE(questions.asked, 1);
    QCOMPARE(messages.seen, QStringList{message});
    QCOMPARE(listing(), files);
    const bool replaced = choice == "replace";
    QCOMPARE(bytesOf(dir / "x.txt"), std::string(replaced ? "x packed" : "x of the user's"));
    QCOMPARE(bytesOf(dir / "y.txt"), std::string(replaced ? "y packed" : "y of the user's"));
    if (choice != "cancel") QCOMPARE(bytesOf(dir / "z.txt"), std::string("z packed"));
    if (choice == "keepBoth") {
      QCOMPARE(bytesOf(dir / "x (2).txt"), std::string("x packed"));
      QCOMPARE(bytesOf(dir / "y (2).txt"), std::string("y packed"));
    }
  }

  // A screen that goes while its job waits for an answer answers Cancel: the job ends, says so,
  // and replaces nothing.
  void aScreenThatGoesAnswersCancel_data() {
    QTest::addColumn<bool>("encrypting");
    QTest::newRow("encryption") << true;
    QTest::newRow("decryption") << false;
  }
  void aScreenThatGoesAnswersCancel() {
    QFETCH(bool, encrypting);
    makeFile("doc.txt", "the document");
    std::unique_ptr<QObject> screen;
    ReplaceQuestionState* question = nullptr;
    if (encrypting) {
      makeFile("doc.txt.zelk", "a file of the user's");
      auto* state = new EncryptionViewState;
      screen.reset(state);
      addAndWait(*state, {QString::fromStdString((dir / "doc.txt").string())});
      prepareEncryption(*state, "pw");
      question = state->replaceQuestion();
      state->startEncryption();
    } else {
      const fs::path container = makeContainer({"doc.txt"}, "pw");
      fs::rename(dir / "doc.txt", dir / "doc.txt.txt");
      auto* state = new DecryptionViewState;
      screen.reset(state);
      state->_setDecryptionFile(QString::fromStdString(container.string()));
      state->setPassword("pw");
      question = state->replaceQuestion();
      state->startDecryption();
    }
    const QStringList before = listing();
    Messages messages;
    QTRY_VERIFY_WITH_TIMEOUT(question->open(), kJobTimeout);
    screen.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!RunningJobs::instance()->running(), kJobTimeout);
    QCOMPARE(messages.seen, QStringList{"Cancelled"});
    QCOMPARE(listing(), before);
    const fs::path taken = encrypting ? dir / "doc.txt.zelk" : dir / "doc.txt.txt";
    QCOMPARE(bytesOf(taken), std::string(encrypting ? "a file of the user's" : "the document"));
  }

  // Stopping every job (the window closing) answers each waiting question Cancel and withdraws
  // it; readyToQuit comes once, when no job runs any more (at once when none did). Two jobs wait
  // here: an encryption, and a group's decryption past its MAC check.
  void stoppingEveryJobAnswersTheQuestionsCancel() {
    QSignalSpy ready(RunningJobs::instance(), &RunningJobs::readyToQuit);
    RunningJobs::instance()->stopAllAndQuit();
    QCOMPARE(ready.count(), 1);

    makeFile("x.txt", "x packed");
    makeFile("y.txt", "y packed");
    const fs::path group = makeContainer({"x.txt", "y.txt"}, "pw");
    makeFile("x.txt", "x of the user's");
    fs::remove(dir / "y.txt");
    const fs::path plain = makeFile("a.txt", "the plaintext");
    makeFile("a.txt.zelk", "a file of the user's");
    const QStringList before = listing();

    EncryptionViewState encrypting;
    addAndWait(encrypting, {QString::fromStdString(plain.string())});
    prepareEncryption(encrypting, "pw");
    DecryptionViewState decrypting;
    decrypting._setDecryptionFile(QString::fromStdString(group.string()));
    decrypting.setPassword("pw");
    QSignalSpy running(RunningJobs::instance(), &RunningJobs::changed);
    Messages messages;
    encrypting.startEncryption();
    decrypting.startDecryption();
    QVERIFY(RunningJobs::instance()->running());
    QCOMPARE(running.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(encrypting.replaceQuestion()->open(), kJobTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(decrypting.replaceQuestion()->open(), kJobTimeout);
    QCOMPARE(decrypting.replaceQuestion()->names(), QStringList{test::nativePath(dir / "x.txt")});

    RunningJobs::instance()->stopAllAndQuit();
    QCOMPARE(ready.count(), 1);  // not before the jobs have ended
    QVERIFY(ready.wait(kJobTimeout));
    QCOMPARE(ready.count(), 2);
    QCOMPARE(messages.seen, (QStringList{"Cancelled", "Cancelled"}));
    QVERIFY(!RunningJobs::instance()->running());
    QCOMPARE(running.count(), 2);
    for (ReplaceQuestionState* question :
         {encrypting.replaceQuestion(), decrypting.replaceQuestion()}) {
      QVERIFY(!question->open());
      QCOMPARE(question->names(), QStringList());
    }
    QVERIFY(!encrypting.busy());
    QVERIFY(!decrypting.busy());
    // Nothing of either job: no container, no member, no archive.
    QCOMPARE(listing(), before);
    QCOMPARE(bytesOf(dir / "a.txt.zelk"), std::string("a file of the user's"));
    QCOMPARE(bytesOf(dir / "x.txt"), std::string("x of the user's"));
    QCOMPARE(encrypting.fileList(), QStringList{QString::fromStdString(plain.string())});
    QCOMPARE(decrypting.selectedFile(), QString::fromStdString(group.string()));

    // A later job is not stopped by the quit that is over.
    fs::remove(dir / "a.txt.zelk");
    encrypting.startEncryption();
    QTRY_VERIFY_WITH_TIMEOUT(!encrypting.busy(), kJobTimeout);
    QCOMPARE(messages.seen.last(),
             "Encryption completed.\n" + test::nativePath(dir / "a.txt.zelk"));
    QCOMPARE(ready.count(), 2);
    QVERIFY(opensWith(dir / "a.txt.zelk", "pw"));
  }

  // A member whose name was free when the group was asked about, but is taken before it is
  // unpacked, is asked about again, alone; the first answer holds for the first names only.
  void aNameTakenSinceTheQuestionIsAskedAgain() {
    makeFile("x.txt", "x packed");
    makeFile("z.txt", "z packed");
    const fs::path container = makeContainer({"x.txt", "z.txt"}, "pw");
    makeFile("x.txt", "x of the user's");
    fs::remove(dir / "z.txt");
    DecryptionViewState state;
    state._setDecryptionFile(QString::fromStdString(container.string()));
    state.setPassword("pw");
    ReplaceQuestionState* question = state.replaceQuestion();
    Questions questions(question);
    Messages messages;
    state.startDecryption();
    QTRY_VERIFY_WITH_TIMEOUT(question->open(), kJobTimeout);
    QCOMPARE(question->names(), QStringList{test::nativePath(dir / "x.txt")});
    makeFile("z.txt", "z of the user's");  // while the question waits
    question->replace();
    QTRY_VERIFY_WITH_TIMEOUT(question->open(), kJobTimeout);
    QCOMPARE(questions.asked, 2);
    QCOMPARE(question->names(), QStringList{test::nativePath(dir / "z.txt")});
    QVERIFY(!question->several());
    QVERIFY(state.busy());
    question->keepBoth();
    QTRY_VERIFY_WITH_TIMEOUT(!state.busy(), kJobTimeout);
    QCOMPARE(messages.seen, QStringList{"Decryption completed.\n" + test::nativePath(dir)});
    QCOMPARE(listing(), (QStringList{"CombinedFiles.zelk", "x.txt", "z (2).txt", "z.txt"}));
    QCOMPARE(bytesOf(dir / "x.txt"), std::string("x packed"));
    QCOMPARE(bytesOf(dir / "z.txt"), std::string("z of the user's"));
    QCOMPARE(bytesOf(dir / "z (2).txt"), std::string("z packed"));
  }

  // While a job runs the list takes no changes; sizes asked before the start join it when they
  // come, and only the job's own files leave it when the job succeeds. The waiting question is
  // the moment the job certainly runs.
  void theFilesStayFixedWhileAJobRuns() {
    const fs::path a = makeFile("a.txt", "in the job");
    const fs::path b = makeFile("b.txt", std::string(2048, 'b'));
    const fs::path c = makeFile("c.txt", "never added");
    makeFile("a.txt.zelk", "a file of the user's");
    const QString pathA = QString::fromStdString(a.string());
    const QString pathB = QString::fromStdString(b.string());
    const QString pathC = QString::fromStdString(c.string());
    EncryptionViewState state;
    addAndWait(state, {pathA});
    prepareEncryption(state, "pw");
    QVERIFY(!state.property("filesLocked").toBool());

    QSignalSpy added(&state, &EncryptionViewState::filesAdded);
    // The sizes of b are asked on another thread; their answer reaches the list only through
    // the event loop, so the job starts with a alone.
    state._addEncryptionFiles({pathB});
    state.startEncryption();
    QCOMPARE(state.fileList(), QStringList{pathA});
    QVERIFY(state.property("filesLocked").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(state.replaceQuestion()->open(), kJobTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(added.count(), 1, kJobTimeout);
    QCOMPARE(state.fileList(), (QStringList{pathA, pathB}));

    // Refused while the job runs: adding, dropping, emptying, the file dialog.
    state._addEncryptionFiles({pathC});
    state._onDropEncryption({QUrl::fromLocalFile(pathC)});
    state.clearEncryptionFiles();
    state.pickFilesForEncryption();
    // Any sizes asked would be answered by now.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCOMPARE(added.count(), 1);
    QCOMPARE(state.fileList(), (QStringList{pathA, pathB}));
    QCOMPARE(state.filePicker(), nullptr);

    state.replaceQuestion()->replace();
    QTRY_VERIFY_WITH_TIMEOUT(!state.busy(), kJobTimeout);
    QVERIFY(!state.property("filesLocked").toBool());
    QCOMPARE(state.fileList(), QStringList{pathB});
    QCOMPARE(state.fileCount(), 1);
    QCOMPARE(state.summary(), QString("1 Dateien, 0.00 MB"));
    QCOMPARE(state.totalSize(), 2048.0 / 1048576.0);
    QCOMPARE(state.password(), QString());
    QVERIFY(opensWith(dir / "a.txt.zelk", "pw"));
    QVERIFY(!fs::exists(dir / "b.txt.zelk"));
    QVERIFY(!fs::exists(dir / "c.txt.zelk"));
    QVERIFY(!fs::exists(dir / "CombinedFiles.zelk"));
    // Unlocked again: the list takes changes.
    state.clearEncryptionFiles();
    QCOMPARE(state.fileList(), QStringList());
  }

  // The container being decrypted stays the selected one while the job runs.
  void theSelectedContainerStaysWhileADecryptionRuns() {
    makeFile("doc.txt", "the document");
    const fs::path container = makeContainer({"doc.txt"}, "pw");
    fs::rename(dir / "doc.txt", dir / "doc.txt.txt");
    const QString selected = QString::fromStdString(container.string());
    DecryptionViewState state;
    state._setDecryptionFile(selected);
    state.setPassword("pw");
    QVERIFY(!state.property("fileLocked").toBool());
    state.startDecryption();
    QVERIFY(state.property("fileLocked").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(state.replaceQuestion()->open(), kJobTimeout);
    state._setDecryptionFile(QString::fromStdString((dir / "other.zelk").string()));
    state.clearDecryptionFile();
    state.pickFileForDecryption();
    QCOMPARE(state.selectedFile(), selected);
    QCOMPARE(state.filePicker(), nullptr);
    state.replaceQuestion()->keepBoth();
    QTRY_VERIFY_WITH_TIMEOUT(!state.busy(), kJobTimeout);
    QVERIFY(!state.property("fileLocked").toBool());
    QCOMPARE(state.selectedFile(), QString());
    QCOMPARE(bytesOf(dir / "doc.txt (2).txt"), std::string("the document"));
    state._setDecryptionFile(QString::fromStdString((dir / "other.zelk").string()));
    QCOMPARE(state.selectedFile(), QString::fromStdString((dir / "other.zelk").string()));
  }

  // A wrong password fails the header's padding check (or, for one wrong key in 256, passes it
  // and leaves no JSON), and the message says what that likely means, in the window's language; a
  // damaged payload says only what failed. "%1" stands for the engine's own text.
  void aWrongPasswordIsNamed_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<Given>("given");
    QTest::addColumn<QString>("message");
    const QString english = "Error: %1 (wrong password, or the container is damaged)";
    const QString german =
        QString::fromUtf8("Fehler: %1 (falsches Passwort, oder der Container ist beschädigt)");
    QTest::newRow("English, wrong password") << "en" << Given::paddingFailing << english;
    QTest::newRow("German, wrong password") << "de" << Given::paddingFailing << german;
    QTest::newRow("English, wrong password, padding passed")
        << "en" << Given::jsonFailing << english;
    QTest::newRow("German, wrong password, padding passed") << "de" << Given::jsonFailing << german;
    QTest::newRow("English, damaged payload")
        << "en" << Given::rightButDamaged
        << QString::fromUtf8(
               "Error: Exception: HMAC-Überprüfung fehlgeschlagen: Datenintegrität verletzt.");
    QTest::newRow("German, damaged payload")
        << "de" << Given::rightButDamaged
        << QString::fromUtf8(
               "Fehler: Exception: HMAC-Überprüfung fehlgeschlagen: Datenintegrität verletzt.");
  }
  void aWrongPasswordIsNamed() {
    QFETCH(QString, language);
    QFETCH(Given, given);
    QFETCH(QString, message);
    makeFile("doc.txt", "the document");
    const fs::path container = makeContainer({"doc.txt"}, "right");
    fs::remove(dir / "doc.txt");
    std::string password = "right";
    if (given == Given::rightButDamaged) {
      // The payload's last byte, flipped: the header still opens, the MAC check fails.
      std::string bytes = bytesOf(container);
      bytes.back() = static_cast<char>(bytes.back() ^ 1);
      std::ofstream(container, std::ios::binary | std::ios::trunc) << bytes;
    } else if (given == Given::paddingFailing) {
      password = test::paddingFailingPassword(container);
      message = message.arg(kPaddingErrorText);
    } else {
      const auto [wrong, text] = test::jsonFailingPassword(container);
      password = wrong;
      message = message.arg(QString::fromStdString(text));
    }

    // The screen as the window makes it, in that window's language.
    QQmlEngine engine;
    configureEngine(engine);
    QQmlComponent component(&engine);
    component.setData("import ZelkSuite\nDecryptionViewState {}", QUrl());
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object != nullptr, qPrintable(component.errorString()));
    auto* state = qobject_cast<DecryptionViewState*>(object.get());
    QVERIFY(state != nullptr);
    engine.singletonInstance<AppLanguage*>(qmlTypeId("ZelkSuite", 1, 0, "AppLanguage"))
        ->changeLanguage(language);

    state->_setDecryptionFile(QString::fromStdString(container.string()));
    state->setPassword(QString::fromStdString(password));
    Messages messages;
    state->startDecryption();
    QTRY_VERIFY_WITH_TIMEOUT(!state->busy(), kJobTimeout);
    QCOMPARE(messages.seen, QStringList{message});
    QCOMPARE(listing(), QStringList{"doc.txt.zelk"});
  }
};

QTEST_MAIN(TestJobQuestions)
#include "tst_job_questions.moc"
