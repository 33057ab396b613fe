#include "pages/home_page_state.h"

namespace zelk {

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

void HomePageState::_select(ViewSection section, bool proMode) {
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

}  // namespace zelk
