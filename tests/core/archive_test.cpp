// Unpacking archives that try to reach outside their folder, or to fill the disk; packing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include "archive/crc32.h"
#include "archive/zip_extract.h"
#include "archive/zip_pack.h"
#include "crypto/base64.h"
#include "errors.h"
#include "io/temp_files.h"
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

// Little-endian fields, as ZIP records hold them.
void put(Bytes& out, std::uint64_t v, int width) {
  for (int k = 0; k < width; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::uint32_t crcOf(const Bytes& data) {
  return static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

// The central directory record of a stored entry whose local header is at `offset`.
Bytes centralRecord(const std::string& name, const Bytes& data, std::uint64_t offset,
                    std::uint16_t flags = 0) {
  Bytes out;
  put(out, 0x02014b50, 4);
  put(out, 20, 2), put(out, 20, 2), put(out, flags, 2), put(out, 0, 2), put(out, 0, 2);
  put(out, 0, 2);
  put(out, crcOf(data), 4), put(out, data.size(), 4), put(out, data.size(), 4);
  put(out, name.size(), 2), put(out, 0, 2), put(out, 0, 2), put(out, 0, 2), put(out, 0, 2);
  put(out, 0, 4);
  put(out, offset, 4);
  out.insert(out.end(), name.begin(), name.end());
  return out;
}

Bytes endRecord(std::uint64_t count, std::uint64_t directorySize, std::uint64_t directoryOffset,
                std::uint16_t commentLength = 0) {
  Bytes out;
  put(out, 0x06054b50, 4), put(out, 0, 2), put(out, 0, 2), put(out, count, 2), put(out, count, 2);
  put(out, directorySize, 4), put(out, directoryOffset, 4), put(out, commentLength, 2);
  return out;
}

// The ZIP64 end record at `at` and its locator.
Bytes zip64Records(std::uint64_t count, std::uint64_t directorySize, std::uint64_t directoryOffset,
                   std::uint64_t at) {
  Bytes out;
  put(out, 0x06064b50, 4), put(out, 44, 8), put(out, 45, 2), put(out, 45, 2);
  put(out, 0, 4), put(out, 0, 4), put(out, count, 8), put(out, count, 8);
  put(out, directorySize, 8), put(out, directoryOffset, 8);
  put(out, 0x07064b50, 4), put(out, 0, 4), put(out, at, 8), put(out, 1, 4);
  return out;
}

// A hand-made archive of stored entries, each at the offset given, so that entries can be made
// to overlap: entries[i] is (name, data, offset of its local header).
Bytes handMadeArchive(const std::vector<std::tuple<std::string, Bytes, std::uint32_t>>& entries,
                      const Bytes& body) {
  Bytes directory;
  for (const auto& [name, data, offset] : entries) {
    const Bytes record = centralRecord(name, data, offset);
    directory.insert(directory.end(), record.begin(), record.end());
  }
  return join({body, directory, endRecord(entries.size(), directory.size(), body.size())});
}

// The local header and data of a stored entry; with the data descriptor flag (8) its CRC and
// sizes follow the data instead, after the descriptor's signature when `signed` says so.
Bytes localEntry(const std::string& name, const Bytes& data, std::uint16_t flags = 0,
                 const Bytes& extra = {}, bool descriptorSigned = true) {
  Bytes out;
  const bool descriptor = (flags & 8) != 0;
  put(out, 0x04034b50, 4), put(out, 20, 2), put(out, flags, 2), put(out, 0, 2), put(out, 0, 2);
  put(out, 0, 2);
  put(out, descriptor ? 0 : crcOf(data), 4);
  put(out, descriptor ? 0 : data.size(), 4), put(out, descriptor ? 0 : data.size(), 4);
  put(out, name.size(), 2), put(out, extra.size(), 2);
  out.insert(out.end(), name.begin(), name.end());
  out.insert(out.end(), extra.begin(), extra.end());
  out.insert(out.end(), data.begin(), data.end());
  if (descriptor) {
    if (descriptorSigned) put(out, 0x08074b50, 4);
    put(out, crcOf(data), 4), put(out, data.size(), 4), put(out, data.size(), 4);
  }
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

// The two archives the unpacker's fuzzer stopped on: one entry, and after its end record another
// end record that declares no entries (the second after a few stray bytes). The last end record
// said nothing was there and libzip read the other, so unpacking reported a success with nothing
// written while the archive declares a file.
const char* const kFuzzedSecondEndRecord =
    "UEsDBBQAAAAIAIMYIli2g3cWFgAAABQAAAALAAAALi0uL2V2fWwudHjLLS0uUcggICAJICAgICAgIEnN4wIAUEsBAhQD"
    "FAAAAAgAgxgiWLaDdxYWAAAAFAAAAAsAAAAAAAAAAAAAAKSBAAAAAC4tLi9ldn1sLnR4dFBLBQYAAAAAAQABADkAAAA/"
    "AAAAAABQSwUGAAAAAAAAAAAAAAAAAAAAAAAA";
const char* const kFuzzedSecondEndRecordAfterJunk =
    "UEsDBBQAAAAIAIMYIli2g3cWFgAAABQAAAALAAAALi0uL2V2fWwudHjLLS0uUcjLL1FISlUoL8osKUnN4wIAUEsBAhQD"
    "FAAAAAgAgxgiWLaDdxYWAAAAFAAAAAsAAAAAAAAAAAAAAKSBAAAAAC4tLi9ldn1sLnR4dFBLBQYAAAAAAQABADkAAAA/"
    "AAAAAABQS2kKJQIgUDR6LgAuY3RyY3h0dFBLBQYAAAAAAAAAAAAAAAAUAAAAAAA=";

// The file entry names libzip reads from `archive`, with or without its consistency check.
std::vector<std::string> libzipNames(const fs::path& archive, int flags) {
  int error = 0;
  zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY | flags, &error);
  if (za == nullptr) return {"cannot open: " + std::to_string(error)};
  std::vector<std::string> names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    names.push_back(zip_get_name(za, static_cast<zip_uint64_t>(i), 0));
  }
  zip_discard(za);
  return names;
}

// Two stored entries one after the other, and their central directory: the parts of archives
// put together wrongly below.
struct TwoEntries {
  Bytes a = localEntry("a.txt", toBytes("AAAA"));
  Bytes b = localEntry("b.txt", toBytes("BBBB"));
  Bytes entries = join({a, b});
  Bytes directory = join({centralRecord("a.txt", toBytes("AAAA"), 0),
                          centralRecord("b.txt", toBytes("BBBB"), a.size())});
  Bytes end = endRecord(2, directory.size(), entries.size());
  Bytes archive = join({entries, directory, end});
};

// An archive is unpacked only if it has one reading. Readers search the last 65,557 bytes for
// the end record and choose among several differently, so the records the last end record
// describes must cover the archive byte for byte, and libzip must read the very same entries.
TEST_F(Unpacking, AnArchiveThatCanBeReadTwoWaysIsRefused) {
  const TwoEntries z;
  const std::string twoWays = "Not a valid ZIP archive: it can be read in two ways";
  const std::string secondEnd = "Not a valid ZIP archive: more than one end of central directory";
  const std::string outsideRecords = "Not a valid ZIP archive: bytes lie outside its records";

  // The entries ahead by a stub, as a self-extracting archive has it: every offset moves.
  const Bytes stub = toBytes("#!/bin/sh\nexit 0\n");
  const Bytes shiftedDirectory =
      join({centralRecord("a.txt", toBytes("AAAA"), stub.size()),
            centralRecord("b.txt", toBytes("BBBB"), stub.size() + z.a.size())});

  // A second archive inside the last entry's data, listing a.txt and a c.txt of its own, with an
  // end record whose comment reaches the end of the file. Each reading covers the file; libzip
  // keeps the one whose entries span the most, and the large extra field of b.txt's local header
  // (which that measure leaves out) makes it the hidden one.
  const Bytes cEntry = localEntry("c.txt", toBytes("CCCC"));
  const std::size_t bData = z.a.size() + 30 + 5 + 200;  // where b.txt's data begins
  const Bytes innerDirectory = join(
      {centralRecord("a.txt", toBytes("AAAA"), 0), centralRecord("c.txt", toBytes("CCCC"), bData)});
  Bytes hidden = join({cEntry, innerDirectory});
  const std::size_t outerTail = 2 * (46 + 5) + 22;  // the outer directory and end record
  hidden = join({hidden, endRecord(2, innerDirectory.size(), bData + cEntry.size(),
                                   static_cast<std::uint16_t>(outerTail))});
  Bytes bigExtra;
  put(bigExtra, 0xcafe, 2), put(bigExtra, 196, 2);
  bigExtra.resize(200);
  const Bytes bHidden = localEntry("b.txt", hidden, 0, bigExtra);
  const Bytes outerDirectory = join(
      {centralRecord("a.txt", toBytes("AAAA"), 0), centralRecord("b.txt", hidden, z.a.size())});
  ASSERT_EQ(outerDirectory.size() + 22, outerTail);
  const Bytes hiddenArchive =
      join({z.a, bHidden, outerDirectory,
            endRecord(2, outerDirectory.size(), z.a.size() + bHidden.size())});

  const Bytes zip64At = join({z.entries, z.directory});
  const struct {
    const char* what;
    Bytes archive;
    std::string refusal;
  } cases[] = {
      {"the fuzzer's second end record", base64Decode(kFuzzedSecondEndRecord), secondEnd},
      {"the fuzzer's second end record after stray bytes",
       base64Decode(kFuzzedSecondEndRecordAfterJunk), secondEnd},
      {"the end record twice", join({z.archive, z.end}), secondEnd},
      {"bytes after the end record", join({z.archive, toBytes("trailing")}), outsideRecords},
      {"bytes before the first entry",
       join({stub, z.entries, shiftedDirectory,
             endRecord(2, shiftedDirectory.size(), stub.size() + z.entries.size())}),
       outsideRecords},
      {"bytes between the entries and the central directory",
       join({z.entries, toBytes("gap"), z.directory,
             endRecord(2, z.directory.size(), z.entries.size() + 3)}),
       outsideRecords},
      // libzip reads on past the count (Info-ZIP counts modulo 65536) and finds b.txt.
      {"a central directory record beyond the count",
       join({z.entries, z.directory, endRecord(1, z.directory.size(), z.entries.size())}),
       outsideRecords},
      {"a comment longer than what follows the end record",
       join({z.entries, z.directory, endRecord(2, z.directory.size(), z.entries.size(), 9)}),
       "Not a valid ZIP archive: a record is cut short"},
      {"an end record that gives another count than its ZIP64 record",
       join({zip64At, zip64Records(2, z.directory.size(), z.entries.size(), zip64At.size()),
             endRecord(1, 0xFFFFFFFF, 0xFFFFFFFF)}),
       twoWays},
      {"a second archive hidden in an entry's data", hiddenArchive, twoWays},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path archive = dir / "twice.zip";
    writeFile(archive, c.archive);
    std::string why = "accepted";
    try {
      extractZipArchive(archive, target);
    } catch (const ArchiveError& e) {
      why = e.what();
    } catch (const std::exception& e) {
      why = std::string("not an ArchiveError: ") + e.what();
    }
    EXPECT_EQ(why, c.refusal);
    EXPECT_TRUE(listFolder(target).empty());
  }
  // Without the comparison, libzip alone (with its consistency check or without) would have
  // unpacked c.txt, which the layout check never saw.
  writeFile(dir / "hidden.zip", hiddenArchive);
  EXPECT_EQ(libzipNames(dir / "hidden.zip", 0), (std::vector<std::string>{"a.txt", "c.txt"}));
  EXPECT_EQ(libzipNames(dir / "hidden.zip", ZIP_CHECKCONS),
            (std::vector<std::string>{"a.txt", "c.txt"}));
}

// What a writer may put where readers search for the end record, and what every archive of the
// packer has: each reads one way and is unpacked whole.
TEST_F(Unpacking, ArchivesWithOneReadingAreUnpackedWhole) {
  const TwoEntries z;

  // A packed ZIP file: its end record stands inside the entry's data, kept as it is by deflate,
  // whose stored blocks carry incompressible bytes unchanged.
  const fs::path inner = dir / "inner.zip";
  makeArchive(inner, {{"photo.raw", toString(patternBytes(3000, 7))}});
  writeText(dir / "notes.txt", "packed beside a ZIP file\n");
  const fs::path packed = dir / "packed.zip";
  writeZipFile(packed, {{"notes.txt", dir / "notes.txt"}, {"inner.zip", inner}}, 1700000000);
  const Bytes packedBytes = readFile(packed);
  const Bytes signature = {'P', 'K', 5, 6};
  std::size_t signatures = 0;
  for (auto at = packedBytes.begin(); (at = std::search(at, packedBytes.end(), signature.begin(),
                                                        signature.end())) != packedBytes.end();
       ++at) {
    ++signatures;
  }
  ASSERT_EQ(signatures, 2u) << "the inner end record is no longer stored as it is";

  Bytes comment = toBytes("an archive comment");
  Bytes extra;
  put(extra, 0xcafe, 2), put(extra, 4, 2), put(extra, 0x12345678, 4);
  const Bytes signedDescriptor = localEntry("a.txt", toBytes("AAAA"), 8, extra);
  const Bytes bareDescriptor = localEntry("b.txt", toBytes("BBBB"), 8, {}, false);
  const Bytes descriptorDirectory =
      join({centralRecord("a.txt", toBytes("AAAA"), 0, 8),
            centralRecord("b.txt", toBytes("BBBB"), signedDescriptor.size(), 8)});
  const Bytes zip64At = join({z.entries, z.directory});

  const std::vector<std::pair<std::string, std::string>> ab = {{"a.txt", "AAAA"},
                                                               {"b.txt", "BBBB"}};
  const struct {
    const char* what;
    Bytes archive;
    std::vector<std::pair<std::string, std::string>> files;
  } cases[] = {
      {"a packed ZIP file",
       packedBytes,
       {{"inner.zip", toString(readFile(inner))}, {"notes.txt", "packed beside a ZIP file\n"}}},
      {"an archive comment",
       join({z.entries, z.directory,
             endRecord(2, z.directory.size(), z.entries.size(),
                       static_cast<std::uint16_t>(comment.size())),
             comment}),
       ab},
      {"data descriptors with and without their signature",
       join({signedDescriptor, bareDescriptor, descriptorDirectory,
             endRecord(2, descriptorDirectory.size(),
                       signedDescriptor.size() + bareDescriptor.size())}),
       ab},
      {"ZIP64 end records",
       join({zip64At, zip64Records(2, z.directory.size(), z.entries.size(), zip64At.size()),
             endRecord(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF)}),
       ab},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path archive = dir / "one.zip";
    writeFile(archive, c.archive);
    fs::remove_all(target);
    fs::create_directories(target);
    std::vector<fs::path> expected;
    for (const auto& [name, content] : c.files) expected.push_back(target / name);
    std::vector<fs::path> written;
    try {
      written = extractZipArchive(archive, target);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, expected);
    for (const auto& [name, content] : c.files) {
      EXPECT_EQ(toString(readFile(target / name)), content) << name;
    }
  }
}

// The packer writes ZIP64 end records for 65,535 entries and more, with the count in the end
// record set to 0xFFFF and the central directory's size and offset given there as well: the
// layout check reads it through its ZIP64 records, as libzip does, to the last entry.
TEST_F(Unpacking, AGroupOfMoreThan65535FilesIsReadThroughItsZip64Records) {
  writeText(dir / "empty", "");
  std::vector<ZipEntrySource> entries;
  for (int i = 0; i < 65536; ++i) entries.push_back({"f" + std::to_string(i), dir / "empty"});
  const fs::path archive = dir / "many.zip";
  writeZipFile(archive, entries, 1700000000);
  const Bytes bytes = readFile(archive);
  const Bytes locator = {'P', 'K', 6, 7};
  ASSERT_NE(std::search(bytes.end() - 42, bytes.end(), locator.begin(), locator.end()), bytes.end())
      << "no ZIP64 end records";
  writeText(target / "f65535", "the last entry's name is taken");
  File file = File::openRead(archive);
  EXPECT_EQ(takenEntryTargets(file, target), std::vector<fs::path>{target / "f65535"});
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

// Entries are written several at once and named in archive order: what stands afterwards is what
// unpacking them one after another leaves, whatever the order the writing finishes in.
class UnpackingMany : public Unpacking {
 protected:
  // A group of `count` small members with a few large ones among them, packed as the packer packs
  // it; `members` gets each name and content in archive order.
  fs::path packGroup(int count, std::vector<std::pair<std::string, Bytes>>& members) {
    std::string text;
    for (int line = 0; text.size() < (2u << 20) + 333; ++line) {
      text += "entry text line " + std::to_string(line) + " of a member that shrinks\n";
    }
    members.clear();
    for (int i = 0; i < count; ++i) {
      const std::size_t size = static_cast<std::size_t>(i * 53 % 9000);
      Bytes content = i % 3 == 0 ? toBytes(text.substr(static_cast<std::size_t>(i), size))
                                 : patternBytes(size, static_cast<std::uint32_t>(i + 1));
      members.emplace_back("m" + std::to_string(i) + ".dat", std::move(content));
      if (i % 150 == 75) {
        members.emplace_back("large" + std::to_string(i) + ".bin",
                             patternBytes((3u << 20) + static_cast<std::size_t>(i), 77));
        members.emplace_back("large" + std::to_string(i) + ".txt", toBytes(text));
      }
    }
    const fs::path sources = dir / "sources";
    fs::create_directories(sources);
    std::vector<ZipEntrySource> entries;
    for (const auto& [name, content] : members) {
      writeFile(sources / name, content);
      entries.push_back({name, sources / name});
    }
    const fs::path archive = dir / "group.zip";
    writeZipFile(archive, entries, 1700000000);
    return archive;
  }
  // Where the data of the entry `name` starts: after its local header, name and extra field.
  static std::size_t dataOf(const Bytes& bytes, const std::string& name) {
    for (std::size_t i = 0; i + 30 + name.size() <= bytes.size(); ++i) {
      if (bytes[i] != 'P' || bytes[i + 1] != 'K' || bytes[i + 2] != 3 || bytes[i + 3] != 4)
        continue;
      const std::size_t nameLength = bytes[i + 26] | (std::size_t{bytes[i + 27]} << 8);
      const std::size_t extraLength = bytes[i + 28] | (std::size_t{bytes[i + 29]} << 8);
      if (nameLength == name.size() &&
          std::equal(name.begin(), name.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i + 30)))
        return i + 30 + nameLength + extraLength;
    }
    ADD_FAILURE() << "no local header for " << name;
    return 0;
  }
};

// Hundreds of small members and a few large ones unpack byte for byte, in archive order, each
// dated when it was written (the archive's own stamp is not copied), with the progress rising to
// the whole.
TEST_F(UnpackingMany, AGroupOfManyMembersUnpacksByteForByte) {
  std::vector<std::pair<std::string, Bytes>> members;
  const fs::path archive = packGroup(500, members);
  // One member replaces a file of the user's, which keeps its own bits; the others are new.
  const std::string replaced = members[250].first;
  writeText(target / replaced, "the user's older file");
  fs::permissions(target / replaced, fs::perms::owner_read | fs::perms::owner_write);
  writeText(dir / "before", "");
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reported;
  File file = File::openRead(archive);
  const std::vector<fs::path> written = extractZipArchive(
      file, target, {}, 0, 0644,
      [&](std::uint64_t done, std::uint64_t total) { reported.emplace_back(done, total); });
  writeText(dir / "after", "");
  const auto before = fs::last_write_time(dir / "before");
  const auto after = fs::last_write_time(dir / "after");

  ASSERT_EQ(written.size(), members.size());
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const auto& [name, content] = members[i];
    SCOPED_TRACE(name);
    total += content.size();
    EXPECT_EQ(written[i], target / name);
    EXPECT_TRUE(readFile(target / name) == content);
    const auto time = fs::last_write_time(target / name);
    EXPECT_GE(time, before);
    EXPECT_LE(time, after);
    const auto bits = fs::status(target / name).permissions() & fs::perms::mask;
    EXPECT_EQ(bits, name == replaced ? fs::perms::owner_read | fs::perms::owner_write
                                     : static_cast<fs::perms>(limitedByUmask(0644)));
  }
  EXPECT_EQ(listFolder(target).size(), members.size());  // no temporary file stays
  ASSERT_FALSE(reported.empty());
  for (std::size_t k = 0; k < reported.size(); ++k) {
    EXPECT_EQ(reported[k].second, total);
    if (k > 0) {
      EXPECT_GT(reported[k].first, reported[k - 1].first);
    }
  }
  EXPECT_EQ(reported.back().first, total);
}

// A failure half way, whatever its kind, leaves exactly the entries before it (named whole) and
// nothing of those after it: no file, no temporary, no folder that only a later entry needs.
TEST_F(UnpackingMany, AFailureHalfWayLeavesExactlyTheEntriesBeforeIt) {
  enum class Fault { corruptData, unsafeName, throughALink, protectedTarget };
  const struct {
    const char* what;
    Fault fault;
    int at;  // the failing entry's index among 300
    const char* message;
  } cases[] = {
      {"corrupt data in the middle", Fault::corruptData, 150, "Cannot read the entry \"e150\""},
      {"corrupt data first", Fault::corruptData, 0, "Cannot read the entry \"e0\""},
      {"corrupt data last", Fault::corruptData, 299, "Cannot read the entry \"e299\""},
      {"an unsafe name in the middle", Fault::unsafeName, 120, "Refusing the entry \"../e120\""},
      {"a subfolder through a link", Fault::throughALink, 200,
       "is not a folder inside the target folder"},
      {"the file being decrypted", Fault::protectedTarget, 90, "which is being decrypted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(target);
    fs::remove_all(outside);
    fs::create_directories(target);
    fs::create_directories(outside);
    std::vector<std::pair<std::string, std::string>> entries;
    std::string filler;
    for (int i = 0; i < 300; ++i) {
      std::string name = "e" + std::to_string(i);
      if (i == c.at && c.fault == Fault::unsafeName) name = "../" + name;
      if (i == c.at && c.fault == Fault::throughALink) name = "linked/" + name;
      // Later entries in folders of their own, which must not appear after a failure.
      if (i > c.at && i % 10 == 0) name = "later" + std::to_string(i) + "/" + name;
      filler += "content of entry " + std::to_string(i) + ", ";
      entries.emplace_back(name, filler + std::string(static_cast<std::size_t>(i % 7) * 1000, 'x'));
    }
    const fs::path archive = dir / "half.zip";
    makeArchive(archive, entries);
    if (c.fault == Fault::corruptData) {
      Bytes bytes = readFile(archive);
      const std::size_t data = dataOf(bytes, entries[static_cast<std::size_t>(c.at)].first);
      for (std::size_t k = 0; k < 4; ++k) bytes[data + 2 + k] ^= 0x5A;
      writeFile(archive, bytes);
    }
    if (c.fault == Fault::throughALink) fs::create_directory_symlink(outside, target / "linked");
    std::vector<fs::path> keep;
    if (c.fault == Fault::protectedTarget) {
      writeText(target / ("e" + std::to_string(c.at)), "the container");
      keep.push_back(target / ("e" + std::to_string(c.at)));
    }

    const std::string why = refusal(archive, keep);
    EXPECT_NE(why.find(c.message), std::string::npos) << why;
    std::vector<std::string> expected;
    for (int i = 0; i < c.at; ++i) expected.push_back("e" + std::to_string(i));
    if (c.fault == Fault::throughALink) expected.push_back("linked");
    if (c.fault == Fault::protectedTarget) expected.push_back("e" + std::to_string(c.at));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listFolder(target), expected);
    for (int i = 0; i < c.at; ++i) {
      const auto& [name, content] = entries[static_cast<std::size_t>(i)];
      EXPECT_EQ(toString(readFile(target / name)), content) << name;
    }
    if (c.fault == Fault::protectedTarget) {
      EXPECT_EQ(toString(readFile(target / ("e" + std::to_string(c.at)))), "the container");
    }
    EXPECT_TRUE(listFolder(outside).empty());
  }
}

// Two entries of one name: the archive is refused before anything is written, as an archive that
// unpacks differently depending on which entry a reader takes.
TEST_F(UnpackingMany, AnArchiveWithTwoEntriesOfOneNameIsRefused) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < 50; ++i) entries.emplace_back("d" + std::to_string(i) + ".txt", "first");
  entries.emplace_back("twin.txt", "one");
  entries.emplace_back("twim.txt", "two");
  const fs::path archive = dir / "twins.zip";
  makeArchive(archive, entries);
  Bytes bytes = readFile(archive);
  const std::string from = "twim.txt";
  int renamed = 0;
  for (std::size_t i = 0; i + from.size() <= bytes.size(); ++i) {
    if (std::equal(from.begin(), from.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i))) {
      bytes[i + 3] = 'n';
      ++renamed;
    }
  }
  ASSERT_EQ(renamed, 2);  // the local header and the central record
  writeFile(archive, bytes);
  const std::string why = refusal(archive);
  EXPECT_NE(why.find("Not a valid ZIP archive"), std::string::npos) << why;
  EXPECT_TRUE(listFolder(target).empty());
}

// A member whose name is taken by a file of the user's, among many written at once: it goes as
// the question about it says, asked once on the calling thread, and the members after it take
// their names only after it, so a cancel there leaves exactly the members before it.
TEST_F(UnpackingMany, AMemberWhoseNameIsTakenGoesAsAskedAndOnlyThenTheRest) {
  const struct {
    const char* what;
    TakenChoice choice;
    bool cancelled;
  } cases[] = {
      {"replaced", TakenChoice::replace, false},
      {"both kept", TakenChoice::keepBoth, false},
      {"cancelled", TakenChoice::cancel, true},
  };
  constexpr int kCount = 240;
  constexpr int kTaken = 130;
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < kCount; ++i) {
    entries.emplace_back(
        "e" + std::to_string(i) + ".txt",
        "member " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 5) * 3000, 'm'));
  }
  const fs::path archive = dir / "taken.zip";
  makeArchive(archive, entries);
  const std::string takenName = entries[kTaken].first;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(target);
    fs::create_directories(target);
    writeText(target / takenName, "the user's file");
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<fs::path> asked;
    bool askedElsewhere = false;
    const EntryTaken whenTaken = [&](const fs::path& name) {
      asked.push_back(name);
      if (std::this_thread::get_id() != caller) askedElsewhere = true;
      return c.choice;
    };
    File file = File::openRead(archive);
    bool cancelled = false;
    try {
      extractZipArchive(file, target, {}, 0, 0644, {}, whenTaken);
    } catch (const Cancelled&) {
      cancelled = true;
    }
    EXPECT_EQ(cancelled, c.cancelled);
    EXPECT_EQ(asked, std::vector<fs::path>{target / takenName});
    EXPECT_FALSE(askedElsewhere);

    std::vector<std::string> expected;
    const int last = c.cancelled ? kTaken : kCount;
    for (int i = 0; i < last; ++i) expected.push_back(entries[static_cast<std::size_t>(i)].first);
    if (c.cancelled) expected.push_back(takenName);
    if (c.choice == TakenChoice::keepBoth)
      expected.push_back("e" + std::to_string(kTaken) + " (2).txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listFolder(target), expected);
    for (int i = 0; i < last; ++i) {
      const auto& [name, content] = entries[static_cast<std::size_t>(i)];
      if (i == kTaken && c.choice != TakenChoice::replace) continue;
      EXPECT_EQ(toString(readFile(target / name)), content) << name;
    }
    if (c.choice != TakenChoice::replace) {
      EXPECT_EQ(toString(readFile(target / takenName)), "the user's file");
    }
    if (c.choice == TakenChoice::keepBoth) {
      EXPECT_EQ(toString(readFile(target / ("e" + std::to_string(kTaken) + " (2).txt"))),
                entries[kTaken].second);
    }
  }
}

// Listing the taken names and unpacking read the same open archive: an archive rewritten in
// place between the two, named or without a name, is unpacked as it is now, never as it was when
// listed.
TEST_F(UnpackingMany, AnArchiveChangedAfterItsListingIsUnpackedAsItIsNow) {
  const fs::path listed = dir / "listed.zip";
  makeArchive(listed, {{"listed.txt", "as listed"}, {"both.txt", "old"}});
  const fs::path now = dir / "now.zip";
  makeArchive(now, {{"both.txt", "new"}, {"unpacked.txt", "as unpacked now"}});
  for (const bool named : {true, false}) {
    SCOPED_TRACE(named ? "named" : "without a name");
    fs::remove_all(target);
    fs::create_directories(target);
    writeText(target / "both.txt", "the user's");
    const fs::path archive = dir / "changing.zip";
    fs::copy_file(listed, archive, fs::copy_options::overwrite_existing);
    std::optional<TempOutput> unnamed =
        named ? std::nullopt : TempOutput::createUnnamed(dir, archive);
    File opened;
    if (!named) {
      if (!unnamed) GTEST_SKIP() << "no files without a name here";
      const Bytes bytes = readFile(listed);
      unnamed->file().writeAll(bytes.data(), bytes.size());
    } else {
      opened = File::openRead(archive);
    }
    File& file = named ? opened : unnamed->file();
    EXPECT_EQ(takenEntryTargets(file, target), std::vector<fs::path>{target / "both.txt"});
    // The same file, its bytes replaced in place.
    const Bytes bytes = readFile(now);
    const int fd = named ? ::open(archive.c_str(), O_WRONLY | O_CLOEXEC) : ::dup(file.fd());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(bytes.size())), 0);
    ::close(fd);

    const std::vector<fs::path> written = extractZipArchive(file, target);
    EXPECT_EQ(written, (std::vector<fs::path>{target / "both.txt", target / "unpacked.txt"}));
    EXPECT_EQ(listFolder(target), (std::vector<std::string>{"both.txt", "unpacked.txt"}));
    EXPECT_EQ(toString(readFile(target / "both.txt")), "new");
    EXPECT_EQ(toString(readFile(target / "unpacked.txt")), "as unpacked now");
  }
}

// Packing: how each member's entry is deflated, and that what is packed unpacks as it was.
class Packing : public Unpacking {
 protected:
  struct Entry {
    std::string name;
    std::uint16_t method = 0;
    std::uint64_t size = 0;
    std::uint64_t compressedSize = 0;
    Bytes deflated;  // the entry's data as stored in the archive
  };
  // The entries of `archive` as libzip reads them, with the consistency check.
  static std::vector<Entry> entriesOf(const fs::path& archive) {
    int error = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (za == nullptr) {
      ADD_FAILURE() << "libzip cannot open the archive: " << error;
      return {};
    }
    std::vector<Entry> entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
      zip_stat_t st;
      zip_stat_init(&st);
      EXPECT_EQ(zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st), 0);
      Entry entry{st.name, st.comp_method, st.size, st.comp_size, Bytes(st.comp_size)};
      zip_file_t* raw = zip_fopen_index(za, static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED);
      EXPECT_NE(raw, nullptr);
      if (raw != nullptr) {
        EXPECT_EQ(zip_fread(raw, entry.deflated.data(), entry.deflated.size()),
                  static_cast<zip_int64_t>(entry.deflated.size()));
        zip_fclose(raw);
      }
      entries.push_back(std::move(entry));
    }
    zip_discard(za);
    return entries;
  }
  // Whether `stream` is a deflate stream of stored blocks only, the last one final and ending
  // it. A stored block starts on a byte boundary when the one before it was stored, so each
  // header is one byte: its final bit, its type 00 and padding, then LEN and its complement.
  static bool storedBlocksOnly(const Bytes& stream) {
    std::size_t at = 0;
    for (;;) {
      if (at + 5 > stream.size()) return false;
      const std::uint8_t header = stream[at];
      if ((header & 0x06) != 0) return false;  // a block of another type
      const unsigned length = stream[at + 1] | (static_cast<unsigned>(stream[at + 2]) << 8);
      const unsigned complement = stream[at + 3] | (static_cast<unsigned>(stream[at + 4]) << 8);
      if ((length ^ 0xFFFFu) != complement) return false;
      at += 5 + length;
      if ((header & 1) != 0) return at == stream.size();
    }
  }
};

// Bytes that do not shrink are kept in stored blocks, still as deflate entries (method 8) and
// about their own size; bytes that shrink are deflated. Sizes reach across the pieces an entry is
// deflated in.
TEST_F(Packing, MembersThatDoNotShrinkAreKeptInStoredDeflateBlocks) {
  std::string text;
  for (int line = 0; text.size() < (3u << 20) + 12345; ++line) {
    text += "static int value_" + std::to_string(line % 977) + " = compute(" +
            std::to_string(line * 7 % 101) + ", \"a line of source text\");\n";
  }
  const struct {
    const char* name;
    Bytes content;
    bool stored;
  } cases[] = {
      {"random-small.bin", patternBytes(3000, 3), true},
      {"random-64k.bin", patternBytes(65536, 4), true},
      {"random-large.bin", patternBytes((5u << 20) + 77, 5), true},
      {"text-small.txt", toBytes(text.substr(0, 2000)), false},
      {"text-large.txt", toBytes(text), false},
  };
  std::vector<ZipEntrySource> members;
  for (const auto& c : cases) {
    writeFile(dir / c.name, c.content);
    members.push_back({c.name, dir / c.name});
  }
  const fs::path archive = dir / "group.zip";
  writeZipFile(archive, members, 1700000000);
  const std::vector<Entry> entries = entriesOf(archive);
  ASSERT_EQ(entries.size(), std::size(cases));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& c = cases[i];
    const Entry& entry = entries[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(entry.name, c.name);
    EXPECT_EQ(entry.method, ZIP_CM_DEFLATE);
    EXPECT_EQ(entry.size, c.content.size());
    EXPECT_EQ(storedBlocksOnly(entry.deflated), c.stored);
    if (c.stored) {
      // 5 bytes per stored block of at most 64 KiB, and an empty block where pieces join.
      EXPECT_GE(entry.compressedSize, c.content.size());
      EXPECT_LE(entry.compressedSize, c.content.size() + c.content.size() / 1000 + 16);
    } else {
      EXPECT_LT(entry.compressedSize, c.content.size() / 4);
    }
  }
}

// What is packed unpacks byte for byte, through the unpacker with its checks of the archive's
// layout and of every entry's CRC: empty and one-byte members, many small ones, and large ones
// that end on a piece's boundary, just after it, or within it.
TEST_F(Packing, GroupsRoundTripByteForByte) {
  std::string text;
  for (int line = 0; text.size() < (2u << 20) + 1; ++line) {
    text += "line " + std::to_string(line) + " of a text that repeats itself often\n";
  }
  const auto textOf = [&](std::size_t size) { return toBytes(text.substr(0, size)); };
  std::vector<std::pair<std::string, Bytes>> many;
  for (int i = 0; i < 300; ++i) {
    const std::size_t size = static_cast<std::size_t>(i * 37 % 5000);
    many.emplace_back(
        "small" + std::to_string(i) + ".dat",
        i % 2 == 0 ? patternBytes(size, static_cast<std::uint32_t>(i)) : textOf(size));
  }
  const struct {
    const char* what;
    std::vector<std::pair<std::string, Bytes>> files;
  } cases[] = {
      {"an empty member", {{"empty", {}}}},
      {"a one-byte member", {{"one", {0x41}}}},
      {"empty and one-byte members together",
       {{"empty", {}}, {"one", {0x00}}, {"zero", {}}, {"two", {0xFF, 0x00}}}},
      {"many small members", many},
      {"a few large members",
       {{"random-1m.bin", patternBytes(1u << 20, 9)},
        {"text-2m+1.txt", textOf((2u << 20) + 1)},
        {"random-3m-1.bin", patternBytes((3u << 20) - 1, 10)},
        {"text-1m.txt", textOf(1u << 20)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(target);
    fs::create_directories(target);
    const fs::path sources = dir / "sources";
    fs::remove_all(sources);
    fs::create_directories(sources);
    std::vector<ZipEntrySource> members;
    for (const auto& [name, content] : c.files) {
      writeFile(sources / name, content);
      members.push_back({name, sources / name});
    }
    const fs::path archive = dir / "group.zip";
    writeZipFile(archive, members, 1700000000);
    std::vector<fs::path> written;
    try {
      written = extractZipArchive(archive, target);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    ASSERT_EQ(written.size(), c.files.size());
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      EXPECT_EQ(written[i], target / c.files[i].first);
      EXPECT_TRUE(readFile(target / c.files[i].first) == c.files[i].second) << c.files[i].first;
    }
  }
}

}  // namespace
// The entries' CRC-32: the catalogue's check value, and zlib's own result for every length
// around the folding's 16- and 64-byte steps, at every alignment, whole and continued in parts.
TEST(EntryCrc, IsZlibsCrc32) {
  const std::string check = "123456789";
  EXPECT_EQ(zelk::crcOf(0, reinterpret_cast<const std::uint8_t*>(check.data()), check.size()),
            0xCBF43926u);
  std::vector<std::uint8_t> bytes(4096 + 64);
  std::uint32_t state = 0x9E3779B9u;
  for (std::uint8_t& b : bytes) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(state >> 24);
  }
  for (std::size_t offset = 0; offset < 16; ++offset) {
    for (std::size_t length = 0; length <= 300; ++length) {
      const std::uint8_t* data = bytes.data() + offset;
      const auto expected = static_cast<std::uint32_t>(crc32_z(0, data, length));
      ASSERT_EQ(zelk::crcOf(0, data, length), expected) << "offset " << offset << ", " << length;
      const std::size_t half = length / 3;
      ASSERT_EQ(zelk::crcOf(zelk::crcOf(0, data, half), data + half, length - half), expected)
          << "in two parts, offset " << offset << ", " << length;
    }
  }
  EXPECT_EQ(zelk::crcOf(0, bytes.data(), 4096),
            static_cast<std::uint32_t>(crc32_z(0, bytes.data(), 4096)));
  EXPECT_EQ(zelk::crcOf(0, bytes.data() + 3, 4096 + 61),
            static_cast<std::uint32_t>(crc32_z(0, bytes.data() + 3, 4096 + 61)));
}

}  // namespace zelk::test
