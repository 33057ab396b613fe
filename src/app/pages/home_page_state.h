#pragma once
// The navigation state of the main window: which section the content area shows, whether the
// side menu is wide and the tools group open, and the mode of the encryption section.
#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace zelk {

enum class ViewSection {
  home,
  encryption,
  decryption,
  settings,
  passwordChecker,
  passwordGenerator,
  checksumGenerator,
};

QString viewSectionName(ViewSection section);

class HomePageState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // The section by its name ("home", "encryption", ... "checksumGenerator").
  Q_PROPERTY(QString selectedSection READ selectedSectionName NOTIFY changed)
  Q_PROPERTY(bool isMenuExpanded READ isMenuExpanded NOTIFY changed)
  Q_PROPERTY(bool isToolsExpanded READ isToolsExpanded NOTIFY changed)
  Q_PROPERTY(bool isProMode READ isProMode NOTIFY changed)

 public:
  using QObject::QObject;

  ViewSection selectedSection() const { return _selectedSection; }
  QString selectedSectionName() const { return viewSectionName(_selectedSection); }
  bool isMenuExpanded() const { return _isMenuExpanded; }
  bool isToolsExpanded() const { return _isToolsExpanded; }
  bool isProMode() const { return _isProMode; }

  // The actions of the menu entries and the home cards.
  Q_INVOKABLE void showHome() { _select(ViewSection::home, _isProMode); }
  Q_INVOKABLE void showStandardEncryption() { _select(ViewSection::encryption, false); }
  Q_INVOKABLE void showProEncryption() { _select(ViewSection::encryption, true); }
  Q_INVOKABLE void showDecryption() { _select(ViewSection::decryption, _isProMode); }
  Q_INVOKABLE void showSettings() { _select(ViewSection::settings, _isProMode); }
  Q_INVOKABLE void showPasswordChecker() { _select(ViewSection::passwordChecker, _isProMode); }
  Q_INVOKABLE void showPasswordGenerator() { _select(ViewSection::passwordGenerator, _isProMode); }
  Q_INVOKABLE void showChecksumGenerator() { _select(ViewSection::checksumGenerator, _isProMode); }
  Q_INVOKABLE void toggleMenu();
  Q_INVOKABLE void toggleTools();

 signals:
  void changed();

 private:
  void _select(ViewSection section, bool proMode);
  ViewSection _selectedSection = ViewSection::home;
  bool _isMenuExpanded = true;
  bool _isToolsExpanded = false;
  bool _isProMode = false;
};

}  // namespace zelk
