#pragma once
// The text catalogue: for each of the six languages, in the order en, de, it, fr, es, pt, its
// texts by key, in catalogue order. Italian lacks some keys; the lookup falls back to English.
#include <utility>
#include <vector>

namespace zelk {

struct LocalizedLanguage {
  const char* code;
  std::vector<std::pair<const char*, const char*>> texts;  // key, UTF-8 text
};

const std::vector<LocalizedLanguage>& localizedValuesTable();

}  // namespace zelk
