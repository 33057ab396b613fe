// Encrypting files into containers: round trips, names, groups, and what a failure leaves.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <zip.h>

#include <cctype>
#include <csignal>
#include <fstream>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "archive/zip_pack.h"
#include "container_helpers.h"
#include "crypto/stream_cipher.h"
#include "errors.h"
#include "io/cleanup.h"
#include "io/temp_files.h"
#include "logger.h"
#include "service_access.h"
#include "services/file_decryption_service.h"
#include "utils/pure_native_functions.h"

namespace zelk::test {
namespace {

using Service = FileEncryptionService;

std::vector<std::pair<std::string, Bytes>> zipEntries(const fs::path& archive) {
  int error = 0;
  zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  EXPECT_NE(za, nullptr) << "not a ZIP archive: " << archive;
  std::vector<std::pair<std::string, Bytes>> out;
  if (za == nullptr) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
    Bytes data(st.size);
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    if (st.size > 0) zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE) << st.name;
    out.emplace_back(st.name, data);
  }
  zip_discard(za);
  return out;
}

class Encryption : public ScratchTest {
 protected:
  // Decrypts with the engine into a fresh folder and returns the bytes.
  Bytes roundTrip(const fs::path& container, const std::string& password) {
    const DecryptResult r =
        FileDecryptionService::instance().decryptFile({container.string(), password, {}, false});
    Bytes out = readFile(r.output);
    fs::remove(r.output);
    return out;
  }
  // The packed group of a group container, decrypted but not unpacked.
  fs::path decryptedGroup(const fs::path& container, const std::string& password) {
    const fs::path copy = root / "group.zelk";
    fs::copy_file(container, copy, fs::copy_options::overwrite_existing);
    const fs::path zip = root / "group.zip";
    writeFile(zip, {});
    // decrypt without unpacking: rewrite the extension so the engine leaves the archive alone
    rewriteHeader(copy, password, [](Header& h) { h["originalExtension"] = "bin"; });
    const DecryptResult r =
        FileDecryptionService::instance().decryptFile({copy.string(), password, {}, false});
    fs::rename(r.output, zip);
    return zip;
  }
};

// The key derivation does not meet the payload's size, so it is crossed with the empty and the
// one-byte payload only; each cipher is swept around the 1 MiB piece boundary and the 5 MiB
// threshold of the large-file path.
TEST_F(Encryption, RoundTripsForEveryCipherKdfAndSize) {
  struct Case {
    const char* algorithm;
    const char* kdf;
    std::size_t size;
  };
  std::vector<Case> cases;
  for (const char* algorithm : {"AES-256", "ChaCha20"}) {
    for (const char* kdf : {"PBKDF2", "Argon2"}) {
      for (std::size_t size : {0u, 1u}) cases.push_back({algorithm, kdf, size});
    }
    for (std::size_t size :
         {1048575u, 1048576u, 1048577u, 3u * 1048576u + 17u, 5242879u, 5242880u}) {
      cases.push_back({algorithm, "PBKDF2", size});
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.algorithm) + " " + c.kdf + " " + std::to_string(c.size));
    const fs::path input = dir / "input.dat";
    const Bytes content = patternBytes(c.size, static_cast<std::uint32_t>(c.size));
    writeFile(input, content);
    EncryptFilesArgs args = argsFor({input.string()}, "correct horse");
    args.algorithm = c.algorithm;
    args.keyDerivation = c.kdf;
    args.argon2Memory = 64;
    const fs::path container = Service::instance().encryptFiles(args);
    EXPECT_EQ(container, fs::path(input.string() + ".zelk"));
    const OpenedContainer opened = openContainer(container, "correct horse");
    EXPECT_EQ(opened.header["algorithm"],
              std::string(c.algorithm) == "ChaCha20" ? "ChaCha20" : "AES_CTR");
    EXPECT_EQ(opened.header["chunk"], c.size >= 5242880);
    EXPECT_EQ(opened.header["keyMode"], c.kdf);
    EXPECT_EQ(base64Decode(opened.header["iv"].get<std::string>()).size(),
              std::string(c.algorithm) == "ChaCha20" ? 12u : 16u);
    expectPayloadDecryptsTo(container, "correct horse", content);
    EXPECT_TRUE(roundTrip(container, "correct horse") == content);
    EXPECT_EQ(readFile(input), content);  // the input is never changed
  }
}

TEST_F(Encryption, DefaultsArePbkdf2With100000IterationsAndAesCtr) {
  const fs::path input = dir / "notes.txt";
  writeText(input, "defaults");
  EncryptFilesArgs args;
  args.paths = {input.string()};
  args.password = "pw";
  const OpenedContainer c = openContainer(Service::instance().encryptFiles(args), "pw");
  EXPECT_EQ(c.header["keyMode"], "PBKDF2");
  EXPECT_EQ(c.header["iterations"], 100000);
  EXPECT_EQ(c.header["algorithm"], "AES_CTR");
  EXPECT_FALSE(c.header.contains("argon2Memory"));
}

// The piece size is the user's to choose, but it never changes a byte of the container.
TEST_F(Encryption, PieceSizeNeverChangesTheBytes) {
  const Bytes content = patternBytes(6 * 1048576 + 5, 3);
  const fs::path input = dir / "big.bin";
  writeFile(input, content);
  for (std::optional<std::int64_t> chunk :
       {std::optional<std::int64_t>{}, std::optional<std::int64_t>{1},
        std::optional<std::int64_t>{3}, std::optional<std::int64_t>{0},
        std::optional<std::int64_t>{-4}, std::optional<std::int64_t>{1LL << 40}}) {
    SCOPED_TRACE(chunk ? std::to_string(*chunk) : "none");
    EncryptFilesArgs args = argsFor({input.string()}, "pw");
    args.customChunkSize = chunk;
    const fs::path container = Service::instance().encryptFiles(args);
    expectPayloadDecryptsTo(container, "pw", content);
  }
}

TEST_F(Encryption, KeyDerivationAndCipherAreChosenByExactNames) {
  const struct {
    const char* algorithm;
    const char* kdf;
    const char* header_algorithm;
    const char* keyMode;
  } cases[] = {
      {"AES", "PBKDF2", "AES_CTR", "PBKDF2"},       {"AES-256", "argon2", "AES_CTR", "PBKDF2"},
      {"", "Argon2id", "AES_CTR", "PBKDF2"},        {"chacha20", "", "AES_CTR", "PBKDF2"},
      {"ChaCha20", "Argon2", "ChaCha20", "Argon2"},
  };
  const fs::path input = dir / "a.txt";
  writeText(input, "x");
  for (const auto& c : cases) {
    EncryptFilesArgs args = argsFor({input.string()}, "pw");
    args.algorithm = c.algorithm;
    args.keyDerivation = c.kdf;
    args.argon2Memory = 64;
    const OpenedContainer opened = openContainer(Service::instance().encryptFiles(args), "pw");
    EXPECT_EQ(opened.header["algorithm"], c.header_algorithm) << c.algorithm;
    EXPECT_EQ(opened.header["keyMode"], c.keyMode) << c.kdf;
  }
}

TEST_F(Encryption, KeyInformationFollowsTheArguments) {
  const KeyInfo pbkdf2 = ServiceAccess::getMainKeyAndInfo(7, 8, 9, 50000, "PBKDF2", "pw");
  EXPECT_EQ(pbkdf2.keyMode, "PBKDF2");
  EXPECT_EQ(pbkdf2.iterations, 50000);
  EXPECT_FALSE(pbkdf2.argon2Memory);
  EXPECT_FALSE(pbkdf2.argon2Parallelism);
  EXPECT_EQ(pbkdf2.fullKey, pbkdf2HmacSha256("pw", pbkdf2.salt, 50000, 64));

  const KeyInfo argon = ServiceAccess::getMainKeyAndInfo(std::nullopt, std::nullopt, std::nullopt,
                                                         std::nullopt, "Argon2", "pw");
  EXPECT_EQ(argon.iterations, 3);
  EXPECT_EQ(argon.argon2Memory, 4096);
  EXPECT_EQ(argon.argon2Parallelism, 1);
  EXPECT_EQ(argon.salt.size(), 16u);
  EXPECT_EQ(argon.fullKey, argon2id("pw", argon.salt, 3, 4096, 1, 64));
  EXPECT_NE(argon.salt, pbkdf2.salt);
}

// Unicode is hashed as its UTF-8 bytes without normalisation: "é" precomposed and decomposed
// are different passwords.
TEST_F(Encryption, PasswordsAreNotNormalised) {
  const Bytes salt(16, 5);
  EXPECT_NE(deriveMainKeyPBKDF2("caf\xC3\xA9", salt, 10),
            deriveMainKeyPBKDF2("cafe\xCC\x81", salt, 10));
  EXPECT_EQ(deriveMainKeyPBKDF2("caf\xC3\xA9", salt, 10),
            deriveMainKeyPBKDF2("caf\xC3\xA9", salt, 10));
}

TEST_F(Encryption, RefusedParametersFailBeforeAnythingIsWritten) {
  const fs::path input = dir / "a.txt";
  writeText(input, "x");
  const auto before = listFolder(dir);
  EncryptFilesArgs args = argsFor({input.string()}, "pw");
  args.keyDerivation = "Argon2";
  args.argon2Parallelism = 4;
  args.argon2Memory = 16;
  EXPECT_THROW(Service::instance().encryptFiles(args), std::invalid_argument);
  args = argsFor({input.string()}, "pw");
  args.customIterations = kPbkdf2MaxIterations + 1;
  EXPECT_THROW(Service::instance().encryptFiles(args), std::invalid_argument);
  EXPECT_EQ(listFolder(dir), before);
}

// ChaCha20's keystream covers 256 GiB; a longer plaintext is refused before the key derivation,
// tried on a file of that length that is one hole and takes no room. A run that passes the
// check stops at its stop request, which it looks at after the derivation.
TEST_F(Encryption, AChaCha20PlaintextBeyond256GiBIsRefusedBeforeAnyWork) {
  const struct {
    const char* algorithm;
    std::uint64_t size;
    const char* outcome;
  } cases[] = {
      {"ChaCha20", kChaCha20MaxPayload, "Cancelled"},
      {"ChaCha20", kChaCha20MaxPayload + 1, "ChaCha20 payloads are limited to 256 GiB"},
      {"AES", kChaCha20MaxPayload + 1, "Cancelled"},
  };
  const fs::path input = dir / "big.bin";
  writeText(input, "");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.algorithm << ", " << c.size << " bytes");
    if (!resizeSparse(input, c.size)) GTEST_SKIP() << "no file of 256 GiB here";
    EncryptFilesArgs args = argsFor({input.string()}, "pw");
    args.algorithm = c.algorithm;
    StopRequest stop;
    stop.request();
    args.stop = &stop;
    std::string outcome = "succeeded";
    try {
      Service::instance().encryptFiles(args);
    } catch (const std::exception& e) {
      outcome = errorText(e);
    }
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(listFolder(dir), std::vector<std::string>{"big.bin"});
  }
}

TEST_F(Encryption, ServiceMessages) {
  try {
    Service::instance().encryptFiles(argsFor({}, "pw"));
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(errorText(e), "Exception: Keine Dateien ausgewählt.");
  }
  const std::string missing = (dir / "missing.txt").string();
  try {
    Service::instance().encryptFiles(argsFor({missing}, "pw"));
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(errorText(e), "Exception: Datei existiert nicht: " + missing);
  }
  EXPECT_TRUE(listFolder(dir).empty());
  // Something that is not a file fails with the file system's own error, naming the path.
  fs::create_directory(dir / "folder");
  try {
    Service::instance().encryptFiles(argsFor({(dir / "folder").string()}, "pw"));
    ADD_FAILURE();
  } catch (const FileSystemError& e) {
    EXPECT_EQ(errorText(e), "Cannot read \"" + (dir / "folder").string() + "\": Is a directory");
  }
  EXPECT_EQ(listFolder(dir), std::vector<std::string>{"folder"});
}

// A device would be read until the disk is full and a FIFO would block for ever: only regular
// files (and links to them) are encrypted, alone or in a group, and nothing is written for the
// others. Nothing here may block: a FIFO without a writer is the case that would.
TEST_F(Encryption, InputsThatAreNotRegularFilesAreRefusedWithoutBlocking) {
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero-link");
  writeText(dir / "plain.txt", "plain");
  const std::vector<std::string> before = listFolder(dir);
  for (const fs::path& odd : {fs::path("/dev/zero"), dir / "zero-link", dir / "pipe"}) {
    for (const bool group : {false, true}) {
      SCOPED_TRACE(odd.string() + (group ? " in a group" : " alone"));
      std::vector<std::string> paths{odd.string()};
      if (group) paths = {(dir / "plain.txt").string(), odd.string()};
      try {
        Service::instance().encryptFiles(argsFor(paths, "pw"));
        ADD_FAILURE() << "accepted";
      } catch (const FileSystemError& e) {
        EXPECT_EQ(errorText(e), "Cannot read \"" + odd.string() + "\": it is not a regular file");
      }
      EXPECT_EQ(listFolder(dir), before);
      for (const auto& e : fs::recursive_directory_iterator(tmp)) {
        EXPECT_FALSE(e.is_regular_file()) << "left in the private directory: " << e.path();
      }
    }
  }
}

// What is packed must unpack: names that the unpacker refuses, or that lead elsewhere on other
// systems, are refused when the group is packed, naming the file, before anything is written.
TEST_F(Encryption, GroupMembersWhoseNamesCannotBeUnpackedAreRefused) {
  writeText(dir / "plain.txt", "plain");
  const std::pair<const char*, const char*> cases[] = {
      {"C:notes.txt", "the name carries a drive letter"},
      {"..\\evil", "the name leads out of the target folder"},
      {"a\\b.txt", "the name holds a backslash"},
      {"line\nfeed.txt", "the name holds a control character"},
      {"esc\x1b[31m.txt", "the name holds a control character"},
      {"c1\xc2\x9b.txt", "the name holds a control character"},
      {"latin\xe9.txt", "the name is not UTF-8 text"},
  };
  for (const auto& [name, why] : cases) {
    SCOPED_TRACE(name);
    writeText(dir / name, "odd");
    const std::vector<std::string> before = listFolder(dir);
    try {
      Service::instance().encryptFiles(
          argsFor({(dir / "plain.txt").string(), (dir / name).string()}, "pw"));
      ADD_FAILURE() << "accepted";
    } catch (const ArchiveError& e) {
      EXPECT_EQ(errorText(e),
                "Cannot pack \"" + printable((dir / name).string()) + "\" into the group: " + why);
    }
    EXPECT_EQ(listFolder(dir), before);
    fs::remove(dir / name);
  }
}

// The bytes read must be the bytes the file had when it was opened. A file of /proc reports a
// size of 0 and then reads as text: the same mismatch as a file that changes while it is read.
TEST_F(Encryption, AFileThatChangesWhileItIsReadFailsTheRun) {
  ASSERT_EQ(fs::file_size("/proc/self/status"), 0u);
  fs::create_symlink("/proc/self/status", dir / "status");
  try {
    Service::instance().encryptFiles(argsFor({(dir / "status").string()}, "pw"));
    ADD_FAILURE() << "accepted";
  } catch (const FileSystemError& e) {
    EXPECT_EQ(errorText(e),
              "Cannot encrypt \"" + (dir / "status").string() + "\": it changed while it was read");
  }
  EXPECT_EQ(listFolder(dir), std::vector<std::string>{"status"});
}

namespace {

// Whether process `pid` has `file` open for reading the way the packer does (a blocking open; the
// program's own opens for checking are non-blocking).
// True while `pid` reads `file` into the packed archive: it has the file open with blocking
// reads (not the test's own non-blocking probe) and the archive exists, which it does only after
// every member's state was taken (the member is opened once before that, to record its state).
bool packerHasOpen(pid_t pid, const fs::path& file) {
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  const std::string privateDir = privateTempDirectoryPath().string() + "/";
  bool reading = false;
  bool packing = false;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fds, ec)) {
    std::error_code linkError;
    const fs::path target = fs::read_symlink(entry.path(), linkError);
    // The archive: unnamed beside the members (shown as deleted), or in the private directory.
    const std::string shown = target.string();
    const std::string besideMembers = file.parent_path().string() + "/#";
    if (shown.rfind(privateDir, 0) == 0 ||
        (shown.rfind(besideMembers, 0) == 0 && shown.size() > 10 &&
         shown.compare(shown.size() - 10, 10, " (deleted)") == 0)) {
      packing = true;
    }
    if (target != file) continue;
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" +
                       entry.path().filename().string());
    std::string key;
    std::string flags;
    while (info >> key >> flags) {
      if (key == "flags:" && (std::stoul(flags, nullptr, 8) & O_NONBLOCK) == 0) reading = true;
    }
  }
  return reading && packing;
}

}  // namespace

// A member that changes while it is packed fails the run: the archive would hold neither its old
// content nor its new one. The run is stopped while it reads the member, the member grows, and
// the run goes on.
TEST_F(Encryption, AGroupMemberThatChangesWhileItIsPackedFailsTheRun) {
  const fs::path big = dir / "big.bin";
  writeFile(big, patternBytes(48 << 20, 11));
  writeText(dir / "small.txt", "small");
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(pipeFds[0]);
    try {
      Service::instance().encryptFiles(argsFor({big.string(), (dir / "small.txt").string()}, "pw"));
    } catch (const std::exception& e) {
      const std::string text = errorText(e);
      (void)!::write(pipeFds[1], text.data(), text.size());
      ::_exit(3);
    }
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  bool caught = false;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (packerHasOpen(pid, big)) {
      ::kill(pid, SIGSTOP);
      std::ofstream(big, std::ios::binary | std::ios::app) << "more";
      ::kill(pid, SIGCONT);
      caught = true;
      break;
    }
  }
  if (caught) {
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  }
  std::string message(4096, '\0');
  const ssize_t n = ::read(pipeFds[0], message.data(), message.size());
  message.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  ::close(pipeFds[0]);
  if (!caught) GTEST_SKIP() << "the run had packed the member before it could be stopped";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(message, "Cannot encrypt \"" + big.string() + "\": it changed while it was read");
  EXPECT_EQ(listFolder(dir), (std::vector<std::string>{"big.bin", "small.txt"}));
  EXPECT_TRUE(listFolder(privateTempDirectory()).empty());
}

TEST_F(Encryption, OriginalExtensionIsTheTextAfterTheLastDotOfTheName) {
  const std::pair<const char*, const char*> cases[] = {
      {"report.pdf", "pdf"}, {"archive.tar.gz", "gz"}, {"README", ""},
      {"my.dir/README", ""}, {".bashrc", "bashrc"},    {"trailing.", ""},
  };
  for (const auto& [name, extension] : cases) {
    const fs::path input = dir / name;
    fs::create_directories(input.parent_path());
    writeText(input, "x");
    const fs::path container = Service::instance().encryptFiles(argsFor({input.string()}, "pw"));
    EXPECT_EQ(container, fs::path(input.string() + ".zelk"));
    EXPECT_EQ(openContainer(container, "pw").header["originalExtension"], extension) << name;
  }
}

// Told to replace, a second run replaces the first container in place.
// The extension comes back as part of the decrypted file's name: one that the header cannot hold
// (not UTF-8) or that decryption refuses (a backslash) is refused before anything is written, as
// a group refuses such member names; a backslash before the last dot is in no extension, and
// such a file comes back whole.
TEST_F(Encryption, ASingleFileWhoseExtensionCouldNotComeBackIsRefused) {
  const std::pair<const char*, const char*> refused[] = {
      {"notes.a\\b", "its extension \"a\\b\" holds a backslash"},
      {"latin.caf\xE9", "its extension \"caf\xE9\" is not UTF-8 text"},
      {"half.\xE2\x82", "its extension \"\xE2\x82\" is not UTF-8 text"},
      {"bell.t\x07xt", "its extension \"t\\x07xt\" holds a control character"},
      {"c1.t\xc2\x9bxt", "its extension \"t\\xc2\\x9bxt\" holds a control character"},
  };
  for (const auto& [name, why] : refused) {
    SCOPED_TRACE(name);
    const fs::path input = dir / name;
    writeText(input, "text");
    try {
      Service::instance().encryptFiles(argsFor({input.string()}, "pw"));
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& e) {
      EXPECT_EQ(errorText(e), "Cannot encrypt \"" + input.string() + "\": " + why);
    }
    EXPECT_EQ(listFolder(dir), std::vector<std::string>{name});
    fs::remove(input);
  }
  const fs::path input = dir / "a\\b.txt";
  writeText(input, "back");
  const fs::path container = Service::instance().encryptFiles(argsFor({input.string()}, "pw"));
  fs::remove(input);
  EXPECT_EQ(toString(roundTrip(container, "pw")), "back");
}

TEST_F(Encryption, EncryptingTwiceReplacesTheFirstContainer) {
  const fs::path input = dir / "a.txt";
  writeText(input, "first");
  const fs::path first = Service::instance().encryptFiles(argsFor({input.string()}, "pw"));
  const Bytes firstBytes = readFile(first);
  writeText(input, "second");
  EXPECT_EQ(Service::instance().encryptFiles(argsFor({input.string()}, "pw")), first);
  EXPECT_NE(readFile(first), firstBytes);
  EXPECT_EQ(toString(roundTrip(first, "pw")), "second");
  EXPECT_EQ(listFolder(dir), (std::vector<std::string>{"a.txt", "a.txt.zelk"}));
}

// The name of the temporary file is used only when it is free: a user's file of that name stays.
TEST_F(Encryption, TemporaryNamesNeverTakeAUsersFile) {
  const fs::path input = dir / "report.pdf";
  writeText(input, "content");
  writeText(dir / "report.pdf.tmp", "the user's own file");
  const fs::path container = Service::instance().encryptFiles(argsFor({input.string()}, "pw"));
  EXPECT_EQ(toString(readFile(dir / "report.pdf.tmp")), "the user's own file");
  EXPECT_EQ(listFolder(dir),
            (std::vector<std::string>{"report.pdf", "report.pdf.tmp", "report.pdf.zelk"}));
  EXPECT_EQ(toString(roundTrip(container, "pw")), "content");

  // A link at the temporary name is not followed either.
  writeText(root / "outside.txt", "outside");
  fs::remove(dir / "report.pdf.tmp");
  fs::create_symlink(root / "outside.txt", dir / "report.pdf.tmp");
  Service::instance().encryptFiles(argsFor({input.string()}, "pw"));
  EXPECT_EQ(toString(readFile(root / "outside.txt")), "outside");
  EXPECT_TRUE(fs::is_symlink(dir / "report.pdf.tmp"));
}

// A run that fails halfway (here: the disk refuses more than 1 MiB) leaves the previous container
// whole and removes every temporary file it made.
TEST_F(Encryption, AFailedRunKeepsThePreviousContainer) {
  const fs::path input = dir / "big.bin";
  writeText(input, "old content");
  const fs::path container = Service::instance().encryptFiles(argsFor({input.string()}, "pw"));
  const Bytes good = readFile(container);
  writeFile(input, patternBytes(3 << 20));
  EXPECT_EXIT(
      withDiskLimit(1 << 20,
                    [&] { Service::instance().encryptFiles(argsFor({input.string()}, "pw")); }),
      ::testing::ExitedWithCode(3),
      "^Cannot write \"" + container.string() + "\": File too large\n$");
  EXPECT_EQ(readFile(container), good);
  EXPECT_EQ(listFolder(dir), (std::vector<std::string>{"big.bin", "big.bin.zelk"}));
}

TEST_F(Encryption, GroupsArePackedIntoCombinedFiles) {
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  fs::create_directories(dir / "c");
  writeText(dir / "a/x.txt", "x from a");
  writeText(dir / "c/y.txt", "y from c");
  writeText(dir / "b/x.txt", "x from b");
  const fs::path container = Service::instance().encryptFiles(argsFor(
      {(dir / "a/x.txt").string(), (dir / "c/y.txt").string(), (dir / "b/x.txt").string()}, "pw"));
  EXPECT_EQ(container, dir / "a/CombinedFiles.zelk");
  const OpenedContainer opened = openContainer(container, "pw");
  EXPECT_EQ(opened.header["originalExtension"], "zip");
  const auto entries = zipEntries(decryptedGroup(container, "pw"));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, "x.txt");
  EXPECT_EQ(toString(entries[0].second), "x from b");  // the later file takes the earlier's place
  EXPECT_EQ(entries[1].first, "y.txt");
  EXPECT_EQ(toString(entries[1].second), "y from c");
  // The packed group never stays behind in the private temporary directory.
  EXPECT_TRUE(listFolder(privateTempDirectory()).empty());
}

// Missing members are skipped with a warning each, logged from the worker thread as the
// application runs it; a group left with no member at all fails instead of giving an empty one.
TEST_F(Encryption, MissingGroupMembersAreWarnedAboutAndAGroupOfNoneFails) {
  const std::string first = (dir / "gone1.txt").string();
  const std::string second = (dir / "gone2.txt").string();
  writeText(dir / "here.txt", "here");
  testing::internal::CaptureStdout();
  setupLogger();
  fs::path container;
  std::string failure;
  std::thread worker([&] {
    container =
        Service::instance().encryptFiles(argsFor({first, (dir / "here.txt").string()}, "pw"));
    try {
      Service::instance().encryptFiles(argsFor({first, second}, "pw"));
    } catch (const Exception& e) {
      failure = errorText(e);
    }
  });
  worker.join();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(container, dir / "CombinedFiles.zelk");
  EXPECT_NE(out.find("WARNING: "), std::string::npos);
  EXPECT_NE(out.find(": Datei nicht gefunden: " + first + "\n"), std::string::npos);
  EXPECT_NE(out.find(": Datei nicht gefunden: " + second + "\n"), std::string::npos);
  EXPECT_NE(out.find("INFO: "), std::string::npos);
  EXPECT_NE(out.find(": Kleine Datei verschlüsselt => " + container.string()), std::string::npos);
  EXPECT_EQ(out.find("ZELKSuite"), std::string::npos);
  const auto entries = zipEntries(decryptedGroup(container, "pw"));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first, "here.txt");
  EXPECT_EQ(failure, "Exception: Keine der ausgewählten Dateien existiert.");
  EXPECT_EQ(listFolder(dir), (std::vector<std::string>{"CombinedFiles.zelk", "here.txt"}));
}

// Keeping both, a second group never wipes out the first: it takes the next free name.
TEST_F(Encryption, ASecondGroupTakesTheNextFreeName) {
  writeText(dir / "p.txt", "p");
  writeText(dir / "q.txt", "q");
  const std::vector<std::string> group = {(dir / "p.txt").string(), (dir / "q.txt").string()};
  EncryptFilesArgs args = argsFor(group, "pw");
  args.whenTaken = always(TakenChoice::keepBoth);
  EXPECT_EQ(Service::instance().encryptFiles(args), dir / "CombinedFiles.zelk");
  const Bytes first = readFile(dir / "CombinedFiles.zelk");
  EXPECT_EQ(Service::instance().encryptFiles(args), dir / "CombinedFiles (2).zelk");
  EXPECT_EQ(Service::instance().encryptFiles(args), dir / "CombinedFiles (3).zelk");
  EXPECT_EQ(readFile(dir / "CombinedFiles.zelk"), first);
}

TEST_F(Encryption, LargeGroupsStreamAndTakeTheLargePath) {
  writeFile(dir / "one.bin", patternBytes(3 << 20, 1));
  writeFile(dir / "two.bin", patternBytes(3 << 20, 2));
  const fs::path container = Service::instance().encryptFiles(
      argsFor({(dir / "one.bin").string(), (dir / "two.bin").string()}, "pw"));
  EXPECT_EQ(openContainer(container, "pw").header["chunk"], true);
  const auto entries = zipEntries(decryptedGroup(container, "pw"));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0].second == patternBytes(3 << 20, 1));
  EXPECT_TRUE(entries[1].second == patternBytes(3 << 20, 2));
}

// A group of every kind at once (many small random files, a few of 1 MiB, text that is deflated,
// an empty file, members of different modes) unpacks, through the decrypting service, to the very
// bytes it was packed from, and each entry records its member's mode.
TEST_F(Encryption, AMixedGroupRoundTripsByteForByte) {
  std::string text;
  for (int line = 0; text.size() < (1u << 20) + 4321; ++line) {
    text += "int field_" + std::to_string(line % 613) + " = read(" + std::to_string(line % 89) +
            ", \"a line of source text\");\n";
  }
  struct Member {
    std::string name;
    Bytes content;
    mode_t mode;
  };
  std::vector<Member> members;
  for (std::uint32_t i = 0; i < 300; ++i) {
    members.push_back({"small" + std::to_string(i) + ".bin", patternBytes(4096, 100 + i), 0644});
  }
  for (std::uint32_t i = 0; i < 3; ++i) {
    members.push_back({"large" + std::to_string(i) + ".bin", patternBytes(1u << 20, 10 + i), 0600});
  }
  members.push_back({"text.txt", toBytes(text), 0644});
  members.push_back({"text-small.txt", toBytes(text.substr(0, 3000)), 0640});
  members.push_back({"empty", {}, 0644});
  const fs::path sources = dir / "sources";
  fs::create_directories(sources);
  std::vector<std::string> paths;
  for (const Member& member : members) {
    writeFile(sources / member.name, member.content);
    fs::permissions(sources / member.name, static_cast<fs::perms>(member.mode));
    paths.push_back((sources / member.name).string());
  }
  const fs::path container = Service::instance().encryptFiles(argsFor(paths, "pw"));

  // The modes, as the archive records them.
  const fs::path zip = decryptedGroup(container, "pw");
  int error = 0;
  zip_t* za = zip_open(zip.c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(za, nullptr);
  ASSERT_EQ(zip_get_num_entries(za, 0), static_cast<zip_int64_t>(members.size()));
  for (std::size_t i = 0; i < members.size(); ++i) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    EXPECT_EQ(zip_file_get_external_attributes(za, i, 0, &system, &attributes), 0);
    EXPECT_EQ(system, ZIP_OPSYS_UNIX) << members[i].name;
    EXPECT_EQ(attributes >> 16, S_IFREG | members[i].mode) << members[i].name;
  }
  zip_discard(za);

  // The bytes, unpacked into a folder of their own.
  const fs::path unpacked = dir / "unpacked";
  fs::create_directories(unpacked);
  fs::rename(container, unpacked / container.filename());
  FileDecryptionService::instance().decryptFile(
      {(unpacked / container.filename()).string(), Secret(std::string_view("pw")), {}, false});
  for (const Member& member : members) {
    EXPECT_TRUE(readFile(unpacked / member.name) == member.content) << member.name;
  }
}

// The packed plaintext lives in a directory only its user can enter, in a file only its user
// can read.
// A group is staged without a name in its own folder, so it needs no temporary directory at all
// where that folder takes unnamed files; the temporary directory, where it is needed and missing,
// is named.
TEST_F(Encryption, AMissingTemporaryDirectoryIsNamed) {
  writeText(dir / "a.txt", "a");
  writeText(dir / "b.txt", "b");
  const fs::path missing = root / "no-such-dir";
  ::setenv("TMPDIR", missing.c_str(), 1);
  EXPECT_EQ(Service::instance().encryptFiles(
                argsFor({(dir / "a.txt").string(), (dir / "b.txt").string()}, "pw")),
            dir / "CombinedFiles.zelk");
  EXPECT_EQ(listFolder(dir), (std::vector<std::string>{"CombinedFiles.zelk", "a.txt", "b.txt"}));
  EXPECT_FALSE(fs::exists(missing));
  try {
    privateTempDirectory();
    ADD_FAILURE() << "accepted";
  } catch (const FileSystemError& e) {
    EXPECT_EQ(errorText(e), "Cannot use the temporary directory \"" + missing.string() +
                                "\": No such file or directory");
  }
}

// A small temporary directory (a RAM-sized tmpfs) does not limit a group: it is staged in its own
// folder. A folder without room for it is refused before anything is written, and named.
TEST_F(Encryption, AGroupNeedsRoomInItsFolderOnly) {
  SmallFileSystem smallTemp(tmp, "1m");
  if (!smallTemp.mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  writeFile(dir / "one.bin", patternBytes(3 << 20, 1));
  writeFile(dir / "two.bin", patternBytes(3 << 20, 2));
  const fs::path container = Service::instance().encryptFiles(
      argsFor({(dir / "one.bin").string(), (dir / "two.bin").string()}, "pw"));
  EXPECT_EQ(container, dir / "CombinedFiles.zelk");
  EXPECT_EQ(listFolder(dir),
            (std::vector<std::string>{"CombinedFiles.zelk", "one.bin", "two.bin"}));

  SmallFileSystem smallFolder(root / "small", "4m");
  ASSERT_TRUE(smallFolder.mounted());
  writeText(root / "small/first.txt", "first");
  try {
    Service::instance().encryptFiles(
        argsFor({(root / "small/first.txt").string(), (dir / "one.bin").string(),
                 (dir / "two.bin").string()},
                "pw"));
    ADD_FAILURE() << "accepted";
  } catch (const FileSystemError& e) {
    const std::string text = errorText(e);
    EXPECT_EQ(text.rfind("Cannot encrypt the group in \"" + (root / "small").string() +
                             "\": No space left on device (",
                         0),
              0u)
        << text;
  }
  EXPECT_EQ(listFolder(root / "small"), std::vector<std::string>{"first.txt"});
}

TEST_F(Encryption, PackedPlaintextIsPrivate) {
  const mode_t oldMask = ::umask(0);
  const fs::path tempDir = privateTempDirectory();
  struct stat st {};
  ASSERT_EQ(::lstat(tempDir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());

  const fs::path archive = tempDir / "zelk_test0000.zip";
  ASSERT_TRUE(File::createExclusive(archive, 0600).isOpen());
  writeText(dir / "secret.txt", "plaintext");
  writeZipFile(archive, {{"secret.txt", dir / "secret.txt"}}, 0);
  ASSERT_EQ(::stat(archive.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::umask(oldMask);

  // A directory of that name that others could read and enter, but not write in, is made
  // private and kept. (One that others could write in, or a link, is replaced: see below.)
  fs::remove_all(tempDir);
  fs::create_directory(tempDir);
  fs::permissions(tempDir, fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
  EXPECT_EQ(privateTempDirectory(), tempDir);
  EXPECT_EQ(fs::symlink_status(tempDir).permissions() & fs::perms::mask, fs::perms::owner_all);
}

// The program's log, written to a file while it lives; standard output again afterwards, however
// the test ends.
class LogCapture {
 public:
  explicit LogCapture(const fs::path& file) : _file(file), _stream(std::fopen(file.c_str(), "w")) {
    if (_stream != nullptr) setupLogger(_stream, kLevelAll);
  }
  ~LogCapture() {
    setupLogger();
    if (_stream != nullptr) std::fclose(_stream);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::string text() const { return toString(readFile(_file)); }
  // How many lines are warnings.
  std::size_t warnings() const {
    const std::string log = text();
    std::size_t count = 0;
    for (std::size_t at = log.find("WARNING: "); at != std::string::npos;
         at = log.find("WARNING: ", at + 1)) {
      ++count;
    }
    return count;
  }

 private:
  fs::path _file;
  std::FILE* _stream;
};

// What may stand at the fixed name "zelk-<uid>" before a run makes it: in a shared temporary
// directory anyone can take the name first. Each row says whether the run keeps the name.
struct FixedNameCase {
  const char* name;
  bool kept;
};
void PrintTo(const FixedNameCase& c, std::ostream* out) {
  *out << c.name;
}

class FixedName : public Encryption, public ::testing::WithParamInterface<FixedNameCase> {
 protected:
  // The state of what stands at `path`, to see that a run left it exactly as it was: its type,
  // owner, mode and link target, and what lies in it (or what it holds, for a file).
  std::string stateOf(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "nothing";
    std::string state = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid);
    std::error_code ec;
    if (S_ISLNK(st.st_mode)) state += " -> " + fs::read_symlink(path, ec).string();
    if (S_ISREG(st.st_mode)) state += " holding " + toString(readFile(path));
    const fs::path listed = S_ISLNK(st.st_mode) ? fs::read_symlink(path, ec) : path;
    if (fs::is_directory(listed, ec)) {
      for (const std::string& name : listFolder(listed)) state += " " + name;
    }
    return state;
  }
  // Puts the row's occupant at `fixed`; a reason when this account cannot.
  std::optional<std::string> occupy(const std::string& row, const fs::path& fixed) {
    const auto ownDirectory = [&](fs::perms mode) {
      fs::create_directory(fixed);
      writeText(fixed / "zelk_planted.zip", "whoever could write there put this");
      fs::permissions(fixed, mode);
    };
    if (row == "free") return std::nullopt;
    if (row == "our private directory") ownDirectory(fs::perms::owner_all);
    if (row == "our directory, readable by others") {
      ownDirectory(fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                   fs::perms::others_read | fs::perms::others_exec);
    }
    if (row == "a file") writeText(fixed, "someone's file");
    if (row == "a link to a directory of ours") {
      fs::create_directory(root / "ours");
      fs::permissions(root / "ours", fs::perms::owner_all);
      writeText(root / "ours" / "kept.txt", "not for the program");
      fs::create_directory_symlink(root / "ours", fixed);
    }
    if (row == "a link to nothing") fs::create_directory_symlink(root / "nothing", fixed);
    if (row == "a directory of another user") {
      if (::geteuid() != 0) {
        return "a directory of another user can only be made by root; this runs as uid " +
               std::to_string(::geteuid());
      }
      ownDirectory(fs::perms::owner_all);
      if (::chown(fixed.c_str(), kOtherUser, kOtherUser) != 0) return "chown failed";
    }
    if (row == "our directory, open to all") ownDirectory(fs::perms::all);
    if (row == "our directory, group-writable") {
      ownDirectory(fs::perms::owner_all | fs::perms::group_all);
    }
    if (row == "our directory that cannot be made private") {
      ownDirectory(fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                   fs::perms::others_read | fs::perms::others_exec);
      if (!setImmutable(fixed, true)) {
        return "no immutable directories here (needs root and a file system with the flag)";
      }
      immutable = fixed;
    }
    return std::nullopt;
  }
  void TearDown() override {
    if (!immutable.empty()) setImmutable(immutable, false);
    Encryption::TearDown();
  }
  static constexpr uid_t kOtherUser = 4242;
  fs::path immutable;
};

// The name is kept when it is free or already the user's private directory (or only readable by
// others, which is taken away). Anything else is left exactly as it stands, and the run works in
// a new directory of its own, made with mkdtemp beside the name, mode 0700: the group is packed
// and encrypted there, the log says so once, and finding and clearing the program's temporary
// files ("Clear Cache") use that directory for the rest of the process.
TEST_P(FixedName, ARunAlwaysHasADirectoryOfItsOwn) {
  const FixedNameCase c = GetParam();
  const fs::path fixed = tmp / ("zelk-" + std::to_string(::geteuid()));
  if (const std::optional<std::string> why = occupy(c.name, fixed)) GTEST_SKIP() << *why;
  const std::string before = stateOf(fixed);

  const LogCapture capture(root / "log.txt");
  const fs::path used = privateTempDirectory();
  writeText(dir / "a.txt", "a");
  writeText(dir / "b.txt", "b");
  const fs::path container = Service::instance().encryptFiles(
      argsFor({(dir / "a.txt").string(), (dir / "b.txt").string()}, "pw"));
  TempOutput named = privateTemporary("zelk_named.zip", 0600, false);
  const std::string log = capture.text();

  struct stat st {};
  ASSERT_EQ(::lstat(used.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(used.parent_path(), tmp);
  EXPECT_EQ(privateTempDirectory(), used);
  EXPECT_EQ(privateTempDirectoryPath(), used);
  EXPECT_EQ(named.path().parent_path(), used);
  const auto entries = zipEntries(decryptedGroup(container, "pw"));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(toString(entries[0].second), "a");
  EXPECT_EQ(toString(entries[1].second), "b");

  const std::string warning = "The temporary directory \"" + fixed.string() + "\" is not usable";
  if (c.kept) {
    EXPECT_EQ(used, fixed);
    EXPECT_EQ(capture.warnings(), 0u) << log;
    // What a dead run left there went at the first use.
    EXPECT_FALSE(fs::exists(fixed / "zelk_planted.zip"));
  } else {
    const std::string prefix = fixed.filename().string() + "-";
    const std::string name = used.filename().string();
    EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
    EXPECT_EQ(name.size(), prefix.size() + 6) << name;
    EXPECT_EQ(stateOf(fixed), before);
    // One warning, naming both directories.
    ASSERT_EQ(capture.warnings(), 1u) << log;
    const std::size_t at = log.find("WARNING: ");
    const std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(line.find(warning), std::string::npos) << line;
    EXPECT_NE(line.find("using \"" + used.string() + "\" instead"), std::string::npos) << line;
  }

  // Clearing empties the directory in use, and only that one.
  named.discard();
  writeText(used / "zelk_left.zip", "left behind");
  const ClearedFiles cleared = clearTemporaryFiles(privateTempDirectoryPath());
  EXPECT_TRUE(cleared.existed);
  EXPECT_EQ(cleared.removed, 1u);
  EXPECT_TRUE(listFolder(used).empty());
  if (!c.kept) {
    EXPECT_EQ(stateOf(fixed), before);
  }
}

// The row's name in letters and digits, as a test name.
std::string occupantName(const ::testing::TestParamInfo<FixedNameCase>& row) {
  std::string name;
  for (const char* p = row.param.name; *p != '\0'; ++p) {
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(
    Occupants, FixedName,
    ::testing::Values(FixedNameCase{"free", true}, FixedNameCase{"our private directory", true},
                      FixedNameCase{"our directory, readable by others", true},
                      FixedNameCase{"a file", false},
                      FixedNameCase{"a link to a directory of ours", false},
                      FixedNameCase{"a link to nothing", false},
                      FixedNameCase{"a directory of another user", false},
                      FixedNameCase{"our directory, open to all", false},
                      FixedNameCase{"our directory, group-writable", false},
                      FixedNameCase{"our directory that cannot be made private", false}),
    occupantName);

// The directory in use is examined at each use: one that is taken away or replaced later in the
// process (a cleaner of old files, then someone quick to take the name) gives way to a new one,
// never followed; each new one is logged.
TEST_F(Encryption, TheDirectoryInUseIsExaminedAtEachUse) {
  const fs::path fixed = tmp / ("zelk-" + std::to_string(::geteuid()));
  const LogCapture capture(root / "log.txt");
  ASSERT_EQ(privateTempDirectory(), fixed);
  fs::remove(fixed);
  fs::create_directory(root / "elsewhere");
  fs::create_directory_symlink(root / "elsewhere", fixed);
  const fs::path first = privateTempDirectory();
  EXPECT_NE(first, fixed);
  EXPECT_TRUE(fs::is_symlink(fixed));
  fs::remove(first);
  writeText(first, "someone took the name");
  const fs::path second = privateTempDirectory();
  const std::string log = capture.text();
  EXPECT_NE(second, first);
  EXPECT_NE(second, fixed);
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(second)));
  EXPECT_EQ(fs::symlink_status(second).permissions() & fs::perms::mask, fs::perms::owner_all);
  EXPECT_EQ(toString(readFile(first)), "someone took the name");
  EXPECT_TRUE(listFolder(root / "elsewhere").empty());
  // The fixed name stays replaced for the rest of the process, even once it is free again.
  fs::remove(fixed);
  EXPECT_EQ(privateTempDirectory(), second);
  EXPECT_FALSE(fs::exists(fs::symlink_status(fixed)));
  EXPECT_EQ(capture.warnings(), 2u) << log;
  EXPECT_NE(log.find("using \"" + first.string() + "\" instead"), std::string::npos) << log;
  EXPECT_NE(log.find("\"" + first.string() + "\" is not usable"), std::string::npos) << log;
  EXPECT_NE(log.find("using \"" + second.string() + "\" instead"), std::string::npos) << log;
}

// What a dead run left in the private directory goes at the next run's first use of it; a live
// run's temporary file (locked while it lives) and files that are not the program's stay.
TEST_F(Encryption, TheNextRunRemovesWhatDeadRunsLeftInThePrivateDirectory) {
  const fs::path tempDir = tmp / ("zelk-" + std::to_string(::geteuid()));
  fs::create_directory(tempDir);
  fs::permissions(tempDir, fs::perms::owner_all);
  writeText(tempDir / "zelk_deadrun1.zip", "plaintext of a killed run");
  writeText(tempDir / "zelk_deadrun1.zip.ab12cd", "libzip's own temporary of a killed run");
  writeText(tempDir / "notes.txt", "not ours");
  EXPECT_EQ(privateTempDirectory(), tempDir);
  EXPECT_EQ(listFolder(tempDir), std::vector<std::string>{"notes.txt"});

  // A named temporary of a live run (as where the file system has no unnamed files) is locked.
  TempOutput live = privateTemporary("zelk_liverun1.zip", 0600, false);
  ASSERT_FALSE(live.isUnnamed());
  writeText(tempDir / "zelk_deadrun2.zip", "plaintext of another killed run");
  removeLeftoversOfDeadRuns(tempDir);
  EXPECT_EQ(listFolder(tempDir), (std::vector<std::string>{"notes.txt", "zelk_liverun1.zip"}));
  live.discard();
  EXPECT_EQ(listFolder(tempDir), std::vector<std::string>{"notes.txt"});
}

// A process that stops with a job still running (the window closing, a signal) removes the named
// temporaries that job holds, and nothing that already has its final name.
TEST_F(Encryption, StoppingRemovesTheNamedTemporariesOfRunningJobsOnly) {
  TempOutput packed = privateTemporary("zelk_running.zip", 0600, false);
  TempOutput output =
      TempOutput::create(dir / "report.pdf.tmp", dir / "report.pdf.zelk", 0600, false);
  ASSERT_FALSE(packed.isUnnamed());
  ASSERT_FALSE(output.isUnnamed());
  TempOutput finished =
      TempOutput::create(dir / "done.txt.tmp", dir / "done.txt.zelk", 0600, false);
  finished.commitReplacing(dir / "done.txt.zelk", 0644);
  writeText(dir / "report.pdf", "the input");

  removeRegisteredTemporaries();
  EXPECT_FALSE(fs::exists(packed.path()));
  EXPECT_EQ(listFolder(dir), (std::vector<std::string>{"done.txt.zelk", "report.pdf"}));
  // The owners still end normally afterwards; removing again is harmless.
  packed.discard();
  output.discard();
  EXPECT_EQ(listFolder(dir), (std::vector<std::string>{"done.txt.zelk", "report.pdf"}));
}

TEST(Zeroize, OverwritesEveryByte) {
  Bytes key = patternBytes(64);
  zeroizeBuffer(key);
  EXPECT_EQ(key, Bytes(64, 0));
  Bytes empty;
  zeroizeBuffer(empty);
  EXPECT_TRUE(empty.empty());
}

// Every thread has its own service and random source.
TEST(ServiceInstances, OnePerThread) {
  Service* a = nullptr;
  Service* b = nullptr;
  std::thread([&] { a = &Service::instance(); }).join();
  std::thread([&] { b = &Service::instance(); }).join();
  Service* mine = &Service::instance();
  EXPECT_EQ(mine, &Service::instance());
  EXPECT_NE(mine, a);
  EXPECT_NE(mine, b);
}

}  // namespace
}  // namespace zelk::test
