/*
 * Keeps which section is shown and drives the side menu from one fixed table. A click goes through
 * MenuEntry::activate to showSection or toggleTools; _select stores section and mode together and
 * emits changed once, which each entry passes on so that its bindings are read again. Action names
 * tie the parts together: an entry is highlighted when its action equals shownSectionName. The
 * page also tracks the current screen's state object without owning it.
 */
#include "pages/home_page_state.h"

#include <array>

namespace zelk {

namespace {

// viewSectionFromName searches only this array, so a new section must be added here as well as in
// viewSectionName, or showSection refuses its name.
constexpr std::array kSections = {
    ViewSection::home,
    ViewSection::encryption,
    ViewSection::decryption,
    ViewSection::settings,
    ViewSection::passwordChecker,
    ViewSection::passwordGenerator,
    ViewSection::checksumGenerator,
};

constexpr const char* kToolsAction = "tools";
constexpr const char* kProAction = "pro";

}  // namespace

QString viewSectionName(ViewSection section) {
  switch (section) {
    case ViewSection::home:
      return "home";
    case ViewSection::encryption:
      return "encryption";
    case ViewSection::decryption:
      return "decryption";
    case ViewSection::settings:
      return "settings";
    case ViewSection::passwordChecker:
      return "passwordChecker";
    case ViewSection::passwordGenerator:
      return "passwordGenerator";
    case ViewSection::checksumGenerator:
      return "checksumGenerator";
  }
  return "home";
}

std::optional<ViewSection> viewSectionFromName(const QString& name) {
  for (ViewSection section : kSections) {
    if (viewSectionName(section) == name) return section;
  }
  return std::nullopt;
}

bool isToolSection(ViewSection section) {
  return section == ViewSection::passwordChecker || section == ViewSection::passwordGenerator ||
         section == ViewSection::checksumGenerator;
}

// The page is both parent and data source, so an entry is deleted with it and _page stays valid
// for the entry's use.
MenuEntry::MenuEntry(const Data& data, HomePageState* page)
    : QObject(page), _data(data), _page(page) {
  connect(page, &HomePageState::changed, this, &MenuEntry::changed);
}

bool MenuEntry::isExpandable() const {
  return action() == QLatin1String(kToolsAction);
}

bool MenuEntry::isExpanded() const {
  return isExpandable() && _page->isToolsExpanded();
}

bool MenuEntry::isShown() const {
  return _data.visibility == Visibility::always || _page->isToolsExpanded();
}

bool MenuEntry::isSelected() const {
  // Comparing with the shown name, not the section, keeps Standard and Pro apart: both lead to the
  // encryption section, but in professional mode the name is "pro".
  return !isExpandable() && action() == _page->shownSectionName();
}

void MenuEntry::activate() {
  if (isExpandable()) {
    _page->toggleTools();
  } else {
    _page->showSection(action());
  }
}

void MenuEntry::activateFromKeyboard() {
  activate();
  // Emitted after activate, so listeners already see the new section. It also fires when that
  // section was shown before and changed stayed silent.
  if (!isExpandable()) emit _page->screenFocusWanted();
}

const QList<MenuEntry::Data>& HomePageState::menuTable() {
  using V = MenuEntry::Visibility;
  // Order matters: focusEntryIndex returns positions in this table. Each action must be a name
  // showSection accepts, or the tools action.
  static const QList<MenuEntry::Data> table = {
      {"menuHome", "home", "house", "home", V::always},
      {"menuStandard", "encryption", "lock", "standard_mode", V::always},
      {"menuPro", kProAction, "shield", "pro_mode", V::always},
      {"menuDecrypt", "decryption", "lock_open", "decrypt", V::always},
      {"menuSettings", "settings", "gear", "settings_menu", V::always},
      {"menuTools", kToolsAction, "wrench", "tools", V::always},
      {"menuPasswordChecker", "passwordChecker", "security", "password_checker", V::whileToolsOpen},
      {"menuPasswordGenerator", "passwordGenerator", "key", "password_generator",
       V::whileToolsOpen},
      {"menuChecksumGenerator", "checksumGenerator", "check_box", "checksum_generator",
       V::whileToolsOpen},
  };
  return table;
}

HomePageState::HomePageState(QObject* parent) : QObject(parent) {
  for (const MenuEntry::Data& data : menuTable()) _menuEntries.append(new MenuEntry(data, this));
}

QString HomePageState::shownSectionName() const {
  if (_selectedSection == ViewSection::encryption && _isProMode) return kProAction;
  return viewSectionName(_selectedSection);
}

bool HomePageState::showSection(const QString& name) {
  // Checked before the lookup, since "pro" is a mode of the encryption section and
  // viewSectionFromName does not know it.
  if (name == QLatin1String(kProAction)) {
    showProEncryption();
    return true;
  }
  const std::optional<ViewSection> section = viewSectionFromName(name);
  if (!section) return false;
  // The standard mode is the encryption section's own; every other section keeps the mode.
  _select(*section, *section == ViewSection::encryption ? false : _isProMode);
  return true;
}

void HomePageState::_select(ViewSection section, bool proMode) {
  // Choosing what is already shown emits nothing; switching from Standard to Pro still counts as a
  // change, because the mode differs.
  if (section == _selectedSection && proMode == _isProMode) return;
  _selectedSection = section;
  _isProMode = proMode;
  emit changed();
}

void HomePageState::toggleMenu() {
  _isMenuExpanded = !_isMenuExpanded;
  emit changed();
}

void HomePageState::toggleTools() {
  _isToolsExpanded = !_isToolsExpanded;
  emit changed();
}

void HomePageState::registerScreen(QObject* state) {
  if (_screenState == state) return;
  // Drops the previous state's connection, so its later destruction cannot affect the newly
  // registered one.
  if (_screenState) disconnect(_screenState, &QObject::destroyed, this, nullptr);
  _screenState = state;
  if (state != nullptr) {
    connect(state, &QObject::destroyed, this, [this, state] {
      // QPointer is already cleared when destroyed is emitted, so null is the usual case here; the
      // signal is still needed to tell bindings that the state is gone.
      if (_screenState.isNull() || _screenState == state) {
        _screenState = nullptr;
        emit screenStateChanged();
      }
    });
  }
  emit screenStateChanged();
}

int HomePageState::focusEntryIndex() const {
  int first = -1;
  for (int i = 0; i < _menuEntries.size(); ++i) {
    const MenuEntry* entry = _menuEntries[i];
    if (!entry->isShown()) continue;
    // A selected entry that is hidden is skipped above. With the password checker shown, the
    // result is 6 while the tools are open and 0, the home entry, once they are closed.
    if (entry->isSelected()) return i;
    if (first < 0) first = i;
  }
  return first;
}

}  // namespace zelk
