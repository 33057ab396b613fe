// The frozen corpus of tests/vectors: containers written by an independent writer of the format
// (tests/vectors/make_vectors.py), each with the outcome `zelk decrypt` must give for it. A case
// that fails here means containers already written no longer open as they did; the fix belongs in
// the engine, never in the case.
#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "errors.h"
#include "services/file_decryption_service.h"
#include "test_support.h"

namespace zelk::test {
namespace {

const fs::path kVectors = ZELK_VECTORS_DIR;
const std::string kCorpusPassword = "correct horse";

// What a <case>.expect file says.
struct Expectation {
  std::string password = kCorpusPassword;
  std::string output;                        // single file: the output's name
  std::string plaintext;                     // and its SHA-256
  std::map<std::string, std::string> files;  // packed group: name -> SHA-256
  std::optional<std::string> error;          // the exact error text
  std::string rescuedName;                   // a group that failed to unpack: the archive kept
  std::string rescuedSha256;
  std::vector<std::string> problems;  // lines that could not be read
};

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

Expectation readExpectation(const fs::path& path) {
  Expectation e;
  std::ifstream in(path);
  if (!in) {
    e.problems.push_back("cannot read " + path.string());
    return e;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    const std::size_t last = rest.rfind(' ');
    if (key == "password") {
      e.password = rest;
    } else if (key == "output") {
      e.output = rest;
    } else if (key == "plaintext") {
      e.plaintext = rest;
    } else if (key == "error") {
      e.error = rest;
    } else if (key == "file" && last != std::string::npos) {
      e.files[rest.substr(0, last)] = rest.substr(last + 1);
    } else if (key == "rescued" && last != std::string::npos) {
      e.rescuedName = rest.substr(0, last);
      e.rescuedSha256 = rest.substr(last + 1);
    } else {
      e.problems.push_back("unreadable line: " + line);
    }
  }
  return e;
}

std::string sha256Of(const fs::path& path) {
  const Bytes data = readFile(path);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    return "EVP_Digest failed";
  }
  return toHex(std::span<const std::uint8_t>(digest, length));
}

std::vector<std::string> corpusCases() {
  std::vector<std::string> cases;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(kVectors, ec)) {
    if (entry.path().extension() == ".zelk") cases.push_back(entry.path().stem().string());
  }
  std::sort(cases.begin(), cases.end());
  return cases;
}

// Every file below `folder`, as paths relative to it.
std::vector<std::string> filesBelow(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_directory()) found.push_back(fs::relative(entry.path(), folder).string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

class Vectors : public ScratchTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(Vectors, DecryptsAsFrozen) {
  const std::string name = GetParam();
  const Expectation expect = readExpectation(kVectors / (name + ".expect"));
  ASSERT_TRUE(expect.problems.empty()) << ::testing::PrintToString(expect.problems);
  const std::string containerName = name + ".zelk";
  const fs::path container = dir / containerName;
  fs::copy_file(kVectors / containerName, container);

  std::optional<DecryptResult> result;
  std::string failure;
  try {
    result = FileDecryptionService::instance().decryptFile(
        {container.string(), expect.password, {}, false});
  } catch (const std::exception& e) {
    failure = errorText(e);
  }

  std::vector<std::string> expectedFolder{containerName};
  if (expect.error) {
    std::string message = *expect.error;
    replaceAll(message, "{dir}", dir.string());
    replaceAll(message, "{NUL}", std::string(1, '\0'));
    ASSERT_FALSE(result) << "decrypted to " << result->output << " instead of failing with\n"
                         << message;
    EXPECT_EQ(failure, message);
    if (!expect.rescuedName.empty()) {
      expectedFolder.push_back(expect.rescuedName);
      EXPECT_EQ(sha256Of(dir / expect.rescuedName), expect.rescuedSha256) << "the rescued archive";
    }
  } else if (!expect.files.empty()) {
    ASSERT_TRUE(result) << failure;
    EXPECT_TRUE(result->unpacked);
    std::vector<fs::path> expectedExtracted;
    for (const auto& [file, sha] : expect.files) {
      expectedFolder.push_back(file);
      expectedExtracted.push_back(dir / file);
      EXPECT_EQ(sha256Of(dir / file), sha) << file;
    }
    std::vector<fs::path> extracted = result->extracted;
    std::sort(extracted.begin(), extracted.end());
    std::sort(expectedExtracted.begin(), expectedExtracted.end());
    EXPECT_EQ(extracted, expectedExtracted);
  } else {
    ASSERT_TRUE(result) << failure;
    EXPECT_FALSE(result->unpacked);
    EXPECT_EQ(result->output, dir / expect.output);
    EXPECT_EQ(sha256Of(dir / expect.output), expect.plaintext);
    expectedFolder.push_back(expect.output);
  }
  // Nothing else: no temporary, no partial output, nothing beside or above the folder, and
  // nothing left in the temporary directory.
  std::sort(expectedFolder.begin(), expectedFolder.end());
  EXPECT_EQ(filesBelow(dir), expectedFolder);
  EXPECT_EQ(listFolder(root), (std::vector<std::string>{"tmp", "work"}));
  EXPECT_EQ(filesBelow(tmp), std::vector<std::string>{});
}

std::string caseName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
      '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, Vectors, ::testing::ValuesIn(corpusCases()), caseName);

}  // namespace
}  // namespace zelk::test
