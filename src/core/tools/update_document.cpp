/*
 * Parses a JSON text under limits on depth and text length, then copies three optional members out
 * of it. The parser callback records a broken limit in flags, and these are judged before the
 * parse result is used. Failures found here are thrown as UpdateDocumentError.
 */
#include "tools/update_document.h"

#include <nlohmann/json.hpp>

namespace zelk {

namespace {

// A missing member and a null one both give an empty string. On a non-object, find would also
// report nothing, so the caller checks the type first.
std::string member(const nlohmann::json& document, const char* name) {
  const auto found = document.find(name);
  if (found == document.end() || found->is_null()) return {};
  if (!found->is_string())
    throw UpdateDocumentError(std::string("\"") + name + "\" is not a string but " +
                              found->type_name());
  return found->get<std::string>();
}

}  // namespace

UpdateDocument parseUpdateDocument(std::string_view json) {
  // The parser keeps its own stack (it does not recurse), so a deep document costs memory only;
  // the callback refuses one long before that matters.
  bool tooDeep = false;
  bool tooLong = false;
  const auto guard = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    if (depth > kMaxUpdateDocumentDepth) tooDeep = true;
    if (event == nlohmann::json::parse_event_t::value && parsed.is_string() &&
        parsed.get_ref<const std::string&>().size() > kMaxUpdateMemberLength)
      tooLong = true;
    // Member names are limited too, at any level, including members that are not read afterwards.
    if (event == nlohmann::json::parse_event_t::key && parsed.is_string() &&
        parsed.get_ref<const std::string&>().size() > kMaxUpdateMemberLength)
      tooLong = true;
    // The flags are never cleared, so after the first broken limit each later event is refused as
    // well.
    return !tooDeep && !tooLong;
  };
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(json.begin(), json.end(), guard);
  } catch (const nlohmann::json::exception& e) {
    // A syntax error met after a broken limit is dropped here, so that the limit is what gets
    // reported below.
    if (!tooDeep && !tooLong) throw UpdateDocumentError(std::string("not JSON: ") + e.what());
  }
  if (tooDeep)
    throw UpdateDocumentError("nested deeper than " + std::to_string(kMaxUpdateDocumentDepth) +
                              " levels");
  if (tooLong)
    throw UpdateDocumentError("a text longer than " + std::to_string(kMaxUpdateMemberLength) +
                              " bytes");
  if (!document.is_object())
    throw UpdateDocumentError(std::string("not a JSON object but ") + document.type_name());
  return {member(document, "latestVersion"), member(document, "downloadUrl"),
          member(document, "releaseDate")};
}

}  // namespace zelk
