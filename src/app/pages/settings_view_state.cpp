/*
 * Backs the settings screen: it maps languages between labels and codes, passes choices on to the
 * window's singletons, clears the temporary directory and looks for a newer release. Clearing runs
 * on a worker and reports through the message area without touching this object. The update check
 * is asynchronous as well: _checkForUpdates() resets the last answer, asks the server, fills the
 * result fields and finishes through endCheck(), which lets the next check begin. openDownload()
 * then uses the address that check stored.
 */
#include "pages/settings_view_state.h"

#include <QDesktopServices>
#include <QPointer>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include "app_language.h"
#include "app_settings.h"
#include "errors.h"
#include "https_client.h"
#include "io/temp_files.h"
#include "pages/screen_job.h"
#include "services/off_thread.h"
#include "services/transient_messages.h"
#include "tools/update_document.h"
#include "version.h"

namespace zelk {

namespace {

// A language as the list shows it, and the code handed to AppLanguage.
struct LanguageRow {
  const char* label;
  const char* code;
};
// The order here is the order of the list, and languageIndexFor() returns positions in it. Some
// labels hold non-ASCII letters, which is why they are read with fromUtf8().
constexpr LanguageRow kLanguages[] = {{"Deutsch", "de"},     {"Englisch", "en"},
                                      {"Italienisch", "it"}, {"Französisch", "fr"},
                                      {"Spanisch", "es"},    {"Portugiesisch", "pt"}};

// What a clearing pass tells the interface thread.
struct ClearOutcome {
  bool existed = false;
  // Empty when the pass went through.
  QString failure;
};

}  // namespace

SettingsViewState::SettingsViewState(QObject* parent) : QObject(parent) {}

SettingsViewState::~SettingsViewState() = default;

QStringList SettingsViewState::languageLabels() {
  QStringList labels;
  for (const LanguageRow& row : kLanguages) labels << QString::fromUtf8(row.label);
  return labels;
}

QString SettingsViewState::labelFor(const QString& locale) {
  // Only the part before the first "-" or "_" counts, in lower case: "pt_BR" and "PT-pt" both
  // become "pt".
  const QString language = locale.section(QRegularExpression("[-_]"), 0, 0).toLower();
  for (const LanguageRow& row : kLanguages)
    if (language == QLatin1String(row.code)) return QString::fromUtf8(row.label);
  // Must stay the label of a row above, or languageIndexFor() would give -1 for an unlisted
  // language such as "ja".
  return "Englisch";
}

int SettingsViewState::languageIndexFor(const QString& locale) {
  // labelFor() always returns a label from the table, so a position is found: "fr-CA" gives
  // "Französisch", index 3.
  return static_cast<int>(languageLabels().indexOf(labelFor(locale)));
}

QString SettingsViewState::localeFor(const QString& label) {
  for (const LanguageRow& row : kLanguages)
    if (label == QString::fromUtf8(row.label)) return QString::fromLatin1(row.code);
  // An unknown label gives an empty code, which chooseLanguage() takes as a reason to change
  // nothing.
  return {};
}

QString SettingsViewState::currentVersion() {
  return QString::fromLatin1(kVersion);
}

void SettingsViewState::chooseLanguage(const QString& label) {
  const QString locale = localeFor(label);
  QQmlEngine* engine = qmlEngine(this);
  if (locale.isEmpty() || engine == nullptr) return;
  engine->singletonInstance<AppLanguage*>(qmlTypeId("ZelkSuite", 1, 0, "AppLanguage"))
      ->changeLanguage(locale);
}

void SettingsViewState::setUseOnScreenKeyboard(bool on) {
  QQmlEngine* engine = qmlEngine(this);
  if (engine == nullptr) return;
  engine->singletonInstance<AppSettings*>(qmlTypeId("ZelkSuite", 1, 0, "AppSettings"))
      ->setUseOnScreenKeyboard(on);
}

// `detail` follows the text directly, so callers bring their own separator, such as ": " or " HTTP
// ".
void SettingsViewState::showMessage(const QString& key, const QString& detail) const {
  TransientMessages::instance()->show(translateIn(qmlEngine(this), key) + detail);
}

void SettingsViewState::_clearCache() {
  // Listing and removing run on a worker, so a full directory never freezes the window. The
  // outcome is shown even when the screen was left meanwhile: the message area outlives it.
  const QPointer<QQmlEngine> engine = qmlEngine(this);
  // The closing callback captures only the engine pointer, never `this`, so it can run after this
  // object is gone.
  runOffThread<ClearOutcome>(
      TransientMessages::instance(),
      [](QPromise<ClearOutcome>& promise) {
        ClearOutcome outcome;
        try {
          outcome.existed = clearTemporaryFiles(privateTempDirectoryPath()).existed;
        } catch (const std::exception& e) {
          // Caught on the worker and carried over as text, so the interface thread only has to
          // show it.
          outcome.failure = QString::fromStdString(errorText(e));
        }
        promise.addResult(outcome);
      },
      [engine](const QFuture<ClearOutcome>& done) {
        const ClearOutcome outcome = done.result();
        // A failure takes precedence over `existed`. When there was neither a failure nor anything
        // existing, no message appears.
        if (!outcome.failure.isEmpty())
          TransientMessages::instance()->show(translateIn(engine, "clear_cache_error") + ": " +
                                              outcome.failure);
        else if (outcome.existed)
          TransientMessages::instance()->show(translateIn(engine, "clear_cache_success"));
      });
}

QString SettingsViewState::updateServerBase() {
  const QString configured = qEnvironmentVariable("ZELK_UPDATE_URL");
  // The environment variable wins over the built-in address; set but empty, it counts as not set.
  return configured.isEmpty() ? builtUpdateServerBase() : configured;
}

QString SettingsViewState::builtUpdateServerBase() {
  return QStringLiteral(ZELK_BUILT_UPDATE_URL);
}

// Compares the first three parts as numbers, so "1.10.0" is newer than "1.9.0", which a text
// comparison would reverse. A missing or non-numeric part counts as 0, making "2.0" equal to
// "2.0.0"; a fourth part is ignored, and equal versions are not newer.
bool SettingsViewState::_isNewerVersion(const QString& latest) {
  const auto parts = [](const QString& version) {
    QList<qint64> numbers;
    for (const QString& part : version.split('.')) numbers << parseInteger(part).value_or(0);
    return numbers;
  };
  const QList<qint64> l = parts(latest);
  const QList<qint64> c = parts(currentVersion());
  for (int i = 0; i < 3; ++i) {
    const qint64 a = l.value(i, 0), b = c.value(i, 0);
    if (a != b) return a > b;
  }
  return false;
}

bool SettingsViewState::isOpenableDownloadAddress(const QString& address) {
  const QUrl url(address.trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.isRelative() && !url.host().isEmpty() &&
         (scheme == "https" || scheme == "http");
}

void SettingsViewState::openDownload() const {
  // Only a web address: the document comes from outside, and a file: or a custom scheme would
  // run whatever the system hands it to.
  if (!isOpenableDownloadAddress(_downloadUrl)) return;
  // Trimmed and parsed exactly as in the check above, so the address opened is the one that
  // passed.
  QDesktopServices::openUrl(QUrl(_downloadUrl.trimmed(), QUrl::StrictMode));
}

void SettingsViewState::endCheck() {
  _checking = false;
  emit changed();
}

void SettingsViewState::_checkForUpdates() {
  if (_checking) return;
  _checking = true;
  // The old answer is cleared before the query, so a check that fails leaves no earlier release on
  // offer.
  _updateAvailable = false;
  _latestVersion.clear();
  _downloadUrl.clear();
  _releaseDate.clear();
  emit changed();
  const QString base = updateServerBase();
  // This early end and the next pass `this` to the timer as its context, so the call is dropped if
  // the object goes first. Until it runs _checking stays true, and further requests are ignored.
  if (base.isEmpty()) {
    // Nothing to ask: the message says what the settings card says, reported after this call
    // as an answer would be.
    QTimer::singleShot(0, this, [this] {
      showMessage("update_no_address", {});
      endCheck();
    });
    return;
  }
  const ServiceAddress address = serviceAddress(base, "/download/update_check.json");
  if (address.url.isEmpty()) {
    // Reported after this call, as an answer from the network would be.
    QTimer::singleShot(0, this, [this, refusal = address.refusal] {
      showMessage("update_info_error", ": " + refusal);
      endCheck();
    });
    return;
  }
  if (_client == nullptr) _client = new HttpsClient(this);
  _client->get(address.url, {}, [this](const HttpsResult& result) {
    // The order matters: the status is looked at only when the request itself did not fail, and
    // the body is parsed only for status 200.
    if (!result.failure.isEmpty()) {
      showMessage("update_info_error", ": " + result.failure);
    } else if (result.status != 200) {
      showMessage("update_info_error", " HTTP " + QString::number(result.status));
    } else {
      try {
        const UpdateDocument document = parseUpdateDocument(result.body.toStdString());
        const QString latest = QString::fromStdString(document.latestVersion);
        if (!latest.isEmpty() && _isNewerVersion(latest)) {
          _updateAvailable = true;
          _latestVersion = latest;
          _downloadUrl = QString::fromStdString(document.downloadUrl);
          _releaseDate = QString::fromStdString(document.releaseDate);
        } else {
          // Nothing newer: the running version is shown as the latest, while _updateAvailable
          // stays false and the download address stays empty.
          _latestVersion = currentVersion();
        }
      } catch (const UpdateDocumentError& e) {
        showMessage("update_info_error", QString(": ") + e.what());
      }
    }
    endCheck();
  });
}

}  // namespace zelk
