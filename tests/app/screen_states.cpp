// Not a test: drives the real window into the states worth looking at (Pro with Argon2, a job
// with its bar filling, the file dialog, a password's strength, the list of files with its marks,
// the on-screen keyboard open, an error message, the tools with a result) and saves a PNG of
// each, in English and in German. Run under an X server by scripts/screen-states.sh.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QQmlApplicationEngine>
#include <QScreen>
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "app_language.h"
#include "app_settings.h"
#include "https_client.h"
#include "https_test_server.h"
#include "pages/checksum_generator_view_state.h"
#include "pages/decryption_view_state.h"
#include "pages/encryption_view_state.h"
#include "pages/home_page_state.h"
#include "pages/password_checker_view_state.h"
#include "pages/password_generator_view_state.h"
#include "pages/settings_view_state.h"
#include "services/background_tasks.h"
#include "services/file_picker_service.h"
#include "window_test_support.h"

using namespace zelk;
using namespace zelk::test;
namespace fs = std::filesystem;

namespace {

QQuickWindow* window = nullptr;
QString outDir;

QQuickItem* item(const char* name) {
  return test::findItem(window->contentItem(), name);
}
void settle() {
  QTest::qWait(600);  // animations and the first frames; only pictures depend on it
}
void shoot(const QString& name) {
  settle();
  window->grabWindow().save(outDir + "/" + name + ".png");
  std::printf("%s/%s.png\n", qPrintable(outDir), qPrintable(name));
}
void clickOn(const char* name) {
  QQuickItem* target = item(name);
  if (target == nullptr) return;
  const QPointF c = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, c.toPoint());
}
QObject* content() {
  return item("homePage")->property("content").value<QObject*>();
}

// The settings screen before and after an update check that found a newer version.
void shootSettings(HomePageState* page, const QString& lang) {
  page->showSection("settings");
  settle();
  shoot("settings-" + lang);
  auto* settings = content()->property("viewState").value<SettingsViewState*>();
  settings->_checkForUpdates();
  (void)QTest::qWaitFor([&] { return !settings->checking(); }, 60000);
  shoot("settings-update-" + lang);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);  // the program's kind: its file dialog is a widget
  if (argc < 2) return 2;
  outDir = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(outDir);
  test::setUpUserInterface();
  const fs::path work = fs::temp_directory_path() / "zelk-screen-states";
  fs::remove_all(work);
  fs::create_directories(work);
  {
    std::ofstream big(work / "holiday.mp4", std::ios::binary);
    const std::string block(1 << 20, 'v');
    for (int i = 0; i < 768; ++i) big << block;
  }
  { std::ofstream(work / "disk.img", std::ios::binary); }
  fs::resize_file(work / "disk.img", std::uintmax_t{8} << 30);
  // A real HTTPS server on loopback answers the breach checker and the update check.
  const TestCertificates certificates =
      TestCertificates::make(QString::fromStdString(work.string()));
  if (!certificates.error.isEmpty()) return 1;
  defaultHttpsSettings().trustedAuthorities = {certificates.authority};
  bool silent = false;
  HttpsTestServer server(certificates, [&silent](const SeenRequest& request) {
    TestResponse response;
    if (silent) {
      response.neverAnswer = true;
    } else if (request.path.startsWith("/range/")) {
      // SHA-1 of "password" begins 5BAA6.
      response.body = "1E4C9B93F3F0682250B6CF8331B7EE68FD8:3861493\r\n";
    } else {
      response.body =
          "{\"latestVersion\":\"1.1.0\",\"downloadUrl\":\"https://example.org/"
          "zelk-suite_1.1.0_amd64.deb\","
          "\"releaseDate\":\"2027-01-15\"}";
    }
    return response;
  });
  qputenv("ZELK_PWNED_PASSWORDS_URL", server.base().toUtf8());
  qputenv("ZELK_UPDATE_URL", server.base().toUtf8());

  for (const char* language : {"en", "de", "it"}) {
    QQmlApplicationEngine engine;
    window = test::loadMainWindow(engine);
    if (window == nullptr) return 1;
    if (!QTest::qWaitForWindowExposed(window)) return 1;
    engine.singletonInstance<AppLanguage*>(qmlTypeId("ZelkSuite", 1, 0, "AppLanguage"))
        ->changeLanguage(language);
    auto* page = window->findChild<HomePageState*>();
    const QString lang = QString::fromLatin1(language);

    // Italian only for the settings screen, which switches the language.
    if (lang == "it") {
      shootSettings(page, lang);
      continue;
    }

    page->showSection("pro");
    settle();
    auto* enc = content()->property("viewState").value<EncryptionViewState*>();
    enc->chooseKeyDerivation("argon2");
    enc->setChunkSizeText("64");
    shoot("pro-argon2-" + lang);
    enc->chooseKeyDerivation("pbkdf2");
    enc->setIterationsText("1000");
    shoot("pro-pbkdf2-error-" + lang);

    page->showSection("encryption");
    settle();
    enc = content()->property("viewState").value<EncryptionViewState*>();
    enc->_addEncryptionFiles({QString::fromStdString((work / "holiday.mp4").string())});
    QTest::qWait(300);
    // A middling password: the strength in bars and words, the focus on the encrypt button.
    enc->setPassword("Holiday");
    if (QQuickItem* button = item("encryptButton")) button->forceActiveFocus(Qt::TabFocusReason);
    shoot("encryption-strength-" + lang);
    enc->setPassword("Holiday2026!");
    enc->setConfirmation("Holiday2026!");
    enc->startEncryption();
    (void)QTest::qWaitFor([&] { return enc->progress() > 0.3 || !enc->busy(); }, 60000);
    shoot("encryption-busy-" + lang);
    (void)QTest::qWaitFor([&] { return !enc->busy(); }, 120000);
    shoot("encryption-done-" + lang);
    // The message of a job whose output lies deep: the path wraps, its buttons stay whole, the
    // focus on "Show in folder".
    const fs::path deep = work / "Projects 2026" /
                          "A folder with a rather long name for the holiday pictures" /
                          "Selected and edited by the whole family";
    fs::create_directories(deep);
    std::ofstream(deep / "holiday-notes-final-version.txt") << "notes";
    enc->_addEncryptionFiles(
        {QString::fromStdString((deep / "holiday-notes-final-version.txt").string())});
    QTest::qWait(300);
    enc->setPassword("Holiday2026!");
    enc->setConfirmation("Holiday2026!");
    enc->startEncryption();
    (void)QTest::qWaitFor([&] { return !enc->busy(); }, 120000);
    settle();
    if (QQuickItem* button = item("snackbarAction")) button->forceActiveFocus(Qt::TabFocusReason);
    shoot("encryption-done-long-path-" + lang);
    fs::remove_all(work / "Projects 2026");

    // The file dialog over the window, in the folder of the files, two of them chosen: the whole
    // screen, since the dialog is a window of its own.
    clickOn("encryptionFileArea");
    if (FilePickerService* picker = enc->filePicker(); picker != nullptr && picker->isOpen()) {
      QFileDialog* dialog = picker->dialog();
      (void)QTest::qWaitForWindowExposed(dialog);
      dialog->setDirectory(QString::fromStdString(work.string()));
      dialog->selectFile("\"holiday.mp4\" \"holiday.mp4.zelk\"");
      settle();
      QGuiApplication::primaryScreen()->grabWindow(0).save(outDir + "/file-dialog-" + lang +
                                                           ".png");
      std::printf("%s/file-dialog-%s.png\n", qPrintable(outDir), qPrintable(lang));
      dialog->reject();
      settle();
    }

    // The list of files: one whose long name is cut in the middle, a folder and a path with
    // nothing there, each marked; the keyboard's focus on the folder's remove button. In both
    // modes: Pro gives the list its narrow column.
    {
      const fs::path longName =
          work / "Sommerurlaub an der Nordsee mit der ganzen Familie - Videoschnitt final.mp4";
      std::ofstream(longName, std::ios::binary) << std::string(3 << 20, 'v');
      fs::create_directories(work / "Fotos");
      enc->_addEncryptionFiles({QString::fromStdString(longName.string()),
                                QString::fromStdString((work / "Fotos").string()),
                                QString::fromStdString((work / "vanished.docx").string())});
      (void)QTest::qWaitFor([&] { return enc->fileCount() == 3; }, 60000);
      settle();
      if (QQuickItem* button = item("removeFileButton1")) {
        button->forceActiveFocus(Qt::TabFocusReason);
      }
      settle();  // the button's tool tip, shown after a delay
      shoot("encryption-files-" + lang);
      page->showSection("pro");
      settle();
      if (QQuickItem* button = item("removeFileButton1")) {
        button->forceActiveFocus(Qt::TabFocusReason);
      }
      settle();
      shoot("pro-files-" + lang);
      page->showSection("encryption");
      enc->clearEncryptionFiles();
      fs::remove(longName);
    }

    page->showSection("decryption");
    settle();
    auto* dec = content()->property("viewState").value<DecryptionViewState*>();
    dec->_setDecryptionFile(QString::fromStdString((work / "holiday.mp4.zelk").string()));
    dec->setPassword("wrong guess");
    dec->startDecryption();
    (void)QTest::qWaitFor([&] { return !dec->busy(); }, 60000);
    shoot("decryption-error-" + lang);
    // The right password, beside an edited copy of the decrypted file: the question.
    std::ofstream(work / "holiday.mp4.mp4") << "edited since";
    dec->setPassword("Holiday2026!");
    dec->startDecryption();
    (void)QTest::qWaitFor([&] { return dec->replaceQuestion()->open() || !dec->busy(); }, 60000);
    shoot("decryption-replace-question-" + lang);
    // Kept both: the message names the numbered file.
    dec->replaceQuestion()->keepBoth();
    (void)QTest::qWaitFor([&] { return !dec->busy(); }, 120000);
    shoot("decryption-done-keep-both-" + lang);
    fs::remove(work / "holiday.mp4.mp4");
    fs::remove(work / "holiday.mp4 (2).mp4");

    engine.singletonInstance<AppSettings*>(qmlTypeId("ZelkSuite", 1, 0, "AppSettings"))
        ->setUseOnScreenKeyboard(true);
    settle();
    clickOn("passwordFieldInput");
    settle();
    clickOn("key_Z");
    clickOn("key_E");
    clickOn("key_7");
    shoot("keyboard-open-" + lang);
    engine.singletonInstance<AppSettings*>(qmlTypeId("ZelkSuite", 1, 0, "AppSettings"))
        ->setUseOnScreenKeyboard(false);
    fs::remove(work / "holiday.mp4.zelk");

    // Several files at once: the choice of one container each on the encryption screen; on the
    // decryption screen six containers, one made with another password, chosen, running under
    // one bar, and each one's outcome afterwards.
    {
      QStringList tracks;
      QStringList containers;
      for (int i = 1; i <= 6; ++i) {
        const fs::path track = work / ("track-" + std::to_string(i) + ".flac");
        {
          std::ofstream out(track, std::ios::binary);
          const std::string block(1 << 20, static_cast<char>('a' + i));
          for (int j = 0; j < 160; ++j) out << block;
        }
        tracks << QString::fromStdString(track.string());
        QFuture<void> made =
            encryptFilesInBackground({tracks.last()}, i == 4 ? "another one" : "Holiday2026!");
        made.waitForFinished();
        containers << tracks.last() + ".zelk";
      }
      page->showSection("encryption");
      settle();
      enc = content()->property("viewState").value<EncryptionViewState*>();
      enc->_addEncryptionFiles(tracks.mid(0, 3));
      enc->setEachFileOwnContainer(true);
      shoot("encryption-each-file-" + lang);
      for (const QString& track : tracks) fs::remove(track.toStdString());

      page->showSection("decryption");
      settle();
      dec = content()->property("viewState").value<DecryptionViewState*>();
      dec->_setDecryptionFiles(containers);
      dec->setPassword("Holiday2026!");
      shoot("decryption-batch-chosen-" + lang);
      dec->startDecryption();
      (void)QTest::qWaitFor(
          [&] {
            return dec->batch()->done() >= 1 || dec->batch()->progress() > 0.3 || !dec->busy();
          },
          60000);
      shoot("decryption-batch-busy-" + lang);
      (void)QTest::qWaitFor([&] { return !dec->busy(); }, 120000);
      shoot("decryption-batch-outcomes-" + lang);
      // What the batch wrote goes too, so that the next language's batch asks nothing.
      for (const QString& track : tracks) {
        fs::remove(track.toStdString());
        fs::remove((track + ".flac").toStdString());
      }
      for (const QString& container : containers) fs::remove(container.toStdString());
    }

    // The tools: the bar while a digest is computed (of a sparse file, long enough to be seen
    // running), a digest with its verdict, a password.
    page->showSection("checksumGenerator");
    settle();
    auto* sum = content()->property("viewState").value<ChecksumGeneratorViewState*>();
    sum->_setSelectedFile(QString::fromStdString((work / "disk.img").string()));
    sum->_generateChecksum();
    (void)QTest::qWaitFor([&] { return sum->progress() > 0.3 || !sum->busy(); }, 60000);
    shoot("checksum-busy-" + lang);
    page->showSection("home");  // cancels it
    page->showSection("checksumGenerator");
    settle();
    sum = content()->property("viewState").value<ChecksumGeneratorViewState*>();
    sum->_setSelectedFile(QString::fromStdString((work / "holiday.mp4").string()));
    sum->_generateChecksum();
    (void)QTest::qWaitFor([&] { return !sum->busy(); }, 120000);
    sum->setExpectedValue(sum->resultText().toUpper());
    shoot("checksum-match-" + lang);

    page->showSection("passwordGenerator");
    settle();
    auto* gen = content()->property("viewState").value<PasswordGeneratorViewState*>();
    gen->setLength(24);
    gen->setSymbols(false);
    gen->_generatePassword();
    shoot("password-" + lang);

    // The breach checker: an answer, then the error after a server that never answers.
    page->showSection("passwordChecker");
    settle();
    auto* checker = content()->property("viewState").value<PasswordCheckerViewState*>();
    checker->setPassword("password");
    checker->_checkPassword();
    (void)QTest::qWaitFor([&] { return !checker->busy(); }, 60000);
    shoot("checker-found-" + lang);
    silent = true;
    defaultHttpsSettings().timeLimitMs = 2000;
    checker->_checkPassword();
    shoot("checker-busy-" + lang);
    (void)QTest::qWaitFor([&] { return !checker->busy(); }, 60000);
    shoot("checker-timeout-" + lang);
    silent = false;
    defaultHttpsSettings().timeLimitMs = 30000;

    if (lang == "en") shootSettings(page, lang);
  }
  fs::remove_all(work);
  return 0;
}
