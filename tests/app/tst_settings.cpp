// The settings screen: versions compared, the update check against a real HTTPS server on
// 127.0.0.1 with its own authority, the program's temporary files cleared, and the screen in the
// real window (language and keyboard switch). Any QML warning fails.
#include <QtQuickTest/quicktest.h>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app_language.h"
#include "app_settings.h"
#include "https_client.h"
#include "https_test_server.h"
#include "pages/home_page_state.h"
#include "pages/settings_view_state.h"
#include "services/transient_messages.h"
#include "theme.h"
#include "window_test_support.h"

using namespace zelk;
using namespace zelk::test;
namespace fs = std::filesystem;

class TestSettingsView : public WindowTest {
  Q_OBJECT

  QTemporaryDir _dir;
  TestCertificates _certificates;
  TestResponse _answer;
  std::unique_ptr<HttpsTestServer> _server;

  static QString message() { return TransientMessages::instance()->text(); }
  static int messages() { return TransientMessages::instance()->serial(); }

  // One check with a fresh state; the message it showed, or nothing.
  QString check(SettingsViewState& state) {
    const int before = messages();
    state._checkForUpdates();
    if (!QTest::qWaitFor([&] { return !state.checking(); }, 60000)) return "still checking";
    return messages() == before ? QString() : message();
  }
  static void writeFile(const fs::path& path) { std::ofstream(path) << "x"; }

 private slots:
  void initTestCase() {
    setUpUserInterface();
    QVERIFY(_dir.isValid());
    _certificates = TestCertificates::make(_dir.path());
    QVERIFY2(_certificates.error.isEmpty(), qPrintable(_certificates.error));
    defaultHttpsSettings().trustedAuthorities = {_certificates.authority};
  }
  void init() {
    defaultHttpsSettings().timeLimitMs = 30000;
    _server = std::make_unique<HttpsTestServer>(_certificates,
                                                [this](const SeenRequest&) { return _answer; });
    qputenv("ZELK_UPDATE_URL", _server->base().toUtf8());
  }

  void comparesVersions_data() {
    QTest::addColumn<QString>("latest");
    QTest::addColumn<bool>("newer");
    QTest::newRow("1.0.1") << "1.0.1" << true;
    QTest::newRow("1.1") << "1.1" << true;
    QTest::newRow("2") << "2" << true;
    QTest::newRow("1.0.0") << "1.0.0" << false;
    QTest::newRow("1.0") << "1.0" << false;
    QTest::newRow("0.9.9") << "0.9.9" << false;
    QTest::newRow("fourth part ignored") << "1.0.0.5" << false;
    QTest::newRow("1.0.1-beta: unreadable part is 0") << "1.0.1-beta" << false;
    QTest::newRow("V1.1.0: unreadable part is 0") << "V1.1.0" << false;
    QTest::newRow("blanks and a sign") << " 1 . +0 . 2 " << true;
    QTest::newRow("negative") << "1.-1.5" << false;
    QTest::newRow("large") << "1.0.99999999999" << true;
    QTest::newRow("empty") << "" << false;
  }
  void comparesVersions() {
    QFETCH(QString, latest);
    QFETCH(bool, newer);
    QCOMPARE(SettingsViewState::_isNewerVersion(latest), newer);
  }

  void namesTheLanguageOfTheLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("label");
    QTest::newRow("de") << "de"
                        << "Deutsch";
    QTest::newRow("en") << "en"
                        << "Englisch";
    QTest::newRow("it") << "it"
                        << "Italienisch";
    QTest::newRow("fr") << "fr"
                        << "Französisch";
    QTest::newRow("es") << "es"
                        << "Spanisch";
    QTest::newRow("pt") << "pt"
                        << "Portugiesisch";
    QTest::newRow("with a region") << "pt_BR"
                                   << "Portugiesisch";
    QTest::newRow("another") << "nl"
                             << "Englisch";
  }
  void namesTheLanguageOfTheLocale() {
    QFETCH(QString, locale);
    QFETCH(QString, label);
    QCOMPARE(SettingsViewState::labelFor(locale), label);
    QCOMPARE(SettingsViewState::languageLabels(),
             (QStringList{"Deutsch", "Englisch", "Italienisch", "Französisch", "Spanisch",
                          "Portugiesisch"}));
  }

  // The link opens a web address only; the document comes from outside.
  void opensOnlyWebAddresses_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("opens");
    QTest::newRow("https") << "https://example.org/zelk-1.1.0.deb" << true;
    QTest::newRow("http") << "http://example.org/zelk.deb" << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("custom handler") << "zelk-update://run" << false;
    QTest::newRow("relative") << "downloads/zelk.deb" << false;
    QTest::newRow("no host") << "https:///zelk.deb" << false;
    QTest::newRow("empty") << "" << false;
  }
  void opensOnlyWebAddresses() {
    QFETCH(QString, address);
    QFETCH(bool, opens);
    QCOMPARE(SettingsViewState::isOpenableDownloadAddress(address), opens);
  }

  void readsTheUpdateDocument_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("available");
    QTest::addColumn<QString>("latest");
    QTest::addColumn<QString>("download");
    QTest::addColumn<QString>("date");
    QTest::newRow("newer")
        << QByteArray(
               "{\"latestVersion\":\"1.2.0\",\"downloadUrl\":\"https://example.org/z\","
               "\"releaseDate\":\"2026-12-01\",\"changelog\":[\"x\"]}")
        << true << "1.2.0"
        << "https://example.org/z"
        << "2026-12-01";
    QTest::newRow("newer, no date, no link")
        << QByteArray("{\"latestVersion\":\"1.0.1\",\"downloadUrl\":null}") << true << "1.0.1"
        << ""
        << "";
    QTest::newRow("equal") << QByteArray("{\"latestVersion\":\"1.0.0\",\"releaseDate\":\"x\"}")
                           << false << "1.0.0"
                           << ""
                           << "";
    QTest::newRow("older") << QByteArray("{\"latestVersion\":\"0.9\"}") << false << "1.0.0"
                           << ""
                           << "";
    QTest::newRow("absent") << QByteArray("{}") << false << "1.0.0"
                            << ""
                            << "";
    QTest::newRow("empty") << QByteArray("{\"latestVersion\":\"\"}") << false << "1.0.0"
                           << ""
                           << "";
  }
  void readsTheUpdateDocument() {
    QFETCH(QByteArray, document);
    QFETCH(bool, available);
    QFETCH(QString, latest);
    QFETCH(QString, download);
    QFETCH(QString, date);
    _answer = {200, document, {{"Content-Type", "application/json"}}};
    SettingsViewState state;
    QCOMPARE(check(state), QString());
    QCOMPARE(state.updateAvailable(), available);
    QCOMPARE(state.latestVersion(), latest);
    QCOMPARE(state.downloadUrl(), download);
    QCOMPARE(state.releaseDate(), date);
    const QList<SeenRequest> seen = _server->requests();
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].method, QByteArray("GET"));
    QCOMPARE(seen[0].path, QByteArray("/download/update_check.json"));
    // No header is set for the check: only those HTTP needs go, the body uncompressed.
    QByteArrayList names;
    for (const auto& [name, value] : seen[0].headers) names << name;
    QCOMPARE(names, (QByteArrayList{"Host", "Accept-Encoding", "Connection"}));
    QCOMPARE(seen[0].header("Accept-Encoding"), QByteArray("identity"));
  }

  // Every failure leaves the state as the check's start left it and says why in a message.
  void reportsFailures_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("shown");
    const QString colon = "Error checking for updates.: ";
    QTest::newRow("404") << 404 << QByteArray() << "Error checking for updates. HTTP 404";
    QTest::newRow("503") << 503 << QByteArray() << "Error checking for updates. HTTP 503";
    QTest::newRow("a number for the version")
        << 200 << QByteArray("{\"latestVersion\":2}") << colon;
    QTest::newRow("not JSON") << 200 << QByteArray("<html>") << colon;
    QTest::newRow("an array") << 200 << QByteArray("[\"1.2.0\"]") << colon;
    QTest::newRow("nested too deep")
        << 200 << QByteArray(5000, '[') + QByteArray(5000, ']') << colon;
    QTest::newRow("a string too long")
        << 200 << "{\"releaseDate\":\"" + QByteArray(10000, 'x') + "\"}" << colon;
    QTest::newRow("over the cap") << 200 << QByteArray((1 << 20) + 1, ' ') << colon;
  }
  void reportsFailures() {
    QFETCH(int, status);
    QFETCH(QByteArray, document);
    QFETCH(QString, shown);
    _answer = {status, document, {}};
    SettingsViewState state;
    const QString text = check(state);
    QVERIFY2(text.startsWith(shown), qPrintable(text));
    if (shown.endsWith(": ")) QVERIFY2(text.size() > shown.size(), qPrintable(text));
    QVERIFY(!state.updateAvailable());
    QCOMPARE(state.latestVersion(), QString());
  }

  // A broken reply, or one in a form not asked for, is a failure with what was wrong, never a
  // document, whatever its body holds.
  void brokenRepliesAreFailures_data() {
    QTest::addColumn<int>("reply");
    QTest::addColumn<QString>("failure");
    const QList<BrokenReply> replies = brokenReplies();
    for (int i = 0; i < replies.size(); ++i)
      QTest::newRow(replies[i].name) << i << replies[i].failure;
  }
  void brokenRepliesAreFailures() {
    QFETCH(int, reply);
    QFETCH(QString, failure);
    _answer = brokenReplies()[reply].response;
    SettingsViewState state;
    QCOMPARE(check(state), "Error checking for updates.: " + failure);
    QVERIFY(!state.updateAvailable());
    QCOMPARE(state.latestVersion(), QString());
  }

  void followsRedirectsToTheDocument() {
    quint16 port = 0;
    _server = std::make_unique<HttpsTestServer>(_certificates, [&port](const SeenRequest& r) {
      if (r.path == "/download/update_check.json")
        return TestResponse{302, {}, {{"Location", "/moved/1"}}};
      if (r.path == "/moved/1")
        return TestResponse{
            301, {}, {{"Location", "https://127.0.0.1:" + QByteArray::number(port) + "/moved/2"}}};
      return TestResponse{200, "{\"latestVersion\":\"1.3.0\"}", {}};
    });
    port = _server->port();
    qputenv("ZELK_UPDATE_URL", _server->base().toUtf8());
    SettingsViewState state;
    QCOMPARE(check(state), QString());
    QCOMPARE(state.latestVersion(), QString("1.3.0"));
    QCOMPARE(_server->requests().size(), 3);
  }

  void aServerThatNeverAnswersEndsInTime() {
    _answer = {};
    _answer.neverAnswer = true;
    defaultHttpsSettings().timeLimitMs = 300;
    SettingsViewState state;
    const QString text = check(state);
    QVERIFY2(text.startsWith("Error checking for updates.: ") && text.contains("timed out"),
             qPrintable(text));
  }

  // A build has no update server unless it is given one; without one (and none in the
  // environment) nothing is asked, and the message says how the program is kept up to date, in
  // the window's language.
  void withoutAServerNothingIsAsked() {
    QCOMPARE(SettingsViewState::builtUpdateServerBase(), QString());
    qunsetenv("ZELK_UPDATE_URL");
    SettingsViewState state;
    QVERIFY(!state.hasUpdateAddress());
    QCOMPARE(check(state),
             QString("This build has no update address. An installation from a package is "
                     "updated by the package manager."));
    QCOMPARE(_server->requests().size(), 0);
    qputenv("ZELK_UPDATE_URL", _server->base().toUtf8());
    QVERIFY(state.hasUpdateAddress());
  }

  // Only the program's own directory is emptied, of its files only; the shared temporary
  // directory around it, and whatever stands at the program's name there when that is not the
  // user's directory, are never touched.
  void clearsTheProgramsTemporaryFilesOnly() {
    QTemporaryDir system;
    const QByteArray saved = qgetenv("TMPDIR");
    qputenv("TMPDIR", system.path().toUtf8());
    const fs::path shared = system.path().toStdString();
    const fs::path own = shared / ("zelk-" + std::to_string(::geteuid()));
    writeFile(shared / "another-programs-file");
    SettingsViewState state;

    // Missing: nothing is made, nothing is said.
    int before = messages();
    state._clearCache();
    QTest::qWait(300);
    QCOMPARE(messages(), before);
    QVERIFY(!fs::exists(own));

    fs::create_directory(own);
    fs::permissions(own, fs::perms::owner_all);
    writeFile(own / "zelk_a.zip");
    writeFile(own / "b.txt");
    fs::create_directory(own / "sub");
    writeFile(own / "sub" / "c.txt");
    before = messages();
    state._clearCache();
    QTRY_COMPARE(messages(), before + 1);
    QCOMPARE(message(), QString("Cache cleared successfully."));
    QVERIFY(!fs::exists(own / "zelk_a.zip"));
    QVERIFY(!fs::exists(own / "b.txt"));
    QVERIFY(fs::exists(own / "sub" / "c.txt"));
    QVERIFY(fs::exists(shared / "another-programs-file"));

    // Empty: said all the same.
    before = messages();
    state._clearCache();
    QTRY_COMPARE(messages(), before + 1);
    QCOMPARE(message(), QString("Cache cleared successfully."));

    // A link in its place is never followed: a new directory of the user's own takes the name's
    // place for the rest of the run, and that is what is emptied; where the link points, nothing
    // is touched.
    fs::remove_all(own);
    fs::create_directory(shared / "target");
    writeFile(shared / "target" / "zelk_d.zip");
    fs::create_directory_symlink(shared / "target", own);
    before = messages();
    state._clearCache();
    QTRY_COMPARE(messages(), before + 1);
    QCOMPARE(message(), QString("Cache cleared successfully."));
    QVERIFY(fs::is_symlink(own));
    QVERIFY(fs::exists(shared / "target" / "zelk_d.zip"));
    QVERIFY(fs::exists(shared / "another-programs-file"));
    QList<fs::path> replacements;
    for (const fs::directory_entry& entry : fs::directory_iterator(shared)) {
      if (entry.path().filename().string().rfind(own.filename().string() + "-", 0) == 0)
        replacements << entry.path();
    }
    QCOMPARE(replacements.size(), 1);
    const fs::path replacement = replacements.first();
    QVERIFY(fs::is_directory(fs::symlink_status(replacement)));
    QCOMPARE(fs::symlink_status(replacement).permissions() & fs::perms::mask, fs::perms::owner_all);
    writeFile(replacement / "zelk_e.zip");
    before = messages();
    state._clearCache();
    QTRY_COMPARE(messages(), before + 1);
    QCOMPARE(message(), QString("Cache cleared successfully."));
    QVERIFY(!fs::exists(replacement / "zelk_e.zip"));
    QVERIFY(fs::exists(shared / "target" / "zelk_d.zip"));
    fs::remove(own);
    qputenv("TMPDIR", saved);
  }

  // The screen in the real window: a language chosen switches it at once; the switch reaches the
  // password fields; the update card shows what a check found.
  void theScreenInTheWindow() {
    openWindow();
    auto* language =
        engine->singletonInstance<AppLanguage*>(qmlTypeId("ZelkSuite", 1, 0, "AppLanguage"));
    auto* settings =
        engine->singletonInstance<AppSettings*>(qmlTypeId("ZelkSuite", 1, 0, "AppSettings"));
    language->changeLanguage("en");
    page->showSection("settings");
    QTRY_VERIFY(item("settingsView") != nullptr);
    QCOMPARE(item("settingsTitle")->property("text").toString(), QString("Settings"));
    QCOMPARE(item("languageList")->property("currentText").toString(), QString("Englisch"));

    // The list opens and "Italienisch" is chosen by the keyboard: the window follows at once.
    QQuickItem* list = item("languageList");
    list->forceActiveFocus();
    QTest::keyClick(window, Qt::Key_Down);
    QTRY_COMPARE(language->locale(), QString("it"));
    QTRY_COMPARE(item("settingsTitle")->property("text").toString(), QString("Impostazioni"));
    QCOMPARE(item("languageList")->property("currentText").toString(), QString("Italienisch"));
    QCOMPARE(item("menuSettings")->property("label").toString(), QString("Impostazioni"));
    language->changeLanguage("en");

    // The keyboard switch, then the encryption screen's field in keyboard mode.
    QVERIFY(!settings->useOnScreenKeyboard());
    click("keyboardSwitch");
    QTRY_VERIFY(settings->useOnScreenKeyboard());
    page->showSection("encryption");
    QTRY_VERIFY(item("keyboardIcon") != nullptr && item("keyboardIcon")->isVisible());
    settings->setUseOnScreenKeyboard(false);

    // A check that finds a newer version: red line, details and link.
    page->showSection("settings");
    QTRY_VERIFY(item("updateButton") != nullptr);
    _answer = {200,
               "{\"latestVersion\":\"1.1.0\",\"downloadUrl\":\"https://example.org/z.deb\","
               "\"releaseDate\":\"2026-12-24\"}",
               {}};
    QVERIFY(!item("upToDateMark")->isVisible());
    click("updateButton");
    QTRY_VERIFY(item("updateDetails")->isVisible());
    QCOMPARE(item("latestVersionLine")->property("text").toString(),
             QString("Latest Version: 1.1.0  (Release Date: 2026-12-24)"));
    QCOMPARE(item("downloadLink")->property("text").toString(),
             QString("Download: https://example.org/z.deb"));
    QCOMPARE(item("versionLine")->property("color").value<QColor>(),
             QColor::fromRgba(theme::kDanger));
    QVERIFY(item("updateButton")->isEnabled());
    // The same version again: green with the check mark, no details.
    _answer = {200, "{\"latestVersion\":\"1.0.0\"}", {}};
    click("updateButton");
    QTRY_VERIFY(item("upToDateMark")->isVisible());
    QVERIFY(!item("updateDetails")->isVisible());
    QVERIFY(!item("noUpdateAddress")->isVisible());
    // Without an update address the card says how the program is kept up to date, in the
    // window's language, and so does the check, which asks nothing.
    language->changeLanguage("de");
    qunsetenv("ZELK_UPDATE_URL");
    const qsizetype asked = _server->requests().size();
    const int before = messages();
    click("updateButton");
    QTRY_VERIFY(messages() > before);
    const QString german =
        "Dieser Build hat keine Update-Adresse. Eine aus einem Paket installierte Version wird "
        "über die Paketverwaltung aktualisiert.";
    QCOMPARE(message(), german);
    QTRY_VERIFY(item("noUpdateAddress")->isVisible());
    QCOMPARE(item("noUpdateAddress")->property("text").toString(), german);
    QCOMPARE(_server->requests().size(), asked);
    language->changeLanguage("en");
    closeWindow();
  }
};

QTEST_MAIN(TestSettingsView)
#include "tst_settings.moc"
