// Encrypt, then decrypt, with the real services: whatever is encrypted comes back exactly, under
// the name the format promises, or is refused cleanly before anything is written.
//
// Input: one byte of options (bit 0 ChaCha20, else AES; bit 1 Argon2, else PBKDF2; bits 2-3 the
// number of files, 1 to 3; bit 4 keep both where a name is taken, else replace), one byte with the
// decryption's slice length in bytes (0: the default), one byte of costs (a few iterations, or
// a few Argon2 passes, lanes and KiB), then for each file: its name's length (one byte, at most
// 48), the name, its content's length (two bytes, little-endian) and the content; missing bytes
// shorten the last field. A name is made a possible file name ('/' and NUL become '_'; "", "."
// and ".." get a '_' in front), nothing more: the services decide about the rest. A single file
// whose extension is "zip" gets a '_' behind it, since decryption rightly unpacks such a file.
// Several files are packed into one group; file i lies in its own folder, so names can repeat
// (the later file of a name is the one packed).
//
// The random source is fixed (the same input makes the same container), so that every input
// is a reproducible case.
#define OPENSSL_SUPPRESS_DEPRECATED  // RAND_set_rand_method: fixed randomness for the harness only
#include <openssl/rand.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "errors.h"
#include "services/file_decryption_service.h"
#include "services/file_encryption_service.h"

namespace fs = std::filesystem;

namespace {

const char* const kPassword = "round trip";

// splitmix64, restarted for every input.
std::uint64_t randomState = 0;

int fixedBytes(unsigned char* out, int count) {
  for (int i = 0; i < count; ++i) {
    std::uint64_t z = (randomState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    out[i] = static_cast<unsigned char>(z ^ (z >> 31));
  }
  return 1;
}

int fixedStatus() {
  return 1;
}

const RAND_METHOD kFixedRandom = {nullptr, fixedBytes, nullptr, nullptr, fixedBytes, fixedStatus};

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

std::set<fs::path> filesUnder(const fs::path& dir) {
  std::set<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_directory() || entry.is_symlink()) files.insert(entry.path());
  }
  return files;
}

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : _at(data), _end(data + size) {}
  std::uint8_t byte() { return _at < _end ? *_at++ : 0; }
  std::string text(std::size_t length) {
    const std::size_t n = std::min<std::size_t>(length, static_cast<std::size_t>(_end - _at));
    std::string out(_at, _at + n);
    _at += n;
    return out;
  }

 private:
  const std::uint8_t* _at;
  const std::uint8_t* _end;
};

std::string fileNameFrom(std::string name) {
  std::replace(name.begin(), name.end(), '/', '_');
  std::replace(name.begin(), name.end(), '\0', '_');
  if (name.empty() || name == "." || name == "..") name = "_" + name;
  return name;
}

std::string extensionOf(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Whether `text` is UTF-8, and with `controls` false also free of control characters (C0 but
// tab, CR and LF, which libzip lets pass; DEL).
bool utf8(const std::string& text, bool controls) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (!controls && ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f)) {
        return false;
      }
      ++i;
      continue;
    }
    // Unicode's well-formed sequences: no overlong forms, no surrogates, nothing above U+10FFFF.
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (length == 0 || c > 0xF4 || i + length > text.size()) return false;
    const auto second = static_cast<unsigned char>(text[i + 1]);
    const unsigned low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
    const unsigned high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
    if (second < low || second > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

struct Input {
  fs::path path;
  std::string name;
  zelk::Bytes content;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path root = [] {
    RAND_set_rand_method(&kFixedRandom);
    fs::path d = fs::temp_directory_path() / ("zelk-fuzz-roundtrip-" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
  }();
  randomState = 0x5EED;
  const fs::path in = root / "in";
  const fs::path out = root / "out";
  fs::remove_all(in);
  fs::remove_all(out);
  fs::create_directories(out);

  Reader reader(data, size);
  const std::uint8_t options = reader.byte();
  const std::uint8_t slice = reader.byte();
  const std::uint8_t costs = reader.byte();
  const std::size_t count = ((options >> 2) & 3) % 3 + 1;
  std::vector<Input> inputs;
  for (std::size_t i = 0; i < count; ++i) {
    Input input;
    input.name = fileNameFrom(reader.text(std::min<std::size_t>(reader.byte(), 48)));
    if (count == 1 && extensionOf(input.name) == "zip") input.name += "_";
    const std::size_t length = reader.byte() | (std::size_t{reader.byte()} << 8);
    const std::string content = reader.text(length);
    input.content.assign(content.begin(), content.end());
    input.path = in / std::to_string(i) / input.name;
    fs::create_directories(input.path.parent_path());
    writeAll(input.path, input.content);
    inputs.push_back(std::move(input));
  }

  const zelk::WhenTaken whenTaken =
      zelk::always(options & 16 ? zelk::TakenChoice::keepBoth : zelk::TakenChoice::replace);
  zelk::EncryptFilesArgs encrypt;
  for (const Input& input : inputs) encrypt.paths.push_back(input.path.string());
  encrypt.password = kPassword;
  encrypt.algorithm = options & 1 ? "ChaCha20" : "AES";
  if (options & 2) {
    encrypt.keyDerivation = "Argon2";
    encrypt.argon2Iterations = 1 + (costs & 1);
    encrypt.argon2Parallelism = 1 + ((costs >> 1) & 1);
    encrypt.argon2Memory = 8 * *encrypt.argon2Parallelism + 8 * ((costs >> 2) & 7);
  } else {
    encrypt.customIterations = 1 + (costs & 3);
  }
  encrypt.whenTaken = whenTaken;
  fs::path container;
  try {
    container = zelk::FileEncryptionService::instance().encryptFiles(encrypt);
  } catch (const std::exception& e) {
    // A name that could not come back is refused before anything is written: a group member
    // that could not be unpacked everywhere (or not as it was named: not UTF-8, or with a
    // control character), a single file's extension that the header cannot hold or that
    // decryption would refuse (a backslash, a control character).
    const std::string what = e.what();
    bool clean = false;
    if (count > 1) {
      bool foreign = false;
      for (const Input& input : inputs) foreign = foreign || !utf8(input.name, false);
      clean = dynamic_cast<const zelk::ArchiveError*>(&e) != nullptr &&
              (what.rfind("Cannot pack \"", 0) == 0 ||
               (foreign && what.rfind("Cannot add \"", 0) == 0));
    } else {
      const std::string extension = extensionOf(inputs.front().name);
      clean = dynamic_cast<const zelk::FormatError*>(&e) != nullptr &&
              what.rfind("Cannot encrypt \"", 0) == 0 &&
              (extension.find('\\') != std::string::npos || !utf8(extension, true) ||
               zelk::holdsControlCharacter(extension));
    }
    if (!clean) {
      std::fprintf(stderr, "encryption refused: %s\n", what.c_str());
      std::abort();
    }
    for (const auto& entry : fs::recursive_directory_iterator(in)) {
      if (entry.is_directory()) continue;
      require(std::find_if(inputs.begin(), inputs.end(), [&](const Input& input) {
                return input.path == entry.path();
              }) != inputs.end());
    }
    return 0;
  }
  require(container.parent_path() == inputs.front().path.parent_path());
  // The inputs are untouched (a group's container may have replaced a member of its name).
  for (const Input& input : inputs) {
    if (input.path != container) require(readAll(input.path) == input.content);
  }

  const fs::path moved = out / container.filename();
  fs::rename(container, moved);
  const zelk::Bytes sealed = readAll(moved);
  zelk::DecryptFileArgs decrypt{moved.string(), kPassword, {}, false};
  if (slice != 0) decrypt.customChunkSize = slice;
  decrypt.whenTaken = whenTaken;
  std::optional<zelk::DecryptResult> result;
  try {
    result = zelk::FileDecryptionService::instance().decryptFile(decrypt);
  } catch (const std::exception& e) {
    // Only a group holding a member named like its own container cannot be unpacked beside it.
    bool named = false;
    for (const Input& input : inputs) named = named || out / input.name == moved;
    if (count == 1 || !named) {
      std::fprintf(stderr, "round trip failed: %s\n", e.what());
      std::abort();
    }
  }
  require(readAll(moved) == sealed);
  for (const auto& entry : fs::directory_iterator(root)) {
    require(entry.path() == in || entry.path() == out);
  }
  if (!result) return 0;
  std::set<fs::path> files = filesUnder(out);
  require(files.erase(moved) == 1);
  if (count == 1) {
    const Input& input = inputs.front();
    const std::string extension = extensionOf(input.name);
    const std::string suffix = extension.empty() ? "" : "." + extension;
    const fs::path expected =
        out / (extension == "zelk" ? input.name + ".zelk.decrypted" + suffix : input.name + suffix);
    require(!result->unpacked);
    require(result->output == expected);
    require(readAll(expected) == input.content);
    require(files == std::set<fs::path>{expected});
    return 0;
  }
  // A group: each name once, with the content of the last file of that name.
  require(result->unpacked);
  std::map<std::string, const Input*> last;
  for (const Input& input : inputs) last[input.name] = &input;
  std::set<fs::path> expected;
  for (const auto& [name, input] : last) {
    if (out / name == moved) return 0;  // kept apart under another name; checked above
    expected.insert(out / name);
    require(readAll(out / name) == input->content);
  }
  require(files == expected);
  require(std::set<fs::path>(result->extracted.begin(), result->extracted.end()) == expected);
  return 0;
}
