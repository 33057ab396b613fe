// Containers that zelk writes, read by the second reader of the format in
// tests/vectors/make_vectors.py, which shares no code with the engine. The frozen corpus checks
// that the engine reads what an independent writer writes; this checks the other direction: that
// what zelk writes decrypts under an independent reading of docs/format.md, with the parameters
// asked for, and is written the way the format says writers write (members, their order and
// types, canonical Base64, N = 10000, the chunk flag, a group's deflated entries).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "test_support.h"
#include "tools/checksum.h"

namespace zelk::test {
namespace {

struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `argv` with standard output and error into files beside `scratch`, without a terminal.
Ran run(const std::vector<std::string>& argv, const fs::path& scratch) {
  const fs::path outPath = scratch / "stdout";
  const fs::path errPath = scratch / "stderr";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0), ::dup2(out, 1), ::dup2(err, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  Ran r;
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    r.status = WEXITSTATUS(status);
  }
  r.out = toString(readFile(outPath));
  r.err = toString(readFile(errPath));
  return r;
}

std::string sha256Of(const Bytes& data) {
  return checksumHex(ChecksumAlgorithm::sha256, data.data(), data.size());
}

class WrittenByZelk : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    passwordFile = root / "password";
    // Beyond ASCII, so that both sides must take the same UTF-8 bytes.
    writeText(passwordFile, "tool p\xc3\xa4ssword \xf0\x9f\x90\x8e\n");
  }
  // What the generator's reader makes of `container`, and its exit status.
  std::pair<int, nlohmann::json> readBack(const fs::path& container, const fs::path& password) {
    const Ran r = run({ZELK_SYSTEM_PYTHON3, ZELK_VECTORS_GENERATOR, "--read", container.string(),
                       "--password-file", password.string()},
                      root);
    EXPECT_EQ(r.err, "");
    return {r.status, nlohmann::json::parse(r.out, nullptr, false)};
  }
  fs::path passwordFile;
};

// Both ciphers and both key derivations, each with the costs given on the command line; sizes
// at the edges of the writer's pieces (the first one is shorter) and of the chunk flag; a
// packed group.
TEST_F(WrittenByZelk, DecryptsUnderTheFormatsOtherReader) {
  const struct {
    const char* what;
    std::vector<std::string> options;
    const char* algorithm;
    const char* keyMode;
    std::int64_t iterations;
    std::optional<std::int64_t> memory, lanes;
    std::vector<std::pair<std::string, std::size_t>> files;  // names and sizes
  } cases[] = {
      {"AES-256 and PBKDF2",
       {"--cipher", "aes-256", "--kdf", "pbkdf2", "--iterations", "1234"},
       "AES_CTR",
       "PBKDF2",
       1234,
       {},
       {},
       {{"notes.txt", 1000}}},
      {"ChaCha20 and PBKDF2, past the first piece",
       {"--cipher", "chacha20", "--kdf", "pbkdf2", "--iterations", "1500"},
       "ChaCha20",
       "PBKDF2",
       1500,
       {},
       {},
       {{"photo.jpg", (600u << 10) + 1}}},
      {"AES-256 and PBKDF2, the least plaintext that sets chunk",
       {"--cipher", "aes-256", "--kdf", "pbkdf2", "--iterations", "1000"},
       "AES_CTR",
       "PBKDF2",
       1000,
       {},
       {},
       {{"film.mkv", 5242880}}},
      {"AES-256 and Argon2id, an empty file",
       {"--cipher", "aes-256", "--kdf", "argon2", "--argon2-passes", "2", "--argon2-memory", "256",
        "--argon2-lanes", "2"},
       "AES_CTR",
       "Argon2",
       2,
       256,
       2,
       {{"empty.dat", 0}}},
      {"ChaCha20 and Argon2id, a packed group",
       {"--cipher", "chacha20", "--kdf", "argon2", "--argon2-passes", "1", "--argon2-memory", "512",
        "--argon2-lanes", "4"},
       "ChaCha20",
       "Argon2",
       1,
       512,
       4,
       {{"a.txt", 3000}, {"b.bin", 700000}, {"c", 0}}},
  };
  std::uint32_t seed = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = dir / std::to_string(seed);
    fs::create_directories(folder);
    std::vector<std::string> args = {ZELK_BINARY, "encrypt"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"--password-file", passwordFile.string()});
    std::map<std::string, std::string> expected;  // name -> SHA-256
    for (const auto& [name, size] : c.files) {
      const Bytes content = patternBytes(size, ++seed);
      writeFile(folder / name, content);
      expected[name] = sha256Of(content);
      args.push_back((folder / name).string());
    }
    const Ran enc = run(args, root);
    ASSERT_EQ(enc.status, 0) << enc.err;
    const bool group = c.files.size() > 1;
    const fs::path container =
        folder / (group ? std::string("CombinedFiles.zelk") : c.files[0].first + ".zelk");
    ASSERT_TRUE(fs::exists(container));

    const auto [status, report] = readBack(container, passwordFile);
    ASSERT_TRUE(report.is_object()) << report;
    EXPECT_EQ(status, 0) << report;
    EXPECT_EQ(report.value("problems", nlohmann::json::array()), nlohmann::json::array());
    EXPECT_EQ(report["algorithm"], c.algorithm);
    EXPECT_EQ(report["keyMode"], c.keyMode);
    EXPECT_EQ(report["iterations"], c.iterations);
    EXPECT_EQ(report["argon2Memory"], c.memory ? nlohmann::json(*c.memory) : nlohmann::json());
    EXPECT_EQ(report["argon2Parallelism"], c.lanes ? nlohmann::json(*c.lanes) : nlohmann::json());
    if (group) {
      EXPECT_EQ(report["originalExtension"], "zip");
      std::map<std::string, std::string> entries;
      for (const auto& e : report["entries"]) entries[e[0].get<std::string>()] = e[1];
      EXPECT_EQ(entries, expected);
    } else {
      const std::string& name = c.files[0].first;
      EXPECT_EQ(report["originalExtension"], fs::path(name).extension().string().substr(1));
      EXPECT_EQ(report["plaintextLength"], c.files[0].second);
      EXPECT_EQ(report["plaintextSha256"], expected[name]);
    }

    // The reader is no rubber stamp: another password is refused.
    const fs::path wrong = root / "wrong";
    writeText(wrong, "tool password\n");
    const auto [wrongStatus, refusal] = readBack(container, wrong);
    EXPECT_EQ(wrongStatus, 1);
    EXPECT_TRUE(refusal.is_object() && refusal.contains("refused")) << refusal;
  }
}

}  // namespace
}  // namespace zelk::test
