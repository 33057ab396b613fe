/*
 * Builds the encrypted front of a container from a header object and reads it back. Writing
 * serializes the JSON, encrypts it under a key derived from the password and puts the 40-byte
 * plain prefix before it. Reading takes the prefix fields in their file order, checks the length,
 * and only then derives the key, decrypts and parses. The typed getters then pick single members
 * out of the parsed object. A wrong password is recognised by its message text, so the throwing
 * code and the matching code must share the same constants.
 */
#include "container/container_format.h"

#include <limits>

#include "crypto/aes_cbc.h"
#include "crypto/kdf.h"
#include "errors.h"

namespace zelk {

namespace {

// What a header that decrypts to anything but JSON says; a byte position may follow.
constexpr const char* kHeaderNotJson = "Invalid header: the decrypted header is not valid JSON";

// Shifts make the result independent of the machine's byte order: 10000 is 0x2710 and goes out as
// 00 00 27 10.
void putBigEndian32(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value >> 24);
  out[1] = static_cast<std::uint8_t>(value >> 16);
  out[2] = static_cast<std::uint8_t>(value >> 8);
  out[3] = static_cast<std::uint8_t>(value);
}

std::uint32_t getBigEndian32(const std::uint8_t* in) {
  // Each byte is widened to 32 bits unsigned first; as a plain int, a byte of 0x80 or more shifted
  // by 24 would reach the sign bit.
  return (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8) |
         std::uint32_t{in[3]};
}

// The pointer leads into `header` itself, so it holds only while that object lives and is not
// changed.
const Header* find(const Header& header, const char* key) {
  auto it = header.find(key);
  return it == header.end() ? nullptr : &*it;
}

[[noreturn]] void wrongType(const char* key, const char* type) {
  throw FormatError(std::string("Header member \"") + key + "\" must be " + type);
}

}  // namespace

std::string serializeHeader(const Header& header) {
  try {
    // dump() throws on a string that is not valid UTF-8; the catch turns that into the FormatError
    // callers know.
    return header.dump();
  } catch (const nlohmann::json::exception& e) {
    throw FormatError(std::string("Cannot write the header: ") + e.what());
  }
}

SecureBytes deriveHeaderKey(std::string_view password, ByteView headerSalt,
                            std::int64_t iterations) {
  // When reading, the count comes from the file, so it is bounded before any derivation work is
  // spent on it.
  checkPbkdf2Iterations(iterations, "header iterations", kMaxHeaderIterations);
  return pbkdf2HmacSha256(password, headerSalt, iterations, kHeaderKeyLength);
}

Bytes encodeEncryptedHeader(const Header& header, std::string_view password, ByteView headerSalt,
                            ByteView headerIv, std::uint32_t iterations) {
  // The same count goes into the key and into the prefix; with two different values the reader
  // would derive another key.
  return encodeEncryptedHeader(header, deriveHeaderKey(password, headerSalt, iterations),
                               headerSalt, headerIv, iterations);
}

Bytes encodeEncryptedHeader(const Header& header, const SecureBytes& key, ByteView headerSalt,
                            ByteView headerIv, std::uint32_t iterations) {
  // Only the salt is checked here: the cipher refuses an IV that is not 16 bytes, so both copies
  // below fill exactly their fields.
  if (headerSalt.size() != kHeaderSaltLength) throw CryptoError("The header salt must be 16 bytes");
  const Bytes encrypted = aes256CbcEncrypt(key, headerIv, toBytes(serializeHeader(header)));
  // A JSON text of 300 bytes encrypts to 304, which makes 344 bytes with the prefix.
  Bytes out(kPrefixLength + encrypted.size());
  putBigEndian32(out.data(), static_cast<std::uint32_t>(encrypted.size()));
  std::copy(headerIv.begin(), headerIv.end(), out.begin() + 4);
  std::copy(headerSalt.begin(), headerSalt.end(), out.begin() + 20);
  putBigEndian32(out.data() + 36, iterations);
  std::copy(encrypted.begin(), encrypted.end(), out.begin() + kPrefixLength);
  return out;
}

// The padding text must match whole, the JSON text only at its start, because a parse error
// appends its byte position.
bool pointsToWrongPassword(std::string_view text) {
  return text == kPaddingErrorText || text.substr(0, std::string_view(kHeaderNotJson).size()) ==
                                          std::string_view(kHeaderNotJson);
}

Header readEncryptedHeader(File& file, std::string_view password) {
  std::uint8_t field[16];
  if (file.read(field, 4) < 4)
    throw Exception(FailureKind::notAContainer, "Ungültiger Header: fehlende Länge", file.path());
  const std::uint32_t length = getBigEndian32(field);
  Bytes iv(kHeaderIvLength);
  if (file.read(iv.data(), iv.size()) < iv.size()) {
    throw Exception(FailureKind::notAContainer, "Ungültiger Header: headerIV fehlt", file.path());
  }
  Bytes salt(kHeaderSaltLength);
  if (file.read(salt.data(), salt.size()) < salt.size()) {
    throw Exception(FailureKind::notAContainer, "Ungültiger Header: headerSalt fehlt", file.path());
  }
  if (file.read(field, 4) < 4)
    throw Exception(FailureKind::notAContainer, "Ungültiger Header: headerIterations fehlt",
                    file.path());
  const std::uint32_t iterations = getBigEndian32(field);

  // The sum is made in 64 bits, so a length close to 4 GiB cannot wrap round and pass. This check
  // and the next both stand before the buffer of `length` bytes is allocated.
  if (file.size() < kPrefixLength + std::uint64_t{length}) {
    throw Exception(FailureKind::notAContainer, "Ungültiger Header: Payload zu kurz", file.path());
  }
  if (length > kMaxHeaderLength) {
    throw Exception(FailureKind::notAContainer,
                    "Ungültiger Header: Länge " + std::to_string(length) +
                        " überschreitet die Grenze von " + std::to_string(kMaxHeaderLength) +
                        " Bytes",
                    file.path());
  }
  Bytes encrypted(length);
  if (file.read(encrypted.data(), encrypted.size()) < encrypted.size()) {
    throw Exception(FailureKind::notAContainer, "Ungültiger Header: Payload zu kurz", file.path());
  }

  // An iteration count out of range ends the read here, before anything is decrypted.
  const SecureBytes key = deriveHeaderKey(password, salt, iterations);
  const Bytes plain = aes256CbcDecrypt(key, iv, encrypted);
  Header header;
  try {
    header = Header::parse(plain.begin(), plain.end());
  } catch (const nlohmann::json::parse_error& e) {
    // The parser's own text quotes the bytes it read: decrypted header bytes (or, under a wrong
    // key, the garbage that stands for them) must never reach a message.
    throw FormatError(std::string(kHeaderNotJson) + " (at byte " + std::to_string(e.byte) + ")");
  } catch (const nlohmann::json::exception&) {
    throw FormatError(kHeaderNotJson);
  }
  // An array or a bare number is valid JSON too; refusing it here means a returned header is
  // always an object.
  if (!header.is_object()) throw FormatError("Invalid header: the JSON value is not an object");
  return header;
}

// A member that is present but null is of the wrong type, not absent, and throws; the other
// getters do the same.
std::optional<std::string> headerString(const Header& header, const char* key) {
  const Header* v = find(header, key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_string()) wrongType(key, "a string");
  return v->get<std::string>();
}

std::optional<std::int64_t> headerInteger(const Header& header, const char* key) {
  const Header* v = find(header, key);
  if (v == nullptr) return std::nullopt;
  // The parser stores non-negative integers as unsigned and negative ones as signed. The cast
  // alone would turn 2^63 into a negative number, so larger values stop at 2^63 - 1.
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    // Beyond every bound anyway; keep the value visible in the bound's message.
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(u);
  }
  // A number written as 3.0 is stored as floating point and is refused, though its value is whole.
  if (!v->is_number_integer()) wrongType(key, "an integer");
  return v->get<std::int64_t>();
}

std::optional<bool> headerBool(const Header& header, const char* key) {
  const Header* v = find(header, key);
  if (v == nullptr) return std::nullopt;
  if (!v->is_boolean()) wrongType(key, "a boolean");
  return v->get<bool>();
}

}  // namespace zelk
