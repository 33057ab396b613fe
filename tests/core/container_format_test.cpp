// The container's bytes: prefix, header object, payload, and how a reader treats short, damaged
// or hostile containers.
#include <gtest/gtest.h>

#include "container_helpers.h"
#include "crypto/aes_cbc.h"
#include "errors.h"
#include "services/file_decryption_service.h"

namespace zelk::test {
namespace {

// Each test encrypts a small file into the scratch folder, then reads the container back or alters
// it, and checks what the decryption service returns or throws. Containers are cut or patched as
// raw bytes where the 40-byte prefix is tested, and go through rewriteHeader where the encrypted
// header members are tested. openContainer gives a second way to look inside without the service.
// The password has umlauts, so non-ASCII text takes part in key derivation, and both helpers must
// use the same spelling of it.
class ContainerFormat : public ScratchTest {
 protected:
  // Leaves the plaintext in place and returns the path of the container, so a later decryption
  // finds both in the folder.
  fs::path encrypt(const Bytes& content, const std::string& name = "data.bin",
                   const std::string& keyDerivation = "PBKDF2") {
    const fs::path input = dir / name;
    writeFile(input, content);
    EncryptFilesArgs args = argsFor({input.string()}, "pässwörd");
    args.keyDerivation = keyDerivation;
    return FileEncryptionService::instance().encryptFiles(args);
  }
  Bytes decrypt(const fs::path& container) {
    const DecryptResult r =
        FileDecryptionService::instance().decryptFile({container.string(), "pässwörd", {}, false});
    // The content is read from the path the service reports, because the output's name depends on
    // the header's originalExtension and not on the container's name alone.
    return readFile(r.output);
  }
};

TEST_F(ContainerFormat, EmptyPlaintextGivesPrefixAndHeaderOnly) {
  const fs::path container = encrypt({});
  const Bytes bytes = readFile(container);
  // The first four bytes hold the length of the encrypted header, highest byte first. With no
  // payload the file ends where the header ends: a length of 304 would mean 344 bytes in all.
  const std::uint32_t length = bigEndian32(bytes, 0);
  EXPECT_EQ(bytes.size(), 40u + length);
  EXPECT_EQ(length % 16, 0u);
  // Bytes 36 to 39 are the header's iteration count, and hexadecimal 2710 is 10000.
  EXPECT_EQ(toHex(Bytes(bytes.begin() + 36, bytes.begin() + 40)), "00002710");
  expectPayloadDecryptsTo(container, "pässwörd", {});
  EXPECT_TRUE(decrypt(container).empty());
}

TEST_F(ContainerFormat, HeaderMembersInOrderWithTheirValues) {
  const struct {
    const char* kdf;
    std::vector<std::string> keys;
  } cases[] = {
      {"PBKDF2",
       {"magic", "version", "algorithm", "chunk", "keyMode", "iterations", "salt", "iv", "hmac",
        "originalExtension", "headerSalt", "headerIterations"}},
      {"Argon2",
       {"magic", "version", "algorithm", "chunk", "keyMode", "iterations", "salt", "iv", "hmac",
        "originalExtension", "argon2Memory", "argon2Parallelism", "headerSalt",
        "headerIterations"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kdf);
    const fs::path container = encrypt(patternBytes(100), "report.pdf", c.kdf);
    const OpenedContainer opened = openContainer(container, "pässwörd");
    std::vector<std::string> keys;
    for (const auto& item : opened.header.items()) keys.push_back(item.key());
    // Comparing whole lists checks order as well as presence, so adding, dropping or moving a
    // header member means changing the lists above. The two Argon2 members stand before headerSalt
    // and are absent for PBKDF2.
    EXPECT_EQ(keys, c.keys);
    const Header& h = opened.header;
    EXPECT_EQ(h["magic"], "ZELK");
    EXPECT_EQ(h["version"], 1);
    EXPECT_EQ(h["algorithm"], "AES_CTR");
    EXPECT_EQ(h["chunk"], false);
    EXPECT_EQ(h["keyMode"], c.kdf);
    EXPECT_EQ(h["originalExtension"], "pdf");
    // Base64 turns each started group of 3 bytes into 4 characters, so a 32-byte HMAC takes 11
    // groups, which is 44 characters.
    EXPECT_EQ(h["hmac"].get<std::string>().size(), 44u);
    EXPECT_EQ(base64Decode(h["salt"].get<std::string>()).size(), 16u);
    EXPECT_EQ(base64Decode(h["iv"].get<std::string>()).size(), 16u);
    EXPECT_EQ(h["headerIterations"], 10000);
    // The prefix's salt is the one the header records; the JSON is compact.
    EXPECT_EQ(base64Encode(Bytes(opened.prefix.begin() + 20, opened.prefix.begin() + 36)),
              h["headerSalt"]);
    EXPECT_EQ(serializeHeader(h).find(' '), std::string::npos);
    // This ties the stored length to the JSON only to the nearest block, since texts of 288 to 303
    // bytes all give 304.
    EXPECT_EQ(opened.headerLength, encryptedHeaderLength(serializeHeader(h).size()));
    if (std::string(c.kdf) == "Argon2") {
      // The fixture changes nothing but keyDerivation between the two cases, yet the recorded
      // iteration count differs: 3 for Argon2 and 1000 for PBKDF2.
      EXPECT_EQ(h["iterations"], 3);
      EXPECT_EQ(h["argon2Memory"], 4096);
      EXPECT_EQ(h["argon2Parallelism"], 1);
    } else {
      EXPECT_EQ(h["iterations"], 1000);
    }
    expectPayloadDecryptsTo(container, "pässwörd", patternBytes(100));
  }
}

TEST_F(ContainerFormat, PaddingAlwaysAddsOneToSixteenBytes) {
  EXPECT_EQ(encryptedHeaderLength(0), 16u);
  EXPECT_EQ(encryptedHeaderLength(15), 16u);
  // A text that already fills its blocks gets a whole block of padding more, so the reader can
  // always take the last byte as the padding's length. 300 bytes are 18 blocks and 12 bytes, and 4
  // bytes of padding fill the nineteenth.
  EXPECT_EQ(encryptedHeaderLength(16), 32u);
  EXPECT_EQ(encryptedHeaderLength(300), 304u);
}

TEST_F(ContainerFormat, EveryRunDrawsFreshSaltsIvsAndNonce) {
  const fs::path input = dir / "same.txt";
  writeText(input, "same content");
  EncryptFilesArgs args = argsFor({input.string()}, "pw");
  // The first container is read into memory before the second run starts, so the comparison holds
  // whatever the second run does to the files in the folder.
  const OpenedContainer a =
      openContainer(FileEncryptionService::instance().encryptFiles(args), "pw");
  const OpenedContainer b =
      openContainer(FileEncryptionService::instance().encryptFiles(args), "pw");
  EXPECT_NE(a.header["salt"], b.header["salt"]);
  EXPECT_NE(a.header["iv"], b.header["iv"]);
  EXPECT_NE(a.header["headerSalt"], b.header["headerSalt"]);
  // Bytes 4 to 19 of the prefix are the header's IV. Unlike the header salt it has no copy among
  // the header members, so it is compared here as raw bytes.
  EXPECT_NE(toHex(Bytes(a.prefix.begin() + 4, a.prefix.begin() + 20)),
            toHex(Bytes(b.prefix.begin() + 4, b.prefix.begin() + 20)));
  // In CTR mode the same key and IV give the same keystream, so equal payloads for equal content
  // would show that they had been reused.
  EXPECT_NE(a.payload, b.payload);
}

TEST_F(ContainerFormat, ReaderTakesTheIterationCountFromThePrefix) {
  const fs::path container = encrypt(toBytes("secret"));
  // The members stay as they are, but the header is encrypted again under a key from 1 iteration.
  // The prefix then says 1 and the header still says 10000, and only the prefix's count yields the
  // key that opens it.
  rewriteHeader(
      container, "pässwörd", [](Header&) {}, 1);
  const Bytes bytes = readFile(container);
  EXPECT_EQ(toHex(Bytes(bytes.begin() + 36, bytes.begin() + 40)), "00000001");
  EXPECT_EQ(openContainer(container, "pässwörd").header["headerIterations"], 10000);
  EXPECT_EQ(toString(decrypt(container)), "secret");
}

TEST_F(ContainerFormat, IgnoredAndOptionalMembersMayBeAbsentOrDifferent) {
  const struct {
    const char* what;
    std::function<void(Header&)> edit;
    std::string expectedName;
  } cases[] = {
      {"other magic and version",
       [](Header& h) {
         // Neither value is checked when decrypting: a container is recognised by its header
         // decrypting and parsing, not by its magic or version.
         h["magic"] = "NOPE";
         h["version"] = 99;
       },
       "data.bin.bin"},
      {"no magic, version or header members",
       [](Header& h) {
         h.erase("magic");
         h.erase("version");
         h.erase("headerSalt");
         h.erase("headerIterations");
       },
       "data.bin.bin"},
      {"no algorithm means AES_CTR", [](Header& h) { h.erase("algorithm"); }, "data.bin.bin"},
      {"no chunk", [](Header& h) { h.erase("chunk"); }, "data.bin.bin"},
      {"no originalExtension", [](Header& h) { h.erase("originalExtension"); }, "data.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting from an empty folder keeps the files of the previous case from occupying the names
    // this one expects.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path container = encrypt(toBytes("payload text"));
    rewriteHeader(container, "pässwörd", c.edit);
    // Without an extension the output's name is the plaintext's, which stands there still.
    DecryptFileArgs args{container.string(), "pässwörd", {}, false};
    // The container data.bin.zelk loses its ending and gains originalExtension, which gives
    // data.bin.bin. With that member erased the result is data.bin, the input itself, so the taken
    // name has to be settled in advance.
    args.whenTaken = always(TakenChoice::replace);
    const DecryptResult r = FileDecryptionService::instance().decryptFile(args);
    EXPECT_EQ(r.output.filename(), c.expectedName);
    EXPECT_EQ(toString(readFile(r.output)), "payload text");
  }
}

// A prefix or header shorter than announced: the message names the first missing field.
TEST_F(ContainerFormat, ShortContainersNameTheMissingField) {
  const Bytes whole = readFile(encrypt(toBytes("abc")));
  const std::uint32_t length = bigEndian32(whole, 0);
  // The sizes sit on both sides of the field boundaries at 4, 20, 36 and 40: one byte short of a
  // field's end still counts as that field missing, and reaching the end moves the complaint to
  // the next. The last case lacks a single byte of the encrypted header.
  const struct {
    std::size_t size;
    const char* message;
  } cases[] = {
      {0, "Ungültiger Header: fehlende Länge"},
      {3, "Ungültiger Header: fehlende Länge"},
      {4, "Ungültiger Header: headerIV fehlt"},
      {19, "Ungültiger Header: headerIV fehlt"},
      {20, "Ungültiger Header: headerSalt fehlt"},
      {35, "Ungültiger Header: headerSalt fehlt"},
      {36, "Ungültiger Header: headerIterations fehlt"},
      {39, "Ungültiger Header: headerIterations fehlt"},
      {40, "Ungültiger Header: Payload zu kurz"},
      {40 + length - 1, "Ungültiger Header: Payload zu kurz"},
  };
  for (const auto& c : cases) {
    const fs::path cut = dir / ("cut" + std::to_string(c.size) + ".zelk");
    writeFile(cut, Bytes(whole.begin(), whole.begin() + static_cast<long>(c.size)));
    try {
      FileDecryptionService::instance().decryptFile({cut.string(), "pässwörd", {}, false});
      ADD_FAILURE() << c.size << " bytes were accepted";
    } catch (const Exception& e) {
      EXPECT_EQ(e.message(), c.message) << c.size;
      // message() is the bare text, while errorText puts the type's name before it, so both forms
      // are pinned.
      EXPECT_EQ(errorText(e), std::string("Exception: ") + c.message);
    }
  }
}

TEST_F(ContainerFormat, WrongPasswordFailsThePaddingCheckAndWritesNothing) {
  const fs::path container = encrypt(toBytes("abc"));
  const auto before = listFolder(dir);
  int padFailures = 0;
  // The near misses show that the password is neither trimmed nor compared without regard to case.
  for (const char* wrong : {"wrong", "pässwörd ", "Pässwörd", "x", "another one"}) {
    try {
      FileDecryptionService::instance().decryptFile({container.string(), wrong, {}, false});
      ADD_FAILURE() << wrong << " was accepted";
    } catch (const CryptoError& e) {
      EXPECT_EQ(errorText(e), "Invalid or corrupted pad block");
      ++padFailures;
    } catch (const FormatError&) {
      // the rare wrong key whose padding happens to pass fails as JSON instead
    }
  }
  // A wrong key gives valid-looking padding about once in 256 tries, and the salts are new on each
  // run, so one of the five may get past it. Two doing so has a chance of roughly 10 in 65536.
  EXPECT_GE(padFailures, 4);
  EXPECT_EQ(listFolder(dir), before);
}

// A header that decrypts (its padding is valid) to something that is not JSON is refused
// without quoting what it decrypted to: under the right password that would be header text.
TEST_F(ContainerFormat, AHeaderThatIsNotJsonIsRefusedWithoutEchoingIt) {
  const Bytes salt = patternBytes(16, 3);
  // The container is built by hand here, because the ordinary helpers write only headers that are
  // JSON. Salt and IV are fixed patterns, so the bytes are the same on every run.
  const Bytes iv = patternBytes(16, 4);
  const Bytes sealed = aes256CbcEncrypt(deriveHeaderKey("pw", salt, kHeaderIterations), iv,
                                        toBytes("SECRET-NOT-JSON {\"a\":1}"));
  Bytes bytes(40);
  // Both numbers are stored highest byte first, so the lowest byte goes to the last position of
  // its field. The 23-byte text is padded to 32 bytes, which puts hexadecimal 20 into byte 3 and
  // zeros before it.
  for (std::size_t k = 0; k < 4; ++k) {
    bytes[3 - k] = static_cast<std::uint8_t>(sealed.size() >> (8 * k));
    bytes[39 - k] = static_cast<std::uint8_t>(kHeaderIterations >> (8 * k));
  }
  std::copy(iv.begin(), iv.end(), bytes.begin() + 4);
  std::copy(salt.begin(), salt.end(), bytes.begin() + 20);
  bytes.insert(bytes.end(), sealed.begin(), sealed.end());
  const fs::path container = dir / "odd.zelk";
  writeFile(container, bytes);
  try {
    FileDecryptionService::instance().decryptFile({container.string(), "pw", {}, false});
    ADD_FAILURE() << "accepted";
  } catch (const FormatError& e) {
    // The whole message is compared, not a fragment, since only that proves that none of the
    // decrypted text was added to it.
    EXPECT_EQ(std::string(e.what()),
              "Invalid header: the decrypted header is not valid JSON (at byte 1)");
  }
  EXPECT_EQ(listFolder(dir), std::vector<std::string>{"odd.zelk"});
}

TEST_F(ContainerFormat, NonObjectHeadersAndWrongMemberTypesAreRefused) {
  const struct {
    const char* what;
    std::function<void(Header&)> edit;
    const char* fragment;
  } cases[] = {
      {"array",
       [](Header& h) {
         // This replaces the entire header, so the check that it is an object must come before any
         // member is looked up.
         h = Header::array({1, 2});
       },
       "not an object"},
      {"iterations as text", [](Header& h) { h["iterations"] = "1000"; },
       "\"iterations\" must be an integer"},
      {"iterations as float", [](Header& h) { h["iterations"] = 1000.5; },
       "\"iterations\" must be an integer"},
      {"salt as number", [](Header& h) { h["salt"] = 5; }, "\"salt\" must be a string"},
      {"hmac as list", [](Header& h) { h["hmac"] = Header::array(); }, "\"hmac\" must be a string"},
      {"chunk as text", [](Header& h) { h["chunk"] = "false"; }, "\"chunk\" must be a boolean"},
      {"salt not Base64", [](Header& h) { h["salt"] = "***"; }, "Invalid Base64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // rewriteHeader changes the container in place, so each case needs a new one; otherwise the
    // faults of earlier cases would add up.
    const fs::path container = encrypt(toBytes("abc"));
    rewriteHeader(container, "pässwörd", c.edit);
    try {
      FileDecryptionService::instance().decryptFile({container.string(), "pässwörd", {}, false});
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& e) {
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
    }
  }
}

// An absent member is reported as an Exception with a fixed text, unlike a member of the wrong
// type, which is a FormatError. Three members share one message; each case removes just one, so
// the order in which they are looked for is not tested.
TEST_F(ContainerFormat, MissingMembersHaveTheirOwnMessages) {
  const struct {
    const char* member;
    const char* message;
  } cases[] = {
      {"hmac", "Kein HMAC im Header!"},
      {"keyMode", "Fehlende Parameter im Header (keyMode/salt/iterations)"},
      {"salt", "Fehlende Parameter im Header (keyMode/salt/iterations)"},
      {"iterations", "Fehlende Parameter im Header (keyMode/salt/iterations)"},
  };
  for (const auto& c : cases) {
    const fs::path container = encrypt(toBytes("abc"));
    rewriteHeader(container, "pässwörd", [&](Header& h) { h.erase(c.member); });
    try {
      FileDecryptionService::instance().decryptFile({container.string(), "pässwörd", {}, false});
      ADD_FAILURE() << c.member;
    } catch (const Exception& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
}

// A damaged or hostile container must fail at once, not derive for hours or allocate gigabytes.
TEST_F(ContainerFormat, HostileNumbersAreRefusedBeforeAnyDerivation) {
  const fs::path container = encrypt(toBytes("abc"));
  const Bytes original = readFile(container);
  // Overwrites one 32-bit field of the prefix, the length at 0 or the iteration count at 36. It
  // starts from the original bytes each time, so patches never accumulate, and `extra` appends
  // zero bytes to make the file longer.
  auto withPrefix = [&](std::size_t at, std::uint32_t value, std::size_t extra = 0) {
    Bytes b = original;
    b[at] = static_cast<std::uint8_t>(value >> 24);
    b[at + 1] = static_cast<std::uint8_t>(value >> 16);
    b[at + 2] = static_cast<std::uint8_t>(value >> 8);
    b[at + 3] = static_cast<std::uint8_t>(value);
    b.resize(b.size() + extra);
    writeFile(container, b);
  };
  auto failure = [&]() -> std::string {
    try {
      FileDecryptionService::instance().decryptFile({container.string(), "pässwörd", {}, false});
    } catch (const std::exception& e) {
      return errorText(e);
    }
    // Returning a word instead of failing here lets the caller's comparison fail and show it.
    return "accepted";
  };
  withPrefix(0, 0xFFFFFFF0u);  // announces 4 GiB, the file is short
  EXPECT_EQ(failure(), "Exception: Ungültiger Header: Payload zu kurz");
  // The file must grow along with the announced length, or the check for a short file would answer
  // first and the bound would go untested.
  withPrefix(0, kMaxHeaderLength + 16, kMaxHeaderLength + 16);  // long enough, over the bound
  EXPECT_EQ(
      failure(),
      "Exception: Ungültiger Header: Länge 1048592 überschreitet die Grenze von 1048576 Bytes");
  withPrefix(36, 0);
  EXPECT_NE(failure().find("header iterations 0 must be at least 1"), std::string::npos);
  withPrefix(36, 0xFFFFFFFFu);
  EXPECT_NE(failure().find("header iterations 4294967295 exceed the limit of 1000000"),
            std::string::npos);
  // The largest count above would also be refused by a much looser bound; this one pins the limit
  // to exactly 1000000.
  withPrefix(36, 1'000'001);  // the first count over the bound
  EXPECT_NE(failure().find("header iterations 1000001 exceed the limit of 1000000"),
            std::string::npos);

  // These values lie inside the encrypted header, so the header key is still derived, with the
  // prefix's ordinary count, before they can be refused. What must not start is the derivation for
  // the payload.
  const struct {
    std::function<void(Header&)> edit;
    const char* fragment;
  } members[] = {
      {[](Header& h) { h["iterations"] = 2'000'000'000; }, "PBKDF2 iterations 2000000000 exceed"},
      {[](Header& h) { h["iterations"] = -1; }, "PBKDF2 iterations -1 must be at least 1"},
      {[](Header& h) {
         h["keyMode"] = "Argon2";
         h["iterations"] = 1'000'000;
       },
       "Argon2 iterations 1000000 exceed"},
      {[](Header& h) {
         h["keyMode"] = "Argon2";
         // Lowered from the container's 1000 so that the iteration count is not what gets refused,
         // leaving the memory as the value at fault.
         h["iterations"] = 1;
         h["argon2Memory"] = 1LL << 40;
       },
       "Argon2 memory 1099511627776 KiB exceeds"},
      {[](Header& h) {
         h["keyMode"] = "Argon2";
         h["iterations"] = 1;
         h["argon2Parallelism"] = 100000;
       },
       "Argon2 parallelism 100000 exceeds"},
      {[](Header& h) {
         h["keyMode"] = "Argon2";
         // Here each number is allowed by itself and only the product is too large: 100 passes
         // over 4 GiB.
         h["iterations"] = 100;
         h["argon2Memory"] = 4194304;
       },
       "iterations x memory 100 x 4194304"},
      {[](Header& h) { h["iterations"] = 18446744073709551615ull; }, "exceed the limit"},
  };
  for (const auto& m : members) {
    // The original is restored first, because the last prefix patch left a refused iteration count
    // in the file and each edit should apply to an intact header.
    writeFile(container, original);
    rewriteHeader(container, "pässwörd", m.edit);
    const std::string text = failure();
    EXPECT_NE(text.find(m.fragment), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace zelk::test
