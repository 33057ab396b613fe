// The program run as a process: --version and --help answer before any window exists (without a
// display, too), and a usage error keeps its message and its failing exit status.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <cstring>

#include "version.h"

namespace {

struct Run {
  int exitCode = -1;
  QProcess::ExitStatus exitStatus = QProcess::CrashExit;
  QString out;
  QString err;
};

// `display`: the offscreen platform, or none at all (X11 without a display to reach).
Run run(const QStringList& arguments, bool display) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  if (display) {
    environment.insert("QT_QPA_PLATFORM", "offscreen");
  } else {
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
  }
  // Should a window open after all, the program still ends, and says so.
  environment.insert("ZELK_EXIT_AFTER_FIRST_FRAME", "1");
  QProcess process;
  process.setProcessEnvironment(environment);
  process.start(ZELK_SUITE_BINARY, arguments);
  Run result;
  if (!process.waitForStarted(-1) || !process.waitForFinished(-1)) return result;
  result.exitCode = process.exitCode();
  result.exitStatus = process.exitStatus();
  result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
  result.err = QString::fromLocal8Bit(process.readAllStandardError());
  return result;
}

}  // namespace

class TestCommandLine : public QObject {
  Q_OBJECT

 private slots:
  void versionAndHelpAnswerWithoutAWindow_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("display");
    QTest::addColumn<bool>("version");  // else help
    QTest::newRow("--version") << QStringList{"--version"} << true << true;
    QTest::newRow("--version, no display") << QStringList{"--version"} << false << true;
    QTest::newRow("-v, no display") << QStringList{"-v"} << false << true;
    QTest::newRow("--version among start options")
        << QStringList{"--section", "pro", "--version"} << false << true;
    QTest::newRow("--help") << QStringList{"--help"} << true << false;
    QTest::newRow("--help, no display") << QStringList{"--help"} << false << false;
    QTest::newRow("-h, no display") << QStringList{"-h"} << false << false;
  }
  void versionAndHelpAnswerWithoutAWindow() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, display);
    QFETCH(bool, version);
    const Run result = run(arguments, display);
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(!result.out.contains("first-frame"), "a window was shown");
    if (version) {
      QCOMPARE(result.out, QString("zelk-suite %1\n").arg(zelk::kVersion));
      QCOMPARE(result.out, QString("zelk-suite 1.0.0\n"));
    } else {
      QVERIFY2(result.out.startsWith("Usage: "), qPrintable(result.out));
      for (const char* option : {"--section <name>", "--language <code>", "--narrow-menu",
                                 "--focus <name>", "--version", "--help"}) {
        QVERIFY2(result.out.contains(option), option);
      }
    }
  }

  void unknownOptionsAreAUsageError_data() {
    QTest::addColumn<bool>("display");
    QTest::newRow("display") << true;
    QTest::newRow("no display") << false;
  }
  void unknownOptionsAreAUsageError() {
    QFETCH(bool, display);
    const Run result = run({"--no-such-option"}, display);
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains("Unknown option 'no-such-option'."), qPrintable(result.err));
    QVERIFY2(result.err.contains("Usage: "), qPrintable(result.err));
    QVERIFY2(!result.out.contains("first-frame"), "a window was shown");
  }

  // The window system's own options still reach it: -platform chooses where the window opens.
  void windowSystemOptionsPassThrough() {
    const Run result = run({"-platform", "offscreen"}, false);
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.out.contains("first-frame"), qPrintable(result.err));
  }

  // One window per session: a later start hands its files to the window already open and ends;
  // a socket that a crashed run left behind is taken over. The windows run as processes on the
  // offscreen platform with a private runtime directory of their own.
  void aLaterStartHandsItsFilesToTheOpenWindow() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString runtime = dir.filePath("runtime");
    QVERIFY(QDir().mkdir(runtime));
    QFile(runtime).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner);
    for (const char* name : {"sealed.zelk", "notes.txt"}) {
      QFile file(dir.filePath(name));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("x");
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("ZELK_EXIT_AFTER_FIRST_FRAME");
    environment.insert("XDG_RUNTIME_DIR", runtime);

    // A crashed run's socket: bound, never listened on, never removed.
    const QString socketPath = runtime + "/zelk-suite-offscreen.socket";
    {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      QVERIFY(fd >= 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const QByteArray name = socketPath.toLocal8Bit();
      std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
      QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      ::close(fd);
    }

    QProcess first;
    first.setProcessEnvironment(environment);
    first.setWorkingDirectory(dir.path());
    first.start(ZELK_SUITE_BINARY, {"sealed.zelk"});
    QVERIFY(first.waitForStarted(-1));
    QString firstOut;
    auto firstSays = [&](const QString& text) {
      return QTest::qWaitFor(
          [&] {
            firstOut += QString::fromLocal8Bit(first.readAllStandardOutput());
            return firstOut.contains(text);
          },
          60000);
    };
    QVERIFY2(firstSays("Opened for decryption: " + dir.filePath("sealed.zelk")),
             qPrintable(firstOut + first.readAllStandardError()));

    QProcess second;
    second.setProcessEnvironment(environment);
    second.setWorkingDirectory(dir.path());
    second.start(ZELK_SUITE_BINARY, {QUrl::fromLocalFile(dir.filePath("notes.txt")).toString()});
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(firstSays("Opened for encryption: " + dir.filePath("notes.txt")),
             qPrintable(firstOut));
    QCOMPARE(first.state(), QProcess::Running);
    first.terminate();
    QVERIFY(first.waitForFinished(60000));
  }

  // Where no directory of the user's own can be had for the socket (no runtime directory, and
  // the fixed name in the temporary directory not the user's), no start listens or connects
  // anywhere: each opens a window of its own and says why in the log.
  void withoutADirectoryOfTheUsersOwnEachStartOpensItsOwnWindow() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString temp = dir.filePath("tmp");
    const QString mine = dir.filePath("mine");
    QVERIFY(QDir().mkdir(temp));
    QVERIFY(QDir().mkdir(mine));
    QVERIFY(QFile(mine).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ExeOwner));
    // The name taken first by a link (to a directory of the user's own, even).
    const QString fixed = temp + "/zelk-suite-" + QString::number(::geteuid());
    QVERIFY(QFile::link(mine, fixed));
    for (const char* name : {"sealed.zelk", "notes.txt"}) {
      QFile file(dir.filePath(name));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("x");
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("ZELK_EXIT_AFTER_FIRST_FRAME");
    environment.remove("XDG_RUNTIME_DIR");
    environment.insert("TMPDIR", temp);

    QProcess starts[2];
    QString out[2];
    auto says = [&](int i, const QString& text) {
      return QTest::qWaitFor(
          [&] {
            out[i] += QString::fromLocal8Bit(starts[i].readAllStandardOutput());
            return out[i].contains(text);
          },
          60000);
    };
    const QString why =
        "WARNING: .*: No directory of this user's own for the window's socket "
        "\\(XDG_RUNTIME_DIR is not set; \"" +
        QRegularExpression::escape(fixed) +
        "\" is not usable \\(it is a symbolic link\\)\\): this start opens a "
        "window of its own and takes no files from later starts\n";
    const char* files[2] = {"sealed.zelk", "notes.txt"};
    const char* opened[2] = {"Opened for decryption: ", "Opened for encryption: "};
    for (int i = 0; i < 2; ++i) {
      starts[i].setProcessEnvironment(environment);
      starts[i].setWorkingDirectory(dir.path());
      starts[i].start(ZELK_SUITE_BINARY, {files[i]});
      QVERIFY(starts[i].waitForStarted(-1));
      QVERIFY2(says(i, opened[i] + dir.filePath(files[i])),
               qPrintable(out[i] + starts[i].readAllStandardError()));
      QVERIFY2(QRegularExpression(why).match(out[i]).hasMatch(), qPrintable(out[i]));
    }
    // Both windows are open: the second start handed nothing over.
    QCOMPARE(starts[0].state(), QProcess::Running);
    QCOMPARE(starts[1].state(), QProcess::Running);
    QVERIFY(
        QDir(mine).isEmpty(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot));
    for (QProcess& start : starts) {
      start.terminate();
      QVERIFY(start.waitForFinished(60000));
    }
  }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
