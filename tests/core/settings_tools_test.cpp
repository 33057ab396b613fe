// What the settings screen does without a window: clearing the private temporary directory, and
// reading the update server's document.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "errors.h"
#include "io/temp_files.h"
#include "test_support.h"
#include "tools/update_document.h"

namespace zelk::test {
namespace {

class ClearingTemporaryFiles : public ScratchTest {
 protected:
  fs::path privateDir() { return tmp / ("zelk-" + std::to_string(::geteuid())); }
};

// The files directly in it go; a subfolder and what it holds stay; so does a file that a live run
// holds locked. A link goes, what it points to stays.
TEST_F(ClearingTemporaryFiles, RemovesTheFilesDirectlyInItOnly) {
  const fs::path own = privateTempDirectory();
  ASSERT_EQ(own, privateDir());
  writeText(own / "zelk_old.zip", "a dead run's archive");
  writeText(own / "notes.txt", "a file");
  fs::create_directory(own / "folder");
  writeText(own / "folder" / "inside.txt", "stays");
  writeText(dir / "elsewhere.txt", "outside the directory");
  fs::create_symlink(dir / "elsewhere.txt", own / "link-to-file");
  fs::create_directory_symlink(dir, own / "link-to-folder");
  TempOutput live = privateTemporary("zelk_live.zip", 0600, false);
  ASSERT_FALSE(live.isUnnamed());

  const ClearedFiles cleared = clearTemporaryFiles(own);
  EXPECT_TRUE(cleared.existed);
  EXPECT_EQ(cleared.removed, 3u);
  EXPECT_EQ(listFolder(own),
            (std::vector<std::string>{"folder", "link-to-folder", "zelk_live.zip"}));
  EXPECT_EQ(listFolder(own / "folder"), std::vector<std::string>{"inside.txt"});
  EXPECT_TRUE(fs::exists(dir / "elsewhere.txt"));
}

TEST_F(ClearingTemporaryFiles, AnEmptyOrMissingDirectory) {
  EXPECT_FALSE(clearTemporaryFiles(privateDir()).existed);
  EXPECT_FALSE(fs::exists(privateDir()));  // not created by clearing it
  const fs::path own = privateTempDirectory();
  const ClearedFiles cleared = clearTemporaryFiles(own);
  EXPECT_TRUE(cleared.existed);
  EXPECT_EQ(cleared.removed, 0u);
}

// A file that cannot be removed (its folder read-only, or the file immutable where the tests run
// as root) is skipped; the others go.
TEST_F(ClearingTemporaryFiles, SkipsWhatCannotBeRemoved) {
  const fs::path own = privateTempDirectory();
  writeText(own / "a.txt", "a");
  if (::geteuid() == 0) {
    if (!setImmutable(own / "a.txt", true)) GTEST_SKIP() << "no immutable files here";
    writeText(own / "b.txt", "b");
    const ClearedFiles cleared = clearTemporaryFiles(own);
    setImmutable(own / "a.txt", false);
    EXPECT_EQ(cleared.removed, 1u);
    EXPECT_EQ(listFolder(own), std::vector<std::string>{"a.txt"});
    return;
  }
  fs::permissions(own, fs::perms::owner_read | fs::perms::owner_exec);
  const ClearedFiles cleared = clearTemporaryFiles(own);
  fs::permissions(own, fs::perms::owner_all);
  EXPECT_EQ(cleared.removed, 0u);
  EXPECT_EQ(listFolder(own), std::vector<std::string>{"a.txt"});
}

// A name in the shared temporary directory that is a link, or a folder of someone else, is never
// followed: nothing where it points is touched.
TEST_F(ClearingTemporaryFiles, NeverThroughALink) {
  writeText(dir / "precious.txt", "the user's");
  fs::create_directory_symlink(dir, privateDir());
  EXPECT_THROW(clearTemporaryFiles(privateDir()), FileSystemError);
  EXPECT_TRUE(fs::exists(dir / "precious.txt"));
}

TEST(UpdateDocument, ReadsTheThreeMembers) {
  const UpdateDocument d =
      parseUpdateDocument(R"({"latestVersion":"1.2.0","downloadUrl":"https://example.org/z.deb",)"
                          R"("releaseDate":"2026-12-01","notes":{"more":[1,2]}})");
  EXPECT_EQ(d.latestVersion, "1.2.0");
  EXPECT_EQ(d.downloadUrl, "https://example.org/z.deb");
  EXPECT_EQ(d.releaseDate, "2026-12-01");
}

TEST(UpdateDocument, NullOrAbsentIsEmpty) {
  const UpdateDocument d = parseUpdateDocument(R"({"latestVersion":null,"releaseDate":"x"})");
  EXPECT_EQ(d.latestVersion, "");
  EXPECT_EQ(d.downloadUrl, "");
  EXPECT_EQ(d.releaseDate, "x");
  EXPECT_EQ(parseUpdateDocument("{}").latestVersion, "");
}

TEST(UpdateDocument, RefusesWhatIsNotTheDocument) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string longText = R"({"releaseDate":")" + std::string(5000, 'x') + R"("})";
  const std::string longElsewhere =
      R"({"latestVersion":"1.2.0","junk":[")" + std::string(5000, 'x') + R"("]})";
  for (const std::string& text :
       {std::string("not json"), std::string("[1,2]"), std::string("\"1.2.0\""),
        std::string(R"({"latestVersion":2})"), std::string(R"({"downloadUrl":true})"),
        std::string(R"({"releaseDate":{"day":1}})"), std::string(R"({"latestVersion":["1"]})"),
        std::string(R"({"latestVersion":"1.2.0")"), std::string(""), deep, longText, longElsewhere,
        std::string(R"({"a":)") + std::string(20, '[') + std::string(20, ']') + "}"}) {
    SCOPED_TRACE(text.substr(0, 60));
    EXPECT_THROW(parseUpdateDocument(text), UpdateDocumentError);
  }
  // At the bounds it is still read.
  const std::string atLength = R"({"releaseDate":")" + std::string(4096, 'x') + R"("})";
  EXPECT_EQ(parseUpdateDocument(atLength).releaseDate.size(), 4096u);
  const std::string atDepth = R"({"a":)" + std::string(15, '[') + std::string(15, ']') + "}";
  EXPECT_NO_THROW(parseUpdateDocument(atDepth));
}

}  // namespace
}  // namespace zelk::test
