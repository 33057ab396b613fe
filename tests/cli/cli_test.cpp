// The zelk tool run as a process: what a script or a person at a terminal sees.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "test_support.h"
#include "wrong_password.h"

namespace zelk::test {
namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs zelk with `args`, feeding `input` on standard input, without a controlling terminal.
Outcome runZelk(const std::vector<std::string>& args, const std::string& input = "") {
  int in[2], out[2], err[2];
  EXPECT_EQ(::pipe(in), 0);
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::pipe(err), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();  // no terminal: the tool must not find one to prompt on
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    std::vector<char*> argv{const_cast<char*>(ZELK_BINARY)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(ZELK_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (!input.empty()) {
    EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  }
  ::close(in[1]);
  Outcome o;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&o.out, &o.err};
  int open = 2;
  while (open > 0 && ::poll(fds, 2, 60000) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

class Cli : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    passwordFile = (root / "password").string();
    writeText(passwordFile, "tool password\n");
  }
  std::string passwordFile;
};

TEST_F(Cli, EncryptDecryptAndVerifyRoundTrip) {
  const Bytes content = patternBytes(100000);
  writeFile(dir / "photo.jpg", content);
  const Outcome enc =
      runZelk({"encrypt", "--cipher", "chacha20", "--kdf", "argon2", "--argon2-memory=1024",
               "--password-file", passwordFile, (dir / "photo.jpg").string()});
  ASSERT_EQ(enc.status, 0) << enc.err;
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
  ASSERT_EQ(dec.status, 0) << dec.err;
  EXPECT_EQ(dec.out, (dir / "photo.jpg.jpg").string() + "\n");
  EXPECT_TRUE(readFile(dir / "photo.jpg.jpg") == content);
}

// Stopped by a signal (Ctrl-C, a closed terminal, a kill) at any moment of a group's decryption
// and unpacking, zelk leaves no temporary file: only the container, and what it had unpacked.
// The moments come from a fixed seed and are printed; whichever one the signal meets, the same
// holds.
TEST_F(Cli, ASignalDuringAGroupLeavesNoTemporaryFile) {
  writeFile(dir / "a.bin", patternBytes(12 << 20, 1));
  writeFile(dir / "b.bin", patternBytes(12 << 20, 2));
  ASSERT_EQ(runZelk({"encrypt", "--password-file", passwordFile, (dir / "a.bin").string(),
                     (dir / "b.bin").string()})
                .status,
            0);
  fs::create_directories(dir / "out");
  fs::rename(dir / "CombinedFiles.zelk", dir / "out/CombinedFiles.zelk");
  std::mt19937 draw(20261216);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGINT, SIGTERM, SIGHUP}) {
    const auto delay = std::chrono::microseconds(draw() % 600000);
    SCOPED_TRACE("signal " + std::to_string(signal) + " after " + std::to_string(delay.count()) +
                 " us");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::setsid();
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
      ::execl(ZELK_BINARY, ZELK_BINARY, "decrypt", "--password-file", passwordFile.c_str(),
              (dir / "out/CombinedFiles.zelk").c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::this_thread::sleep_for(delay);
    ::kill(pid, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    for (const std::string& name : listFolder(dir / "out")) {
      EXPECT_TRUE(name == "CombinedFiles.zelk" || name == "a.bin" || name == "b.bin") << name;
    }
    fs::remove(dir / "out/a.bin");
    fs::remove(dir / "out/b.bin");
  }
}

TEST_F(Cli, GroupsAreEncryptedAndUnpacked) {
  writeText(dir / "a.txt", "A");
  writeText(dir / "b.txt", "B");
  const Outcome enc = runZelk({"encrypt", "--password-file", passwordFile, (dir / "a.txt").string(),
                               (dir / "b.txt").string(), (dir / "missing.txt").string()});
  ASSERT_EQ(enc.status, 0) << enc.err;
  EXPECT_EQ(enc.out, (dir / "CombinedFiles.zelk").string() + "\n");
  EXPECT_NE(enc.err.find("WARNING: "), std::string::npos);
  EXPECT_NE(enc.err.find("Datei nicht gefunden: " + (dir / "missing.txt").string()),
            std::string::npos);
  fs::create_directories(dir / "out");
  fs::rename(dir / "CombinedFiles.zelk", dir / "out/CombinedFiles.zelk");
  const Outcome dec = runZelk(
      {"decrypt", "--password-file", passwordFile, (dir / "out/CombinedFiles.zelk").string()});
  ASSERT_EQ(dec.status, 0) << dec.err;
  EXPECT_EQ(dec.out, (dir / "out/a.txt").string() + "\n" + (dir / "out/b.txt").string() + "\n");
}

TEST_F(Cli, FailuresExitOneWithTheErrorText) {
  writeText(dir / "x.txt", "x");
  ASSERT_EQ(runZelk({"encrypt", "--password-file", passwordFile, (dir / "x.txt").string()}).status,
            0);
  writeText(root / "wrong", paddingFailingPassword(dir / "x.txt.zelk") + "\n");
  writeText(root / "empty", "\n");
  writeText(root / "long", std::string(65 * 1024, 'p'));  // no line end, as /dev/zero has none
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"decrypt", "--password-file", (root / "wrong").string(), (dir / "x.txt.zelk").string()},
       "zelk: error: Invalid or corrupted pad block (wrong password, or the container is "
       "damaged)\n"},
      {{"verify", "--password-file", (root / "wrong").string(), (dir / "x.txt.zelk").string()},
       "zelk: error: Invalid or corrupted pad block (wrong password, or the container is "
       "damaged)\n"},
      {{"decrypt", "--password-file", (root / "empty").string(), (dir / "x.txt.zelk").string()},
       "zelk: error: the password is empty\n"},
      {{"decrypt", "--password-file", (root / "long").string(), (dir / "x.txt.zelk").string()},
       "zelk: error: the password in " + (root / "long").string() + " is longer than 64 KiB\n"},
      {{"decrypt", "--password-file", passwordFile, (dir / "none.zelk").string()},
       "zelk: error: Exception: Datei existiert nicht: " + (dir / "none.zelk").string() + "\n"},
      {{"encrypt", "--iterations", "0", "--password-file", passwordFile, (dir / "x.txt").string()},
       "zelk: error: Invalid argument: PBKDF2 iterations 0 must be at least 1\n"},
      {{"decrypt", (dir / "x.txt.zelk").string()},
       "zelk: error: there is no terminal to ask for the password; use --password-file\n"},
      {{"encrypt", "--password-file", (root / "nothing").string(), (dir / "x.txt").string()},
       "zelk: error: Cannot open \"" + (root / "nothing").string() +
           "\": No such file or directory\n"},
  };
  for (const auto& c : cases) {
    const Outcome o = runZelk(c.args);
    EXPECT_EQ(o.status, 1) << c.args[0];
    EXPECT_EQ(o.err, c.error);
    EXPECT_EQ(o.out, "");
  }
  EXPECT_EQ(listFolder(dir), (std::vector<std::string>{"x.txt", "x.txt.zelk"}));
}

TEST_F(Cli, UsageErrorsExitTwoAndHelpExitsZero) {
  const std::vector<std::string> usageErrors[] = {
      {},
      {"frobnicate"},
      {"encrypt"},
      {"encrypt", "--cipher", "des", "f"},
      {"encrypt", "--kdf"},
      {"encrypt", "--iterations", "many", "f"},
      {"encrypt", "--password", "secret", "f"},  // a password is never taken from an argument
      {"decrypt", "a.zelk", "b.zelk"},
      {"verify", "--zeroize", "a.zelk"},
  };
  for (const auto& args : usageErrors) {
    const Outcome o = runZelk(args);
    EXPECT_EQ(o.status, 2) << (args.empty() ? "(none)" : args[0]);
    EXPECT_NE(o.err.find("Usage: zelk"), std::string::npos);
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
    EXPECT_EQ(o.err.rfind("zelk: error: " + c.error + "\n\nUsage: zelk encrypt", 0), 0u) << o.err;
  }
  for (const char* command : {"encrypt", "decrypt", "verify"}) {
    const Outcome o = runZelk({command, "--help"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.rfind(std::string("Usage: zelk ") + command, 0), 0u) << o.out;
  }
  EXPECT_EQ(runZelk({"--help"}).status, 0);
}

// At a terminal the password is asked twice, without echo, and never printed.
TEST_F(Cli, AsksOnTheTerminalWithoutEcho) {
  writeText(dir / "t.txt", "typed");
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::string file = (dir / "t.txt").string();
    ::execl(ZELK_BINARY, ZELK_BINARY, "encrypt", file.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string screen;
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
  ASSERT_TRUE(readUntil("Password: ")) << screen;
  ASSERT_EQ(::write(master, "hunter22\n", 9), 9);
  ASSERT_TRUE(readUntil("Confirm password: ")) << screen;
  ASSERT_EQ(::write(master, "hunter22\n", 9), 9);
  ASSERT_TRUE(readUntil("t.txt.zelk")) << screen;
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(screen.find("hunter22"), std::string::npos) << screen;
  writeText(root / "typed", "hunter22\n");
  EXPECT_EQ(runZelk({"verify", "--password-file", (root / "typed").string(),
                     (dir / "t.txt.zelk").string()})
                .status,
            0);
}

// At a terminal a run shows how far it is on one line that it redraws and wipes at the end;
// elsewhere (a pipe, a file) it adds nothing to standard error.
TEST_F(Cli, ShowsProgressOnATerminalOnly) {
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
  const std::size_t last = screen.rfind("encrypting 100 % (8.0 of 8.0 MiB)");
  ASSERT_NE(last, std::string::npos) << screen;
  // Wiped before the result is printed.
  EXPECT_NE(screen.find("\r\033[K" + (dir / "big.bin.zelk").string(), last), std::string::npos)
      << screen;

  const Outcome piped = runZelk(
      {"decrypt", "--password-file", (root / "pw").string(), (dir / "big.bin.zelk").string()});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
}

}  // namespace
}  // namespace zelk::test
