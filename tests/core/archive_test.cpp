// Unpacking archives that try to reach outside their folder, or to fill the disk.
#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <tuple>

#include <gtest/gtest.h>

#include "archive/zip_extract.h"
#include "archive/zip_pack.h"
#include "errors.h"
#include "logger.h"
#include "service_access.h"
#include "services/file_decryption_service.h"
#include "test_support.h"

namespace zelk::test {
namespace {

// Builds an archive with entries named freely (libzip takes any name when writing).
void makeArchive(const fs::path& path,
                 const std::vector<std::pair<std::string, std::string>>& entries) {
  int error = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(za, nullptr);
  for (const auto& [name, content] : entries) {
    if (!name.empty() && name.back() == '/') {
      ASSERT_GE(zip_dir_add(za, name.c_str(), ZIP_FL_ENC_UTF_8), 0) << name;
      continue;
    }
    void* copy = content.empty() ? nullptr : std::malloc(content.size());
    if (copy != nullptr) std::memcpy(copy, content.data(), content.size());
    zip_source_t* src = zip_source_buffer(za, copy, content.size(), copy != nullptr ? 1 : 0);
    ASSERT_GE(zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8), 0) << name;
  }
  ASSERT_EQ(zip_close(za), 0);
}

class Unpacking : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    target = dir / "target";
    outside = dir / "outside";
    fs::create_directories(target);
    fs::create_directories(outside);
  }
  std::string refusal(const fs::path& archive, const std::vector<fs::path>& keep = {}) {
    try {
      extractZipArchive(archive, target, keep);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "accepted";
  }
  fs::path target, outside;
};

TEST_F(Unpacking, EntryNamesThatLeaveTheFolderAreRefused) {
  const char* names[] = {
      "../outside/evil.txt",
      "/tmp/evil.txt",
      "\\evil.txt",
      "C:evil.txt",
      "c:/evil.txt",
      "sub/../../evil.txt",
      "sub\\..\\..\\evil.txt",
      "..",
      "a/..\\../evil.txt",
      // Control characters in a UTF-8 name (a name without the UTF-8 flag is read as CP437,
      // where every byte is a printable glyph).
      "line\nfeed.txt",
      "tab\tname.txt",
      "sub/c1\xc2\x9b.txt",
  };
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const fs::path archive = dir / "bad.zip";
    makeArchive(
        archive,
        {{"first.txt", "written before the refusal"}, {name, "evil"}, {"last.txt", "never"}});
    const std::string why = refusal(archive);
    EXPECT_NE(why.find("Refusing the entry"), std::string::npos) << why;
    // Entries before the refusal stay; nothing after it is written, nothing leaves the folder.
    EXPECT_EQ(listFolder(target), std::vector<std::string>{"first.txt"});
    EXPECT_TRUE(listFolder(outside).empty());
    fs::remove(target / "first.txt");
  }
}

TEST_F(Unpacking, SubfoldersAreCreatedInsideTheTarget) {
  const fs::path archive = dir / "tree.zip";
  makeArchive(archive, {{"docs/", ""}, {"docs/deeper/x.txt", "x"}, {"./y.txt", "y"}});
  const auto written = extractZipArchive(archive, target);
  EXPECT_EQ(written, (std::vector<fs::path>{target / "docs/deeper/x.txt", target / "y.txt"}));
  EXPECT_EQ(toString(readFile(target / "docs/deeper/x.txt")), "x");
  EXPECT_EQ(toString(readFile(target / "y.txt")), "y");
}

// A link standing at a target name is replaced by the file, never followed.
TEST_F(Unpacking, ALinkAtATargetNameIsReplacedNotFollowed) {
  writeText(outside / "victim.txt", "must stay");
  fs::create_symlink(outside / "victim.txt", target / "victim.txt");
  const fs::path archive = dir / "link.zip";
  makeArchive(archive, {{"victim.txt", "from the archive"}});
  extractZipArchive(archive, target);
  EXPECT_EQ(toString(readFile(outside / "victim.txt")), "must stay");
  EXPECT_FALSE(fs::is_symlink(target / "victim.txt"));
  EXPECT_EQ(toString(readFile(target / "victim.txt")), "from the archive");
}

TEST_F(Unpacking, ASubfolderThatIsALinkIsRefused) {
  fs::create_directory_symlink(outside, target / "docs");
  const fs::path archive = dir / "through.zip";
  makeArchive(archive, {{"docs/x.txt", "x"}});
  EXPECT_NE(refusal(archive).find("is not a folder inside the target folder"), std::string::npos);
  EXPECT_TRUE(listFolder(outside).empty());
}

TEST_F(Unpacking, TheFileBeingDecryptedIsNeverReplaced) {
  writeText(target / "Container.zelk", "the container");
  const fs::path archive = dir / "self.zip";
  makeArchive(archive, {{"Container.zelk", "replacement"}});
  EXPECT_NE(refusal(archive, {target / "Container.zelk"}).find("which is being decrypted"),
            std::string::npos);
  EXPECT_EQ(toString(readFile(target / "Container.zelk")), "the container");
}

// Two central-directory records pointing at one local entry: refused by the consistency check.
TEST_F(Unpacking, OverlappingEntriesAreRefused) {
  const fs::path archive = dir / "overlap.zip";
  makeArchive(archive, {{"a.txt", "aaaa"}, {"b.txt", "bbbb"}});
  Bytes bytes = readFile(archive);
  // Find the second central directory header ("PK\1\2") and point it at offset 0.
  std::vector<std::size_t> central;
  for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
    if (bytes[i] == 'P' && bytes[i + 1] == 'K' && bytes[i + 2] == 1 && bytes[i + 3] == 2)
      central.push_back(i);
  }
  ASSERT_EQ(central.size(), 2u);
  for (std::size_t k = 0; k < 4; ++k) bytes[central[1] + 42 + k] = 0;
  writeFile(archive, bytes);
  EXPECT_NE(refusal(archive).find("Not a valid ZIP archive"), std::string::npos);
  EXPECT_TRUE(listFolder(target).empty());
}

// A hand-made archive of stored entries, each at the offset given, so that entries can be made
// to overlap: entries[i] is (name, data, offset of its local header).
Bytes handMadeArchive(const std::vector<std::tuple<std::string, Bytes, std::uint32_t>>& entries,
                      const Bytes& body) {
  Bytes out = body;
  auto put = [&](std::uint64_t v, int width) {
    for (int k = 0; k < width; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  };
  const auto directoryOffset = static_cast<std::uint32_t>(out.size());
  for (const auto& [name, data, offset] : entries) {
    const auto crc =
        static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
    put(0x02014b50, 4);
    put(20, 2), put(20, 2), put(0, 2), put(0, 2), put(0, 2), put(0, 2);
    put(crc, 4), put(data.size(), 4), put(data.size(), 4);
    put(name.size(), 2), put(0, 2), put(0, 2), put(0, 2), put(0, 2), put(0, 4);
    put(offset, 4);
    out.insert(out.end(), name.begin(), name.end());
  }
  const auto directorySize = static_cast<std::uint32_t>(out.size() - directoryOffset);
  put(0x06054b50, 4), put(0, 2), put(0, 2), put(entries.size(), 2), put(entries.size(), 2);
  put(directorySize, 4), put(directoryOffset, 4), put(0, 2);
  return out;
}

Bytes localEntry(const std::string& name, const Bytes& data) {
  Bytes out;
  auto put = [&](std::uint64_t v, int width) {
    for (int k = 0; k < width; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  };
  const auto crc =
      static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
  put(0x04034b50, 4), put(20, 2), put(0, 2), put(0, 2), put(0, 2), put(0, 2);
  put(crc, 4), put(data.size(), 4), put(data.size(), 4), put(name.size(), 2), put(0, 2);
  out.insert(out.end(), name.begin(), name.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// An entry whose local header lies inside another entry's data passes libzip's own consistency
// check; read from the central directory, the overlap is refused before anything is written.
TEST_F(Unpacking, AnEntryInsideAnotherEntrysDataIsRefused) {
  const Bytes inner = localEntry("b.txt", toBytes("BBBB"));
  const Bytes outer = localEntry("a.txt", inner);  // a.txt's data is b.txt's whole local entry
  const std::uint32_t innerOffset = 30 + 5;
  const fs::path archive = dir / "nested.zip";
  writeFile(archive,
            handMadeArchive({{"a.txt", inner, 0}, {"b.txt", toBytes("BBBB"), innerOffset}}, outer));
  EXPECT_EQ(refusal(archive), "Not a valid ZIP archive: entries overlap");
  EXPECT_TRUE(listFolder(target).empty());
  // The same entries one after the other are a valid archive.
  Bytes body = localEntry("a.txt", toBytes("AAAA"));
  const auto second = static_cast<std::uint32_t>(body.size());
  const Bytes b = localEntry("b.txt", toBytes("BBBB"));
  body.insert(body.end(), b.begin(), b.end());
  writeFile(
      archive,
      handMadeArchive({{"a.txt", toBytes("AAAA"), 0}, {"b.txt", toBytes("BBBB"), second}}, body));
  EXPECT_EQ(refusal(archive), "accepted");
  EXPECT_EQ(listFolder(target), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST_F(Unpacking, EntriesOutsideTheArchiveAreRefused) {
  const Bytes body = localEntry("a.txt", toBytes("AAAA"));
  const fs::path archive = dir / "outside.zip";
  // Its data would reach into the central directory.
  writeFile(archive, handMadeArchive({{"a.txt", toBytes("AAAAAAAAAAAAAAAAAAAAAAAAA"), 0}}, body));
  EXPECT_EQ(refusal(archive), "Not a valid ZIP archive: an entry lies outside the archive");
  // Its local header lies beyond the central directory.
  writeFile(archive, handMadeArchive({{"a.txt", toBytes("AAAA"), 4000}}, body));
  EXPECT_EQ(refusal(archive), "Not a valid ZIP archive: an entry lies outside the archive");
  EXPECT_TRUE(listFolder(target).empty());
}

// Sets the uncompressed size that `name` declares, in its local header and its central record.
void patchDeclaredSize(Bytes& bytes, const std::string& name, std::uint32_t size) {
  int patched = 0;
  for (std::size_t i = 0; i + 46 <= bytes.size(); ++i) {
    if (bytes[i] != 'P' || bytes[i + 1] != 'K') continue;
    // Local header: size at 22, name at 30. Central directory record: size at 24, name at 46.
    const bool local = bytes[i + 2] == 3 && bytes[i + 3] == 4;
    const bool central = bytes[i + 2] == 1 && bytes[i + 3] == 2;
    if (!local && !central) continue;
    const std::size_t nameAt = i + (local ? 30 : 46);
    if (nameAt + name.size() > bytes.size() ||
        !std::equal(name.begin(), name.end(), bytes.begin() + static_cast<std::ptrdiff_t>(nameAt)))
      continue;
    for (std::size_t k = 0; k < 4; ++k)
      bytes[i + (local ? 22 : 24) + k] = static_cast<std::uint8_t>(size >> (8 * k));
    ++patched;
  }
  ASSERT_EQ(patched, 2) << name;
}

// Archives that declare more than the disk holds, in one entry or together in entries that fit
// one by one, are refused before anything is written. The declared sizes are patched into tiny
// entries, and the room left beside the reserve is set a GiB or more away from every verdict, so
// the result does not depend on what other programs write to the same disk meanwhile.
TEST_F(Unpacking, ArchivesThatWouldFillTheDiskAreRefused) {
  constexpr std::uint64_t kGiB = 1ull << 30;
  const struct {
    const char* what;
    std::vector<std::uint32_t> declared;  // for entries e0, e1, ...
    std::uint64_t room;                   // free space beyond the reserve
    std::uint64_t total;
  } cases[] = {
      {"one huge entry", {0xFFFFFFF0u}, 1 * kGiB, 0xFFFFFFF0u + 4},
      {"entries that fit one by one",
       {0x60000000u, 0x60000000u, 0x60000000u},
       3 * kGiB,
       3ull * 0x60000000u + 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<std::string, std::string>> entries{{"small.txt", "fits"}};
    for (std::size_t k = 0; k < c.declared.size(); ++k)
      entries.push_back({"e" + std::to_string(k), "tiny"});
    const fs::path archive = dir / "big.zip";
    makeArchive(archive, entries);
    Bytes bytes = readFile(archive);
    for (std::size_t k = 0; k < c.declared.size(); ++k)
      patchDeclaredSize(bytes, "e" + std::to_string(k), c.declared[k]);
    writeFile(archive, bytes);

    const std::uint64_t available = fs::space(target).available;
    const std::uint64_t reserve = available > c.room ? available - c.room : 0;
    const std::string why = [&] {
      try {
        extractZipArchive(archive, target, {}, reserve);
      } catch (const std::exception& e) {
        return std::string(e.what());
      }
      return std::string("accepted");
    }();
    if (reserve == 0) continue;  // a disk this full cannot show the difference
    EXPECT_EQ(why, "Refusing the archive: its entries hold " + std::to_string(c.total) +
                       " bytes in all, which would fill the disk");
    EXPECT_TRUE(listFolder(target).empty());
  }
}

// A small file system keeps a sixteenth of its size free instead of 64 MiB.
TEST_F(Unpacking, TheReserveIsTheSmallerOf64MiBAndASixteenthOfTheDisk) {
  const auto space = fs::space(target);
  EXPECT_EQ(unpackDiskReserveFor(target),
            std::min<std::uint64_t>(64ull << 20, space.capacity / 16));
}

// Through the service: a refusal is one severe log line, the archive stays, decryption succeeds.
TEST_F(Unpacking, TheServiceLogsARefusalAndKeepsTheArchive) {
  const fs::path archive = target / "CombinedFiles";
  makeArchive(archive, {{"../escape.txt", "evil"}});
  testing::internal::CaptureStdout();
  setupLogger();
  EXPECT_FALSE(ServiceAccess::extractZip(archive));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("SEVERE: ", 0), 0u) << out;
  EXPECT_NE(
      out.find(": Fehler beim Extrahieren des ZIP-Archivs: Refusing the entry \"../escape.txt\""),
      std::string::npos)
      << out;
  EXPECT_TRUE(fs::exists(archive));
  EXPECT_FALSE(fs::exists(dir / "escape.txt"));
}

TEST_F(Unpacking, AnEmptyArchiveIsValid) {
  const fs::path archive = dir / "empty.zip";
  writeFile(archive, {});
  writeZipFile(archive, {}, 0);
  EXPECT_EQ(fs::file_size(archive), 22u);
  EXPECT_TRUE(extractZipArchive(archive, target).empty());
}

}  // namespace
}  // namespace zelk::test
