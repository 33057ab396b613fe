#pragma once
// The update server's small JSON document: which version is the newest, where to get it, when it
// was released.
#include <stdexcept>
#include <string>
#include <string_view>

namespace zelk {

struct UpdateDocument {
  std::string latestVersion;
  std::string downloadUrl;
  std::string releaseDate;
};

// Why a document was refused; its text is the description shown after the error's ": ".
struct UpdateDocumentError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Nesting and member lengths far above a real document and far below what could hurt.
inline constexpr int kMaxUpdateDocumentDepth = 16;
inline constexpr std::size_t kMaxUpdateMemberLength = 4096;

// Reads the three members of a JSON object (others are ignored): a string, or null or absent as
// the empty text. Throws UpdateDocumentError for text that is not JSON, a top-level value that
// is not an object, a member of another type, nesting deeper than kMaxUpdateDocumentDepth, or a
// string longer than kMaxUpdateMemberLength bytes anywhere in it.
UpdateDocument parseUpdateDocument(std::string_view json);

}  // namespace zelk
