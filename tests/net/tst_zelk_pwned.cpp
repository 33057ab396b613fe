// `zelk pwned` run as a process against a real HTTPS server on 127.0.0.1 with its own authority.
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "https_test_server.h"

using namespace zelk::test;

namespace {

// SHA-1 of "password": 5BAA61E4C9B93F3F0682250B6CF8331B7EE68FD8.
constexpr char kSuffix[] = "1E4C9B93F3F0682250B6CF8331B7EE68FD8";

// A run that did not finish comes back as a default Run, and its status of -1 matches none of the
// exit codes 0, 1 and 2 that the tests expect.
struct Run {
  int status = -1;
  QString out;
  QString err;
};

}  // namespace

// Each test sets the reply, runs the program through pwned() or zelk(), then compares exit status,
// output and the requests the server recorded. Member order matters: members are destroyed in
// reverse, so the server, whose handler reads _answer through this, goes before _answer and the
// directory.
class TestZelkPwned : public QObject {
  Q_OBJECT

  QTemporaryDir _dir;
  TestCertificates _certificates;
  // The handler reads this when a request arrives, so a test sets it before starting the program.
  // init() does not reset it, so a reply lasts until another test replaces it.
  TestResponse _answer;
  std::unique_ptr<HttpsTestServer> _server;

  QString authorityFile() const { return _dir.filePath("ca.pem"); }

  Run zelk(const QStringList& arguments, const QByteArray& input,
           const QString& language = QString()) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ZELK_PWNED_PASSWORDS_URL", _server->base());
    if (!language.isEmpty()) {
      // LC_ALL overrides LANG and the other locale variables, so setting both keeps an inherited
      // value from winning.
      environment.insert("LANG", language);
      environment.insert("LC_ALL", language);
    }
    process.setProcessEnvironment(environment);
    process.start(ZELK_BINARY, arguments);
    process.write(input);
    // Ends standard input once the buffered bytes are written, so a program reading to the end
    // does not wait forever.
    process.closeWriteChannel();
    // This is false after 60 seconds and also when the program could not be started.
    if (!process.waitForFinished(60000)) return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
  }
  Run pwned(const QByteArray& passwordLine, bool trustOurs = true,
            const QString& language = QString()) {
    QStringList arguments{"pwned", "--password-file", "-"};
    if (trustOurs) arguments << "--ca-file" << authorityFile();
    return zelk(arguments, passwordLine, language);
  }

 private slots:
  void initTestCase() {
    QVERIFY(_dir.isValid());
    _certificates = TestCertificates::make(_dir.path());
    QVERIFY2(_certificates.error.isEmpty(), qPrintable(_certificates.error));
  }
  // Qt Test calls this before every data row as well as every plain test, so requests() holds only
  // what the current run sent.
  void init() {
    _server = std::make_unique<HttpsTestServer>(_certificates,
                                                [this](const SeenRequest&) { return _answer; });
  }

  void printsTheCountOrNotFound_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("printed");
    QTest::newRow("found") << QByteArray(kSuffix) + ":3861493\r\n"
                           << "3861493\n";
    QTest::newRow("count 0") << QByteArray(kSuffix) + ":0\r\n"
                             << "not found\n";
    QTest::newRow("absent") << QByteArray("0018A45C4D1DEF81644B54AB7F969B88D65:1\r\n")
                            << "not found\n";
  }
  void printsTheCountOrNotFound() {
    QFETCH(QByteArray, body);
    QFETCH(QString, printed);
    _answer = {200, body, {{"Content-Type", "text/plain"}}};
    // A language of the user's that must not reach the service.
    const Run run = pwned("  password  \n", true, "de_AT.UTF-8");
    QCOMPARE(run.err, QString());
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, printed);
    const QList<SeenRequest> seen = _server->requests();
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].method, QByteArray("GET"));
    // The path carries the first five hex digits of the hash and kSuffix is the other 35. The
    // input was "  password  ", which hashes differently with its spaces, so this also proves they
    // are trimmed.
    QCOMPARE(seen[0].path, QByteArray("/range/5BAA6"));
    // The request holds these headers and no other: no Accept-Language, no compression.
    QByteArrayList names;
    for (const auto& [name, value] : seen[0].headers) names << name;
    // List equality covers order and spelling too, so a reordered header fails like an extra one.
    QCOMPARE(names, (QByteArrayList{"Host", "User-Agent", "Accept-Encoding", "Connection"}));
    QCOMPARE(seen[0].header("Host"), "127.0.0.1:" + QByteArray::number(_server->port()));
    QCOMPARE(seen[0].header("User-Agent"), QByteArray("ZELKSuite/1.0 (Password Checker)"));
    QCOMPARE(seen[0].header("Accept-Encoding"), QByteArray("identity"));
    QCOMPARE(seen[0].header("Connection"), QByteArray("close"));
  }

  void failuresExitOne_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("trustOurs");
    QTest::addColumn<QString>("message");
    QTest::newRow("503") << 503 << true << "zelk: error: the service answered HTTP 503\n";
    QTest::newRow("404") << 404 << true << "zelk: error: the service answered HTTP 404\n";
    QTest::newRow("untrusted server") << 200 << false << QString();
  }
  void failuresExitOne() {
    QFETCH(int, status);
    QFETCH(bool, trustOurs);
    QFETCH(QString, message);
    // The body lists the password with count 5, so a program that ignored the status or the
    // untrusted certificate would print 5 and exit 0.
    _answer = {status, QByteArray(kSuffix) + ":5\r\n", {}};
    const Run run = pwned("password\n", trustOurs);
    QCOMPARE(run.status, 1);
    QCOMPARE(run.out, QString());
    // An empty message leaves the wording open. The prefix has 13 characters and a newline makes
    // 14, so more than 14 requires some actual text.
    if (!message.isEmpty())
      QCOMPARE(run.err, message);
    else
      QVERIFY2(run.err.startsWith("zelk: error: ") && run.err.size() > 14, qPrintable(run.err));
  }

  // A broken reply, or one in a form not asked for, is a failure with its description, and
  // never "not found" (every body here would read as not found).
  void brokenRepliesExitOne_data() {
    QTest::addColumn<int>("reply");
    QTest::addColumn<QString>("failure");
    const QList<BrokenReply> replies = brokenReplies();
    // Rows carry an index, and the test calls brokenReplies() again to look it up, so that
    // function must return the same order each time.
    for (int i = 0; i < replies.size(); ++i)
      QTest::newRow(replies[i].name) << i << replies[i].failure;
  }
  void brokenRepliesExitOne() {
    QFETCH(int, reply);
    QFETCH(QString, failure);
    _answer = brokenReplies()[reply].response;
    const Run run = pwned("password\n");
    QCOMPARE(run.status, 1);
    QCOMPARE(run.out, QString());
    QCOMPARE(run.err,
             "zelk: error: the Pwned Passwords service cannot be asked: " + failure + "\n");
  }

  void aBlankPasswordAsksNothing() {
    const Run run = pwned("   \n");
    QCOMPARE(run.status, 1);
    QCOMPARE(run.err, QString("zelk: error: the password is empty\n"));
    QCOMPARE(_server->requests().size(), 0);
  }

  void usageErrorsExitTwo_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("a file") << QStringList{"pwned", "--password-file", "-", "some.txt"};
    QTest::newRow("an option of another command")
        << QStringList{"pwned", "--password-file", "-", "--length", "12"};
    QTest::newRow("--ca-file without a value") << QStringList{"pwned", "--ca-file"};
  }
  void usageErrorsExitTwo() {
    QFETCH(QStringList, arguments);
    // Calls zelk() directly because pwned() fixes the arguments. The password is valid, so exit
    // code 2 can only come from the arguments.
    const Run run = zelk(arguments, "password\n");
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.startsWith("zelk: error: "), qPrintable(run.err));
    QCOMPARE(_server->requests().size(), 0);
  }

  void anAuthorityFileWithoutCertificatesIsAnError() {
    const Run run =
        zelk({"pwned", "--password-file", "-", "--ca-file", _dir.filePath("none")}, "password\n");
    // The arguments are well formed here, so an unusable file gives 1, not the 2 of a usage error.
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains("no certificate in"), qPrintable(run.err));
    QCOMPARE(_server->requests().size(), 0);
  }
};

QTEST_GUILESS_MAIN(TestZelkPwned)
#include "tst_zelk_pwned.moc"
