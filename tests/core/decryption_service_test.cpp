// Decrypting containers: output names, authentication before release, unpacking, and what a
// failure leaves.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <gtest/gtest.h>

#include "archive/zip_pack.h"
#include "container_helpers.h"
#include "crypto/stream_cipher.h"
#include "errors.h"
#include "io/temp_files.h"
#include "logger.h"
#include "services/file_decryption_service.h"
#include "wrong_password.h"

namespace zelk::test {
namespace {

using Decryptor = FileDecryptionService;

class Decryption : public ScratchTest {
 protected:
  fs::path encryptText(const std::string& name, const std::string& text) {
    const fs::path input = dir / name;
    fs::create_directories(input.parent_path());
    writeText(input, text);
    const fs::path container =
        FileEncryptionService::instance().encryptFiles(argsFor({input.string()}, "pw"));
    fs::remove(input);
    return container;
  }
  // Replaces what stands at the output's names, as these tests expect; what else can become of
  // a taken name has tests of its own.
  DecryptResult decrypt(const fs::path& container, std::optional<std::int64_t> slice = {}) {
    DecryptFileArgs args{container.string(), "pw", slice, false};
    args.whenTaken = always(TakenChoice::replace);
    return Decryptor::instance().decryptFile(args);
  }
  std::string failure(const fs::path& container, const std::string& password = "pw") {
    try {
      Decryptor::instance().decryptFile({container.string(), password, {}, false});
    } catch (const std::exception& e) {
      return errorText(e);
    }
    return "succeeded";
  }
  void flipPayloadByte(const fs::path& container, std::size_t fromEnd = 1) {
    Bytes b = readFile(container);
    b[b.size() - fromEnd] ^= 0x01;
    writeFile(container, b);
  }
};

TEST_F(Decryption, OutputNamesFollowTheContainerAndTheRecordedExtension) {
  const struct {
    const char* container;
    const char* extension;
    const char* output;
  } cases[] = {
      {"/data/report.pdf.zelk", "pdf", "/data/report.pdf.pdf"},
      {"/data/README.zelk", "", "/data/README"},
      {"/data/backup.bin", "txt", "/data/backup.bin.decrypted.txt"},
      {"/data/REPORT.ZELK", "pdf", "/data/REPORT.ZELK.decrypted.pdf"},
      {"/data/CombinedFiles.zelk", "zip", "/data/CombinedFiles"},
      {"/data/archive.zelk", "gz", "/data/archive.gz"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decryptor::outputNameFor(c.container, c.extension), fs::path(c.output))
        << c.container;
  }
}

TEST_F(Decryption, WritesBesideTheContainerAndKeepsIt) {
  const fs::path container = encryptText("report.pdf", "the report");
  const Bytes before = readFile(container);
  const DecryptResult r = decrypt(container);
  EXPECT_EQ(r.output, dir / "report.pdf.pdf");
  EXPECT_EQ(toString(readFile(r.output)), "the report");
  EXPECT_EQ(readFile(container), before);
  EXPECT_EQ(listFolder(dir), (std::vector<std::string>{"report.pdf.pdf", "report.pdf.zelk"}));
}

// A container of a container would otherwise be decrypted over itself.
TEST_F(Decryption, NeverWritesOverTheContainerItself) {
  const fs::path inner = encryptText("x", "innermost");
  const fs::path outer =
      FileEncryptionService::instance().encryptFiles(argsFor({inner.string()}, "pw"));
  ASSERT_EQ(outer, dir / "x.zelk.zelk");
  const Bytes before = readFile(outer);
  const DecryptResult r = decrypt(outer);
  EXPECT_EQ(r.output, dir / "x.zelk.zelk.decrypted.zelk");
  EXPECT_EQ(readFile(outer), before);
  const DecryptResult inside = decrypt(r.output);
  EXPECT_EQ(inside.output, dir / "x.zelk.zelk.decrypted");
  EXPECT_EQ(toString(readFile(inside.output)), "innermost");
}

TEST_F(Decryption, SliceLengthNeverChangesTheOutput) {
  const Bytes content = patternBytes((2 << 20) + 333, 9);
  writeFile(dir / "data.bin", content);
  const fs::path container =
      FileEncryptionService::instance().encryptFiles(argsFor({(dir / "data.bin").string()}, "pw"));
  for (std::optional<std::int64_t> slice :
       {std::optional<std::int64_t>{}, std::optional<std::int64_t>{4099},
        std::optional<std::int64_t>{65536}, std::optional<std::int64_t>{0},
        std::optional<std::int64_t>{-1}, std::optional<std::int64_t>{1LL << 50}}) {
    SCOPED_TRACE(slice ? std::to_string(*slice) : "none");
    const DecryptResult r = decrypt(container, slice);
    EXPECT_TRUE(readFile(r.output) == content);
    fs::remove(r.output);
  }
}

TEST_F(Decryption, EmptyPayloadGivesAnEmptyFile) {
  const DecryptResult r = decrypt(encryptText("empty.txt", ""));
  EXPECT_TRUE(fs::exists(r.output));
  EXPECT_EQ(fs::file_size(r.output), 0u);
}

// Nothing of a damaged payload is released: no output, no temporary files.
TEST_F(Decryption, AnyDamageFailsTheMacAndLeavesOnlyTheContainer) {
  const std::string mac = "Exception: HMAC-Überprüfung fehlgeschlagen: Datenintegrität verletzt.";
  for (std::size_t size : {std::size_t{10}, std::size_t{(3 << 20) + 1}}) {
    SCOPED_TRACE(size);
    const Bytes content = patternBytes(size);
    writeFile(dir / "d.bin", content);
    const fs::path container =
        FileEncryptionService::instance().encryptFiles(argsFor({(dir / "d.bin").string()}, "pw"));
    fs::remove(dir / "d.bin");
    const Bytes good = readFile(container);
    for (std::size_t fromEnd : {std::size_t{1}, size / 2, size}) {
      writeFile(container, good);
      flipPayloadByte(container, fromEnd);
      EXPECT_EQ(failure(container), mac) << fromEnd;
      EXPECT_EQ(listFolder(dir), std::vector<std::string>{"d.bin.zelk"});
    }
    Bytes truncated = good;
    truncated.pop_back();
    writeFile(container, truncated);
    EXPECT_EQ(failure(container), mac);
    Bytes longer = good;
    longer.push_back(0);
    writeFile(container, longer);
    EXPECT_EQ(failure(container), mac);
    EXPECT_EQ(listFolder(dir), std::vector<std::string>{"d.bin.zelk"});
    fs::remove(container);
  }
}

// A failure after decryption has started (here the disk refuses more than 1 MiB) leaves the
// previous output as it was and removes the temporary file.
TEST_F(Decryption, AFailedRunKeepsThePreviousOutput) {
  writeFile(dir / "big.bin", patternBytes(3 << 20));
  const fs::path container =
      FileEncryptionService::instance().encryptFiles(argsFor({(dir / "big.bin").string()}, "pw"));
  writeText(dir / "big.bin.bin", "previous output");
  // The message names the output, not the temporary file.
  EXPECT_EXIT(withDiskLimit(1 << 20, [&] { decrypt(container); }), ::testing::ExitedWithCode(3),
              "^Cannot write \"" + (dir / "big.bin.bin").string() + "\": File too large\n$");
  EXPECT_EQ(toString(readFile(dir / "big.bin.bin")), "previous output");
  EXPECT_EQ(listFolder(dir), (std::vector<std::string>{"big.bin", "big.bin.bin", "big.bin.zelk"}));
}

TEST_F(Decryption, TemporaryNamesNeverTakeAUsersFile) {
  const fs::path container = encryptText("n.txt", "new");
  writeText(dir / "n.txt.zelk.dec.tmp", "mine");
  EXPECT_EQ(toString(readFile(decrypt(container).output)), "new");
  EXPECT_EQ(toString(readFile(dir / "n.txt.zelk.dec.tmp")), "mine");
  EXPECT_EQ(listFolder(dir),
            (std::vector<std::string>{"n.txt.txt", "n.txt.zelk", "n.txt.zelk.dec.tmp"}));
}

TEST_F(Decryption, UnsupportedAlgorithmsAreReportedAfterTheMacCheck) {
  const struct {
    bool chunk;
    const char* message;
  } cases[] = {
      {false, "Exception: Unsupported algorithm: AES-256 (no chunk mode)"},
      {true, "Exception: Unsupported chunk algorithm: AES-256"},
  };
  for (const auto& c : cases) {
    const fs::path container = encryptText("u.txt", "text");
    rewriteHeader(container, "pw", [&](Header& h) {
      h["algorithm"] = "AES-256";
      h["chunk"] = c.chunk;
    });
    EXPECT_EQ(failure(container), c.message);
    EXPECT_EQ(listFolder(dir), std::vector<std::string>{"u.txt.zelk"});
    flipPayloadByte(container);  // a damaged payload takes precedence
    EXPECT_EQ(failure(container),
              "Exception: HMAC-Überprüfung fehlgeschlagen: Datenintegrität verletzt.");
    fs::remove(container);
  }
  const fs::path container = encryptText("v.txt", "text");
  rewriteHeader(container, "pw", [](Header& h) { h["algorithm"] = "ChaCha20"; });
  EXPECT_EQ(failure(container), "ChaCha20-7539 requires exactly 12 bytes of IV");
  EXPECT_EQ(listFolder(dir), std::vector<std::string>{"v.txt.zelk"});
}

// A ChaCha20 payload longer than the keystream (256 GiB) cannot come from any writer: it is
// refused before the keys are derived, not after a MAC pass over all of it. Tried on containers
// that end in a hole and take no room; a run that passes the check stops at its stop request,
// which it looks at after the derivation.
TEST_F(Decryption, AChaCha20PayloadBeyond256GiBIsRefusedBeforeAnyWork) {
  const struct {
    const char* algorithm;
    std::uint64_t size;
    const char* outcome;
  } cases[] = {
      {"ChaCha20", kChaCha20MaxPayload, "Cancelled"},
      {"ChaCha20", kChaCha20MaxPayload + 1, "ChaCha20 payloads are limited to 256 GiB"},
      {"AES", kChaCha20MaxPayload + 1, "Cancelled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.algorithm << ", " << c.size << " bytes");
    const fs::path input = dir / "big.bin";
    writeText(input, "some text");
    EncryptFilesArgs encrypt = argsFor({input.string()}, "pw");
    encrypt.algorithm = c.algorithm;
    const fs::path container = FileEncryptionService::instance().encryptFiles(encrypt);
    fs::remove(input);
    const std::uint64_t payloadOffset = 40 + bigEndian32(readFile(container), 0);
    if (!resizeSparse(container, payloadOffset + c.size)) GTEST_SKIP() << "no such file here";
    DecryptFileArgs args{container.string(), "pw", {}, false};
    args.whenTaken = always(TakenChoice::replace);
    StopRequest stop;
    stop.request();
    args.stop = &stop;
    std::string outcome = "succeeded";
    try {
      Decryptor::instance().decryptFile(args);
    } catch (const std::exception& e) {
      outcome = errorText(e);
    }
    EXPECT_EQ(outcome, c.outcome);
    if (c.size > kChaCha20MaxPayload && c.algorithm == std::string("ChaCha20")) {
      // Checking alone refuses it as well, where it would otherwise read the whole payload.
      EXPECT_THROW(Decryptor::instance().verifyFile(container.string(), "pw"), CryptoError);
    }
    EXPECT_EQ(listFolder(dir), std::vector<std::string>{"big.bin.zelk"});
    fs::remove(container);
  }
}

TEST_F(Decryption, AnExtensionThatIsAPathIsRefused) {
  for (const char* extension : {"../../evil", "a/b", "x\\y", ".."}) {
    const fs::path container = encryptText("e.txt", "text");
    rewriteHeader(container, "pw", [&](Header& h) { h["originalExtension"] = extension; });
    EXPECT_NE(failure(container).find("originalExtension"), std::string::npos) << extension;
    EXPECT_EQ(listFolder(dir), std::vector<std::string>{"e.txt.zelk"});
    fs::remove(container);
  }
}

// A control character never reaches an output's name (a printed name with an escape sequence
// acts on the terminal): C0, DEL and the C1 controls of UTF-8 are refused, and the message shows
// them escaped. Other non-ASCII text is a name like any other.
TEST_F(Decryption, AnExtensionWithAControlCharacterIsRefused) {
  const std::pair<const char*, const char*> cases[] = {
      {"\x1b]0;PWNED\x07txt", "\\x1b]0;PWNED\\x07txt"},
      {"t\nxt", "t\\x0axt"},
      {"del\x7f", "del\\x7f"},
      {"c1\xc2\x9b", "c1\\xc2\\x9b"},
  };
  for (const auto& [extension, shown] : cases) {
    SCOPED_TRACE(shown);
    const fs::path container = encryptText("e.txt", "text");
    rewriteHeader(container, "pw", [&](Header& h) { h["originalExtension"] = extension; });
    EXPECT_EQ(failure(container), std::string("Invalid header: originalExtension \"") + shown +
                                      "\" is not a file name extension");
    EXPECT_EQ(listFolder(dir), std::vector<std::string>{"e.txt.zelk"});
    fs::remove(container);
  }
  const fs::path container = encryptText("e.txt", "text");
  rewriteHeader(container, "pw", [&](Header& h) { h["originalExtension"] = "tëxt"; });
  EXPECT_EQ(decrypt(container).output, dir / "e.txt.tëxt");
}

TEST_F(Decryption, MissingContainer) {
  const fs::path missing = dir / "nothing.zelk";
  EXPECT_EQ(failure(missing), "Exception: Datei existiert nicht: " + missing.string());
}

TEST_F(Decryption, VerifyChecksEverythingAndWritesNothing) {
  const fs::path container = encryptText("v.txt", "verify me");
  EXPECT_NO_THROW(Decryptor::instance().verifyFile(container.string(), "pw"));
  EXPECT_THROW(
      Decryptor::instance().verifyFile(container.string(), paddingFailingPassword(container)),
      CryptoError);
  flipPayloadByte(container);
  EXPECT_THROW(Decryptor::instance().verifyFile(container.string(), "pw"), Exception);
  EXPECT_EQ(listFolder(dir), std::vector<std::string>{"v.txt.zelk"});
}

TEST_F(Decryption, GroupsAreUnpackedBesideTheContainerReplacingFiles) {
  fs::create_directories(dir / "src");
  writeText(dir / "src/a.txt", "A");
  writeText(dir / "src/b.txt", "B");
  const fs::path container = FileEncryptionService::instance().encryptFiles(
      argsFor({(dir / "src/a.txt").string(), (dir / "src/b.txt").string()}, "pw"));
  fs::create_directories(dir / "out");
  fs::rename(container, dir / "out/CombinedFiles.zelk");
  writeText(dir / "out/a.txt", "old A");
  const DecryptResult r = decrypt(dir / "out/CombinedFiles.zelk");
  EXPECT_TRUE(r.unpacked);
  EXPECT_EQ(r.extracted, (std::vector<fs::path>{dir / "out/a.txt", dir / "out/b.txt"}));
  EXPECT_EQ(toString(readFile(dir / "out/a.txt")), "A");
  EXPECT_EQ(toString(readFile(dir / "out/b.txt")), "B");
  EXPECT_EQ(listFolder(dir / "out"),
            (std::vector<std::string>{"CombinedFiles.zelk", "a.txt", "b.txt"}));
}

TEST_F(Decryption, ASingleZipFileIsUnpackedToo) {
  writeText(dir / "inner.txt", "inside");
  writeFile(dir / "bundle.zip", {});
  writeZipFile(dir / "bundle.zip", {{"inner.txt", dir / "inner.txt"}}, 0);
  fs::remove(dir / "inner.txt");
  const fs::path container = FileEncryptionService::instance().encryptFiles(
      argsFor({(dir / "bundle.zip").string()}, "pw"));
  fs::remove(dir / "bundle.zip");
  EXPECT_TRUE(decrypt(container).unpacked);
  EXPECT_EQ(listFolder(dir), (std::vector<std::string>{"bundle.zip.zelk", "inner.txt"}));
}

// A group that cannot be unpacked fails the run with the text of its one severe line, and the
// archive stays for the user under the output name.
TEST_F(Decryption, AnInvalidArchiveFailsTheRunAndStays) {
  const fs::path container = encryptText("fake.zip", "this is not a zip archive");
  testing::internal::CaptureStdout();
  setupLogger();
  const std::string why = failure(container);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(
      why.rfind("Exception: Fehler beim Extrahieren des ZIP-Archivs: Not a valid ZIP archive", 0),
      0u)
      << why;
  EXPECT_NE(why.find("; das Archiv bleibt erhalten: " + (dir / "fake.zip").string()),
            std::string::npos)
      << why;
  EXPECT_EQ(toString(readFile(dir / "fake.zip")), "this is not a zip archive");
  EXPECT_EQ(listFolder(dir), (std::vector<std::string>{"fake.zip", "fake.zip.zelk"}));
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_EQ(out.rfind("SEVERE: ", 0), 0u) << out;
  EXPECT_NE(out.find(": Fehler beim Extrahieren des ZIP-Archivs: "), std::string::npos) << out;
}

class GroupDecryption : public Decryption {
 protected:
  // A group container in out/, packed from the named files of the given contents.
  fs::path groupContainer(const std::vector<std::pair<std::string, std::string>>& files) {
    std::vector<std::string> paths;
    fs::create_directories(dir / "src");
    for (const auto& [name, content] : files) {
      writeText(dir / "src" / name, content);
      paths.push_back((dir / "src" / name).string());
    }
    const fs::path made = FileEncryptionService::instance().encryptFiles(argsFor(paths, "pw"));
    fs::create_directories(dir / "out");
    fs::rename(made, dir / "out/CombinedFiles.zelk");
    return dir / "out/CombinedFiles.zelk";
  }
  // A container of `zip` bytes, as a single file whose extension says it is a group.
  fs::path archiveContainer(const Bytes& zip) {
    writeFile(dir / "evil.zip", zip);
    const fs::path made = FileEncryptionService::instance().encryptFiles(
        argsFor({(dir / "evil.zip").string()}, "pw"));
    fs::remove(dir / "evil.zip");
    return made;
  }
};

// Temporary names are longer than the names they serve; at the longest names a folder takes,
// a short one stands in, and nothing is left behind.
TEST_F(GroupDecryption, TheLongestNamesStillDecryptAndUnpack) {
  const std::size_t limit = maxNameLength(dir);
  const std::string single = std::string(limit - 9, 'n') + ".txt";  // + ".zelk" fills the limit
  const fs::path container = encryptText(single, "single");
  EXPECT_EQ(container.filename().string().size(), limit);
  const DecryptResult r = decrypt(container);
  EXPECT_EQ(toString(readFile(r.output)), "single");
  EXPECT_EQ(listFolder(dir), (std::vector<std::string>{r.output.filename().string(),
                                                       container.filename().string()}));

  const std::string member = std::string(limit - 4, 'm') + ".txt";
  const fs::path group = groupContainer({{member, "member"}, {"b.txt", "B"}});
  EXPECT_TRUE(decrypt(group).unpacked);
  EXPECT_EQ(toString(readFile(dir / "out" / member)), "member");
  EXPECT_EQ(listFolder(dir / "out"),
            (std::vector<std::string>{"CombinedFiles.zelk", "b.txt", member}));
}

// The decrypted archive is an intermediate: a file of the user's that has its name stays.
TEST_F(GroupDecryption, AFileNamedLikeTheArchiveIsNeverTouched) {
  const fs::path container = groupContainer({{"a.txt", "A"}, {"b.txt", "B"}});
  writeText(dir / "out/CombinedFiles", "the user's own file");
  const DecryptResult r = decrypt(container);
  EXPECT_TRUE(r.unpacked);
  EXPECT_EQ(toString(readFile(dir / "out/CombinedFiles")), "the user's own file");
  EXPECT_EQ(listFolder(dir / "out"),
            (std::vector<std::string>{"CombinedFiles", "CombinedFiles.zelk", "a.txt", "b.txt"}));
}

TEST_F(GroupDecryption, AMemberNamedCombinedFilesIsUnpacked) {
  const fs::path container = groupContainer({{"CombinedFiles", "member"}, {"b.txt", "B"}});
  const DecryptResult r = decrypt(container);
  EXPECT_TRUE(r.unpacked);
  EXPECT_EQ(toString(readFile(dir / "out/CombinedFiles")), "member");
  EXPECT_EQ(listFolder(dir / "out"),
            (std::vector<std::string>{"CombinedFiles", "CombinedFiles.zelk", "b.txt"}));
}

// A refused entry fails the run; what was unpacked before it stays, and the archive is kept
// beside it under the next free name when the output name is taken.
TEST_F(GroupDecryption, ARefusedEntryFailsTheRunAndKeepsTheArchiveUnderAFreeName) {
  const fs::path good = dir / "good.txt";
  writeText(good, "written first");
  const fs::path zip = dir / "staging.zip";
  writeFile(zip, {});
  writeZipFile(zip, {{"good.txt", good}, {"later.txt", good}}, 0);
  Bytes bytes = readFile(zip);
  // Rename the second entry, in its local header and central record, to "../late.txt".
  const std::string from = "later.txt", to = "../la.txt";
  for (std::size_t i = 0; i + from.size() <= bytes.size(); ++i) {
    if (std::equal(from.begin(), from.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i)))
      std::copy(to.begin(), to.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i));
  }
  fs::remove(good);
  fs::remove(zip);
  const fs::path container = archiveContainer(bytes);
  writeText(dir / "evil.zip", "the user's own evil.zip");
  testing::internal::CaptureStdout();
  setupLogger();
  const std::string why = failure(container);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(why.rfind("Exception: Fehler beim Extrahieren des ZIP-Archivs: Refusing the entry "
                      "\"../la.txt\"",
                      0),
            0u)
      << why;
  EXPECT_NE(why.find("das Archiv bleibt erhalten: " + (dir / "evil.zip (2)").string()),
            std::string::npos)
      << why;
  EXPECT_EQ(toString(readFile(dir / "evil.zip")), "the user's own evil.zip");
  EXPECT_EQ(readFile(dir / "evil.zip (2)"), bytes);
  EXPECT_EQ(toString(readFile(dir / "good.txt")), "written first");
  EXPECT_EQ(listFolder(dir),
            (std::vector<std::string>{"evil.zip", "evil.zip (2)", "evil.zip.zelk", "good.txt"}));
  EXPECT_FALSE(fs::exists(root / "la.txt"));
}

// The reserve kept free while unpacking is a sixteenth of a small disk, not 64 MiB, which would
// refuse every entry on a 50 MiB file system.
TEST_F(GroupDecryption, AGroupUnpacksOnASmallFileSystem) {
  SmallFileSystem small(dir / "small", "50m");
  if (!small.mounted()) GTEST_SKIP() << "needs root to mount a tmpfs";
  const fs::path container = groupContainer({{"a.txt", "A"}, {"b.txt", "B"}});
  fs::copy_file(container, dir / "small/CombinedFiles.zelk");
  const DecryptResult r = decrypt(dir / "small/CombinedFiles.zelk");
  EXPECT_TRUE(r.unpacked);
  EXPECT_EQ(toString(readFile(dir / "small/a.txt")), "A");
  EXPECT_EQ(listFolder(dir / "small"),
            (std::vector<std::string>{"CombinedFiles.zelk", "a.txt", "b.txt"}));
}

// A disk that fills up for real: neither encryption nor decryption leaves anything but what was
// there, and the input stays whole.
TEST_F(Decryption, AFullDiskLeavesOnlyWhatWasThere) {
  SmallFileSystem small(dir / "small", "4m");
  if (!small.mounted()) GTEST_SKIP() << "needs root to mount a tmpfs";
  const Bytes plaintext = patternBytes(3 << 20, 9);
  writeFile(dir / "small/big.bin", plaintext);
  try {
    FileEncryptionService::instance().encryptFiles(
        argsFor({(dir / "small/big.bin").string()}, "pw"));
    ADD_FAILURE() << "a 3 MiB container fitted beside its 3 MiB input on a 4 MiB disk";
  } catch (const FileSystemError& e) {
    EXPECT_EQ(errorText(e), "Cannot write \"" + (dir / "small/big.bin.zelk").string() +
                                "\": No space left on device");
  }
  EXPECT_EQ(listFolder(dir / "small"), std::vector<std::string>{"big.bin"});
  EXPECT_TRUE(readFile(dir / "small/big.bin") == plaintext);

  // The container made elsewhere, then decrypted on the small disk.
  writeFile(dir / "big.bin", plaintext);
  const fs::path made =
      FileEncryptionService::instance().encryptFiles(argsFor({(dir / "big.bin").string()}, "pw"));
  fs::remove(dir / "small/big.bin");
  fs::copy_file(made, dir / "small/big.bin.zelk");
  writeFile(dir / "small/filler", patternBytes(512 << 10, 1));
  const Bytes container = readFile(dir / "small/big.bin.zelk");
  EXPECT_EQ(
      failure(dir / "small/big.bin.zelk"),
      "Cannot write \"" + (dir / "small/big.bin.bin").string() + "\": No space left on device");
  EXPECT_EQ(listFolder(dir / "small"), (std::vector<std::string>{"big.bin.zelk", "filler"}));
  EXPECT_TRUE(readFile(dir / "small/big.bin.zelk") == container);
}

mode_t modeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// A new output is as private as what it came from: the container from its plaintext, the
// plaintext from its container, unpacked files and their folders from the container; always
// limited by the umask. A file that is replaced keeps its own bits.
TEST_F(GroupDecryption, OutputsTakeThePermissionsOfTheirInput) {
  const mode_t mask = currentUmask();
  for (const mode_t bits : {mode_t{0600}, mode_t{0640}, mode_t{0644}, mode_t{0664}}) {
    SCOPED_TRACE(std::to_string(bits));
    fs::remove_all(dir);
    fs::create_directories(dir);
    writeText(dir / "p.txt", "plain");
    ASSERT_EQ(::chmod((dir / "p.txt").c_str(), bits), 0);
    const fs::path container =
        FileEncryptionService::instance().encryptFiles(argsFor({(dir / "p.txt").string()}, "pw"));
    EXPECT_EQ(modeOf(container), bits & ~mask);
    const DecryptResult r = decrypt(container);
    EXPECT_EQ(modeOf(r.output), bits & ~mask);

    // A group: the container takes the most private member's bits; unpacked files the
    // container's, folders the same with search permission where read is given.
    fs::create_directories(dir / "g");
    writeText(dir / "g/a.txt", "A");
    writeText(dir / "g/b.txt", "B");
    ASSERT_EQ(::chmod((dir / "g/a.txt").c_str(), bits), 0);
    ASSERT_EQ(::chmod((dir / "g/b.txt").c_str(), 0666), 0);
    const fs::path group = FileEncryptionService::instance().encryptFiles(
        argsFor({(dir / "g/a.txt").string(), (dir / "g/b.txt").string()}, "pw"));
    EXPECT_EQ(modeOf(group), bits & ~mask);
    fs::create_directories(dir / "u");
    fs::rename(group, dir / "u/CombinedFiles.zelk");
    EXPECT_TRUE(decrypt(dir / "u/CombinedFiles.zelk").unpacked);
    EXPECT_EQ(modeOf(dir / "u/a.txt"), bits & ~mask);
    EXPECT_EQ(modeOf(dir / "u/b.txt"), bits & ~mask);
  }
  // Replacing: the replaced file's bits stay, whatever the input's.
  writeText(dir / "r.txt", "again");
  ASSERT_EQ(::chmod((dir / "r.txt").c_str(), 0600), 0);
  writeText(dir / "r.txt.zelk", "an older container");
  ASSERT_EQ(::chmod((dir / "r.txt.zelk").c_str(), 0604), 0);
  FileEncryptionService::instance().encryptFiles(argsFor({(dir / "r.txt").string()}, "pw"));
  EXPECT_EQ(modeOf(dir / "r.txt.zelk"), 0604u);
}

TEST(Permissions, FoldersGetSearchPermissionWhereReadIsGiven) {
  const std::pair<mode_t, mode_t> cases[] = {{0600, 0700}, {0640, 0750}, {0644, 0755},
                                             {0604, 0705}, {0200, 0200}, {0000, 0000}};
  for (const auto& [file, folder] : cases) EXPECT_EQ(folderModeFor(file), folder) << file;
}

// Unpacked folders: the container's bits with search permission.
TEST_F(GroupDecryption, UnpackedFoldersFollowTheContainer) {
  const mode_t mask = currentUmask();
  writeText(dir / "x.txt", "x");
  writeFile(dir / "tree.zip", {});
  writeZipFile(dir / "tree.zip", {{"docs/x.txt", dir / "x.txt"}}, 0);
  fs::remove(dir / "x.txt");
  const fs::path container =
      FileEncryptionService::instance().encryptFiles(argsFor({(dir / "tree.zip").string()}, "pw"));
  fs::remove(dir / "tree.zip");
  ASSERT_EQ(::chmod(container.c_str(), 0640), 0);
  EXPECT_TRUE(decrypt(container).unpacked);
  EXPECT_EQ(modeOf(dir / "docs/x.txt"), 0640 & ~mask);
  EXPECT_EQ(modeOf(dir / "docs"), 0750 & ~mask);
}

}  // namespace
}  // namespace zelk::test
