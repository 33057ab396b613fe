#include "l10n.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace zelk::cli {

namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The language code of a locale name such as "pt_BR.UTF-8@euro" or of a LANGUAGE entry.
std::string languageOf(const std::string& name) {
  return name.substr(0, name.find_first_of("_.@"));
}

bool hasCatalogue(const std::string& language) {
  for (const char* known : {"en", "de", "it", "fr", "es", "pt"}) {
    if (language == known) return true;
  }
  return false;
}

// The language that the environment asks for, in gettext's order: the locale of messages is
// LC_ALL, else LC_MESSAGES, else LANG; when that is C or POSIX (or unset) the messages are the
// untranslated English ones and LANGUAGE is not heeded; otherwise the first entry of the colon
// list LANGUAGE that has a catalogue wins, and without LANGUAGE the locale's own language. English
// counts as a catalogue here (gettext would pass over it to the next entry, as it has no file).
std::string chosenLanguage() {
  std::string locale = environment("LC_ALL");
  if (locale.empty()) locale = environment("LC_MESSAGES");
  if (locale.empty()) locale = environment("LANG");
  if (locale.empty() || locale == "C" || locale == "POSIX") return "en";
  const std::string preferences = environment("LANGUAGE");
  if (preferences.empty()) {
    const std::string language = languageOf(locale);
    return hasCatalogue(language) ? language : "en";
  }
  for (std::size_t begin = 0; begin <= preferences.size();) {
    const std::size_t end = std::min(preferences.find(':', begin), preferences.size());
    const std::string language = languageOf(preferences.substr(begin, end - begin));
    if (hasCatalogue(language)) return language;
    begin = end + 1;
  }
  return "en";
}

bool isPlainC(const char* locale) {
  return locale == nullptr || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0;
}

}  // namespace

void setUpMessages() {
  // Only the character set and the messages follow the locale: numbers stay in the C form that
  // scripts read.
  if (std::setlocale(LC_CTYPE, "") == nullptr) {
    // The locale asked for is not installed (often so on servers and in containers, which have
    // only C.UTF-8): UTF-8 is what the terminal most likely shows, and gettext converts the
    // translations to the character set of LC_CTYPE (in C, ASCII with '?' for the rest).
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }
  std::setlocale(LC_MESSAGES, "");
  // zelk chooses the language itself and hands it to gettext as the one entry of LANGUAGE, so
  // that LANG=de_DE.UTF-8 gives German even where that locale is not generated. glibc heeds
  // LANGUAGE only while the locale of messages is not C, so C.UTF-8 stands in for a locale
  // that is missing. English is the text in the source, found in no catalogue.
  const std::string language = chosenLanguage();
  ::setenv("LANGUAGE", language.c_str(), 1);
  if (language != "en" && isPlainC(std::setlocale(LC_MESSAGES, nullptr))) {
    std::setlocale(LC_MESSAGES, "C.UTF-8");
  }
  // The catalogues' place is fixed relative to this program, the same in the build tree and in
  // an installation.
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return;  // untranslated English
  const std::filesystem::path catalogues =
      (self.parent_path() / ZELK_LOCALE_DIR).lexically_normal();
  ::bindtextdomain(kTextDomain, catalogues.c_str());
  ::textdomain(kTextDomain);
}

}  // namespace zelk::cli
