// The breach checker against a real HTTPS server on 127.0.0.1 with its own authority: the state's
// operations and answers, then the screen in the real window. Any QML warning fails.
#include <QtQuickTest/quicktest.h>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app_settings.h"
#include "https_client.h"
#include "https_test_server.h"
#include "pages/home_page_state.h"
#include "pages/password_checker_view_state.h"
#include "window_test_support.h"

using namespace zelk;
using namespace zelk::test;

namespace {

// SHA-1 of "password": 5BAA61E4C9B93F3F0682250B6CF8331B7EE68FD8.
constexpr char kPrefix[] = "5BAA6";
constexpr char kSuffix[] = "1E4C9B93F3F0682250B6CF8331B7EE68FD8";

}  // namespace

class TestPasswordChecker : public WindowTest {
  Q_OBJECT

  QTemporaryDir _dir;
  TestCertificates _certificates;
  TestCertificates _otherAuthority;
  // What the server answers next; each test sets it.
  TestResponse _answer;
  std::unique_ptr<HttpsTestServer> _server;

  void serveFrom(const TestCertificates& certificates) {
    _server = std::make_unique<HttpsTestServer>(certificates,
                                                [this](const SeenRequest&) { return _answer; });
    qputenv("ZELK_PWNED_PASSWORDS_URL", _server->base().toUtf8());
  }
  // Checks `password` with a fresh state and waits for the answer.
  QString check(const QString& password) {
    PasswordCheckerViewState state;
    state.setPassword(password);
    state._checkPassword();
    if (!QTest::qWaitFor([&] { return !state.busy(); }, 60000)) return "still busy";
    return state.resultText();
  }

 private slots:
  void initTestCase() {
    setUpUserInterface();
    QVERIFY(_dir.isValid());
    QDir(_dir.path()).mkdir("a");
    QDir(_dir.path()).mkdir("b");
    _certificates = TestCertificates::make(_dir.filePath("a"));
    QVERIFY2(_certificates.error.isEmpty(), qPrintable(_certificates.error));
    _otherAuthority = TestCertificates::make(_dir.filePath("b"));
    QVERIFY2(_otherAuthority.error.isEmpty(), qPrintable(_otherAuthority.error));
    defaultHttpsSettings().trustedAuthorities = {_certificates.authority};
  }

  void init() {
    defaultHttpsSettings().timeLimitMs = 30000;
    serveFrom(_certificates);
  }

  // The answer's lines as the service writes them (and as it might), and what the screen says.
  void readsTheRangeAnswer_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("shown");
    const QByteArray other = "0018A45C4D1DEF81644B54AB7F969B88D65:1\r\n";
    const QByteArray mine = QByteArray(kSuffix);
    const QString leaked = "⚠ Your password has appeared %1 times in leaks!";
    const QString notFound = "✅ Your password does not appear in the leaks.";
    QTest::newRow("CRLF lines") << other + mine + ":3861493\r\n" + other << leaked.arg(3861493);
    QTest::newRow("LF lines, no last line end") << other + mine + ":12" << leaked.arg(12);
    QTest::newRow("lower-case suffix") << mine.toLower() + ":7\n" << leaked.arg(7);
    QTest::newRow("first of duplicates") << mine + ":5\r\n" + mine + ":9\r\n" << leaked.arg(5);
    QTest::newRow("count 0") << mine + ":0\r\n" << notFound;
    QTest::newRow("count 1") << mine + ":1\r\n" << leaked.arg(1);
    QTest::newRow("unreadable count") << mine + ":many\r\n" << notFound;
    QTest::newRow("two colons: skipped") << mine + ":4:2\r\n" + mine + ":8\r\n" << leaked.arg(8);
    QTest::newRow("not in the range") << other << notFound;
    QTest::newRow("empty body") << QByteArray() << notFound;
  }
  void readsTheRangeAnswer() {
    QFETCH(QByteArray, body);
    QFETCH(QString, shown);
    _answer = {200, body, {{"Content-Type", "text/plain"}}};
    QCOMPARE(check("password"), shown);
    const QList<SeenRequest> seen = _server->requests();
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].path, QByteArray("/range/") + kPrefix);
    QCOMPARE(seen[0].header("User-Agent"), QByteArray("ZELKSuite/1.0 (Password Checker)"));
    QCOMPARE(seen[0].header("Accept-Encoding"), QByteArray("identity"));
    QCOMPARE(seen[0].header("Accept-Language"), QByteArray());
  }

  // Only the first five digits of the SHA-1 of the trimmed UTF-8 password are sent.
  void sendsOnlyThePrefixOfTheTrimmedPassword_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("plain") << "password" << QByteArray("/range/5BAA6");
    QTest::newRow("surrounding blanks") << "  password\t " << QByteArray("/range/5BAA6");
    auto prefixOf = [](const QByteArray& utf8) {
      return "/range/" +
             QCryptographicHash::hash(utf8, QCryptographicHash::Sha1).toHex().left(5).toUpper();
    };
    QTest::newRow("inner blank") << "pass word" << prefixOf("pass word");
    // "Grüße" hashed from its UTF-8 bytes 47 72 C3 BC C3 9F 65.
    QTest::newRow("beyond ASCII") << "Grüße"
                                  << prefixOf(
                                         "Gr\xc3\xbc\xc3\x9f"
                                         "e");
  }
  void sendsOnlyThePrefixOfTheTrimmedPassword() {
    QFETCH(QString, password);
    QFETCH(QByteArray, path);
    _answer = {200, "", {}};
    check(password);
    QCOMPARE(_server->requests().size(), 1);
    QCOMPARE(_server->requests()[0].path, path);
    QCOMPARE(_server->requests()[0].path.size(), qsizetype{12});
  }

  void sha1IsLowerCaseHexOfTheUtf8Bytes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digest");
    // FIPS 180 examples.
    QTest::newRow("abc") << "abc"
                         << "a9993e364706816aba3e25717850c26c9cd0d89d";
    QTest::newRow("empty") << ""
                           << "da39a3ee5e6b4b0d3255bfef95601890afd80709";
    QTest::newRow("448 bits") << "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"
                              << "84983e441c3bd26ebaae4aa1f95129e5e54670f1";
  }
  void sha1IsLowerCaseHexOfTheUtf8Bytes() {
    QFETCH(QString, text);
    QFETCH(QString, digest);
    QCOMPARE(PasswordCheckerViewState::_sha1(text), digest);
  }

  void blankPasswordsAskNothing_data() {
    QTest::addColumn<QString>("password");
    QTest::newRow("empty") << "";
    QTest::newRow("blanks") << "   \t ";
  }
  void blankPasswordsAskNothing() {
    QFETCH(QString, password);
    PasswordCheckerViewState state;
    state.setPassword(password);
    state._checkPassword();
    QVERIFY(!state.busy());
    QCOMPARE(state.resultText(), QString("Please enter a password."));
    QTest::qWait(50);
    QCOMPARE(_server->requests().size(), 0);
  }

  void refusedStatusesShowTheCode_data() {
    QTest::addColumn<int>("status");
    QTest::newRow("404") << 404;
    QTest::newRow("503") << 503;
  }
  void refusedStatusesShowTheCode() {
    QFETCH(int, status);
    _answer = {status, "no", {}};
    QCOMPARE(check("password"), QString("Error checking password: HTTP %1.").arg(status));
  }

  // Failures of the request itself show the error text, a blank and what happened.
  void failuresShowTheirDescription() {
    serveFrom(_otherAuthority);
    _answer = {200, QByteArray(kSuffix) + ":99\r\n", {}};
    const QString shown = check("password");
    QVERIFY2(shown.startsWith("Error checking password: "), qPrintable(shown));
    QVERIFY2(shown.size() > QString("Error checking password: ").size(), qPrintable(shown));
    QVERIFY2(!shown.contains("99"), qPrintable(shown));
  }

  // A broken reply, or one in a form not asked for, shows the error text with what was wrong,
  // never the "not found" that its body would read as.
  void brokenRepliesShowTheError_data() {
    QTest::addColumn<int>("reply");
    QTest::addColumn<QString>("failure");
    const QList<BrokenReply> replies = brokenReplies();
    for (int i = 0; i < replies.size(); ++i)
      QTest::newRow(replies[i].name) << i << replies[i].failure;
  }
  void brokenRepliesShowTheError() {
    QFETCH(int, reply);
    QFETCH(QString, failure);
    _answer = brokenReplies()[reply].response;
    QCOMPARE(check("password"), "Error checking password: " + failure);
  }

  void aServerThatNeverAnswersEndsInTime() {
    _answer = {};
    _answer.neverAnswer = true;
    defaultHttpsSettings().timeLimitMs = 300;
    const QString shown = check("password");
    QVERIFY2(shown.startsWith("Error checking password: ") && shown.contains("timed out"),
             qPrintable(shown));
  }

  void anAnswerOverTheCapIsAnError() {
    _answer = {200, QByteArray(kSuffix) + ":5\r\n" + QByteArray((1 << 20) + 1, '0'), {}};
    const QString shown = check("password");
    QVERIFY2(shown.startsWith("Error checking password: "), qPrintable(shown));
  }

  void aPlainHttpServiceElsewhereIsRefused() {
    qputenv("ZELK_PWNED_PASSWORDS_URL", "http://api.example.invalid");
    const QString shown = check("password");
    QVERIFY2(shown.startsWith("Error checking password: "), qPrintable(shown));
    QCOMPARE(_server->requests().size(), 0);
  }

  // Busy while the query runs; a state gone before the answer takes none.
  void busyWhileAskingAndNothingAfterTheScreenIsGone() {
    _answer = {};
    _answer.neverAnswer = true;
    auto state = std::make_unique<PasswordCheckerViewState>();
    state->setPassword("password");
    state->_checkPassword();
    QVERIFY(state->busy());
    QCOMPARE(state->resultKey(), QString());
    QTRY_COMPARE(_server->requests().size(), 1);
    state.reset();
    QTest::qWait(50);
  }

  // The screen in the real window: type, press, read the card; the field hides the password, has
  // no eye, and Enter in it asks nothing.
  void theScreenInTheWindow() {
    openWindow();
    page->showSection("passwordChecker");
    QTRY_VERIFY(item("passwordCheckerView") != nullptr);
    QVERIFY(!item("explanationCard")->isVisible());
    click("moreInfoRow");
    QTRY_VERIFY(item("explanationCard")->isVisible());
    click("moreInfoRow");
    QTRY_VERIFY(!item("explanationCard")->isVisible());

    QQuickItem* field = item("checkerPasswordFieldInput");
    QCOMPARE(field->property("echoMode").toInt(), 2);  // TextInput.Password
    QVERIFY(!item("visibilityButton")->isVisible());
    click("checkerPasswordFieldInput");
    for (const char c : std::string("password")) QTest::keyClick(window, c);
    QTest::keyClick(window, Qt::Key_Return);
    QTest::qWait(100);
    QCOMPARE(_server->requests().size(), 0);

    _answer = {200, QByteArray(kSuffix) + ":42\r\n", {}};
    click("checkButton");
    QTRY_VERIFY(item("resultCard")->isVisible());
    QCOMPARE(item("resultText")->property("text").toString(),
             QString("⚠ Your password has appeared 42 times in leaks!"));
    QVERIFY(item("checkButton")->isEnabled());
    QCOMPARE(_server->requests().size(), 1);
    // The password stays in the field after the check.
    QCOMPARE(field->property("text").toString(), QString("password"));
    closeWindow();
  }

  // The on-screen keyboard serves the passwords of the files only: with it switched on, the
  // checker's field still takes ordinary (lower-case) typing and opens no keyboard.
  void theCheckerFieldTypesWithTheKeyboardSwitchedOn() {
    openWindow();
    auto* settings =
        engine->singletonInstance<AppSettings*>(qmlTypeId("ZelkSuite", 1, 0, "AppSettings"));
    QVERIFY(settings != nullptr);
    settings->setUseOnScreenKeyboard(true);
    page->showSection("passwordChecker");
    QTRY_VERIFY(item("passwordCheckerView") != nullptr);
    QVERIFY(QQuickTest::qWaitForPolish(window));
    QVERIFY(!item("keyboardIcon")->isVisible());
    QVERIFY(!item("checkerPasswordFieldInput")->property("readOnly").toBool());
    type("checkerPasswordFieldInput", "lowercasepw");
    auto* state = content()->property("viewState").value<PasswordCheckerViewState*>();
    QVERIFY(state != nullptr);
    QCOMPARE(state->password(), QString("lowercasepw"));
    auto* keyboard = window->findChild<QObject*>("virtualKeyboard");
    QVERIFY(keyboard == nullptr || !keyboard->property("opened").toBool());
    settings->setUseOnScreenKeyboard(false);
    closeWindow();
  }
};

QTEST_MAIN(TestPasswordChecker)
#include "tst_password_checker.moc"
