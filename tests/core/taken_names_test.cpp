// What becomes of an output whose name is taken: nothing is replaced unless the caller decides so,
// the question comes before anything is written, and a name taken during the run is asked about
// again.
#include <gtest/gtest.h>

#include "container_helpers.h"
#include "errors.h"
#include "io/taken_names.h"
#include "io/temp_files.h"
#include "services/file_decryption_service.h"
#include "wrong_password.h"

namespace zelk::test {
namespace {

using Encryptor = FileEncryptionService;
using Decryptor = FileDecryptionService;

// A decider that records every question and answers with `choice` (none: there is nobody to ask).
struct Decider {
  std::optional<TakenChoice> choice;
  std::vector<std::vector<fs::path>> questions;
  // Runs at each question, before the answer: what the folder holds then, for instance.
  std::function<void()> whileAsked;
  WhenTaken callback() {
    if (!choice) return {};
    return [this](const std::vector<fs::path>& taken) {
      questions.push_back(taken);
      if (whileAsked) whileAsked();
      return *choice;
    };
  }
};

// What the caller gets: the output's name, or the failure's text.
struct Outcome {
  std::string written;
  std::string failure;
};

template <typename Run>
Outcome outcomeOf(Run run) {
  Outcome o;
  try {
    o.written = run().string();
  } catch (const std::exception& e) {
    o.failure = errorText(e);
  }
  return o;
}

class TakenNames : public ScratchTest {
 protected:
  EncryptFilesArgs encryption(std::vector<std::string> paths, Decider& decider) {
    EncryptFilesArgs args = argsFor(std::move(paths), "pw");
    args.whenTaken = decider.callback();
    return args;
  }
  std::string decrypted(const fs::path& container) {
    DecryptFileArgs args{container.string(), "pw", {}, false};
    args.whenTaken = always(TakenChoice::keepBoth);
    const fs::path scratch = root / "check";
    fs::create_directories(scratch);
    const fs::path copy = scratch / container.filename();
    fs::copy_file(container, copy, fs::copy_options::overwrite_existing);
    args.path = copy.string();
    const fs::path out = Decryptor::instance().decryptFile(args).output;
    std::string text = toString(readFile(out));
    fs::remove_all(scratch);
    return text;
  }
};

struct ChoiceCase {
  const char* name;
  std::optional<TakenChoice> choice;
  const char* written;  // the name the new output takes; "" when the run fails
  const char* failure;  // the failure's text, with $ for the taken path
  std::vector<std::string> folder;
  bool oldKept;  // the file that stood at the name is still there, unchanged
};

std::string withPath(const char* text, const fs::path& path) {
  std::string s = text;
  const auto at = s.find('$');
  if (at != std::string::npos) s.replace(at, 1, path.string());
  return s;
}

// One file: its container's name is taken by a container made with another password.
TEST_F(TakenNames, ATakenContainerNameGoesAsDecided) {
  const ChoiceCase cases[] = {
      {"nobody decides",
       std::nullopt,
       "",
       "Not replacing \"$\": the file exists",
       {"a.txt", "a.txt.zelk"},
       true},
      {"replace", TakenChoice::replace, "a.txt.zelk", "", {"a.txt", "a.txt.zelk"}, false},
      {"keep both",
       TakenChoice::keepBoth,
       "a.txt (2).zelk",
       "",
       {"a.txt", "a.txt (2).zelk", "a.txt.zelk"},
       true},
      {"cancel", TakenChoice::cancel, "", "Cancelled", {"a.txt", "a.txt.zelk"}, true},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    writeText(dir / "a.txt", "new content");
    writeText(dir / "a.txt.zelk", "a container made with another password");
    Decider decider{c.choice, {}, {}};
    // Nothing of the run exists yet while the user is asked.
    decider.whileAsked = [&] {
      EXPECT_EQ(listFolder(dir), (std::vector<std::string>{"a.txt", "a.txt.zelk"}));
    };
    const Outcome o = outcomeOf([&] {
      return Encryptor::instance().encryptFiles(encryption({(dir / "a.txt").string()}, decider));
    });
    EXPECT_EQ(o.failure, withPath(c.failure, dir / "a.txt.zelk"));
    EXPECT_EQ(o.written, *c.written ? (dir / c.written).string() : "");
    EXPECT_EQ(listFolder(dir), c.folder);
    if (c.choice) {
      EXPECT_EQ(decider.questions, (std::vector<std::vector<fs::path>>{{dir / "a.txt.zelk"}}));
    }
    EXPECT_EQ(toString(readFile(dir / "a.txt.zelk")) == "a container made with another password",
              c.oldKept);
    if (*c.written) {
      EXPECT_EQ(decrypted(dir / c.written), "new content");
    }
  }
}

// A group: CombinedFiles.zelk is taken by an earlier group.
TEST_F(TakenNames, ATakenGroupContainerNameGoesAsDecided) {
  const ChoiceCase cases[] = {
      {"nobody decides",
       std::nullopt,
       "",
       "Not replacing \"$\": the file exists",
       {"CombinedFiles.zelk", "p.txt", "q.txt"},
       true},
      {"replace",
       TakenChoice::replace,
       "CombinedFiles.zelk",
       "",
       {"CombinedFiles.zelk", "p.txt", "q.txt"},
       false},
      {"keep both",
       TakenChoice::keepBoth,
       "CombinedFiles (2).zelk",
       "",
       {"CombinedFiles (2).zelk", "CombinedFiles.zelk", "p.txt", "q.txt"},
       true},
      {"cancel",
       TakenChoice::cancel,
       "",
       "Cancelled",
       {"CombinedFiles.zelk", "p.txt", "q.txt"},
       true},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    fs::create_directories(dir);
    fs::create_directories(tmp);
    writeText(dir / "p.txt", "p");
    writeText(dir / "q.txt", "q");
    writeText(dir / "CombinedFiles.zelk", "an earlier group");
    Decider decider{c.choice, {}, {}};
    // Asked before the packing: no packed group exists yet, here or in the private directory.
    decider.whileAsked = [&] {
      EXPECT_EQ(listFolder(dir),
                (std::vector<std::string>{"CombinedFiles.zelk", "p.txt", "q.txt"}));
      std::error_code ec;
      EXPECT_TRUE(fs::is_empty(privateTempDirectoryPath(), ec) || ec);
    };
    const Outcome o = outcomeOf([&] {
      return Encryptor::instance().encryptFiles(
          encryption({(dir / "p.txt").string(), (dir / "q.txt").string()}, decider));
    });
    EXPECT_EQ(o.failure, withPath(c.failure, dir / "CombinedFiles.zelk"));
    EXPECT_EQ(o.written, *c.written ? (dir / c.written).string() : "");
    EXPECT_EQ(listFolder(dir), c.folder);
    EXPECT_EQ(toString(readFile(dir / "CombinedFiles.zelk")) == "an earlier group", c.oldKept);
  }
}

// The decrypted file's name is taken by an edited copy of the original.
TEST_F(TakenNames, ATakenDecryptedNameGoesAsDecided) {
  const ChoiceCase cases[] = {
      {"nobody decides",
       std::nullopt,
       "",
       "Not replacing \"$\": the file exists",
       {"noext", "noext.zelk"},
       true},
      {"replace", TakenChoice::replace, "noext", "", {"noext", "noext.zelk"}, false},
      {"keep both",
       TakenChoice::keepBoth,
       "noext (2)",
       "",
       {"noext", "noext (2)", "noext.zelk"},
       true},
      {"cancel", TakenChoice::cancel, "", "Cancelled", {"noext", "noext.zelk"}, true},
  };
  writeText(dir / "noext", "the original");
  const fs::path container =
      Encryptor::instance().encryptFiles(argsFor({(dir / "noext").string()}, "pw"));
  const Bytes sealed = readFile(container);
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    writeFile(dir / "noext.zelk", sealed);
    writeText(dir / "noext", "edited since");
    Decider decider{c.choice, {}, {}};
    decider.whileAsked = [&] {
      EXPECT_EQ(listFolder(dir), (std::vector<std::string>{"noext", "noext.zelk"}));
    };
    DecryptFileArgs args{(dir / "noext.zelk").string(), "pw", {}, false};
    args.whenTaken = decider.callback();
    const Outcome o = outcomeOf([&] { return Decryptor::instance().decryptFile(args).output; });
    EXPECT_EQ(o.failure, withPath(c.failure, dir / "noext"));
    EXPECT_EQ(o.written, *c.written ? (dir / c.written).string() : "");
    EXPECT_EQ(listFolder(dir), c.folder);
    EXPECT_EQ(toString(readFile(dir / "noext")) == "edited since", c.oldKept);
    if (*c.written) {
      EXPECT_EQ(toString(readFile(dir / c.written)), "the original");
    }
  }
}

// A group whose members' names are taken in the container's folder: one question lists all of
// them, after the payload is authentic and before the first member is written.
TEST_F(TakenNames, TakenMemberNamesAreAskedAboutInOneQuestion) {
  struct Case {
    const char* name;
    std::optional<TakenChoice> choice;
    const char* failure;
    std::vector<std::string> folder;
    const char* notes;  // notes.txt and todo.txt afterwards
    const char* todo;
  };
  const Case cases[] = {
      {"nobody decides",
       std::nullopt,
       "Not replacing \"$\": the file exists",
       {"CombinedFiles.zelk", "notes.txt", "todo.txt"},
       "edited notes",
       "edited todo"},
      {"replace all",
       TakenChoice::replace,
       "",
       {"CombinedFiles.zelk", "new.txt", "notes.txt", "todo.txt"},
       "old notes",
       "old todo"},
      {"keep both",
       TakenChoice::keepBoth,
       "",
       {"CombinedFiles.zelk", "new.txt", "notes (2).txt", "notes.txt", "todo (2).txt", "todo.txt"},
       "edited notes",
       "edited todo"},
      {"cancel",
       TakenChoice::cancel,
       "Cancelled",
       {"CombinedFiles.zelk", "notes.txt", "todo.txt"},
       "edited notes",
       "edited todo"},
  };
  fs::create_directories(root / "src");
  writeText(root / "src/notes.txt", "old notes");
  writeText(root / "src/new.txt", "new");
  writeText(root / "src/todo.txt", "old todo");
  const fs::path container = Encryptor::instance().encryptFiles(
      argsFor({(root / "src/notes.txt").string(), (root / "src/new.txt").string(),
               (root / "src/todo.txt").string()},
              "pw"));
  const Bytes sealed = readFile(container);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    writeFile(dir / "CombinedFiles.zelk", sealed);
    writeText(dir / "notes.txt", "edited notes");
    writeText(dir / "todo.txt", "edited todo");
    Decider decider{c.choice, {}, {}};
    decider.whileAsked = [&] {
      EXPECT_EQ(listFolder(dir),
                (std::vector<std::string>{"CombinedFiles.zelk", "notes.txt", "todo.txt"}));
    };
    DecryptFileArgs args{(dir / "CombinedFiles.zelk").string(), "pw", {}, false};
    args.whenTaken = decider.callback();
    const Outcome o = outcomeOf([&] { return Decryptor::instance().decryptFile(args).output; });
    EXPECT_EQ(o.failure, withPath(c.failure, dir / "notes.txt"));
    EXPECT_EQ(listFolder(dir), c.folder);
    if (c.choice) {
      EXPECT_EQ(decider.questions,
                (std::vector<std::vector<fs::path>>{{dir / "notes.txt", dir / "todo.txt"}}));
    }
    EXPECT_EQ(toString(readFile(dir / "notes.txt")), c.notes);
    EXPECT_EQ(toString(readFile(dir / "todo.txt")), c.todo);
    if (c.choice == TakenChoice::keepBoth) {
      EXPECT_EQ(toString(readFile(dir / "notes (2).txt")), "old notes");
      EXPECT_EQ(toString(readFile(dir / "todo (2).txt")), "old todo");
    }
  }
}

// A wrong password fails before anyone is asked.
TEST_F(TakenNames, AWrongPasswordFailsBeforeTheQuestion) {
  writeText(dir / "a.txt", "content");
  const fs::path container =
      Encryptor::instance().encryptFiles(argsFor({(dir / "a.txt").string()}, "pw"));
  Decider decider{TakenChoice::replace, {}, {}};
  DecryptFileArgs args{container.string(), paddingFailingPassword(container), {}, false};
  args.whenTaken = decider.callback();
  EXPECT_THROW(Decryptor::instance().decryptFile(args), CryptoError);
  EXPECT_TRUE(decider.questions.empty());
  EXPECT_EQ(toString(readFile(dir / "a.txt")), "content");
}

// A name that was free when the run began but is taken by the time the output is complete is not
// replaced without a new question.
TEST_F(TakenNames, ANameTakenDuringTheRunIsAskedAboutAgain) {
  const struct {
    const char* name;
    std::optional<TakenChoice> choice;
    const char* failure;
    std::vector<std::string> folder;
  } cases[] = {
      {"nobody decides",
       std::nullopt,
       "Not replacing \"$\": the file exists",
       {"a.txt", "a.txt.zelk"}},
      {"cancel", TakenChoice::cancel, "Cancelled", {"a.txt", "a.txt.zelk"}},
      {"keep both", TakenChoice::keepBoth, "", {"a.txt", "a.txt (2).zelk", "a.txt.zelk"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    writeText(dir / "a.txt", "content");
    Decider decider{c.choice, {}, {}};
    EncryptFilesArgs args = encryption({(dir / "a.txt").string()}, decider);
    // The first report of progress comes while the payload is written, before the container
    // takes its name: another program saves a file of that name just then.
    bool saved = false;
    args.progress = [&](std::uint64_t, std::uint64_t) {
      if (!saved) writeText(dir / "a.txt.zelk", "saved meanwhile");
      saved = true;
    };
    const Outcome o = outcomeOf([&] { return Encryptor::instance().encryptFiles(args); });
    EXPECT_EQ(o.failure, withPath(c.failure, dir / "a.txt.zelk"));
    EXPECT_EQ(listFolder(dir), c.folder);
    EXPECT_EQ(toString(readFile(dir / "a.txt.zelk")), "saved meanwhile");
    if (c.choice) {
      EXPECT_EQ(decider.questions, (std::vector<std::vector<fs::path>>{{dir / "a.txt.zelk"}}));
    }
  }
}

// A member's name taken after the group's question (here: while it is asked) gets a question of
// its own; the answer to the first question does not cover it.
TEST_F(TakenNames, AMemberNameTakenAfterTheQuestionIsAskedAboutAgain) {
  fs::create_directories(root / "src");
  writeText(root / "src/one.txt", "one");
  writeText(root / "src/two.txt", "two");
  const fs::path container = Encryptor::instance().encryptFiles(
      argsFor({(root / "src/one.txt").string(), (root / "src/two.txt").string()}, "pw"));
  fs::rename(container, dir / "CombinedFiles.zelk");
  writeText(dir / "one.txt", "edited one");
  std::vector<std::vector<fs::path>> questions;
  DecryptFileArgs args{(dir / "CombinedFiles.zelk").string(), "pw", {}, false};
  args.whenTaken = [&](const std::vector<fs::path>& taken) {
    questions.push_back(taken);
    if (questions.size() == 1) {
      writeText(dir / "two.txt", "saved meanwhile");
      return TakenChoice::replace;  // for one.txt only
    }
    return TakenChoice::cancel;
  };
  EXPECT_THROW(Decryptor::instance().decryptFile(args), Cancelled);
  EXPECT_EQ(questions, (std::vector<std::vector<fs::path>>{{dir / "one.txt"}, {dir / "two.txt"}}));
  EXPECT_EQ(toString(readFile(dir / "one.txt")), "one");
  EXPECT_EQ(toString(readFile(dir / "two.txt")), "saved meanwhile");
  // The archive goes with the cancel: nothing but the user's files and the container.
  EXPECT_EQ(listFolder(dir),
            (std::vector<std::string>{"CombinedFiles.zelk", "one.txt", "two.txt"}));
}

TEST(NumberedName, TheNumberGoesBeforeTheLastExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/d/notes.txt", "/d/notes (3).txt"},
      {"/d/report.pdf.zelk", "/d/report.pdf (3).zelk"},
      {"/d/README", "/d/README (3)"},
      {"/d/.bashrc", "/d/.bashrc (3)"},
      {"rel/CombinedFiles.zelk", "rel/CombinedFiles (3).zelk"},
  };
  for (const auto& [name, numbered] : cases) {
    EXPECT_EQ(numberedName(name, 1), fs::path(name));
    EXPECT_EQ(numberedName(name, 3), fs::path(numbered));
  }
}

}  // namespace
}  // namespace zelk::test
