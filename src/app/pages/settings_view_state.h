#pragma once
// The settings screen's state and operations: the language, the update check, clearing the
// program's temporary files and the on-screen keyboard switch. Language and keyboard live in
// AppLanguage and AppSettings; the screen keeps only the update check's state.
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QStringList>

class TestSettingsView;

namespace zelk {

class HttpsClient;

class SettingsViewState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QStringList languageLabels READ languageLabels CONSTANT)
  Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)
  Q_PROPERTY(bool checking READ checking NOTIFY changed)
  Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY changed)
  Q_PROPERTY(QString latestVersion READ latestVersion NOTIFY changed)
  Q_PROPERTY(QString downloadUrl READ downloadUrl NOTIFY changed)
  Q_PROPERTY(QString releaseDate READ releaseDate NOTIFY changed)
  Q_PROPERTY(bool hasUpdateAddress READ hasUpdateAddress NOTIFY changed)

 public:
  explicit SettingsViewState(QObject* parent = nullptr);
  ~SettingsViewState() override;

  // The six languages as the list shows them (in German, in every language), in order.
  static QStringList languageLabels();
  // The label of `locale`'s language; "Englisch" for any other.
  Q_INVOKABLE static QString labelFor(const QString& locale);
  // Its place in the list.
  Q_INVOKABLE static int languageIndexFor(const QString& locale);
  // The language code of a label; empty for any other text.
  static QString localeFor(const QString& label);
  static QString currentVersion();

  bool checking() const { return _checking; }
  bool updateAvailable() const { return _updateAvailable; }
  QString latestVersion() const { return _latestVersion; }
  QString downloadUrl() const { return _downloadUrl; }
  QString releaseDate() const { return _releaseDate; }

  // A choice of the language list; a label that is none of the six is ignored.
  Q_INVOKABLE void chooseLanguage(const QString& label);
  Q_INVOKABLE void setUseOnScreenKeyboard(bool on);
  Q_INVOKABLE void _clearCache();
  Q_INVOKABLE void _checkForUpdates();
  Q_INVOKABLE static bool _isNewerVersion(const QString& latest);
  // Opens the download address in the web browser when it is an absolute http: or https: one.
  Q_INVOKABLE void openDownload() const;
  static bool isOpenableDownloadAddress(const QString& address);

  // The update server's base address: ZELK_UPDATE_URL from the environment when it is set, the
  // build's own (builtUpdateServerBase) otherwise; empty when neither names one.
  static QString updateServerBase();
  // The address the build was given (the CMake setting ZELK_UPDATE_URL); empty by default.
  static QString builtUpdateServerBase();
  static bool hasUpdateAddress() { return !updateServerBase().isEmpty(); }

 signals:
  void changed();

 private:
  friend class ::TestSettingsView;
  void showMessage(const QString& key, const QString& detail) const;
  void endCheck();
  bool _checking = false;
  bool _updateAvailable = false;
  QString _latestVersion;
  QString _downloadUrl;
  QString _releaseDate;
  HttpsClient* _client = nullptr;  // gone with the screen, and a check's outcome with it
};

}  // namespace zelk
