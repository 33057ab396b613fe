// The zelk tool run as a process: what a script or a person at a terminal sees.
#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "container_helpers.h"
#include "test_support.h"
#include "wrong_password.h"

namespace zelk::test {
namespace {

// What one finished run showed. The two outputs are kept apart, because the tests compare them
// separately: results belong on standard output, messages on standard error.
struct Outcome {
  // The exit code, or -1 when the program ended by a signal instead of exiting. runProgram's child
  // exits with 127 when execv fails, so a 127 in a failed test points at the path of the binary
  // and not at zelk.
  int status = -1;
  std::string out;
  std::string err;
};

// The variables that choose the language of messages; a run sets none of them but those it
// names, so that the messages are English whatever the environment of the tests.
constexpr const char* kLanguageVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

// Runs `binary` with `args`, feeding `input` on standard input, without a controlling terminal;
// `environment` holds "NAME=value" settings of the language variables. The input is fed while
// the outputs are read, so that neither side waits for the other however much passes; a program
// that stops reading ends the feeding.
Outcome runProgram(const char* binary, const std::vector<std::string>& args,
                   const std::string& input = "",
                   const std::vector<std::string>& environment = {}) {
  // One pipe for each standard stream; index 0 is the reading end, index 1 the writing end. The
  // child uses in[0], out[1] and err[1]; the parent keeps the opposite three.
  int in[2], out[2], err[2];
  EXPECT_EQ(::pipe(in), 0);
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::pipe(err), 0);
  // The child gets a copy of the parent's memory, so `binary`, `args` and `environment` can be
  // used there until execv without being passed over in some other way.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();  // no terminal: the tool must not find one to prompt on
    // Clearing comes before setting. If the tests themselves run under LC_ALL=C and a case names
    // LANG=de_DE.UTF-8 alone, a leftover LC_ALL would win and the German text would not appear.
    for (const char* name : kLanguageVariables) ::unsetenv(name);
    for (const std::string& setting : environment) {
      // Splits at the first '=', so "LANGUAGE=nl:de:fr" gives the name LANGUAGE and the value
      // nl:de:fr. A setting has to contain an '='.
      const std::size_t eq = setting.find('=');
      ::setenv(setting.substr(0, eq).c_str(), setting.substr(eq + 1).c_str(), 1);
    }
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // The duplicates on 0, 1 and 2 are what the program uses; the originals have to go. If the
    // child kept in[1], it would itself hold its standard input open for writing and would wait
    // for an end of input that cannot come. This relies on 0, 1 and 2 being open in the test
    // process, so that the pipes got higher numbers.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    // argv[0] is the path of the binary, so `args` holds just what a user types after the
    // program's name. The pointers refer to the strings in `args`, which stay in place until execv
    // replaces the process; the casts are there because execv's parameter is declared without
    // const for the characters.
    std::vector<char*> argv{const_cast<char*>(binary)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    ::execv(binary, argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ::signal(SIGPIPE, SIG_IGN);  // a write to a program that stopped reading fails instead
  // The thread owns the writing end from here on: it gets its own copy of the descriptor and
  // closes it when done, which is how the program sees the end of its input. `input` is captured
  // by reference, which holds because the thread is joined before runProgram returns.
  std::thread feeder([fd = in[1], &input] {
    std::size_t done = 0;
    // A pipe takes a limited amount at a time, so a write may accept less than was offered; `done`
    // counts what has passed and the next write goes on from there. With empty input the loop is
    // skipped and the pipe is closed at once.
    while (done < input.size()) {
      const ssize_t n = ::write(fd, input.data() + done, input.size() - done);
      // Interrupted before a byte was written: the same piece is offered again.
      if (n < 0 && errno == EINTR) continue;
      // With SIGPIPE ignored, a program that has closed its input shows up here as a failed write.
      // That ends the feeding without failing the test, since a program may rightly refuse its
      // arguments without reading anything.
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  Outcome o;
  // Both outputs are watched together. Reading one to its end before the other could block for
  // good: a program that fills the second pipe stops there and so does not close the first.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&o.out, &o.err};
  int open = 2;
  // `open` counts the outputs that have not reached their end. The loop also ends when a minute
  // passes in which neither has anything to report.
  while (open > 0 && ::poll(fds, 2, 60000) > 0) {
    for (int i = 0; i < 2; ++i) {
      // When the program closes its end with nothing left to read, Linux reports POLLHUP without
      // POLLIN. Asking for POLLIN alone would miss that end, and poll would return at once again
      // and again.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fds[i].fd);
        // poll passes over negative descriptors, so a finished output drops out while the other is
        // still read.
        fds[i].fd = -1;
        --open;
      } else {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  // Joining comes before the return because the thread still refers to `input`, and because
  // destroying a joinable std::thread ends the whole test program.
  feeder.join();
  int status = 0;
  ::waitpid(pid, &status, 0);
  // WEXITSTATUS has a meaning only after a normal exit, hence the test with WIFEXITED first. A
  // crash gives -1 and so cannot be mistaken for one of zelk's exit codes 0, 1 and 2.
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

// The form that nearly all tests use. By default standard input is empty and already at its end,
// so a tool that tried to read from it would get nothing instead of waiting.
Outcome runZelk(const std::vector<std::string>& args, const std::string& input = "",
                const std::vector<std::string>& environment = {}) {
  return runProgram(ZELK_BINARY, args, input, environment);
}

// Gives the tests a password file next to the scratch folders. The file lies in `root` and not in
// `dir`, so that tests can compare the full listing of `dir` with the inputs and outputs they
// expect.
class Cli : public ScratchTest {
 protected:
  // The base class is set up first, because the password file goes into its `root`.
  void SetUp() override {
    ScratchTest::SetUp();
    passwordFile = (root / "password").string();
    // The line end is not part of the password: further down, openContainer opens containers made
    // with this file by the password "tool password" without it.
    writeText(passwordFile, "tool password\n");
  }
  std::string passwordFile;
};

// Takes one file through the three commands. The order matters: verify runs before decrypt, so
// that the listing in between shows that verifying wrote nothing.
TEST_F(Cli, EncryptDecryptAndVerifyRoundTrip) {
  const Bytes content = patternBytes(100000);
  writeFile(dir / "photo.jpg", content);
  const Outcome enc =
      runZelk({"encrypt", "--cipher", "chacha20", "--kdf", "argon2", "--argon2-memory=1024",
               "--password-file", passwordFile, (dir / "photo.jpg").string()});
  ASSERT_EQ(enc.status, 0) << enc.err;
  // The path of the container and a line end are the whole of standard output, which lets a script
  // take it as the name of the result.
  EXPECT_EQ(enc.out, (dir / "photo.jpg.zelk").string() + "\n");
  EXPECT_EQ(enc.err, "");

  const Outcome ver =
      runZelk({"verify", "--password-file", passwordFile, (dir / "photo.jpg.zelk").string()});
  EXPECT_EQ(ver.status, 0) << ver.err;
  EXPECT_EQ(listFolder(dir), (std::vector<std::string>{"photo.jpg", "photo.jpg.zelk"}));

  // The password from standard input, with a Windows line ending.
  const Outcome dec =
      runZelk({"decrypt", "--password-file", "-", (dir / "photo.jpg.zelk").string()},
              "tool password\r\nsecond line\n");
  // Success here shows two things about a password from standard input: the "\r" before the line
  // end is dropped, and reading stops after the first line. If either were taken into the
  // password, the container would not open.
  ASSERT_EQ(dec.status, 0) << dec.err;
  // The name is the container's without ".zelk", plus the extension stored in the container:
  // "photo.jpg.zelk" becomes "photo.jpg" and then "photo.jpg.jpg". This is why decrypting beside
  // the original does not meet its name.
  EXPECT_EQ(dec.out, (dir / "photo.jpg.jpg").string() + "\n");
  EXPECT_TRUE(readFile(dir / "photo.jpg.jpg") == content);
}

// Stopped by a signal (Ctrl-C, a closed terminal, a kill) at any moment of a group's decryption
// and unpacking, zelk leaves no temporary file: only the container, and what it had unpacked.
// The moments come from a fixed seed and are printed; whichever one the signal meets, the same
// holds.
TEST_F(Cli, ASignalDuringAGroupLeavesNoTemporaryFile) {
  // Two members of 12 MiB each, with different patterns, so that decrypting and unpacking take
  // long enough for a signal to arrive in the middle.
  writeFile(dir / "a.bin", patternBytes(12 << 20, 1));
  writeFile(dir / "b.bin", patternBytes(12 << 20, 2));
  ASSERT_EQ(runZelk({"encrypt", "--password-file", passwordFile, (dir / "a.bin").string(),
                     (dir / "b.bin").string()})
                .status,
            0);
  fs::create_directories(dir / "out");
  // The container moves to a folder of its own. There the members' names are free, and whatever
  // else turns up in the listing was made by the run that the signal stopped.
  fs::rename(dir / "CombinedFiles.zelk", dir / "out/CombinedFiles.zelk");
  // The standard fixes the sequence that std::mt19937 gives for a seed, so the same delays are
  // drawn each time; a failure's message names the delay to look at.
  std::mt19937 draw(20261216);
  // Each of the three signals comes twice, each time after a new delay.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGINT, SIGTERM, SIGHUP}) {
    // From 0 to 599999 microseconds, so up to about 0.6 seconds after the fork. A short delay may
    // meet zelk before it has opened anything, a long one after it has finished; both are valid
    // outcomes here.
    const auto delay = std::chrono::microseconds(draw() % 600000);
    SCOPED_TRACE("signal " + std::to_string(signal) + " after " + std::to_string(delay.count()) +
                 " us");
    // Forked by hand instead of through runProgram, which returns only after the program has ended
    // and so leaves no moment for a signal.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::setsid();
      // The outputs are of no interest here, and with nobody reading them a pipe could fill up and
      // stop the child.
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
      ::execl(ZELK_BINARY, ZELK_BINARY, "decrypt", "--password-file", passwordFile.c_str(),
              (dir / "out/CombinedFiles.zelk").c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // If zelk has finished before the delay is over, the signal does no harm: until waitpid
    // collects it, the ended child keeps its process number, so the signal cannot reach another
    // process.
    std::this_thread::sleep_for(delay);
    ::kill(pid, signal);
    int status = 0;
    // The folder is looked at only after the process has ended, so that cleaning up on a signal
    // has had its time. How it ended is left open, since the signal may have come before, during
    // or after the work.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Judged by a list of permitted names, so a leftover fails the test whatever name it was
    // given.
    for (const std::string& name : listFolder(dir / "out")) {
      EXPECT_TRUE(name == "CombinedFiles.zelk" || name == "a.bin" || name == "b.bin") << name;
    }
    // The next round needs the members' names to be free, or zelk would refuse to replace them. A
    // round stopped early may not have made them; fs::remove then returns false and does not
    // throw.
    fs::remove(dir / "out/a.bin");
    fs::remove(dir / "out/b.bin");
  }
}

// The same for a batch, whose files are encrypted side by side: whenever the signal comes, what
// is left beside the inputs is whole containers, each of which verifies, and no temporary file.
TEST_F(Cli, ASignalDuringABatchLeavesOnlyWholeContainers) {
  // The inputs stay in place for all rounds; what changes between rounds is the containers beside
  // them.
  std::vector<std::string> files;
  for (int i = 0; i < 4; ++i) {
    const fs::path file = dir / ("f" + std::to_string(i) + ".bin");
    // Each file has its own pattern, from the seeds 1 to 4, and 8 MiB of it.
    writeFile(file, patternBytes(8 << 20, static_cast<std::uint32_t>(i + 1)));
    files.push_back(file.string());
  }
  std::mt19937 draw(20261217);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGINT}) {
    // From 0 to 399999 microseconds after the fork.
    const auto delay = std::chrono::microseconds(draw() % 400000);
    SCOPED_TRACE("signal " + std::to_string(signal) + " after " + std::to_string(delay.count()) +
                 " us");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::setsid();
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
      ::execl(ZELK_BINARY, ZELK_BINARY, "encrypt", "--each", "--password-file",
              passwordFile.c_str(), files[0].c_str(), files[1].c_str(), files[2].c_str(),
              files[3].c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::this_thread::sleep_for(delay);
    ::kill(pid, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    for (const std::string& name : listFolder(dir)) {
      // The names are told apart by their length: "f0.bin" has 6 characters and "f0.bin.zelk" has
      // 6 + 5 = 11, with ".zelk" starting at index 6. A name that fits neither form is a leftover.
      // Names of another length for the inputs would need new numbers here.
      const bool input = name.size() == 6 && name.rfind("f", 0) == 0;
      const bool container = name.size() == 11 && name.substr(6) == ".zelk";
      EXPECT_TRUE(input || container) << name;
      if (container) {
        // A container with its final name has to be complete, so verifying it must succeed. One
        // that was cut off by the signal but already carried its name would fail here.
        EXPECT_EQ(
            runZelk({"verify", "--password-file", passwordFile, (dir / name).string()}).status, 0)
            << name;
        // Frees the name for the next round, which would otherwise be refused for this file and
        // encrypt less than the others.
        fs::remove(dir / name);
      }
    }
  }
}

// Several files without --each become one container, CombinedFiles.zelk, in the folder of the
// inputs. A missing input is a warning and not a failure: the other two are packed and the exit
// status stays 0.
TEST_F(Cli, GroupsAreEncryptedAndUnpacked) {
  writeText(dir / "a.txt", "A");
  writeText(dir / "b.txt", "B");
  const Outcome enc = runZelk({"encrypt", "--password-file", passwordFile, (dir / "a.txt").string(),
                               (dir / "b.txt").string(), (dir / "missing.txt").string()});
  ASSERT_EQ(enc.status, 0) << enc.err;
  EXPECT_EQ(enc.out, (dir / "CombinedFiles.zelk").string() + "\n");
  EXPECT_NE(enc.err.find("WARNING: "), std::string::npos);
  // The text of this warning is expected in German although the run sets no language variable; the
  // word WARNING before it is checked by itself.
  EXPECT_NE(enc.err.find("Datei nicht gefunden: " + (dir / "missing.txt").string()),
            std::string::npos);
  fs::create_directories(dir / "out");
  fs::rename(dir / "CombinedFiles.zelk", dir / "out/CombinedFiles.zelk");
  const Outcome dec = runZelk(
      {"decrypt", "--password-file", passwordFile, (dir / "out/CombinedFiles.zelk").string()});
  ASSERT_EQ(dec.status, 0) << dec.err;
  // Members get their own names back, without an extension added as for a single file, and are
  // listed one per line in the order in which they were given.
  EXPECT_EQ(dec.out, (dir / "out/a.txt").string() + "\n" + (dir / "out/b.txt").string() + "\n");
}

// Failures while working exit with 1, unlike mistakes in the command line, which exit with 2. Each
// case is compared with the complete error text, so an additional line on standard error fails it
// too.
TEST_F(Cli, FailuresExitOneWithTheErrorText) {
  writeText(dir / "x.txt", "x");
  ASSERT_EQ(runZelk({"encrypt", "--password-file", passwordFile, (dir / "x.txt").string()}).status,
            0);
  writeText(root / "wrong", paddingFailingPassword(dir / "x.txt.zelk") + "\n");
  // A wrong password whose padding passes by chance is named as wrong as well.
  const auto [lucky, luckyText] = jsonFailingPassword(dir / "x.txt.zelk");
  writeText(root / "lucky", lucky + "\n");
  writeText(root / "empty", "\n");
  // 65 * 1024 = 66560 bytes, more than the 65536 that the message names. Without a line end, the
  // limit is the thing that has to stop the reading.
  writeText(root / "long", std::string(65 * 1024, 'p'));  // no line end, as /dev/zero has none
  // The error is the whole of standard error, path and line end included. Zero iterations are
  // found here and not among the usage errors: 0 is a proper integer, and its range is judged
  // later, while "many" is refused as a usage error. The case without --password-file relies on
  // runProgram's setsid, which leaves no terminal to ask on.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"decrypt", "--password-file", (root / "wrong").string(), (dir / "x.txt.zelk").string()},
       "zelk: error: wrong password, or the container is damaged\n"},
      {{"verify", "--password-file", (root / "wrong").string(), (dir / "x.txt.zelk").string()},
       "zelk: error: wrong password, or the container is damaged\n"},
      {{"decrypt", "--password-file", (root / "lucky").string(), (dir / "x.txt.zelk").string()},
       "zelk: error: wrong password, or the container is damaged\n"},
      {{"decrypt", "--password-file", (root / "empty").string(), (dir / "x.txt.zelk").string()},
       "zelk: error: the password is empty\n"},
      {{"decrypt", "--password-file", (root / "long").string(), (dir / "x.txt.zelk").string()},
       "zelk: error: the password in " + (root / "long").string() + " is longer than 64 KiB\n"},
      {{"decrypt", "--password-file", passwordFile, (dir / "none.zelk").string()},
       "zelk: error: no such file: " + (dir / "none.zelk").string() + "\n"},
      {{"encrypt", "--iterations", "0", "--password-file", passwordFile, (dir / "x.txt").string()},
       "zelk: error: a setting is out of range: PBKDF2 iterations 0 must be at least 1\n"},
      {{"decrypt", (dir / "x.txt.zelk").string()},
       "zelk: error: there is no terminal to ask for the password; use --password-file\n"},
      {{"encrypt", "--password-file", (root / "nothing").string(), (dir / "x.txt").string()},
       "zelk: error: no such file: " + (root / "nothing").string() + "\n"},
  };
  for (const auto& c : cases) {
    const Outcome o = runZelk(c.args);
    EXPECT_EQ(o.status, 1) << c.args[0];
    EXPECT_EQ(o.err, c.error);
    EXPECT_EQ(o.out, "");
  }
  // After nine failed runs the folder holds just the input and its container: a failed decryption
  // leaves no partial file, and a failed encryption does not touch the container that is there.
  EXPECT_EQ(listFolder(dir), (std::vector<std::string>{"x.txt", "x.txt.zelk"}));
}

// A command line that cannot be understood exits with 2 and shows the usage on standard error.
// Help that was asked for is a result: it exits with 0 and goes to standard output.
TEST_F(Cli, UsageErrorsExitTwoAndHelpExitsZero) {
  const std::vector<std::string> usageErrors[] = {
      {},
      {"frobnicate"},
      {"encrypt"},
      {"encrypt", "--cipher", "des", "f"},
      {"encrypt", "--kdf"},
      {"encrypt", "--iterations", "many", "f"},
      {"encrypt", "--password", "secret", "f"},  // a password is never taken from an argument
      {"decrypt", "--each", "a.zelk"},           // every container is its own run already
      {"verify", "--zeroize", "a.zelk"},
  };
  // The empty argument list is one of the cases, so the message must not reach for args[0] without
  // looking.
  for (const auto& args : usageErrors) {
    const Outcome o = runZelk(args);
    EXPECT_EQ(o.status, 2) << (args.empty() ? "(none)" : args[0]);
    EXPECT_NE(o.err.find("Usage: zelk"), std::string::npos);
    // One of the cases passes "secret" where a password might be typed by mistake. The error must
    // not repeat it, since standard error often ends up in logs.
    EXPECT_EQ(o.err.find("secret"), std::string::npos);
  }
  // Options that would be silently ignored are refused, saying why.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } ignored[] = {
      {{"encrypt", "--zeroize=1", "f"}, "--zeroize takes no value"},
      {{"encrypt", "--kdf", "pbkdf2", "--argon2-memory", "9", "f"},
       "--argon2-memory applies only with --kdf argon2"},
      {{"encrypt", "--argon2-passes", "2", "f"}, "--argon2-passes applies only with --kdf argon2"},
      {{"encrypt", "--argon2-lanes", "2", "f"}, "--argon2-lanes applies only with --kdf argon2"},
      {{"encrypt", "--kdf", "argon2", "--iterations", "5000", "f"},
       "--iterations applies only with --kdf pbkdf2"},
  };
  for (const auto& c : ignored) {
    const Outcome o = runZelk(c.args);
    EXPECT_EQ(o.status, 2) << c.error;
    // rfind with position 0 can match at the very start and nowhere else, so it is a test for a
    // prefix that does not search the rest of the text. The prefix runs from the error over the
    // blank line into the usage of the command concerned.
    EXPECT_EQ(o.err.rfind("zelk: error: " + c.error + "\n\nUsage: zelk encrypt", 0), 0u) << o.err;
  }
  // A command's usage, asked for in each of the three ways, is the same text.
  for (const char* command : {"encrypt", "decrypt", "verify", "checksum", "genpass", "pwned"}) {
    const Outcome o = runZelk({command, "--help"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.rfind(std::string("Usage: zelk ") + command, 0), 0u) << o.out;
    for (const char* help : {"help", "--help"}) {
      const Outcome asked = runZelk({help, command});
      EXPECT_EQ(asked.status, 0) << help << " " << command;
      EXPECT_EQ(asked.out, o.out) << help << " " << command;
    }
  }
  const Outcome unknownHelp = runZelk({"help", "frobnicate"});
  EXPECT_EQ(unknownHelp.status, 2);
  EXPECT_EQ(unknownHelp.err.rfind("zelk: error: unknown command 'frobnicate'\n\nUsage: zelk", 0),
            0u)
      << unknownHelp.err;
  // Help takes one command at most; a second is an error and not ignored.
  EXPECT_EQ(runZelk({"help", "encrypt", "decrypt"}).status, 2);
  const Outcome help = runZelk({"--help"});
  EXPECT_EQ(help.status, 0);
  // The search strings fix the layout of the list: two blanks, then the name padded to ten
  // columns. "checksum" has 8 letters and 2 blanks after it, "genpass" 7 letters and 3.
  EXPECT_NE(help.out.find("\n  checksum  "), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("\n  genpass   "), std::string::npos) << help.out;
}

// The lines of `zelk checksum` are those of coreutils, byte for byte, and its -c reads them back:
// names with blanks, a backslash (escaped, the line marked with a leading backslash) and a
// file of several 1 MiB pieces.
TEST_F(Cli, ChecksumLinesAreReadBackByCoreutils) {
  // 3 * 1048576 + 17 = 3145745 bytes: three full pieces and a short last one, so that both joining
  // the pieces and the remainder are tested.
  writeFile(dir / "large.bin", patternBytes((3 << 20) + 17));
  writeText(dir / "empty", "");
  writeText(dir / "with blanks.txt", "blanks");
  writeText(dir / "back\\slash.txt", "backslash");
  const std::vector<std::string> files = {(dir / "large.bin").string(), (dir / "empty").string(),
                                          (dir / "with blanks.txt").string(),
                                          (dir / "back\\slash.txt").string()};
  // The first case gives no option and is compared with sha256sum, which makes SHA-256 the
  // default. Both ways of giving a value, "--algorithm md5" and "--algorithm=sha1", occur. The
  // programs are named by full path because execv does not search PATH.
  const struct {
    std::vector<std::string> options;
    const char* coreutils;
  } cases[] = {
      {{}, "/usr/bin/sha256sum"},
      {{"--algorithm", "sha256"}, "/usr/bin/sha256sum"},
      {{"--algorithm=sha1"}, "/usr/bin/sha1sum"},
      {{"--algorithm", "md5"}, "/usr/bin/md5sum"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.coreutils);
    std::vector<std::string> args = {"checksum"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), files.begin(), files.end());
    const Outcome zelk = runZelk(args);
    ASSERT_EQ(zelk.status, 0) << zelk.err;
    EXPECT_EQ(zelk.err, "");
    const Outcome reference = runProgram(c.coreutils, files);
    ASSERT_EQ(reference.status, 0) << reference.err;
    // The same files in the same order, so the outputs can be compared as one text, the escaped
    // line included.
    EXPECT_EQ(zelk.out, reference.out);
    // zelk's lines are fed to the coreutils program as its list. --strict makes a badly formed
    // line a failure; without it such a line would bring a warning and could still end with status
    // 0.
    const Outcome check = runProgram(c.coreutils, {"-c", "--strict", "-"}, zelk.out);
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(check.out, files[0] + ": OK\n" + files[1] + ": OK\n" + files[2] + ": OK\n" +
                             files[3] + ": OK\n");
  }
  // A changed file fails the check of the lines printed before.
  const Outcome before = runZelk({"checksum", files[0]});
  // The length stays the same and the pattern changes, so the mismatch comes from the content and
  // not from the size.
  writeFile(dir / "large.bin", patternBytes((3 << 20) + 17, 2));
  EXPECT_EQ(runProgram("/usr/bin/sha256sum", {"-c", "-"}, before.out).status, 1);
}

// With --expect the checksum is printed as usual and a verdict follows. Status 0 means a match and
// 1 a mismatch, so a script needs to read neither line.
TEST_F(Cli, ChecksumExpectGivesTheVerdictInItsExitStatus) {
  const std::string file = (dir / "abc.txt").string();
  writeText(file, "abc");
  const std::string sha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  const std::string md5 = "900150983cd24fb0d6963f7d28e17f72";
  const std::string match = "match: the checksum is the one expected\n";
  const std::string noMatch = "no match: the checksum differs from the one expected\n";
  // Blanks, tabs and line ends around the expected value are dropped and upper case counts as
  // lower case, as a value pasted from elsewhere may have them. Nothing else is forgiven: a blank
  // inside, 63 of the 64 digits, or an MD5 value given while SHA-256 is computed are mismatches
  // with status 1, not usage errors. The printed checksum is lower case whatever was typed.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {{"--expect", sha256}, 0, sha256 + "  " + file + "\n" + match},
      {{"--expect", "  BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD\t\n"},
       0,
       sha256 + "  " + file + "\n" + match},
      {{"--algorithm", "md5", "--expect=900150983CD24FB0D6963F7D28E17F72 "},
       0,
       md5 + "  " + file + "\n" + match},
      {{"--expect", md5}, 1, sha256 + "  " + file + "\n" + noMatch},
      {{"--expect", "ba7816bf 8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
       1,
       sha256 + "  " + file + "\n" + noMatch},
      {{"--expect", sha256.substr(0, 63)}, 1, sha256 + "  " + file + "\n" + noMatch},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"checksum"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(file);
    const Outcome o = runZelk(args);
    EXPECT_EQ(o.status, c.status) << c.args.back();
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, "");
  }
  // A file that cannot be read gives no verdict.
  const Outcome missing = runZelk({"checksum", "--expect", sha256, (dir / "none").string()});
  // A mismatch gives 1 as well. What tells the two apart is standard output: here it is empty,
  // while a mismatch prints the checksum and the verdict.
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "zelk: error: no such file: " + (dir / "none").string() + "\n");
}

// A file that fails is reported on standard error and the others are still done.
TEST_F(Cli, ChecksumGoesOnPastAFileThatFails) {
  writeText(dir / "a.txt", "abc");
  writeText(dir / "b.txt", "");
  const std::string a = (dir / "a.txt").string(), b = (dir / "b.txt").string();
  const std::string missing = (dir / "missing.txt").string(), folder = dir.string();
  // The failing arguments, a missing file and a folder, stand between two good ones. If the run
  // stopped at the first failure, the line for the last file would be absent.
  const Outcome o = runZelk({"checksum", a, missing, folder, b});
  // One failure is enough for status 1, although the other files were done.
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  " + a +
                       "\ne3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855  " + b +
                       "\n");
  EXPECT_EQ(o.err, "zelk: error: no such file: " + missing + "\nzelk: error: cannot read \"" +
                       folder + "\": it is a folder\n");
}

TEST_F(Cli, GenpassPrintsOnePasswordOfTheChosenLengthAndCategories) {
  const std::string lower = "abcdefghijklmnopqrstuvwxyz", upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::string digits = "0123456789", symbols = "!@#$%^&*()-_=+[]{};:,.<>?/\\|`~";
  // `pool` is the set of characters that the options leave allowed, and 12 is the length when none
  // is asked for. The lengths 8 and 32 are the two ends of the permitted range; one step outside
  // them is tested among the usage errors.
  const struct {
    std::vector<std::string> args;
    std::size_t length;
    std::string pool;
  } cases[] = {
      {{}, 12, lower + upper + digits + symbols},
      {{"--length", "8"}, 8, lower + upper + digits + symbols},
      {{"--length=32"}, 32, lower + upper + digits + symbols},
      {{"--length", "20", "--no-symbols"}, 20, lower + upper + digits},
      {{"--no-lower", "--no-upper", "--no-symbols", "--length", "32"}, 32, digits},
      {{"--no-lower", "--no-upper", "--no-digits"}, 12, symbols},
      {{"--no-upper", "--no-digits", "--no-symbols"}, 12, lower},
      {{"--no-lower", "--no-digits", "--no-symbols", "--length", "9"}, 9, upper},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pool);
    std::vector<std::string> args = {"genpass"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The output is random, so a character from a category that was switched off might not show in
    // one run. Five runs per case make it likelier to be noticed.
    for (int run = 0; run < 5; ++run) {
      const Outcome o = runZelk(args);
      ASSERT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.err, "");
      // The password and one line end: the default gives 12 + 1 = 13 bytes. This is an ASSERT
      // because the checks below cut the password out by its length.
      ASSERT_EQ(o.out.size(), c.length + 1) << o.out;
      EXPECT_EQ(o.out.back(), '\n');
      for (char ch : o.out.substr(0, c.length)) {
        EXPECT_NE(c.pool.find(ch), std::string::npos) << o.out;
      }
    }
  }
  // Two runs must differ. The pool has 26 + 26 + 10 + 30 = 92 characters, and with 32 of them
  // drawn at random an accidental repeat is out of the question; equal outputs would mean a fixed
  // start of the generator.
  EXPECT_NE(runZelk({"genpass", "--length", "32"}).out, runZelk({"genpass", "--length", "32"}).out);
}

TEST_F(Cli, ChecksumAndGenpassUsageErrorsExitTwo) {
  // Some cases fix where a line is drawn. "-12" after --length is taken as its value and refused
  // for its range, not read as another option. "12.5" and " 12" are not integers, so nothing is
  // cut off or skipped. An empty --expect is reported even though the file is missing too. Options
  // that belong to other commands are unknown here.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"checksum"}, "no file given"},
      {{"checksum", "--algorithm", "sha512", "f"},
       "--algorithm is md5, sha1 or sha256, not 'sha512'"},
      {{"checksum", "--algorithm", "SHA-256", "f"},
       "--algorithm is md5, sha1 or sha256, not 'SHA-256'"},
      {{"checksum", "--algorithm"}, "--algorithm needs a value"},
      {{"checksum", "--algorithm", "md5", "--algorithm=sha1", "f"},
       "--algorithm is given more than once"},
      {{"checksum", "--expect", "abc", "f", "g"}, "--expect takes exactly one file"},
      {{"checksum", "--expect", "abc"}, "no file given"},
      {{"checksum", "--expect", " \t", "f"}, "--expect needs a checksum"},
      {{"checksum", "--expect="}, "--expect needs a checksum"},
      {{"checksum", "--password-file", "p", "f"}, "unknown option --password-file"},
      {{"checksum", "--length", "12", "f"}, "unknown option --length"},
      {{"genpass", "--length", "7"}, "--length is 8 to 32, not 7"},
      {{"genpass", "--length", "33"}, "--length is 8 to 32, not 33"},
      {{"genpass", "--length", "-12"}, "--length is 8 to 32, not -12"},
      {{"genpass", "--length", "12.5"}, "--length needs an integer, not '12.5'"},
      {{"genpass", "--length", "twelve"}, "--length needs an integer, not 'twelve'"},
      {{"genpass", "--length", ""}, "--length needs an integer, not ''"},
      {{"genpass", "--length", " 12"}, "--length needs an integer, not ' 12'"},
      {{"genpass", "--length"}, "--length needs a value"},
      {{"genpass", "--no-lower", "--no-upper", "--no-digits", "--no-symbols"},
       "no category of characters is left"},
      {{"genpass", "--no-digits=1"}, "--no-digits takes no value"},
      {{"genpass", "file"}, "genpass takes no file"},
      {{"genpass", "--algorithm", "md5"}, "unknown option --algorithm"},
      {{"genpass", "--password-file", "p"}, "unknown option --password-file"},
  };
  for (const auto& c : cases) {
    const Outcome o = runZelk(c.args);
    EXPECT_EQ(o.status, 2) << c.error;
    // The usage that follows is that of the command given, c.args[0], and not the general one.
    EXPECT_EQ(o.err.rfind("zelk: error: " + c.error + "\n\nUsage: zelk " + c.args[0], 0), 0u)
        << o.err;
    EXPECT_EQ(o.out, "");
  }
}

// At a terminal the password is asked twice, without echo, and never printed.
TEST_F(Cli, AsksOnTheTerminalWithoutEcho) {
  writeText(dir / "t.txt", "typed");
  int master = -1;
  // forkpty gives the child a terminal of its own as standard input, output and error; the parent
  // holds the other side, `master`. What the child writes is read there, and what is written there
  // counts as typed. This is what runProgram keeps from the tool on purpose.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::string file = (dir / "t.txt").string();
    ::execl(ZELK_BINARY, ZELK_BINARY, "encrypt", file.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string screen;
  // Reads until `text` is somewhere in what has been shown so far. The whole screen is searched
  // each time, because a read returns whatever is there and may split the text. It gives up after
  // 20 seconds of silence or when the child's side is closed, which Linux reports on `master` as a
  // read error.
  auto readUntil = [&](const std::string& text) {
    while (screen.find(text) == std::string::npos) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 20000) <= 0) return false;
      char buf[256];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) return false;
      screen.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  };
  // Typing waits for the prompt. Input sent earlier could be echoed by the terminal before the
  // tool has turned echo off, and the check at the end would fail for a reason of the test's own
  // making.
  ASSERT_TRUE(readUntil("Password: ")) << screen;
  ASSERT_EQ(::write(master, "hunter22\n", 9), 9);
  // Cannot be met by the first prompt, since the search heeds case and "Password: " has a capital
  // letter.
  ASSERT_TRUE(readUntil("Confirm password: ")) << screen;
  ASSERT_EQ(::write(master, "hunter22\n", 9), 9);
  ASSERT_TRUE(readUntil("t.txt.zelk")) << screen;
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // With echo on, the terminal would send the typed characters back to `master`, and they would be
  // part of `screen`.
  EXPECT_EQ(screen.find("hunter22"), std::string::npos) << screen;
  writeText(root / "typed", "hunter22\n");
  // Verifying with the same password from a file shows that what was typed is what the container
  // was made with, without the line end.
  EXPECT_EQ(runZelk({"verify", "--password-file", (root / "typed").string(),
                     (dir / "t.txt.zelk").string()})
                .status,
            0);
}

// At a terminal a run shows how far it is on one line that it redraws and wipes at the end;
// elsewhere (a pipe, a file) it adds nothing to standard error.
TEST_F(Cli, ShowsProgressOnATerminalOnly) {
  // 8 MiB, so that the last state of the line reads "8.0 of 8.0 MiB".
  writeFile(dir / "big.bin", patternBytes(8 << 20, 2));
  writeText(root / "pw", "secret\n");
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::string file = (dir / "big.bin").string();
    const std::string pw = (root / "pw").string();
    ::execl(ZELK_BINARY, ZELK_BINARY, "encrypt", "--password-file", pw.c_str(), file.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string screen;
  // Nothing has to be answered here, so the terminal is simply read until zelk ends. Reading has
  // to go on all the time: a terminal that nobody empties would stop the child in the middle of
  // its output.
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 20000) <= 0) break;
    char buf[256];
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    screen.append(buf, static_cast<std::size_t>(n));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The line is redrawn many times and all the states are in `screen`, one after the other. The
  // last state is the one of interest, hence rfind.
  const std::size_t last = screen.rfind("encrypting 100 % (8.0 of 8.0 MiB)");
  ASSERT_NE(last, std::string::npos) << screen;
  // Wiped before the result is printed.
  EXPECT_NE(screen.find("\r\033[K" + (dir / "big.bin.zelk").string(), last), std::string::npos)
      << screen;

  // The other half of the rule: the same amount of data with pipes for outputs leaves standard
  // error empty.
  const Outcome piped = runZelk(
      {"decrypt", "--password-file", (root / "pw").string(), (dir / "big.bin.zelk").string()});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
}

// Files named like options, as a * in a folder where someone planted them gives them: after the
// first operand (or --) every argument is a file, and a valued option given twice is refused.
TEST_F(Cli, FileNamesNeverBecomeOptions) {
  writeText(dir / "a.txt", "a");
  writeText(dir / "atk.txt", "the planter's password\n");
  writeText(dir / "--password-file=atk.txt", "planted");
  writeText(dir / "--iterations=1", "planted");
  // The path that two of the checks below need: it goes in as a member of the group and is looked
  // for again at the end.
  const std::string atk = (dir / "--password-file=atk.txt").string();

  // After an operand, a planted name is one more file of the group, which opens with the user's
  // password and not with the planter's.
  const Outcome group =
      runZelk({"encrypt", "--password-file", passwordFile, (dir / "a.txt").string(), atk});
  ASSERT_EQ(group.status, 0) << group.err;
  // The name CombinedFiles shows that two files were taken as inputs; a single one would have
  // given a.txt.zelk.
  EXPECT_EQ(group.out, (dir / "CombinedFiles.zelk").string() + "\n");
  EXPECT_EQ(
      runZelk({"verify", "--password-file", passwordFile, (dir / "CombinedFiles.zelk").string()})
          .status,
      0);
  EXPECT_EQ(runZelk({"verify", "--password-file", (dir / "atk.txt").string(),
                     (dir / "CombinedFiles.zelk").string()})
                .status,
            1);

  // Before the operands, the planted option repeats the user's: a usage error, nothing written.
  const Outcome twice =
      runZelk({"encrypt", "--password-file", passwordFile,
               "--password-file=" + (dir / "atk.txt").string(), (dir / "a.txt").string()});
  EXPECT_EQ(twice.status, 2);
  // The message is about the repetition, so neither of the two values wins. That the container is
  // absent afterwards shows that the run stopped before encrypting.
  EXPECT_EQ(twice.err.rfind("zelk: error: --password-file is given more than once\n", 0), 0u)
      << twice.err;
  EXPECT_FALSE(fs::exists(dir / "a.txt.zelk"));

  // After --, a name like an option is a file, encrypted with the default cost.
  const Outcome dashed = runZelk(
      {"encrypt", "--password-file", passwordFile, "--", (dir / "--iterations=1").string()});
  EXPECT_EQ(dashed.status, 0) << dashed.err;
  // The option before "--" still counts, and the whole name including "=1" is kept for the
  // container.
  EXPECT_EQ(dashed.out, (dir / "--iterations=1.zelk").string() + "\n");
  EXPECT_EQ(runZelk({"verify", "--password-file", passwordFile, "--",
                     (dir / "--iterations=1.zelk").string()})
                .status,
            0);
  // The number stored in the container's header tells which cost was really used: 100000 here,
  // while a name taken for an option would have left a 1.
  EXPECT_EQ(openContainer(dir / "--iterations=1.zelk", "tool password").header["iterations"],
            100000);
  EXPECT_TRUE(fs::exists(atk));
}

// zelk on a terminal of its own: what it writes there, and what is typed in; `environment` as
// for runProgram.
class Terminal {
 public:
  explicit Terminal(const std::vector<std::string>& args,
                    const std::vector<std::string>& environment = {}) {
    // In the child forkpty returns 0 and the process becomes zelk; the parent goes on with the
    // child's number in _pid and the other side of the terminal in _master.
    _pid = ::forkpty(&_master, nullptr, nullptr, nullptr);
    if (_pid == 0) {
      // As in runProgram, the surrounding language settings are cleared before the chosen ones are
      // set, so the questions have a known wording.
      for (const char* name : kLanguageVariables) ::unsetenv(name);
      for (const std::string& setting : environment) {
        const std::size_t eq = setting.find('=');
        ::setenv(setting.substr(0, eq).c_str(), setting.substr(eq + 1).c_str(), 1);
      }
      std::vector<char*> argv{const_cast<char*>(ZELK_BINARY)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(ZELK_BINARY, argv.data());
      ::_exit(127);
    }
  }
  // Closes the terminal without waiting for the child. When an ASSERT leaves a test before finish,
  // this hangs up the terminal, and a zelk still waiting for an answer gets a SIGHUP.
  ~Terminal() {
    if (_master >= 0) ::close(_master);
  }
  // Reads until `text` has appeared (false when zelk ends or goes quiet first).
  bool readUntil(const std::string& text) {
    // The search covers everything shown since the start. A text that occurred earlier is found at
    // once, so a test that waits for the same question twice has to change the first in `screen`.
    while (screen.find(text) == std::string::npos) {
      if (!readSome()) return false;
    }
    return true;
  }
  // Sends exactly what it is given. The caller adds the "\n", without which a terminal in its
  // normal line mode hands nothing on to the program.
  void type(const std::string& line) {
    EXPECT_EQ(::write(_master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  // Reads what is left and returns the exit status.
  int finish() {
    // The terminal is emptied before waiting. In the other order a child with much left to write
    // could stop at a full terminal while waitpid waits for it to end.
    while (readSome()) {
    }
    int status = 0;
    ::waitpid(_pid, &status, 0);
    // As in Outcome, -1 stands for an end by signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string screen;

 private:
  // One step of reading: appends at most 256 bytes to `screen`. Returns false after 20 seconds
  // without output and when zelk's side is closed; callers treat the two alike, as the end of what
  // can be read.
  bool readSome() {
    pollfd p{_master, POLLIN, 0};
    if (::poll(&p, 1, 20000) <= 0) return false;
    char buf[256];
    const ssize_t n = ::read(_master, buf, sizeof buf);
    if (n <= 0) return false;
    screen.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  int _master = -1;
  pid_t _pid = -1;
};

// The questions on the terminal are in the user's language, and so are the answers to them.
TEST_F(Cli, OnATerminalTheQuestionsAreInTheUsersLanguage) {
  writeText(dir / "a.txt", "new a");
  const std::string container = (dir / "a.txt.zelk").string();
  writeText(container, "an older container");
  {
    Terminal no({"encrypt", "--password-file", passwordFile, (dir / "a.txt").string()},
                {"LANG=de_DE.UTF-8"});
    // The letters in the brackets follow the language too: j for ja in German, o for oui in
    // French.
    ASSERT_TRUE(no.readUntil(container + " existiert. Ersetzen? [j/N] ")) << no.screen;
    no.type("n\n");
    // Declining is not a success: the file asked for was not made, so the status is 1.
    EXPECT_EQ(no.finish(), 1);
    EXPECT_NE(no.screen.find("zelk: abgebrochen; nichts wurde ersetzt"), std::string::npos)
        << no.screen;
    EXPECT_EQ(toString(readFile(container)), "an older container");
  }
  {
    Terminal yes({"encrypt", "--password-file", passwordFile, (dir / "a.txt").string()},
                 {"LANG=fr_FR.UTF-8"});
    ASSERT_TRUE(yes.readUntil(container + " existe. Le remplacer ? [o/N] ")) << yes.screen;
    // The whole word is accepted as well as the letter, and a capital makes no difference.
    yes.type("Oui\n");
    EXPECT_EQ(yes.finish(), 0) << yes.screen;
  }
  {
    Terminal asked({"verify", container}, {"LANG=es_ES.UTF-8"});
    ASSERT_TRUE(asked.readUntil("Contraseña: ")) << asked.screen;
    asked.type("tool password\n");
    EXPECT_EQ(asked.finish(), 0) << asked.screen;
    // The result line stays "FILE: OK" while the question before it was in Spanish.
    EXPECT_NE(asked.screen.find(container + ": OK"), std::string::npos) << asked.screen;
  }
}

// A name from a container never acts on the terminal: on a terminal zelk prints it with its control
// characters escaped; to a pipe as it is.
TEST_F(Cli, NamesReachATerminalEscaped) {
  // Holds the sequence ESC ] 0 ; text BEL, with which a program sets the title of a terminal
  // window. A hexadecimal escape in C++ runs on as long as hexadecimal digits follow; "]" and "."
  // are none, so both end where they should.
  const std::string name = "esc\x1b]0;PWNED\x07.txt";
  writeText(dir / name, "content");
  {
    Terminal t({"checksum", (dir / name).string()});
    EXPECT_EQ(t.finish(), 0);
    EXPECT_EQ(t.screen.find("\x1b]0;"), std::string::npos) << t.screen;
    // The escaped form is plain text: the one byte 0x1b appears as the four characters \x1b, and
    // 0x07 as \x07.
    EXPECT_NE(t.screen.find("esc\\x1b]0;PWNED\\x07.txt"), std::string::npos) << t.screen;
  }
  const Outcome piped = runZelk({"checksum", (dir / name).string()});
  EXPECT_EQ(piped.status, 0);
  // A script needs the true name to open the file, so nothing is changed when the output is a
  // pipe.
  EXPECT_NE(piped.out.find(name), std::string::npos);
}

// Without a terminal a taken name is refused: exit 1, the file named with the two ways on, and
// nothing written; --force replaces, --keep-both writes beside it, both at once is a usage error.
TEST_F(Cli, ATakenNameIsReplacedOnlyWhenAskedTo) {
  writeText(dir / "note.txt", "the note");
  const std::string container = (dir / "note.txt.zelk").string();
  writeText(container, "a container made with another password");
  // The complete text of standard error. It names both options, so that whoever reads it in a
  // script's log knows how to go on.
  const std::string refused =
      "zelk: error: " + container +
      " exists and was not replaced (--force replaces it, --keep-both writes the new file beside "
      "it)\n";
  const Outcome plain =
      runZelk({"encrypt", "--password-file", passwordFile, (dir / "note.txt").string()});
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.err, refused);
  EXPECT_EQ(plain.out, "");
  // The refusal leaves the folder as it was, without a half-written or temporary file beside the
  // old container.
  EXPECT_EQ(listFolder(dir), (std::vector<std::string>{"note.txt", "note.txt.zelk"}));
  EXPECT_EQ(toString(readFile(container)), "a container made with another password");

  const Outcome both = runZelk(
      {"encrypt", "--keep-both", "--password-file", passwordFile, (dir / "note.txt").string()});
  EXPECT_EQ(both.status, 0) << both.err;
  // The number goes before the last extension: "note.txt.zelk" becomes "note.txt (2).zelk". The
  // file so keeps its ending and is still recognised as a container.
  EXPECT_EQ(both.out, (dir / "note.txt (2).zelk").string() + "\n");
  EXPECT_EQ(toString(readFile(container)), "a container made with another password");

  const Outcome forced =
      runZelk({"encrypt", "--force", "--password-file", passwordFile, (dir / "note.txt").string()});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(forced.out, container + "\n");
  // The text that was there before is no container, so verifying succeeds only if the file really
  // was replaced.
  EXPECT_EQ(runZelk({"verify", "--password-file", passwordFile, container}).status, 0);

  // Decrypting beside a newer edit of the decrypted file.
  writeText(dir / "note.txt.txt", "edited since");
  // The same rule when decrypting. note.txt.zelk would give note.txt.txt, the name that has just
  // been taken by an edited copy.
  const Outcome dec = runZelk({"decrypt", "--password-file", passwordFile, container});
  EXPECT_EQ(dec.status, 1);
  EXPECT_EQ(dec.err, "zelk: error: " + (dir / "note.txt.txt").string() +
                         " exists and was not replaced (--force replaces it, --keep-both writes "
                         "the new file beside it)\n");
  EXPECT_EQ(toString(readFile(dir / "note.txt.txt")), "edited since");
  const Outcome decBoth =
      runZelk({"decrypt", "--keep-both", "--password-file", passwordFile, container});
  EXPECT_EQ(decBoth.status, 0) << decBoth.err;
  EXPECT_EQ(decBoth.out, (dir / "note.txt (2).txt").string() + "\n");
  // The decrypted text is in the new file, and the edited one beside it is unchanged.
  EXPECT_EQ(toString(readFile(dir / "note.txt (2).txt")), "the note");
  EXPECT_EQ(toString(readFile(dir / "note.txt.txt")), "edited since");

  const Outcome usage =
      runZelk({"decrypt", "--force", "--keep-both", "--password-file", passwordFile, container});
  // A contradiction in the command line, so status 2, unlike the refusal above, which depends on
  // what is in the folder and gives 1.
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.err.rfind("zelk: error: --force and --keep-both exclude each other\n", 0), 0u)
      << usage.err;
}

// On a terminal zelk asks, once per taken name, and once for all the taken members of a group;
// only yes replaces.
TEST_F(Cli, OnATerminalATakenNameIsAskedAbout) {
  writeText(dir / "a.txt", "new a");
  writeText(dir / "a.txt.zelk", "an older container");
  {
    Terminal no({"encrypt", "--password-file", passwordFile, (dir / "a.txt").string()});
    ASSERT_TRUE(no.readUntil((dir / "a.txt.zelk").string() + " exists. Replace? [y/N] "))
        << no.screen;
    // An empty answer. The capital N in the question marks what it means, so pressing Enter keeps
    // the old file.
    no.type("\n");
    EXPECT_EQ(no.finish(), 1);
    EXPECT_NE(no.screen.find("zelk: cancelled; nothing was replaced"), std::string::npos)
        << no.screen;
    EXPECT_EQ(toString(readFile(dir / "a.txt.zelk")), "an older container");
  }
  {
    Terminal yes({"encrypt", "--password-file", passwordFile, (dir / "a.txt").string()});
    ASSERT_TRUE(yes.readUntil("Replace? [y/N] ")) << yes.screen;
    yes.type("y\n");
    EXPECT_EQ(yes.finish(), 0) << yes.screen;
    EXPECT_EQ(
        runZelk({"verify", "--password-file", passwordFile, (dir / "a.txt.zelk").string()}).status,
        0);
  }
  // A group of three, two of whose names are taken beside the container.
  fs::create_directories(root / "src");
  // Each file contains its own name, which makes it easy to tell below whether the packed text or
  // the edited one is there.
  for (const char* name : {"x.txt", "y.txt", "z.txt"}) writeText(root / "src" / name, name);
  // Packed in another folder and moved, so that `dir` holds none of the members until the test
  // puts two there.
  const Outcome group =
      runZelk({"encrypt", "--password-file", passwordFile, (root / "src/x.txt").string(),
               (root / "src/y.txt").string(), (root / "src/z.txt").string()});
  ASSERT_EQ(group.status, 0) << group.err;
  fs::rename(root / "src/CombinedFiles.zelk", dir / "CombinedFiles.zelk");
  // x and z are taken and y is free. The question must name the two and leave out the third.
  writeText(dir / "x.txt", "edited x");
  writeText(dir / "z.txt", "edited z");
  // The refusal comes first: it must change nothing, so the second round starts from the same
  // state.
  for (const char* answer : {"n\n", "yes\n"}) {
    Terminal t({"decrypt", "--password-file", passwordFile, (dir / "CombinedFiles.zelk").string()});
    ASSERT_TRUE(t.readUntil((dir / "x.txt").string() + ", " + (dir / "z.txt").string() +
                            " exist. Replace? [y/N] "))
        << t.screen;
    t.type(answer);
    const int status = t.finish();
    // Looks for a second "Replace?" from just behind the first. None may follow, since one answer
    // covers all the taken members.
    EXPECT_EQ(t.screen.find("Replace?", t.screen.find("Replace?") + 1), std::string::npos)
        << "asked twice: " << t.screen;
    if (std::string(answer) == "n\n") {
      EXPECT_EQ(status, 1);
      EXPECT_EQ(toString(readFile(dir / "x.txt")), "edited x");
      // A no applies to the group as a whole: y.txt is not unpacked either, although its name was
      // free.
      EXPECT_FALSE(fs::exists(dir / "y.txt"));
    } else {
      EXPECT_EQ(status, 0) << t.screen;
      EXPECT_EQ(toString(readFile(dir / "x.txt")), "x.txt");
      EXPECT_EQ(toString(readFile(dir / "z.txt")), "z.txt");
    }
  }
}

// A batch of eight files: --each makes eight containers, each beside its file; decrypting and
// verifying eight, one of which is damaged, does the other seven, tells each outcome in the
// order given and exits 1.
TEST_F(Cli, ABatchDoesEveryFileAndTellsEachOutcome) {
  std::vector<std::string> files, containers;
  // The sizes run from 20000 to 20000 + 7 * 4099 = 48693 bytes and the patterns differ as well, so
  // an output that ended up under another file's name would be noticed.
  for (int i = 0; i < 8; ++i) {
    const fs::path file = dir / ("part" + std::to_string(i) + ".dat");
    writeFile(file, patternBytes(static_cast<std::size_t>(20000 + 4099 * i),
                                 static_cast<std::uint32_t>(i + 1)));
    files.push_back(file.string());
    containers.push_back(file.string() + ".zelk");
  }
  std::vector<std::string> encrypt = {"encrypt",         "--each", "--kdf",           "argon2",
                                      "--argon2-memory", "2048",   "--password-file", passwordFile};
  encrypt.insert(encrypt.end(), files.begin(), files.end());
  const Outcome enc = runZelk(encrypt);
  ASSERT_EQ(enc.status, 0) << enc.err;
  // Results come in the order of the arguments, whatever order the files were finished in; a plain
  // comparison of the whole text holds this fixed.
  std::string expected;
  for (const std::string& c : containers) expected += c + "\n";
  EXPECT_EQ(enc.out, expected);
  EXPECT_EQ(enc.err, "");

  // The sixth is damaged: its last payload byte flipped.
  Bytes damaged = readFile(containers[5]);
  // One flipped bit is enough for the integrity check to fail, and the container's length stays
  // the same.
  damaged.back() ^= 1;
  writeFile(containers[5], damaged);
  // The path stands there twice: in a batch each message begins with the file it is about, and
  // this message also names the container itself. The last line counts the failures among all the
  // files.
  const std::string failure =
      "zelk: error: " + containers[5] +
      ": the container is damaged (its integrity check failed): " + containers[5] +
      "\nzelk: 1 of 8 files failed\n";
  std::vector<std::string> verify = {"verify", "--password-file", passwordFile};
  verify.insert(verify.end(), containers.begin(), containers.end());
  const Outcome ver = runZelk(verify);
  EXPECT_EQ(ver.status, 1);
  expected.clear();
  for (int i = 0; i < 8; ++i) {
    // Index 5 is the sixth container. Its result is absent from standard output, and the others
    // keep their order.
    if (i != 5) expected += containers[static_cast<std::size_t>(i)] + ": OK\n";
  }
  EXPECT_EQ(ver.out, expected);
  EXPECT_EQ(ver.err, failure);

  // The originals are removed so that the count at the end is exact. The outputs would not have
  // met them in any case: part0.dat.zelk decrypts to part0.dat.dat.
  for (const std::string& file : files) fs::remove(file);
  std::vector<std::string> decrypt = {"decrypt", "--password-file", passwordFile};
  decrypt.insert(decrypt.end(), containers.begin(), containers.end());
  const Outcome dec = runZelk(decrypt);
  EXPECT_EQ(dec.status, 1);
  expected.clear();
  for (int i = 0; i < 8; ++i) {
    if (i != 5) expected += files[static_cast<std::size_t>(i)] + ".dat\n";
  }
  EXPECT_EQ(dec.out, expected);
  EXPECT_EQ(dec.err, failure);
  for (int i = 0; i < 8; ++i) {
    const fs::path output = files[static_cast<std::size_t>(i)] + ".dat";
    if (i == 5) {
      // The damaged container leaves no file, not even the part before the flipped byte.
      EXPECT_FALSE(fs::exists(output));
    } else {
      EXPECT_TRUE(readFile(output) == patternBytes(static_cast<std::size_t>(20000 + 4099 * i),
                                                   static_cast<std::uint32_t>(i + 1)))
          << output;
    }
  }
  // Nothing else was left: the files, the containers, the outputs.
  EXPECT_EQ(listFolder(dir).size(), 8u + 7u);

  // Without --each several files stay one group.
  const Outcome group =
      runZelk({"encrypt", "--password-file", passwordFile, files[0] + ".dat", files[1] + ".dat"});
  ASSERT_EQ(group.status, 0) << group.err;
  EXPECT_EQ(group.out, (dir / "CombinedFiles.zelk").string() + "\n");
}

// Taken names in a batch follow the rules of one file, for each file: refused without a
// terminal, replaced with --force, kept beside with --keep-both; the others are done anyway.
TEST_F(Cli, TakenNamesInABatchFollowTheRulesOfOneFile) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) writeText(dir / name, name);
  writeText(dir / "b.txt.zelk", "an older container");
  const std::vector<std::string> names = {(dir / "a.txt").string(), (dir / "b.txt").string(),
                                          (dir / "c.txt").string()};
  // Takes the options by value and appends the same three files, so the runs differ in their
  // options alone. The three runs build on each other: what one leaves in the folder is what the
  // next finds.
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.end(), names.begin(), names.end());
    return runZelk(args);
  };
  const Outcome refused = run({"encrypt", "--each", "--password-file", passwordFile});
  EXPECT_EQ(refused.status, 1);
  // The first and the third are done although the second is refused. From here on all three
  // container names are taken.
  EXPECT_EQ(refused.out, names[0] + ".zelk\n" + names[2] + ".zelk\n");
  EXPECT_EQ(refused.err, "zelk: error: " + names[1] + ": " + names[1] +
                             ".zelk exists and was not replaced (--force replaces it, --keep-both "
                             "writes the new file beside it)\nzelk: 1 of 3 files failed\n");
  EXPECT_EQ(toString(readFile(dir / "b.txt.zelk")), "an older container");

  const Outcome both = run({"encrypt", "--each", "--keep-both", "--password-file", passwordFile});
  EXPECT_EQ(both.status, 0) << both.err;
  // All three get a "(2)", since the first run has made a.txt.zelk and c.txt.zelk and the old
  // b.txt.zelk is still there.
  EXPECT_EQ(both.out, names[0] + " (2).zelk\n" + (dir / "b.txt (2).zelk").string() + "\n" +
                          (dir / "c.txt (2).zelk").string() + "\n");
  EXPECT_EQ(toString(readFile(dir / "b.txt.zelk")), "an older container");

  const Outcome forced = run({"encrypt", "--each", "--force", "--password-file", passwordFile});
  EXPECT_EQ(forced.status, 0) << forced.err;
  // --force goes back to the plain names and replaces them, leaving the "(2)" files out of it.
  EXPECT_EQ(forced.out, names[0] + ".zelk\n" + names[1] + ".zelk\n" + names[2] + ".zelk\n");
  // Checked on b, whose container held mere text until now.
  EXPECT_EQ(runZelk({"verify", "--password-file", passwordFile, names[1] + ".zelk"}).status, 0);
}

// On a terminal a batch asks about each taken name in turn: the next question comes only once
// the one before is answered.
TEST_F(Cli, OnATerminalABatchAsksOneQuestionAtATime) {
  // Three names are taken and a fourth, d.txt, is free, so there must be three questions for four
  // files.
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    writeText(dir / name, std::string("new ") + name);
    writeText(dir / (std::string(name) + ".zelk"), "an older container");
  }
  writeText(dir / "d.txt", "new d.txt");
  Terminal t({"encrypt", "--each", "--password-file", passwordFile, (dir / "a.txt").string(),
              (dir / "b.txt").string(), (dir / "c.txt").string(), (dir / "d.txt").string()});
  const std::string question = " exists. Replace? [y/N] ";
  std::vector<std::string> asked;
  // The answers go to whichever file is asked about in that round. The test therefore does not
  // assume which of the three containers is kept.
  for (const char* answer : {"y\n", "n\n", "y\n"}) {
    // Marks where the new output begins, so that the checks of this round do not look at what
    // earlier rounds have shown.
    const std::size_t from = t.screen.size();
    ASSERT_TRUE(t.readUntil(question)) << t.screen;
    // One question on the screen at a time.
    const std::string shown = t.screen.substr(from);
    ASSERT_EQ(shown.find(question, shown.find(question) + 1), std::string::npos) << t.screen;
    const std::size_t end = shown.find(question);
    // Takes the path out of the question: it begins at the last place before the question's
    // wording where the scratch folder's name stands. Searching backwards skips progress text or
    // other paths shown earlier.
    const std::size_t start = shown.rfind(dir.string(), end);
    ASSERT_NE(start, std::string::npos) << t.screen;
    asked.push_back(shown.substr(start, end - start));
    // The answered question is no longer looked for.
    t.screen.replace(from + end, question.size(), std::string(question.size(), '.'));
    t.type(answer);
  }
  // One answer was no, and one file not done gives the whole batch status 1.
  EXPECT_EQ(t.finish(), 1) << t.screen;
  // Sorted before comparing, because the files of a batch are worked on side by side and the order
  // of the questions is not fixed.
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked,
            (std::vector<std::string>{(dir / "a.txt.zelk").string(), (dir / "b.txt.zelk").string(),
                                      (dir / "c.txt.zelk").string()}));
  EXPECT_NE(t.screen.find("cancelled; nothing was replaced"), std::string::npos) << t.screen;
  // d.txt was encrypted without a question, although one of the other files was declined.
  EXPECT_EQ(
      runZelk({"verify", "--password-file", passwordFile, (dir / "d.txt.zelk").string()}).status,
      0);
}

// A batch shows one line for all its files, on a terminal only, wiped before the outcomes.
TEST_F(Cli, ABatchShowsItsProgressOnATerminalOnly) {
  writeFile(dir / "one.bin", patternBytes(4 << 20, 3));
  writeFile(dir / "two.bin", patternBytes(4 << 20, 4));
  Terminal t({"encrypt", "--each", "--password-file", passwordFile, (dir / "one.bin").string(),
              (dir / "two.bin").string()});
  EXPECT_EQ(t.finish(), 0) << t.screen;
  // One count for the whole batch, with the number of files done, in place of the sizes that a
  // single file shows.
  const std::size_t last = t.screen.rfind("encrypting 2 files 100 % (2 done)");
  ASSERT_NE(last, std::string::npos) << t.screen;
  // The list of results starts right after the line has been wiped, with the container of the
  // first argument.
  EXPECT_NE(t.screen.find("\r\033[K" + (dir / "one.bin.zelk").string(), last), std::string::npos)
      << t.screen;
  const Outcome piped = runZelk({"verify", "--password-file", passwordFile,
                                 (dir / "one.bin.zelk").string(), (dir / "two.bin.zelk").string()});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
}

// Results that cannot be written are a failure, as sha256sum says "write error".
TEST_F(Cli, AFullStandardOutputFails) {
  writeText(dir / "f.txt", "content");
  // Three commands that print a result. For encrypt the path of the container is that result: not
  // being able to print it makes the run fail even though the encryption itself worked.
  const struct {
    std::vector<std::string> args;
  } cases[] = {
      {{"genpass"}},
      {{"checksum", (dir / "f.txt").string()}},
      {{"encrypt", "--force", "--password-file", passwordFile, (dir / "f.txt").string()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Linux's /dev/full accepts being opened and fails each write with "no space left on
      // device", which stands for a full disk behind a redirection.
      const int full = ::open("/dev/full", O_WRONLY);
      ::dup2(full, 1);
      // runProgram would put a pipe on standard output, so the child is set up here by hand.
      // Standard error goes to a file, which can be read after the child has ended.
      const int err = ::open((root / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(err, 2);
      ::setsid();
      std::vector<char*> argv{const_cast<char*>(ZELK_BINARY)};
      for (const auto& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(ZELK_BINARY, argv.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The run has to end by a regular exit, not by a signal. WEXITSTATUS in the next check has a
    // meaning only then.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(
        toString(readFile(root / "stderr")).rfind("zelk: error: write error on standard output", 0),
        0u);
  }
}

// The messages follow LANGUAGE, LC_ALL, LC_MESSAGES and LANG in gettext's order, in each of the six
// languages, also where the locale asked for is not installed (only C.UTF-8 may be); an unknown
// language and the C locale give English.
TEST_F(Cli, FailuresAreToldInTheLanguageOfTheEnvironment) {
  writeText(dir / "x.txt", "x");
  ASSERT_EQ(runZelk({"encrypt", "--password-file", passwordFile, (dir / "x.txt").string()}).status,
            0);
  const std::string container = (dir / "x.txt.zelk").string();
  const std::string missing = (dir / "none.zelk").string();
  writeText(root / "wrong", paddingFailingPassword(container) + "\n");
  // Three texts for each language, one per kind of failure. wrongPassword is the whole message;
  // noSuchFile is followed by the path, and unknownOption is just the beginning of a longer output
  // that goes on with the usage.
  struct Language {
    std::string noSuchFile, wrongPassword, unknownOption;
  };
  const Language english{
      "zelk: error: no such file: ", "zelk: error: wrong password, or the container is damaged\n",
      "zelk: error: unknown option --frob\n\nUsage: zelk verify"};
  const Language german{"zelk: Fehler: Datei nicht gefunden: ",
                        "zelk: Fehler: falsches Passwort, oder der Container ist beschädigt\n",
                        "zelk: Fehler: unbekannte Option --frob\n\nAufruf: zelk verify"};
  const Language italian{"zelk: errore: file inesistente: ",
                         "zelk: errore: password errata, oppure il contenitore è danneggiato\n",
                         "zelk: errore: opzione sconosciuta --frob\n\nUso: zelk verify"};
  // French sets a blank before a colon, and that applies to the prefix "zelk :" too.
  const Language french{"zelk : erreur : fichier introuvable : ",
                        "zelk : erreur : mot de passe incorrect, ou le conteneur est endommagé\n",
                        "zelk : erreur : option inconnue --frob\n\nUtilisation : zelk verify"};
  const Language spanish{"zelk: error: no existe el archivo: ",
                         "zelk: error: contraseña incorrecta, o el contenedor está dañado\n",
                         "zelk: error: opción desconocida --frob\n\nUso: zelk verify"};
  const Language portuguese{"zelk: erro: arquivo inexistente: ",
                            "zelk: erro: senha incorreta, ou o contêiner está danificado\n",
                            "zelk: erro: opção desconhecida --frob\n\nUso: zelk verify"};
  // The environment comes first, then the language it must lead to. `language` is a reference to
  // one of the six constants above, which live as long as the table.
  const struct {
    std::vector<std::string> environment;
    const Language& language;
  } cases[] = {
      {{"LANG=de_DE.UTF-8"}, german},
      {{"LC_ALL=it_IT.UTF-8", "LANG=de_DE.UTF-8"}, italian},       // LC_ALL before LANG
      {{"LANG=C.UTF-8", "LANGUAGE=fr"}, french},                   // LANGUAGE before the locale
      {{"LC_MESSAGES=es_ES.UTF-8", "LANG=fr_FR.UTF-8"}, spanish},  // LC_MESSAGES before LANG
      {{"LANG=pt_BR.UTF-8"}, portuguese},
      {{"LANG=en_US.UTF-8", "LANGUAGE=nl:de:fr"}, german},  // the first with a catalogue
      {{"LANG=de_AT", "LANGUAGE=en:de"}, english},          // English is the first choice here
      {{"LANG=en_GB.UTF-8"}, english},
      {{"LANG=nl_NL.UTF-8"}, english},  // a language without a catalogue
      {{"LANG=C.UTF-8"}, english},
      {{"LC_ALL=C", "LANGUAGE=de"}, english},  // C heeds no LANGUAGE
      {{"LANG=POSIX"}, english},
      {{"LANGUAGE=it"}, english},  // no locale is C as well
      {{}, english},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Put together for the messages, so that a failure names the settings of its case.
    for (const std::string& setting : c.environment) shown += setting + " ";
    // Each case goes through the three failures, two with status 1 and one with status 2: the
    // language changes the words and not the exit codes.
    const Outcome none =
        runZelk({"decrypt", "--password-file", passwordFile, missing}, "", c.environment);
    EXPECT_EQ(none.status, 1) << shown;
    EXPECT_EQ(none.err, c.language.noSuchFile + missing + "\n") << shown;
    const Outcome wrong = runZelk(
        {"verify", "--password-file", (root / "wrong").string(), container}, "", c.environment);
    EXPECT_EQ(wrong.status, 1) << shown;
    EXPECT_EQ(wrong.err, c.language.wrongPassword) << shown;
    const Outcome usage = runZelk({"verify", "--frob", container}, "", c.environment);
    EXPECT_EQ(usage.status, 2) << shown;
    // Compared as a prefix, because the rest of the usage follows; the full text of standard error
    // is added to the message.
    EXPECT_EQ(usage.err.rfind(c.language.unknownOption, 0), 0u) << shown << usage.err;
  }
}

// A failure of a run on standard input is told in the user's language too, and writes nothing to
// standard output, whichever way the output was to go.
TEST_F(Cli, APipeFailureIsToldInTheLanguageOfTheEnvironment) {
  writeText(dir / "x.txt", "x");
  ASSERT_EQ(runZelk({"encrypt", "--password-file", passwordFile, (dir / "x.txt").string()}).status,
            0);
  // Held in memory to be fed through standard input. A std::string carries its length, so zero
  // bytes in the container pass unharmed.
  const std::string container = toString(readFile(dir / "x.txt.zelk"));
  writeText(root / "wrong", paddingFailingPassword((dir / "x.txt.zelk").string()) + "\n");
  const std::vector<std::string> german = {"LANG=de_DE.UTF-8"};
  // Without -o, data from '-' goes to standard output, which is also what "-o -" asks for; both
  // must behave alike when the password is wrong.
  for (const std::vector<std::string>& output :
       {std::vector<std::string>{}, std::vector<std::string>{"-o", "-"}}) {
    std::vector<std::string> args{"decrypt", "--password-file", (root / "wrong").string(), "-"};
    args.insert(args.end(), output.begin(), output.end());
    const Outcome run = runZelk(args, container, german);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "zelk: Fehler: falsches Passwort, oder der Container ist beschädigt\n");
  }
  std::string damaged = container;
  // Flips the lowest bit of the last byte, so the password is right and the integrity check is
  // what fails.
  damaged[damaged.size() - 1] ^= 0x01;
  const Outcome run = runZelk({"decrypt", "--password-file", passwordFile, "-"}, damaged, german);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("zelk: Fehler: ", 0), 0u) << run.err;
  // There is no file to name, so the message speaks of standard input, translated like the rest.
  EXPECT_NE(run.err.find("Standardeingabe"), std::string::npos) << run.err;
  // Both the password and the data are asked for from standard input. That is refused as a usage
  // error, in German as well.
  const Outcome usage =
      runZelk({"decrypt", "--password-file", "-", "-"}, "tool password\n", german);
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.out, "");
  EXPECT_EQ(usage.err.rfind("zelk: Fehler: die Daten kommen von der Standardeingabe", 0), 0u)
      << usage.err;
  EXPECT_EQ(listFolder(dir), (std::vector<std::string>{"x.txt", "x.txt.zelk"}));
}

// What scripts read stays the same in every language: the names written, "FILE: OK" and the
// checksum lines.
TEST_F(Cli, ResultsThatScriptsReadStayUntranslated) {
  writeText(dir / "x.txt", "abc");
  const std::vector<std::string> german = {"LANG=de_DE.UTF-8"};
  const std::string file = (dir / "x.txt").string();
  const Outcome enc = runZelk({"encrypt", "--password-file", passwordFile, file}, "", german);
  EXPECT_EQ(enc.status, 0) << enc.err;
  EXPECT_EQ(enc.out, file + ".zelk\n");
  const Outcome ver =
      runZelk({"verify", "--password-file", passwordFile, file + ".zelk"}, "", german);
  EXPECT_EQ(ver.status, 0) << ver.err;
  EXPECT_EQ(ver.out, file + ".zelk: OK\n");
  const Outcome sum =
      runZelk({"checksum", "--expect",
               "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", file},
              "", german);
  EXPECT_EQ(sum.status, 0) << sum.err;
  // The checksum line is the same as in English, while the verdict below it is translated. A
  // script should therefore go by the exit status and not by the words of the verdict.
  EXPECT_EQ(sum.out, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad  " + file +
                         "\nÜbereinstimmung: die Prüfsumme ist die erwartete\n");
}

// The files anywhere under `folder`, by their paths below it: what a run left behind.
std::vector<std::string> filesUnder(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // The std::error_code forms are used, so a folder that does not exist gives an empty list and no
  // exception. An error while walking ends the walk with what has been found.
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // Folders are walked through but not listed, so an empty folder left behind does not show in
    // the result.
    if (!it->is_directory()) names.push_back(fs::relative(it->path(), folder).string());
  }
  // Folders are read in no particular order; sorting makes the list comparable with a written one.
  std::sort(names.begin(), names.end());
  return names;
}

// -o names the container, the decrypted file, or the folder that takes them; the usual names
// stay where the inputs are, untouched.
TEST_F(Cli, OutputGoesWhereMinusOPoints) {
  writeFile(dir / "a.bin", patternBytes(3000, 1));
  writeFile(dir / "b.txt", patternBytes(5000, 2));
  fs::create_directories(root / "elsewhere");
  const fs::path elsewhere = root / "elsewhere";
  const std::vector<std::string> inputs{"a.bin", "b.txt"};

  // One file, to a name and into a folder.
  Outcome run = runZelk({"encrypt", "--password-file", passwordFile, "-o",
                         (elsewhere / "named.zelk").string(), (dir / "a.bin").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, (elsewhere / "named.zelk").string() + "\n");
  run = runZelk({"encrypt", "--password-file", passwordFile, "--output=" + elsewhere.string(),
                 (dir / "b.txt").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  // The folder exists, so the name is made from the input: b.txt gives b.txt.zelk inside it.
  EXPECT_EQ(run.out, (elsewhere / "b.txt.zelk").string() + "\n");
  EXPECT_EQ(listFolder(dir), inputs);

  run = runZelk({"decrypt", "--password-file", passwordFile, "--output",
                 (root / "back.bin").string(), (elsewhere / "named.zelk").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  // A name given with -o is used as it stands; the stored extension is not added, and the result
  // is back.bin and not back.bin.bin.
  EXPECT_EQ(run.out, (root / "back.bin").string() + "\n");
  EXPECT_TRUE(readFile(root / "back.bin") == patternBytes(3000, 1));
  fs::create_directories(root / "plain");
  run = runZelk({"decrypt", "--password-file", passwordFile, "-o", (root / "plain").string(),
                 (elsewhere / "b.txt.zelk").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  // Into a folder the usual rule for names applies: b.txt.zelk loses ".zelk" and gets the stored
  // ".txt", which gives b.txt.txt.
  EXPECT_EQ(run.out, (root / "plain/b.txt.txt").string() + "\n");
  EXPECT_TRUE(readFile(root / "plain/b.txt.txt") == patternBytes(5000, 2));

  // A group, to a name, and unpacked into a folder that zelk makes.
  run =
      runZelk({"encrypt", "--password-file", passwordFile, "-o", (elsewhere / "both.zelk").string(),
               (dir / "a.bin").string(), (dir / "b.txt").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, (elsewhere / "both.zelk").string() + "\n");
  run = runZelk({"decrypt", "--password-file", passwordFile, "-o", (root / "unpacked").string(),
                 (elsewhere / "both.zelk").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  // The folder was not there before the run. Its content equals `inputs`, so the members have
  // their own names and nothing else is in it.
  EXPECT_EQ(listFolder(root / "unpacked"), inputs);
  EXPECT_TRUE(readFile(root / "unpacked/b.txt") == patternBytes(5000, 2));

  // --each and several containers: -o is the folder for all of them.
  fs::create_directories(root / "each");
  run = runZelk({"encrypt", "--each", "--password-file", passwordFile, "-o",
                 (root / "each").string(), (dir / "a.bin").string(), (dir / "b.txt").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, (root / "each/a.bin.zelk").string() + "\n" +
                         (root / "each/b.txt.zelk").string() + "\n");
  fs::create_directories(root / "each-back");
  run = runZelk({"decrypt", "--password-file", passwordFile, "-o", (root / "each-back").string(),
                 (root / "each/a.bin.zelk").string(), (root / "each/b.txt.zelk").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(listFolder(root / "each-back"), (std::vector<std::string>{"a.bin.bin", "b.txt.txt"}));
  EXPECT_TRUE(readFile(root / "each-back/a.bin.bin") == patternBytes(3000, 1));

  EXPECT_EQ(listFolder(dir), inputs);
  // No temporary file may stay under `tmp` after all these runs, wherever their outputs went.
  EXPECT_EQ(filesUnder(tmp), std::vector<std::string>{});
}

// With several files -o must name a folder that exists; zelk says so before any work.
TEST_F(Cli, SeveralFilesNeedAnExistingFolder) {
  writeText(dir / "a.txt", "a");
  writeText(dir / "b.txt", "b");
  writeText(root / "file", "a file, not a folder");
  // The -o path is either missing or an ordinary file. In the decrypt case the inputs are plain
  // text and not containers; the message about the folder shows that -o is judged before they are
  // looked into.
  const struct {
    std::string command;
    std::vector<std::string> extra;
    std::string output;
  } cases[] = {
      {"encrypt", {"--each"}, (root / "missing").string()},
      {"encrypt", {"--each"}, (root / "file").string()},
      {"decrypt", {}, (root / "missing").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " -o " + c.output);
    std::vector<std::string> args{c.command};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    for (const std::string& a : {std::string("--password-file"), passwordFile, std::string("-o"),
                                 c.output, (dir / "a.txt").string(), (dir / "b.txt").string()}) {
      args.push_back(a);
    }
    const Outcome run = runZelk(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("zelk: error: with several files -o names the folder they go into, "
                            "and it must exist: " +
                                c.output + "\n",
                            0),
              0u)
        << run.err;
    EXPECT_EQ(run.out, "");
    // zelk does not make the folder, unlike in the unpacking of a single group, where it does.
    EXPECT_FALSE(fs::exists(root / "missing"));
    EXPECT_EQ(listFolder(dir), (std::vector<std::string>{"a.txt", "b.txt"}));
  }
}

// A folder that nobody can write into while the object lives: without write permission, or for
// root, whom permissions do not bind, immutable. `ready` is false where neither can be had.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(fs::path folder) : _folder(std::move(folder)) {
    if (::geteuid() != 0) {
      // Reading and entering stay permitted, so the files in the folder can still be listed and
      // opened; what is taken away is making, renaming and removing them.
      fs::permissions(_folder, fs::perms::owner_read | fs::perms::owner_exec);
      ready = true;
      return;
    }
    // The flag is set through an open descriptor of the folder; reading access is enough for these
    // calls.
    const int fd = ::open(_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      // The present flags were read first and one is added, since FS_IOC_SETFLAGS replaces the
      // whole set. Where the file system knows no such flags, or the process may not set this one,
      // a call fails and `ready` stays false.
      flags |= FS_IMMUTABLE_FL;
      ready = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (fd >= 0) ::close(fd);
  }
  // The lock has to be undone, because in a locked folder nothing can be deleted, and the scratch
  // folders could not be cleared away.
  ~ReadOnlyFolder() {
    if (::geteuid() != 0) {
      fs::permissions(_folder, fs::perms::owner_all);
      return;
    }
    const int fd = ::open(_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      // Takes back the one flag and leaves the others as they are.
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0) ::close(fd);
  }
  // A copy would unlock the folder at the end of its own life, while the first object still counts
  // on the lock.
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
  bool ready = false;

 private:
  fs::path _folder;
};

// A file in a folder that cannot be written to is encrypted with -o elsewhere: the temporary
// file is made beside the output, and the source's folder is never written to.
TEST_F(Cli, AReadOnlySourceIsEncryptedIntoItsNeighbour) {
  const fs::path ro = root / "ro";
  const fs::path neighbour = root / "neighbour";
  fs::create_directories(ro);
  fs::create_directories(neighbour);
  // Written before the lock, which would refuse it afterwards.
  writeFile(ro / "f.bin", patternBytes(70000, 3));
  const ReadOnlyFolder locked(ro);
  // Where the folder cannot be locked the test has nothing to show, and is reported as skipped
  // instead of passed.
  if (!locked.ready) GTEST_SKIP() << "no folder here can be made read-only";

  const Outcome beside =
      runZelk({"encrypt", "--password-file", passwordFile, (ro / "f.bin").string()});
  // Shows that the lock works: without -o the container would go beside the source, and that
  // fails.
  EXPECT_EQ(beside.status, 1);
  const Outcome enc = runZelk({"encrypt", "--password-file", passwordFile, "-o",
                               (neighbour / "f.bin.zelk").string(), (ro / "f.bin").string()});
  ASSERT_EQ(enc.status, 0) << enc.err;
  EXPECT_EQ(listFolder(ro), std::vector<std::string>{"f.bin"});
  EXPECT_EQ(listFolder(neighbour), std::vector<std::string>{"f.bin.zelk"});

  // Now the folder with the container is locked as well, so decrypting is tested from a place that
  // cannot be written to. This has to wait until the container is in there.
  const ReadOnlyFolder alsoLocked(neighbour);
  fs::create_directories(root / "out");
  const Outcome dec = runZelk({"decrypt", "--password-file", passwordFile, "-o",
                               (root / "out/f.bin").string(), (neighbour / "f.bin.zelk").string()});
  ASSERT_EQ(dec.status, 0) << dec.err;
  EXPECT_TRUE(readFile(root / "out/f.bin") == patternBytes(70000, 3));
  // Neither the container's folder nor the output's holds anything besides the expected file, so
  // the temporary file is gone from wherever it was made.
  EXPECT_EQ(listFolder(neighbour), std::vector<std::string>{"f.bin.zelk"});
  EXPECT_EQ(listFolder(root / "out"), std::vector<std::string>{"f.bin"});
}

// A taken -o name is refused, kept beside or replaced, exactly as the usual name is.
TEST_F(Cli, ATakenOutputNameFollowsTheRulesOfTheUsualOne) {
  writeText(dir / "note.txt", "the note");
  const fs::path target = root / "target.zelk";
  const fs::path plain = root / "plain.txt";
  // Makes the container that the decrypt case below takes as its input.
  ASSERT_EQ(
      runZelk({"encrypt", "--password-file", passwordFile, (dir / "note.txt").string()}).status, 0);
  const std::string refused =
      " exists and was not replaced (--force replaces it, --keep-both writes the new file beside "
      "it)\n";
  // `keptBeside` is the name that --keep-both must choose: the number goes before the extension,
  // so target.zelk leads to "target (2).zelk".
  const struct {
    std::string command;
    std::string input;
    fs::path output;
    fs::path keptBeside;
  } cases[] = {
      {"encrypt", (dir / "note.txt").string(), target, root / "target (2).zelk"},
      {"decrypt", (dir / "note.txt.zelk").string(), plain, root / "plain (2).txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    writeText(c.output, "the user's own file");
    // One run for the present case. An empty `choice` adds no option; passed on as it is, it would
    // become an empty argument of its own.
    const auto run = [&](const std::string& choice) {
      std::vector<std::string> args{c.command};
      if (!choice.empty()) args.push_back(choice);
      for (const std::string& a : {std::string("--password-file"), passwordFile, std::string("-o"),
                                   c.output.string(), c.input}) {
        args.push_back(a);
      }
      return runZelk(args);
    };
    // The order of the three runs matters: refusing and keeping both leave the user's file as it
    // was, so it can be checked after each, and --force comes last because it replaces that file.
    const Outcome asIs = run("");
    EXPECT_EQ(asIs.status, 1);
    EXPECT_EQ(asIs.err, "zelk: error: " + c.output.string() + refused);
    EXPECT_EQ(toString(readFile(c.output)), "the user's own file");

    const Outcome both = run("--keep-both");
    ASSERT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.out, c.keptBeside.string() + "\n");
    EXPECT_EQ(toString(readFile(c.output)), "the user's own file");

    const Outcome forced = run("--force");
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(forced.out, c.output.string() + "\n");
  }
  EXPECT_EQ(runZelk({"verify", "--password-file", passwordFile, target.string()}).status, 0);
  // plain.txt holds the decrypted text after --force, and the file beside it holds the same from
  // --keep-both.
  EXPECT_EQ(toString(readFile(plain)), "the note");
  EXPECT_EQ(toString(readFile(root / "plain (2).txt")), "the note");
  EXPECT_EQ(filesUnder(tmp), std::vector<std::string>{});
}

// '-' reads standard input and -o - writes standard output: the bytes come back as they went
// in, whatever their number, through pipes at both ends, and nothing is left behind.
TEST_F(Cli, PipesRoundTripByteForByte) {
  // Nothing at all, a single byte, and 6 * 1048576 + 17 = 6291473 bytes. The last is far more than
  // a pipe holds, so zelk has to read and write while runProgram feeds and collects at the same
  // time.
  for (const std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(6 << 20) + 17}) {
    SCOPED_TRACE(size);
    const Bytes content = patternBytes(size, 7);
    // The same bytes as a string, the form in which runProgram takes input and returns output.
    const std::string data(content.begin(), content.end());
    const Outcome enc = runZelk({"encrypt", "--password-file", passwordFile, "-"}, data);
    ASSERT_EQ(enc.status, 0) << enc.err;
    EXPECT_EQ(enc.err, "");
    const Outcome dec =
        runZelk({"decrypt", "--password-file", passwordFile, "-", "-o", "-"}, enc.out);
    ASSERT_EQ(dec.status, 0) << dec.err;
    EXPECT_EQ(dec.err, "");
    // Compared inside EXPECT_TRUE, so that a difference does not print two strings of 6 MiB.
    EXPECT_TRUE(dec.out == data);
    const Outcome ver = runZelk({"verify", "--password-file", passwordFile, "-"}, enc.out);
    EXPECT_EQ(ver.status, 0) << ver.err;
    // '-' stands in the result line where the name of a file would be.
    EXPECT_EQ(ver.out, "-: OK\n");
    writeText(root / "piped.zelk", enc.out);
    EXPECT_EQ(openContainer(root / "piped.zelk", "tool password").header["originalExtension"], "");
    EXPECT_EQ(filesUnder(tmp), std::vector<std::string>{});
  }
  EXPECT_EQ(listFolder(dir), std::vector<std::string>{});
  // The files in `root` are the password file and the one that this test wrote itself. The pipes
  // have left nothing, neither here nor in `dir`.
  EXPECT_EQ(listFolder(root), (std::vector<std::string>{"password", "piped.zelk", "tmp", "work"}));
}

// What comes from a pipe stores no extension, so that decrypting "NAME.zelk" gives "NAME"; a
// named file goes to standard output and comes from it as well.
TEST_F(Cli, PipesMeetNamedFiles) {
  const Bytes content = patternBytes(40000, 9);
  const std::string data(content.begin(), content.end());
  const Outcome enc = runZelk(
      {"encrypt", "--password-file", passwordFile, "-", "-o", (dir / "dir.tar.zelk").string()},
      data);
  ASSERT_EQ(enc.status, 0) << enc.err;
  EXPECT_EQ(enc.out, (dir / "dir.tar.zelk").string() + "\n");
  EXPECT_EQ(openContainer(dir / "dir.tar.zelk", "tool password").header["originalExtension"], "");
  const Outcome dec =
      runZelk({"decrypt", "--password-file", passwordFile, (dir / "dir.tar.zelk").string()});
  ASSERT_EQ(dec.status, 0) << dec.err;
  // The stored extension is empty, so nothing is added once ".zelk" is taken off. With a stored
  // ".tar" the result would have been dir.tar.tar.
  EXPECT_EQ(dec.out, (dir / "dir.tar").string() + "\n");
  EXPECT_TRUE(readFile(dir / "dir.tar") == content);

  const Outcome toPipe = runZelk(
      {"decrypt", "--password-file", passwordFile, "-o", "-", (dir / "dir.tar.zelk").string()});
  ASSERT_EQ(toPipe.status, 0) << toPipe.err;
  EXPECT_TRUE(toPipe.out == data);
  const Outcome fromPipe =
      runZelk({"decrypt", "--password-file", passwordFile, "-", "-o", (dir / "again.tar").string()},
              toString(readFile(dir / "dir.tar.zelk")));
  ASSERT_EQ(fromPipe.status, 0) << fromPipe.err;
  EXPECT_TRUE(readFile(dir / "again.tar") == content);

  // A named file's container to standard output, and a group's archive as it is.
  writeText(dir / "x.txt", "x");
  const Outcome named =
      runZelk({"encrypt", "--password-file", passwordFile, "-o", "-", (dir / "x.txt").string()});
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.err, "");
  EXPECT_EQ(runZelk({"decrypt", "--password-file", passwordFile, "-", "-o", "-"}, named.out).out,
            "x");
  const Outcome group = runZelk({"encrypt", "--password-file", passwordFile, "-o", "-",
                                 (dir / "x.txt").string(), (dir / "dir.tar").string()});
  ASSERT_EQ(group.status, 0) << group.err;
  const Outcome archive =
      runZelk({"decrypt", "--password-file", passwordFile, "-", "-o", "-"}, group.out);
  ASSERT_EQ(archive.status, 0) << archive.err;
  // The four bytes with which a ZIP archive begins. A group sent to standard output is thus not
  // unpacked but passed on as the archive it was packed into. The length is given explicitly, so
  // the comparison does not depend on how the string ends.
  EXPECT_EQ(archive.out.substr(0, 4), std::string("PK\x03\x04", 4));
  // Unpacked from a pipe into a folder.
  const Outcome unpacked =
      runZelk({"decrypt", "--password-file", passwordFile, "-", "-o", (root / "unpacked").string()},
              group.out);
  // The same container as above: it is the -o argument that decides between the archive as it is
  // and its members in a folder.
  ASSERT_EQ(unpacked.status, 0) << unpacked.err;
  EXPECT_EQ(listFolder(root / "unpacked"), (std::vector<std::string>{"dir.tar", "x.txt"}));
  EXPECT_EQ(listFolder(dir),
            (std::vector<std::string>{"again.tar", "dir.tar", "dir.tar.zelk", "x.txt"}));
  EXPECT_EQ(filesUnder(tmp), std::vector<std::string>{});
}

// A wrong password or a damaged container from a pipe writes nothing at all to standard output:
// the whole payload is authenticated before its first byte goes out.
TEST_F(Cli, AFailureFromAPipeWritesNothing) {
  writeFile(dir / "big.bin", patternBytes(3 << 20, 5));
  ASSERT_EQ(
      runZelk({"encrypt", "--password-file", passwordFile, (dir / "big.bin").string()}).status, 0);
  const std::string container = toString(readFile(dir / "big.bin.zelk"));
  std::string damaged = container;
  // One bit, 1000 bytes before the end of about 3 MiB. Nearly all of the payload in front of it is
  // intact, so a tool that wrote while it decrypted would have put out megabytes before noticing.
  damaged[damaged.size() - 1000] ^= 0x01;
  writeText(root / "wrong", "not the password\n");
  // `says` is searched for in standard error. For input that is no container at all just the
  // prefix of an error is asked for; the other cases fix the message. A container cut in half
  // counts as damaged, not as a wrong password.
  const struct {
    std::string what;
    std::string password;
    std::string input;
    std::string says;
  } cases[] = {
      {"wrong password", (root / "wrong").string(), container,
       "zelk: error: wrong password, or the container is damaged\n"},
      {"damaged payload", passwordFile, damaged,
       "zelk: error: the container is damaged (its integrity check failed): standard input\n"},
      {"cut short", passwordFile, container.substr(0, container.size() / 2),
       "zelk: error: the container is damaged (its integrity check failed): standard input\n"},
      {"no container", passwordFile, "not a container at all", "zelk: error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The same failure with the three places the output can go: standard output by default,
    // standard output by name, and a file.
    for (const std::vector<std::string>& output :
         {std::vector<std::string>{}, std::vector<std::string>{"-o", "-"},
          std::vector<std::string>{"-o", (root / "out.bin").string()}}) {
      std::vector<std::string> args{"decrypt", "--password-file", c.password, "-"};
      args.insert(args.end(), output.begin(), output.end());
      const Outcome run = runZelk(args, c.input);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
      // With -o naming a file, a failure leaves no file of that name, not even an empty one.
      EXPECT_FALSE(fs::exists(root / "out.bin"));
    }
  }
  EXPECT_EQ(listFolder(root), (std::vector<std::string>{"password", "tmp", "work", "wrong"}));
  EXPECT_EQ(listFolder(dir), (std::vector<std::string>{"big.bin", "big.bin.zelk"}));
  EXPECT_EQ(filesUnder(tmp), std::vector<std::string>{});
}

// With the data on standard input, the password cannot come from there too; '-' is the only
// file; standard output takes one run's output; all are usage errors that read nothing.
TEST_F(Cli, PipeUsageErrorsExitTwo) {
  writeText(dir / "a.txt", "a");
  const std::string stdinPassword =
      "zelk: error: the data comes from standard input, so the password cannot: give "
      "--password-file FILE or type it on the terminal\n";
  // "PW" stands for the path of the password file, which is filled in below. /dev/stdin and
  // /proc/self/fd/0 are other names for standard input and are recognised as such. -o and --output
  // are one option, so giving both is a repetition, reported under the second spelling. verify
  // writes no output and does not know -o.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"encrypt", "--password-file", "-", "-"}, stdinPassword},
      {{"decrypt", "--password-file", "-", "-", "-o", "-"}, stdinPassword},
      {{"verify", "--password-file", "-", "-"}, stdinPassword},
      {{"encrypt", "--password-file", "/dev/stdin", "-"}, stdinPassword},
      {{"decrypt", "--password-file", "/proc/self/fd/0", "-"}, stdinPassword},
      {{"encrypt", "--password-file", "PW", (dir / "a.txt").string(), "-"},
       "zelk: error: '-' (standard input) is given alone, not with other files\n"},
      {{"encrypt", "--password-file", "PW", "-", (dir / "a.txt").string()},
       "zelk: error: '-' (standard input) is given alone, not with other files\n"},
      {{"encrypt", "--each", "--password-file", "PW", "-o", "-", (dir / "a.txt").string(),
        (dir / "a.txt").string()},
       "zelk: error: -o - (standard output) takes the output of one run, not of several\n"},
      {{"decrypt", "--password-file", "PW", "-o", "-", (dir / "a.txt").string(),
        (dir / "a.txt").string()},
       "zelk: error: -o - (standard output) takes the output of one run, not of several\n"},
      {{"encrypt", "--password-file", "PW", "-o", dir.string(), "-"},
       "zelk: error: standard input has no name to take into a folder: give -o the container's "
       "name\n"},
      {{"encrypt", "-o", "a", "--output", "b", "-"},
       "zelk: error: --output is given more than once\n"},
      {{"verify", "-o", "-", "-"}, "zelk: error: unknown option -o\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    std::replace(args.begin(), args.end(), std::string("PW"), passwordFile);
    // Each case has at least three arguments, which this line counts on.
    SCOPED_TRACE(args[0] + " " + args[1] + " " + args[2]);
    // The input would be a valid password if it were read. The cases must still fail, because of
    // the arguments alone.
    const Outcome run = runZelk(args, "tool password\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(listFolder(dir), std::vector<std::string>{"a.txt"});
}

// On a terminal a taken -o name is asked about as the usual one is, also the members of a group
// unpacked into the folder -o names; only yes replaces.
TEST_F(Cli, OnATerminalATakenOutputNameIsAskedAbout) {
  writeText(dir / "a.txt", "new a");
  const fs::path target = root / "elsewhere.zelk";
  writeText(target, "an older container");
  // The refusal comes first and must leave the file as it is, so the second round meets the same
  // question.
  for (const char* answer : {"n\n", "y\n"}) {
    SCOPED_TRACE(answer);
    Terminal t({"encrypt", "--password-file", passwordFile, "-o", target.string(),
                (dir / "a.txt").string()});
    ASSERT_TRUE(t.readUntil(target.string() + " exists. Replace? [y/N] ")) << t.screen;
    t.type(answer);
    // The answer decides the exit status: 1 after a no, 0 after a yes.
    EXPECT_EQ(t.finish(), answer[0] == 'y' ? 0 : 1) << t.screen;
  }
  // The first content of the file was no container, so this succeeds only because the yes replaced
  // it.
  EXPECT_EQ(runZelk({"verify", "--password-file", passwordFile, target.string()}).status, 0);

  ASSERT_EQ(
      runZelk({"encrypt", "--password-file", passwordFile, "-o", (root / "group.zelk").string(),
               (dir / "a.txt").string(), (root / "password").string()})
          .status,
      0);
  fs::create_directories(root / "into");
  // One of the two members is taken; the other, password, is free and is not asked about.
  writeText(root / "into/a.txt", "edited a");
  for (const char* answer : {"n\n", "y\n"}) {
    SCOPED_TRACE(answer);
    Terminal t({"decrypt", "--password-file", passwordFile, "-o", (root / "into").string(),
                (root / "group.zelk").string()});
    // With one taken name the question says "exists"; for two names in an earlier test it says
    // "exist".
    ASSERT_TRUE(t.readUntil((root / "into/a.txt").string() + " exists. Replace? [y/N] "))
        << t.screen;
    t.type(answer);
    EXPECT_EQ(t.finish(), answer[0] == 'y' ? 0 : 1) << t.screen;
    EXPECT_EQ(toString(readFile(root / "into/a.txt")), answer[0] == 'y' ? "new a" : "edited a");
  }
  // Unpacking after the yes brings the free member too, and no temporary name stays in the folder.
  EXPECT_EQ(listFolder(root / "into"), (std::vector<std::string>{"a.txt", "password"}));
  EXPECT_EQ(filesUnder(tmp), std::vector<std::string>{});
}

// Binary data never goes to a terminal: a container or a decrypted file for standard output is
// refused there, before anything is read.
TEST_F(Cli, NothingBinaryGoesToATerminal) {
  writeText(dir / "a.txt", "a");
  ASSERT_EQ(runZelk({"encrypt", "--password-file", passwordFile, (dir / "a.txt").string()}).status,
            0);
  // Data from '-' without -o, and a named file with "-o -" in both directions: each would send
  // binary data to standard output, which is the terminal here.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"encrypt", "--password-file", passwordFile, "-"},
        std::vector<std::string>{"encrypt", "--password-file", passwordFile, "-o", "-",
                                 (dir / "a.txt").string()},
        std::vector<std::string>{"decrypt", "--password-file", passwordFile, "-o", "-",
                                 (dir / "a.txt.zelk").string()}}) {
    SCOPED_TRACE(args[0] + " " + args[3]);
    Terminal t(args);
    // Nothing is typed in the first case, although its data would come from the terminal. The run
    // still ends by itself, since the refusal comes before zelk waits for input.
    EXPECT_EQ(t.finish(), 2);
    EXPECT_NE(
        t.screen.find("zelk: error: standard output is a terminal: redirect it, or give -o FILE"),
        std::string::npos)
        << t.screen;
    // Only text reached the terminal.
    EXPECT_TRUE(std::all_of(t.screen.begin(), t.screen.end(), [](char c) {
      // Printable ASCII runs from the blank to '~'. "\r" is permitted as well, because a terminal
      // turns each "\n" that a program writes into "\r\n". The check counts on the English
      // message; the accented letters of other languages would not pass it.
      return c == '\n' || c == '\r' || (c >= ' ' && c <= '~');
    })) << t.screen;
  }
  EXPECT_EQ(listFolder(dir), (std::vector<std::string>{"a.txt", "a.txt.zelk"}));
}

}  // namespace
}  // namespace zelk::test
