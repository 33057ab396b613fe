#include "pwned_passwords.h"

#include <QChar>
#include <QTimer>
#include <optional>

#include "tools/breach_range.h"

namespace zelk {

namespace {

struct CodePoint {
  char32_t value;
  std::size_t length;  // in bytes
};

// The code point encoded at `text[at]`, or nothing when the bytes there are not well-formed UTF-8
// (cut short, overlong, a surrogate, beyond U+10FFFF): QString reads those as a replacement
// character, which is never white space.
std::optional<CodePoint> codePointAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return CodePoint{lead, 1};
  // The lead byte tells the length and holds the top bits of the value.
  const std::size_t length = (lead & 0xE0) == 0xC0   ? 2
                             : (lead & 0xF0) == 0xE0 ? 3
                             : (lead & 0xF8) == 0xF0 ? 4
                                                     : 0;
  if (length == 0 || text.size() - at < length) return std::nullopt;
  constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  char32_t value = lead & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
    value = value << 6 | (byte(at + i) & 0x3F);
  }
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return std::nullopt;
  return CodePoint{value, length};
}

}  // namespace

Secret trimmedPassword(std::string_view utf8) {
  std::size_t begin = 0;
  std::size_t end = utf8.size();
  while (begin < end) {
    const std::optional<CodePoint> c = codePointAt(utf8.substr(0, end), begin);
    if (!c || !QChar::isSpace(c->value)) break;
    begin += c->length;
  }
  while (end > begin) {
    // The last code point starts at the last byte that does not continue one (a code point has
    // at most three of those).
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 &&
           (static_cast<unsigned char>(utf8[start]) & 0xC0) == 0x80)
      --start;
    const std::optional<CodePoint> c = codePointAt(utf8.substr(0, end), start);
    if (!c || start + c->length != end || !QChar::isSpace(c->value)) break;
    end = start;
  }
  return Secret(utf8.substr(begin, end - begin));
}

QString pwnedPasswordsBase() {
  const QString configured = qEnvironmentVariable("ZELK_PWNED_PASSWORDS_URL");
  return configured.isEmpty() ? QString(kPwnedPasswordsDefaultBase) : configured;
}

void checkPassword(HttpsClient& client, const Secret& password,
                   std::function<void(const BreachAnswer&)> done) {
  const RangeQuery query = rangeQueryFor(password.view());
  const ServiceAddress address =
      serviceAddress(pwnedPasswordsBase(), "/range/" + QString::fromStdString(query.prefix));
  if (address.url.isEmpty()) {
    BreachAnswer answer;
    answer.failure = address.refusal;
    // Reported after this call returns, as an answer from the network would be.
    QTimer::singleShot(0, &client, [done, answer] { done(answer); });
    return;
  }
  client.get(address.url, kPasswordCheckerUserAgent,
             [done, suffix = query.suffix](const HttpsResult& result) {
               BreachAnswer answer;
               if (!result.failure.isEmpty()) {
                 answer.failure = result.failure;
               } else if (result.status != 200) {
                 answer.kind = BreachAnswer::Kind::refused;
                 answer.status = result.status;
               } else {
                 answer.kind = BreachAnswer::Kind::counted;
                 const QByteArray body = result.body.toUtf8();
                 answer.count = leakCountIn(body.toStdString(), suffix);
               }
               done(answer);
             });
}

}  // namespace zelk
