#pragma once
// The navigation state of the main window: which section the content area shows, whether the
// side menu is wide and the tools group open, and the mode of the encryption section; and the
// side menu's entries, each with what it shows, what it does and when it is shown and highlighted.
#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlListProperty>
#include <QString>
#include <optional>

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
// The section of a name that viewSectionName() gives; nothing for any other text.
std::optional<ViewSection> viewSectionFromName(const QString& name);
// Password checker, password generator and checksum generator: the entries of the tools group.
bool isToolSection(ViewSection section);

class HomePageState;

// One entry of the side menu, as the menu draws it. Made by HomePageState from its table.
class MenuEntry : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Menu entries are made by HomePageState")
  // The object name of the entry's delegate ("menuHome", ... "menuTools").
  Q_PROPERTY(QString name READ name CONSTANT)
  // What a click does: a name for HomePageState::showSection(), or "tools" for the tools group.
  Q_PROPERTY(QString action READ action CONSTANT)
  Q_PROPERTY(QString iconName READ iconName CONSTANT)
  // The catalogue key of its label.
  Q_PROPERTY(QString labelKey READ labelKey CONSTANT)
  // The Tools entry: it opens and closes a group instead of showing a section.
  Q_PROPERTY(bool isExpandable READ isExpandable CONSTANT)
  // For the Tools entry, whether its group is open.
  Q_PROPERTY(bool isExpanded READ isExpanded NOTIFY changed)
  Q_PROPERTY(bool isShown READ isShown NOTIFY changed)
  Q_PROPERTY(bool isSelected READ isSelected NOTIFY changed)

 public:
  enum class Visibility { always, whileToolsOpen };
  struct Data {
    const char* name;
    const char* action;
    const char* iconName;
    const char* labelKey;
    Visibility visibility;
  };

  MenuEntry(const Data& data, HomePageState* page);

  QString name() const { return QString::fromLatin1(_data.name); }
  QString action() const { return QString::fromLatin1(_data.action); }
  QString iconName() const { return QString::fromLatin1(_data.iconName); }
  QString labelKey() const { return QString::fromLatin1(_data.labelKey); }
  bool isExpandable() const;
  bool isExpanded() const;
  bool isShown() const;
  // Shows the section the entry leads to; the Tools entry is never highlighted.
  bool isSelected() const;
  Q_INVOKABLE void activate();
  // The same, chosen from the keyboard: a section's screen then takes the focus
  // (HomePageState::screenFocusWanted), so that its controls are the next Tab away; the Tools
  // entry keeps it, so that its tools are.
  Q_INVOKABLE void activateFromKeyboard();

 signals:
  void changed();

 private:
  Data _data;
  HomePageState* _page;
};

class HomePageState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // The section by its name ("home", "encryption", ... "checksumGenerator").
  Q_PROPERTY(QString selectedSection READ selectedSectionName NOTIFY changed)
  Q_PROPERTY(bool isMenuExpanded READ isMenuExpanded NOTIFY changed)
  Q_PROPERTY(bool isToolsExpanded READ isToolsExpanded NOTIFY changed)
  Q_PROPERTY(bool isProMode READ isProMode NOTIFY changed)
  // The side menu's entries in menu order; the tools sit at the end.
  Q_PROPERTY(QQmlListProperty<zelk::MenuEntry> menuEntries READ menuEntries CONSTANT)
  // The state object of the screen shown now; null while none is (or the shown one keeps no
  // state, as the home view). The content area registers each screen's state as it makes it.
  Q_PROPERTY(QObject* screenState READ screenState NOTIFY screenStateChanged)

 public:
  // The side menu: name, action, icon, label key and when it is shown, in menu order.
  static const QList<MenuEntry::Data>& menuTable();

  explicit HomePageState(QObject* parent = nullptr);

  ViewSection selectedSection() const { return _selectedSection; }
  QString selectedSectionName() const { return viewSectionName(_selectedSection); }
  // The name showSection() takes to come back here: "pro" in the professional mode of the
  // encryption section, else the section's name.
  QString shownSectionName() const;
  bool isMenuExpanded() const { return _isMenuExpanded; }
  bool isToolsExpanded() const { return _isToolsExpanded; }
  bool isProMode() const { return _isProMode; }
  QQmlListProperty<MenuEntry> menuEntries() { return {this, &_menuEntries}; }
  const QList<MenuEntry*>& entries() const { return _menuEntries; }
  QObject* screenState() const { return _screenState; }
  // The shown screen's state when it is a `State`, else null.
  template <typename State>
  State* screenStateAs() const {
    return qobject_cast<State*>(_screenState.data());
  }
  // Called for each screen made: its state (null for one without). A state that goes, with its
  // screen, is no longer the shown one.
  Q_INVOKABLE void registerScreen(QObject* state);

  // Shows a section by its name: "pro" for the professional encryption mode, "encryption" for
  // the standard one, any other section by viewSectionName(); the other sections keep the mode.
  // Returns false, changing nothing, for any other name.
  Q_INVOKABLE bool showSection(const QString& name);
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
  // Where the keyboard's focus lands on entering the menu (F6 from the screen): the highlighted
  // entry where it is shown, else the first shown one; an index into menuEntries.
  Q_INVOKABLE int focusEntryIndex() const;
  Q_INVOKABLE void toggleTools();

 signals:
  void changed();
  void screenStateChanged();
  // A section was chosen from the keyboard: its screen's first control is to take the focus.
  void screenFocusWanted();

 private:
  void _select(ViewSection section, bool proMode);
  ViewSection _selectedSection = ViewSection::home;
  bool _isMenuExpanded = true;
  bool _isToolsExpanded = false;
  bool _isProMode = false;
  QList<MenuEntry*> _menuEntries;
  QPointer<QObject> _screenState;
};

}  // namespace zelk
