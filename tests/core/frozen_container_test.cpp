// The worked example of docs/format.md, frozen byte for byte. A round trip cannot notice when the
// writer and the reader change the bytes together (another member order, another split of the key
// material, another padding); these fixed bytes can, and containers written earlier must keep
// opening. The values were computed once and checked with the openssl command line, not only with
// this engine.
#include <gtest/gtest.h>

#include "container/container_format.h"
#include "crypto/kdf.h"
#include "services/file_decryption_service.h"
#include "test_support.h"

namespace zelk::test {
namespace {

const std::string kPassword = "correct horse";
const std::string kPlaintext = "hello\n";
const Bytes kHeaderIv = fromHex("000102030405060708090a0b0c0d0e0f");
const Bytes kHeaderSalt = fromHex("101112131415161718191a1b1c1d1e1f");
const Bytes kKeySalt = fromHex("202122232425262728292a2b2c2d2e2f");
constexpr std::int64_t kIterations = 1000;

const char* const kKeyMaterial =
    "df9bd2895674615f3130fb7b984635df3450cf22756fcd9a2b94b362aee33ccb"
    "758a02c4c7d1732c2c446ea76e8b8a2d8b881b8545454d356b2202bf7637eeaf";

const char* const kHeaderKey = "6d5a0e92f50abb48c8cbc8af9554c2da7684dcbf24c0ce0371321d82b0bfc3d1";

const char* const kHeaderJson =
    R"({"magic":"ZELK","version":1,"algorithm":"AES_CTR","chunk":false,"keyMode":"PBKDF2",)"
    R"("iterations":1000,"salt":"ICEiIyQlJicoKSorLC0uLw==","iv":"MDEyMzQ1Njc4OTo7PD0+Pw==",)"
    R"("hmac":"ONresttr8/LF3OThDGUHNKljHKlbQ3EgFwlkZPpXFzY=","originalExtension":"txt",)"
    R"("headerSalt":"EBESExQVFhcYGRobHB0eHw==","headerIterations":10000})";

// hello.txt.zelk: prefix (40 bytes), encrypted header (L = 320), payload (6 bytes).
const char* const kContainer =
    "00000140000102030405060708090a0b0c0d0e0f101112131415161718191a1b"
    "1c1d1e1f00002710c6907cbe3798f2aecc98869a358053a2866fcf138540cb0f"
    "3639e0208cbb21ff1ea9c970d420900d7a66e3efcb8de2830c89f315e0ee43be"
    "b45345e9fcafcb83d878a7f00586b7c37ef4df237fc305aa42e788c9224788a5"
    "a6c97b0406f1551712dcf5ece8707f7ee82e4c476dbba86a9d4cbf29f5582690"
    "e2af5e1111778ad1101b68bb08f7755ff18872d9161157a49bb5e280b272ae4b"
    "af2b362b17b1cea57818065658d3a3d9b0fe594b6c769049c63722605724553b"
    "17bafa92af3e059030c135ffb8e0598385df6ce55d34a607f43451141d4d9825"
    "e156df03c3928220d4311f983929eb7cb7cb405c28306c4c77242a10d37264f8"
    "472b4fe6beacd2a1392a57f8f05143b73fc91c43863b1775ab02370a3261378b"
    "4582ba2db4bbcfee8694d06ff47bf0350e40e026b6bdaedc35ad00384f7201a1"
    "6700e81c109d7f0cf9253d95b0be";

constexpr std::size_t kPayloadLength = 6;

// The header as FileEncryptionService builds it, members in its order.
Header exampleHeader() {
  Header h;
  h["magic"] = "ZELK";
  h["version"] = 1;
  h["algorithm"] = "AES_CTR";
  h["chunk"] = false;
  h["keyMode"] = "PBKDF2";
  h["iterations"] = kIterations;
  h["salt"] = "ICEiIyQlJicoKSorLC0uLw==";
  h["iv"] = "MDEyMzQ1Njc4OTo7PD0+Pw==";
  h["hmac"] = "ONresttr8/LF3OThDGUHNKljHKlbQ3EgFwlkZPpXFzY=";
  h["originalExtension"] = "txt";
  h["headerSalt"] = "EBESExQVFhcYGRobHB0eHw==";
  h["headerIterations"] = 10000;
  return h;
}

// Keys may live in buffers with their own allocator; compare them by their bytes.
template <typename ByteContainer>
std::string hexOf(const ByteContainer& bytes) {
  return toHex(Bytes(bytes.begin(), bytes.end()));
}

class FrozenContainer : public ScratchTest {};

TEST_F(FrozenContainer, DecryptsToItsPlaintext) {
  const fs::path container = dir / "hello.txt.zelk";
  writeFile(container, fromHex(kContainer));
  const DecryptResult r =
      FileDecryptionService::instance().decryptFile({container.string(), kPassword, {}, false});
  EXPECT_EQ(r.output, dir / "hello.txt.txt");
  EXPECT_FALSE(r.unpacked);
  EXPECT_EQ(toString(readFile(r.output)), kPlaintext);
  EXPECT_EQ(listFolder(dir), (std::vector<std::string>{"hello.txt.txt", "hello.txt.zelk"}));
}

TEST_F(FrozenContainer, HeaderEncodesToTheSameBytes) {
  const Header header = exampleHeader();
  EXPECT_EQ(serializeHeader(header), kHeaderJson);
  const Bytes whole = fromHex(kContainer);
  const Bytes expected(whole.begin(), whole.end() - kPayloadLength);
  EXPECT_EQ(toHex(encodeEncryptedHeader(header, kPassword, kHeaderSalt, kHeaderIv)),
            toHex(expected));
  EXPECT_EQ(hexOf(deriveHeaderKey(kPassword, kHeaderSalt, kHeaderIterations)), kHeaderKey);
}

// The split into cipher key and MAC key is covered by DecryptsToItsPlaintext: another split fails
// the MAC.
TEST_F(FrozenContainer, KeyMaterialIsTheSame) {
  EXPECT_EQ(hexOf(pbkdf2HmacSha256(kPassword, kKeySalt, kIterations, kKeyMaterialLength)),
            kKeyMaterial);
}

TEST_F(FrozenContainer, ReadsBackTheExampleHeader) {
  const fs::path container = dir / "hello.txt.zelk";
  writeFile(container, fromHex(kContainer));
  File file = File::openRead(container);
  const Header header = readEncryptedHeader(file, kPassword);
  EXPECT_EQ(serializeHeader(header), kHeaderJson);
  EXPECT_EQ(file.position(), fromHex(kContainer).size() - kPayloadLength);
}

}  // namespace
}  // namespace zelk::test
