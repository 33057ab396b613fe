// Whole containers through the real decryption, past the MAC. The input is a header JSON text
// and, after the first NUL byte, the payload's plaintext. The target seals them into a container
// itself, as a writer would, with a known password: it encrypts the plaintext under the keys and
// the cipher that the header names and, where the header's "hmac" is a string of a tag's length,
// writes the right tag there; so a mutation of the header or of the plaintext (a ZIP archive for
// a group) reaches the cipher, the output's naming and the unpacker instead of stopping at the
// MAC. An input that is no JSON object is sealed as it is. The prefix asks for one header
// iteration, and costs the header asks for are cut down to a few iterations and KiB; values
// beyond every bound stay, so that their refusals are reached too.
//
// decryptFile then runs in a folder of its own, and whatever the outcome:
//  - nothing appears outside that folder, and the container is unchanged;
//  - a decrypted file holds exactly the plaintext, under the name the result gives;
//  - a group's files are all inside the folder, and the files there are the container and what
//    the result names, nothing else (no temporary file is left);
//  - a group that fails to unpack keeps its archive, byte for byte, where the message says;
//  - any other failure leaves only the container.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "container/container_format.h"
#include "container/key_derivation.h"
#include "crypto/aes_cbc.h"
#include "crypto/base64.h"
#include "crypto/hmac.h"
#include "crypto/kdf.h"
#include "crypto/stream_cipher.h"
#include "services/file_decryption_service.h"

namespace fs = std::filesystem;

namespace {

const char* const kPassword = "fuzz";

zelk::Bytes readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return zelk::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const fs::path& path, const zelk::Bytes& data) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

void require(bool condition) {
  if (!condition) std::abort();
}

// An integer cost above `small` and within `bound` becomes 1 .. small; others stay as they are.
void cut(zelk::Header& header, const char* key, std::int64_t bound, std::int64_t small) {
  const auto it = header.find(key);
  if (it == header.end() || !it->is_number_integer()) return;
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(bound)) {
    return;
  }
  const auto value = it->get<std::int64_t>();
  if (value > small && value <= bound) *it = 1 + value % small;
}

struct Sealed {
  zelk::Bytes container;
  bool group = false;  // the header asks for unpacking
};

// The payload as a writer would make it for `header`, and the right tag where there is room for
// one; nothing when the header does not name usable keys (the reader then refuses it anyway).
void sealPayload(zelk::Header& header, zelk::Bytes& payload) {
  using namespace zelk;
  SecureBytes keyMaterial;
  try {
    const std::string keyMode = headerString(header, "keyMode").value_or("");
    const Bytes salt = base64Decode(headerString(header, "salt").value_or(""));
    const std::int64_t iterations = headerInteger(header, "iterations").value_or(0);
    keyMaterial =
        keyMode == "Argon2"
            ? deriveMainKeyArgon2(
                  kPassword, salt, iterations,
                  headerInteger(header, "argon2Memory").value_or(kDefaultArgon2MemoryKiB),
                  headerInteger(header, "argon2Parallelism").value_or(kDefaultArgon2Parallelism))
            : deriveMainKeyPBKDF2(kPassword, salt, iterations);
  } catch (const std::exception&) {
    return;
  }
  const PayloadKeys keys(keyMaterial);
  try {
    const std::string algorithm = headerString(header, "algorithm").value_or(kAlgorithmAesCtr);
    const std::optional<std::string> iv = headerString(header, "iv");
    if (iv && (algorithm == kAlgorithmAesCtr || algorithm == kAlgorithmChaCha20)) {
      StreamCipher cipher(
          algorithm == kAlgorithmChaCha20 ? PayloadCipher::chaCha20 : PayloadCipher::aesCtr,
          keys.cipherKey, base64Decode(*iv));
      cipher.apply(payload.data(), payload.size());
    }
  } catch (const std::exception&) {
    // The payload stays plaintext; the reader fails on the same header member after the MAC.
  }
  const auto hmac = header.find("hmac");
  if (hmac != header.end() && hmac->is_string() &&
      hmac->get<std::string>().size() == kMacBase64Length) {
    *hmac = base64Encode(HmacSha256::compute(keys.macKey, payload));
  }
}

// Nothing when the header cannot be written (the input is then of no use).
std::optional<Sealed> seal(const std::string& headerText, const zelk::Bytes& plaintext) {
  using namespace zelk;
  const Bytes headerSalt(kHeaderSaltLength, 1);
  const Bytes headerIv(kHeaderIvLength, 2);
  Sealed sealed;
  Bytes payload = plaintext;
  Header header = Header::parse(headerText, nullptr, false);
  std::optional<Bytes> head;
  if (header.is_object()) {
    const bool argon2 = header.contains("keyMode") && header["keyMode"] == "Argon2";
    cut(header, "iterations", argon2 ? kArgon2MaxPasses : kPbkdf2MaxIterations, argon2 ? 2 : 16);
    cut(header, "argon2Memory", kArgon2MaxMemoryKiB, 256);
    cut(header, "argon2Parallelism", kArgon2MaxLanes, 4);
    sealPayload(header, payload);
    const auto extension = header.find("originalExtension");
    sealed.group = extension != header.end() && *extension == "zip";
    try {
      head = encodeEncryptedHeader(header, kPassword, headerSalt, headerIv, 1);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  } else {
    // Not an object the target can work with: the text itself is the header.
    const SecureBytes key = deriveHeaderKey(kPassword, headerSalt, 1);
    const Bytes encrypted = aes256CbcEncrypt(key, headerIv, toBytes(headerText));
    head = Bytes(kPrefixLength);
    const auto length = static_cast<std::uint32_t>(encrypted.size());
    for (int i = 0; i < 4; ++i) {
      (*head)[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    }
    std::copy(headerIv.begin(), headerIv.end(), head->begin() + 4);
    std::copy(headerSalt.begin(), headerSalt.end(), head->begin() + 20);
    (*head)[39] = 1;
    head->insert(head->end(), encrypted.begin(), encrypted.end());
  }
  sealed.container = std::move(*head);
  sealed.container.insert(sealed.container.end(), payload.begin(), payload.end());
  return sealed;
}

// Every file (not folder) under `dir`, links included.
std::set<fs::path> filesUnder(const fs::path& dir) {
  std::set<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_directory() || entry.is_symlink()) files.insert(entry.path());
  }
  return files;
}

bool inside(const fs::path& path, const fs::path& folder) {
  const fs::path relative = path.lexically_normal().lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path root = [] {
    fs::path d = fs::temp_directory_path() / ("zelk-fuzz-container-" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
  }();
  const fs::path work = root / "work";
  fs::remove_all(work);
  fs::create_directories(work);
  const std::uint8_t* nul = std::find(data, data + size, std::uint8_t{0});
  const std::string headerText(data, nul);
  const zelk::Bytes plaintext(nul == data + size ? nul : nul + 1, data + size);

  const std::optional<Sealed> made = seal(headerText, plaintext);
  if (!made) return 0;
  const Sealed& sealed = *made;
  const fs::path container = work / "c.zelk";
  writeAll(container, sealed.container);

  zelk::DecryptFileArgs args{container.string(), kPassword, {}, false};
  args.whenTaken = zelk::always(zelk::TakenChoice::replace);
  std::optional<zelk::DecryptResult> result;
  std::string failure;
  try {
    result = zelk::FileDecryptionService::instance().decryptFile(args);
  } catch (const std::exception& e) {
    failure = e.what();
  }

  for (const auto& entry : fs::directory_iterator(root)) {
    require(entry.path() == work);  // something got out
  }
  require(readAll(container) == sealed.container);
  std::set<fs::path> files = filesUnder(work);
  require(files.erase(container) == 1);
  if (result && !result->unpacked) {
    require(!sealed.group);
    require(inside(result->output, work));
    require(readAll(result->output) == plaintext);
    require(files == std::set<fs::path>{result->output});
  } else if (result) {
    require(sealed.group);
    for (const fs::path& file : result->extracted) {
      require(inside(file, work));
      require(files.count(file.lexically_normal()) == 1);
    }
    // Later entries of a name replace earlier ones: there may be fewer files than entries.
    for (const fs::path& file : files) {
      require(std::find_if(result->extracted.begin(), result->extracted.end(),
                           [&](const fs::path& p) { return p.lexically_normal() == file; }) !=
              result->extracted.end());
    }
  } else if (sealed.group) {
    const std::string kept = "; das Archiv bleibt erhalten: ";
    const auto at = failure.find(kept);
    if (at != std::string::npos) {
      const fs::path archive = failure.substr(at + kept.size());
      require(inside(archive, work));
      require(readAll(archive) == plaintext);
    }
    // Entries unpacked before the failure stay; no temporary file of the unpacker does.
    for (const fs::path& file : files) {
      const std::string name = file.filename().string();
      require(
          !(name.rfind(".zelk-", 0) == 0 && (name.ends_with(".tmp") || name.ends_with(".part"))));
    }
  } else {
    require(files.empty());
  }
  return 0;
}
