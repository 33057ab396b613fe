#pragma once
// The language of zelk's messages: GNU gettext catalogues (po/*.po, compiled to zelk.mo), looked
// up in the language that the environment asks for. English is the source language.
#include <libintl.h>

#include <cstdio>
#include <string>
#include <type_traits>

namespace zelk::cli {

// The text domain of zelk's catalogues. The pwned module runs in zelk's process and shares it.
inline constexpr const char* kTextDomain = "zelk";

// Chooses the language from LANGUAGE, LC_ALL, LC_MESSAGES and LANG and binds the catalogues; to
// be called once at the start, before any thread runs.
void setUpMessages();

// `text` in the user's language (itself when there is no translation).
__attribute__((format_arg(1))) inline const char* tr(const char* text) {
  return ::dgettext(kTextDomain, text);
}
// The singular or the plural form for `n`, in the user's language.
__attribute__((format_arg(1), format_arg(2))) inline const char* trn(const char* singular,
                                                                     const char* plural,
                                                                     unsigned long n) {
  return ::dngettext(kTextDomain, singular, plural, n);
}
// Mark a text for the catalogue where it is defined; it is translated where it is used. ZELK_N_
// marks a printf format (or a text without '%'), ZELK_USAGE_ a usage text, whose '%' is just that.
#define ZELK_N_(text) text
#define ZELK_USAGE_(text) text

namespace detail {
inline const char* formatArgument(const std::string& s) {
  return s.c_str();
}
template <typename T>
T formatArgument(T value) {
  static_assert(std::is_arithmetic_v<T> || std::is_same_v<T, const char*> ||
                std::is_same_v<T, char*>);
  return value;
}
}  // namespace detail

// A translated printf format filled in. The translations may reorder the arguments ("%2$s"), and
// msgfmt --check holds every translation to its original's arguments.
template <typename... Args>
std::string format(const char* translated, const Args&... args) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  const int n = std::snprintf(nullptr, 0, translated, detail::formatArgument(args)...);
  if (n <= 0) return n == 0 ? std::string() : std::string(translated);
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), translated, detail::formatArgument(args)...);
#pragma GCC diagnostic pop
  text.resize(static_cast<std::size_t>(n));
  return text;
}

}  // namespace zelk::cli
