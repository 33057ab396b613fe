// The hand-over from a later start to the open window, over a real local socket in real
// directories, into the real window: a path arrives whole whatever it holds; a message that is
// malformed, too long, holds too many paths or never ends is dropped and opens nothing; the
// socket is only ever in a directory of the user's own, and is private itself.
#include <sys/stat.h>
#include <unistd.h>

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

#include "pages/encryption_view_state.h"
#include "services/file_opening.h"
#include "services/transient_messages.h"
#include "window_test_support.h"

using namespace zelk;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int kWaitMs = 60000;  // a generous bound for a busy machine, never a timing claim
constexpr uid_t kAnotherUser = 65534;

// A later start written by hand: it sends what the test gives it and collects the answer.
class RawStart {
 public:
  explicit RawStart(const QString& socketPath) {
    QObject::connect(&_socket, &QLocalSocket::readyRead, [this] { _answer += _socket.readAll(); });
    _socket.connectToServer(socketPath);
  }
  bool connected() { return _socket.waitForConnected(kWaitMs); }
  void send(const QByteArray& bytes) { _socket.write(bytes); }
  bool hungUp() const { return _socket.state() == QLocalSocket::UnconnectedState; }
  const QByteArray& answer() const { return _answer; }

 private:
  QLocalSocket _socket;
  QByteArray _answer;
};

// `count` paths of `file` (written with extra slashes where needed, so that each still names
// it), as one message of exactly `bytes` bytes with its end.
QByteArray messageOf(const QString& file, int count, qsizetype bytes) {
  const QByteArray name = file.toUtf8();
  const qsizetype slash = name.lastIndexOf('/');
  const qsizetype perPath = (bytes - 1) / count;  // each with its NUL
  qsizetype longer = (bytes - 1) % count;
  QByteArray message;
  for (int i = 0; i < count; ++i) {
    const qsizetype length = perPath + (longer-- > 0 ? 1 : 0) - 1;
    message += name.first(slash);
    message += QByteArray(length - name.size() + 1, '/');
    message += name.sliced(slash + 1);
    message += '\0';
  }
  return message + '\0';
}

void makeDirectory(const QString& path, mode_t mode) {
  QVERIFY2(::mkdir(QFile::encodeName(path).constData(), 0700) == 0, qPrintable(path));
  // The mode exactly, whatever the umask.
  QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

void makeFile(const QString& path) {
  QFile file(path);
  QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
  file.write("x");
}

void makeLink(const QString& target, const QString& link) {
  QCOMPARE(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()),
           0);
}

void giveToAnotherUser(const QString& path) {
  QCOMPARE(::chown(QFile::encodeName(path).constData(), kAnotherUser, kAnotherUser), 0);
}

// Every socket file under `root`, links not followed.
QStringList socketsUnder(const QString& root) {
  QStringList found;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root.toStdString())) {
    if (fs::is_socket(entry.symlink_status())) found << QString::fromStdString(entry.path());
  }
  return found;
}

enum class Runtime { ownDirectory, unset, relative, anotherUsers, link, mode0755, file };
enum class Fixed { absent, own, mode0755, openToOthers, anotherUsers, link, file };
enum class Expected { runtime, fixed, none };

}  // namespace

class TestHandOver : public test::WindowTest {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> scratch;  // the test's files, and the directories it names
  std::optional<QByteArray> savedRuntime, savedTemp;
  std::unique_ptr<SingleInstance> instance;
  std::optional<OwnDirectory> socketDirectory;

  // The socket listened on, by a path short enough for a socket's address whatever the
  // display's name (the test's offscreen platform has a long one): through its directory.
  QString socketAddress() {
    if (!socketDirectory)
      socketDirectory = OwnDirectory::open(QFileInfo(instance->socketPath()).path(), nullptr);
    return socketDirectory ? socketDirectory->reach(SingleInstance::socketName()) : QString();
  }

  QString at(const QString& name) const { return scratch->filePath(name); }
  QString fixedDirectory() const { return at("tmp/zelk-suite-" + QString::number(::geteuid())); }

  static std::optional<QByteArray> saved(const char* name) {
    if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
    return qgetenv(name);
  }
  static void restore(const char* name, const std::optional<QByteArray>& value) {
    if (value)
      qputenv(name, *value);
    else
      qunsetenv(name);
  }

  // A window listening as the first start does, in the directories set up for the test.
  void listen() {
    instance = std::make_unique<SingleInstance>(window);
    QString why;
    QVERIFY2(instance->listen(&why), qPrintable(why));
  }

  // Hands `paths` over as a later start does: from a thread of its own, as the window's event
  // loop must run meanwhile.
  std::pair<SingleInstance::HandOver, QString> handOver(const QStringList& paths) {
    QFuture<std::pair<SingleInstance::HandOver, QString>> done = QtConcurrent::run([paths] {
      QString why;
      const SingleInstance::HandOver result = SingleInstance::handOver(paths, &why);
      return std::make_pair(result, why);
    });
    if (!QTest::qWaitFor([&] { return done.isFinished(); }, kWaitMs))
      return {SingleInstance::HandOver::noWindow, "the hand-over did not end"};
    return done.result();
  }

  // Nothing of a dropped message was acted on: the window shows what it showed, and says
  // nothing.
  void nothingOpened(const QSignalSpy& received, int messagesBefore) {
    QCOMPARE(received.count(), 0);
    QCOMPARE(page->selectedSectionName(), QString("home"));
    QCOMPARE(TransientMessages::instance()->serial(), messagesBefore);
  }

 private slots:
  void initTestCase() { test::setUpUserInterface(); }
  void init() {
    scratch = std::make_unique<QTemporaryDir>();
    QVERIFY(scratch->isValid());
    savedRuntime = saved("XDG_RUNTIME_DIR");
    savedTemp = saved("TMPDIR");
    makeDirectory(at("runtime"), 0700);
    // The shared temporary directory, as /tmp is one, for the fixed name beside the runtime
    // directory.
    makeDirectory(at("tmp"), 01777);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(at("runtime")));
    qputenv("TMPDIR", QFile::encodeName(at("tmp")));
    openWindow();
  }
  void cleanup() {
    instance.reset();
    socketDirectory.reset();
    closeWindow();
    restore("XDG_RUNTIME_DIR", savedRuntime);
    restore("TMPDIR", savedTemp);
    scratch.reset();
  }

  void aPathArrivesWhole_data() {
    QTest::addColumn<QStringList>("names");
    // Split at the line feed, the window would have listed /etc/shadow.
    QTest::newRow("a folder whose name ends in a line feed") << QStringList{"x\n/etc/shadow"};
    QTest::newRow("a line feed in a name") << QStringList{"two\nlines.txt"};
    QTest::newRow("a line feed at the end") << QStringList{"notes.txt\n"};
    QTest::newRow("a carriage return and a tab") << QStringList{"a\rb\tc.txt"};
    QTest::newRow("a terminal's escape and bell") << QStringList{"\x1b]0;title\x07.txt"};
    QTest::newRow("DEL and other controls") << QStringList{"\x7f\x01\x1f.txt"};
    QTest::newRow("a space first, and letters beyond ASCII") << QStringList{" ä ß 文.txt"};
    QTest::newRow("two of them, in their order") << QStringList{"b\n.txt", "a\n.txt"};
  }
  void aPathArrivesWhole() {
    QFETCH(QStringList, names);
    QStringList paths;
    for (const QString& name : names) {
      const QString path = at("files/" + name);
      QVERIFY(QDir().mkpath(QFileInfo(path).path()));
      makeFile(path);
      paths << path;
    }
    listen();
    QSignalSpy received(instance.get(), &SingleInstance::received);
    const auto [result, why] = handOver(paths);
    QVERIFY2(result == SingleInstance::HandOver::taken, qPrintable(why));
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.first().first().toStringList(), paths);
    QCOMPARE(page->selectedSectionName(), QString("encryption"));
    auto* state = content()->property("viewState").value<EncryptionViewState*>();
    QTRY_COMPARE(state->fileList(), paths);
  }

  // Judged on its own bytes, not by what the program's own later start would send. A row either
  // gives the bytes, or `count` paths of a file that exists in `bytes` bytes in all.
  void aMessageIsTakenWholeOrNotAtAll_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<int>("count");
    QTest::addColumn<qsizetype>("bytes");
    QTest::addColumn<bool>("taken");
    const int most = SingleInstance::kMaxPaths;
    const qsizetype longest = SingleInstance::kMaxBytes;
    QTest::newRow("no paths: the window is only raised")
        << QByteArray("\0", 1) << 0 << qsizetype{0} << true;
    QTest::newRow("the most paths") << QByteArray() << most << qsizetype{300000} << true;
    QTest::newRow("a path too many") << QByteArray() << most + 1 << qsizetype{300000} << false;
    QTest::newRow("the longest message") << QByteArray() << 512 << longest << true;
    QTest::newRow("a byte too long") << QByteArray() << 512 << longest + 1 << false;
    QTest::newRow("one path longer than a message") << QByteArray() << 1 << 3 * longest << false;
    QTest::newRow("a second message after the first")
        << QByteArray("/a\0\0/b\0\0", 8) << 0 << qsizetype{0} << false;
    QTest::newRow("an empty path first") << QByteArray("\0/a\0\0", 5) << 0 << qsizetype{0} << false;
    QTest::newRow("bytes that are not UTF-8")
        << QByteArray("/a\xff\xfe\0\0", 6) << 0 << qsizetype{0} << false;
    QTest::newRow("a slash in an overlong form")
        << QByteArray("/a\xc0\xaf\0\0", 6) << 0 << qsizetype{0} << false;
    QTest::newRow("a lone surrogate")
        << QByteArray("/a\xed\xa0\x80\0\0", 7) << 0 << qsizetype{0} << false;
    QTest::newRow("a relative path")
        << QByteArray("etc/shadow\0\0", 12) << 0 << qsizetype{0} << false;
    QTest::newRow("a byte order mark before the path")
        << QByteArray("\xef\xbb\xbf/a\0\0", 7) << 0 << qsizetype{0} << false;
    QTest::newRow("a good path, then a relative one")
        << QByteArray("/a\0b\0\0", 6) << 0 << qsizetype{0} << false;
  }
  void aMessageIsTakenWholeOrNotAtAll() {
    QFETCH(QByteArray, message);
    QFETCH(int, count);
    QFETCH(qsizetype, bytes);
    QFETCH(bool, taken);
    const QString file = at("tmp/f");
    makeFile(file);
    if (count > 0) message = messageOf(file, count, bytes);
    listen();
    // Only the message is judged here, however slowly a busy machine moves it.
    instance->setTimeLimit(24h);
    QSignalSpy received(instance.get(), &SingleInstance::received);
    QSignalSpy refused(instance.get(), &SingleInstance::refused);
    const int messagesBefore = TransientMessages::instance()->serial();
    RawStart start(socketAddress());
    QVERIFY(start.connected());
    start.send(message);
    if (!taken) {
      QTRY_VERIFY_WITH_TIMEOUT(start.hungUp(), kWaitMs);
      QCOMPARE(start.answer(), QByteArray());
      QCOMPARE(refused.count(), 1);
      nothingOpened(received, messagesBefore);
      return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(start.answer(), QByteArray("1"), kWaitMs);
    QCOMPARE(refused.count(), 0);
    QCOMPARE(received.count(), 1);
    const QStringList paths = received.first().first().toStringList();
    QCOMPARE(paths.size(), count);
    for (const QString& path : paths) QCOMPARE(QDir::cleanPath(path), file);
    QTRY_VERIFY_WITH_TIMEOUT(start.hungUp(), kWaitMs);
  }

  // What the window would refuse, the program's own later start does not send: it opens a
  // window of its own instead, and says why.
  void whatAMessageCannotCarryIsNotSent_data() {
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QString>("why");
    const QString file = QDir::tempPath() + "/f";
    QTest::newRow("a path too many") << QStringList(SingleInstance::kMaxPaths + 1, file)
                                     << "4097 files are more than one start hands";
    QTest::newRow("more than a message's bytes")
        << QStringList{QString(SingleInstance::kMaxBytes, '/') + "f"}
        << "1 files are more than one start hands";
    QTest::newRow("a relative path")
        << QStringList{file, "notes.txt"} << "\"notes.txt\" cannot be handed over";
    QTest::newRow("a NUL in a path")
        << QStringList{file + QChar(0) + "/etc/shadow"} << "cannot be handed over";
  }
  void whatAMessageCannotCarryIsNotSent() {
    QFETCH(QStringList, paths);
    QFETCH(QString, why);
    listen();
    QSignalSpy received(instance.get(), &SingleInstance::received);
    QSignalSpy refused(instance.get(), &SingleInstance::refused);
    const auto [result, whyNot] = handOver(paths);
    QVERIFY(result == SingleInstance::HandOver::notPossible);
    QVERIFY2(whyNot.contains(why), qPrintable(whyNot));
    QCOMPARE(received.count(), 0);
    QCOMPARE(refused.count(), 0);  // nothing was sent for the window to refuse
  }

  // A start that never finishes its message is dropped when its time is up.
  void aStartThatStallsIsDropped_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("half a path") << QByteArray("/tm");
    QTest::newRow("paths without the end") << QByteArray("/a\0/b\0", 6);
    QTest::newRow("lines, ended by a NUL") << QByteArray("/x\n/etc/shadow\0", 15);
  }
  void aStartThatStallsIsDropped() {
    QFETCH(QByteArray, sent);
    listen();
    instance->setTimeLimit(100ms);
    QSignalSpy received(instance.get(), &SingleInstance::received);
    QSignalSpy refused(instance.get(), &SingleInstance::refused);
    const int messagesBefore = TransientMessages::instance()->serial();
    RawStart start(socketAddress());
    QVERIFY(start.connected());
    start.send(sent);
    QTRY_VERIFY_WITH_TIMEOUT(start.hungUp(), kWaitMs);
    QCOMPARE(start.answer(), QByteArray());
    QCOMPARE(refused.count(), 1);
    QVERIFY2(refused.first().first().toString().contains("did not end"),
             qPrintable(refused.first().first().toString()));
    nothingOpened(received, messagesBefore);
  }

  // What the window holds for later starts stays bounded in their number too; those it serves
  // are still served.
  void aStartBeyondTheMostAtOnceIsDropped() {
    listen();
    instance->setTimeLimit(24h);
    QSignalSpy refused(instance.get(), &SingleInstance::refused);
    std::vector<std::unique_ptr<RawStart>> waiting;
    for (int i = 0; i < SingleInstance::kMaxConnections; ++i) {
      waiting.push_back(std::make_unique<RawStart>(socketAddress()));
      QVERIFY(waiting.back()->connected());
    }
    // Connections are taken in the order they came: this one finds all the places taken.
    RawStart beyond(socketAddress());
    QVERIFY(beyond.connected());
    QTRY_VERIFY_WITH_TIMEOUT(beyond.hungUp(), kWaitMs);
    QCOMPARE(refused.count(), 1);
    QVERIFY(refused.first().first().toString().contains("at once"));
    for (const auto& start : waiting) QVERIFY(!start->hungUp());
    waiting.front()->send(QByteArray("\0", 1));
    QTRY_COMPARE_WITH_TIMEOUT(waiting.front()->answer(), QByteArray("1"), kWaitMs);
  }

  void theSocketIsOnlyInADirectoryOfTheUsersOwn_data() {
    QTest::addColumn<Runtime>("runtime");  // what XDG_RUNTIME_DIR is
    QTest::addColumn<Fixed>("fixed");      // what "zelk-suite-<uid>" in $TMPDIR is beforehand
    QTest::addColumn<Expected>("expected");
    QTest::addColumn<bool>("asRoot");  // giving a directory to another user takes root
    QTest::newRow("XDG_RUNTIME_DIR the user's own")
        << Runtime::ownDirectory << Fixed::absent << Expected::runtime << false;
    QTest::newRow("XDG_RUNTIME_DIR unset: the fixed name is made")
        << Runtime::unset << Fixed::absent << Expected::fixed << false;
    QTest::newRow("XDG_RUNTIME_DIR unset: the fixed name made before")
        << Runtime::unset << Fixed::own << Expected::fixed << false;
    QTest::newRow("XDG_RUNTIME_DIR not absolute")
        << Runtime::relative << Fixed::absent << Expected::fixed << false;
    QTest::newRow("XDG_RUNTIME_DIR another user's")
        << Runtime::anotherUsers << Fixed::absent << Expected::fixed << true;
    QTest::newRow("XDG_RUNTIME_DIR a link to a directory of the user's")
        << Runtime::link << Fixed::absent << Expected::fixed << false;
    QTest::newRow("XDG_RUNTIME_DIR of mode 0755")
        << Runtime::mode0755 << Fixed::absent << Expected::fixed << false;
    QTest::newRow("XDG_RUNTIME_DIR a file")
        << Runtime::file << Fixed::absent << Expected::fixed << false;
    QTest::newRow("the fixed name of mode 0755 is made private")
        << Runtime::unset << Fixed::mode0755 << Expected::fixed << false;
    // As in a session without a login manager after another user made the name first.
    QTest::newRow("the fixed name another user's")
        << Runtime::unset << Fixed::anotherUsers << Expected::none << true;
    QTest::newRow("the fixed name open to others' writes")
        << Runtime::unset << Fixed::openToOthers << Expected::none << false;
    QTest::newRow("the fixed name a link to a directory of the user's")
        << Runtime::unset << Fixed::link << Expected::none << false;
    QTest::newRow("the fixed name a file")
        << Runtime::unset << Fixed::file << Expected::none << false;
    QTest::newRow("neither the user's own")
        << Runtime::mode0755 << Fixed::anotherUsers << Expected::none << true;
  }
  void theSocketIsOnlyInADirectoryOfTheUsersOwn() {
    QFETCH(Runtime, runtime);
    QFETCH(Fixed, fixed);
    QFETCH(Expected, expected);
    QFETCH(bool, asRoot);
    if (asRoot && ::geteuid() != 0)
      QSKIP("Giving a directory to another user takes root; this test runs as another user");
    switch (runtime) {
      case Runtime::ownDirectory:
        break;
      case Runtime::unset:
        qunsetenv("XDG_RUNTIME_DIR");
        break;
      case Runtime::relative:
        qputenv("XDG_RUNTIME_DIR", "runtime");
        break;
      case Runtime::anotherUsers:
        makeDirectory(at("theirs"), 0700);
        giveToAnotherUser(at("theirs"));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(at("theirs")));
        break;
      case Runtime::link:
        makeLink(at("runtime"), at("link"));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(at("link")));
        break;
      case Runtime::mode0755:
        makeDirectory(at("open"), 0755);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(at("open")));
        break;
      case Runtime::file:
        makeFile(at("file"));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(at("file")));
        break;
    }
    switch (fixed) {
      case Fixed::absent:
        break;
      case Fixed::own:
        makeDirectory(fixedDirectory(), 0700);
        break;
      case Fixed::mode0755:
        makeDirectory(fixedDirectory(), 0755);
        break;
      case Fixed::openToOthers:
        makeDirectory(fixedDirectory(), 0777);
        break;
      case Fixed::anotherUsers:
        makeDirectory(fixedDirectory(), 0700);
        giveToAnotherUser(fixedDirectory());
        break;
      case Fixed::link:
        makeDirectory(at("mine"), 0700);
        makeLink(at("mine"), fixedDirectory());
        break;
      case Fixed::file:
        makeFile(fixedDirectory());
        break;
    }
    if (QTest::currentTestFailed()) return;

    instance = std::make_unique<SingleInstance>(window);
    QSignalSpy received(instance.get(), &SingleInstance::received);
    QString why;
    const bool listening = instance->listen(&why);
    const QStringList paths{at("tmp/f")};
    makeFile(paths.first());
    const auto [result, whyNot] = handOver(paths);
    if (expected == Expected::none) {
      QVERIFY(!listening);
      QVERIFY2(why.startsWith("No directory of this user's own for the window's socket"),
               qPrintable(why));
      QVERIFY2(why.contains(fixedDirectory()), qPrintable(why));
      QVERIFY(instance->socketPath().isEmpty());
      QVERIFY(result == SingleInstance::HandOver::notPossible);
      QCOMPARE(whyNot, why);
      QVERIFY(socketsUnder(scratch->path()).isEmpty());
      return;
    }
    QVERIFY2(listening, qPrintable(why));
    const QString directory = expected == Expected::runtime ? at("runtime") : fixedDirectory();
    const QString socket = directory + "/" + SingleInstance::socketName();
    QCOMPARE(instance->socketPath(), socket);
    struct stat st {};
    QCOMPARE(::lstat(QFile::encodeName(directory).constData(), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_uid, ::geteuid());
    QCOMPARE(st.st_mode & 07777, mode_t{0700});
    QCOMPARE(::lstat(QFile::encodeName(socket).constData(), &st), 0);
    QVERIFY(S_ISSOCK(st.st_mode));
    QCOMPARE(st.st_uid, ::geteuid());
    QCOMPARE(st.st_mode & 077, mode_t{0});  // nobody else may connect
    // Nowhere else: not through a link, not in another user's directory.
    QCOMPARE(socketsUnder(scratch->path()), QStringList{socket});
    QVERIFY2(result == SingleInstance::HandOver::taken, qPrintable(whyNot));
    QCOMPARE(received.count(), 1);
    QCOMPARE(received.first().first().toStringList(), paths);
  }
};

QTEST_MAIN(TestHandOver)
#include "tst_hand_over.moc"
