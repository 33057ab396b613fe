#include "cli.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "batch/batch_runner.h"
#include "container/container_format.h"
#include "crypto/secure_memory.h"
#include "errors.h"
#include "io/cleanup.h"
#include "io/file.h"
#include "io/taken_names.h"
#include "io/temp_files.h"
#include "l10n.h"
#include "logger.h"
#include "pwned.h"
#include "services/file_decryption_service.h"
#include "services/file_encryption_service.h"
#include "tools/checksum.h"
#include "tools/password_generator.h"
#include "version.h"

namespace zelk::cli {

namespace {

constexpr const char* kUsage = ZELK_USAGE_(
    "Usage: zelk <command> [options] FILE...\n"
    "\n"
    "Commands:\n"
    "  encrypt   encrypt one file into FILE.zelk, several into CombinedFiles.zelk, or\n"
    "            each into its own container (--each)\n"
    "  decrypt   decrypt each FILE.zelk next to it (a packed group is unpacked)\n"
    "  verify    check the password and the integrity of each FILE.zelk; writes nothing\n"
    "  checksum  print the MD5, SHA-1 or SHA-256 checksum of files, or compare one with a\n"
    "            checksum you were given\n"
    "  genpass   print a random password\n"
    "  pwned     tell how often a password occurs in known data leaks (only the first five\n"
    "            digits of its SHA-1 are sent)\n"
    "\n"
    "Run 'zelk help <command>' or 'zelk <command> --help' for the options of a command.\n"
    "\n"
    "What scripts read stays the same in every language: the names written, the lines\n"
    "\"FILE: OK\" and \"CHECKSUM  FILE\", and the count or \"not found\" of zelk pwned.\n");

// Paragraphs that several commands' usage texts end with, written (and translated) once.
constexpr const char* kBatchesHelp = ZELK_USAGE_(
    "BATCHES: several files are handled at the same time, one per processor core, with at\n"
    "most half of the memory for their key derivations at once. One that fails stops no\n"
    "other. At the end each file's outcome is told in the order given: what was written (or\n"
    "\"FILE: OK\") on standard output, \"zelk: error: FILE: ...\" on standard error; the exit\n"
    "status is 1 when any failed. Questions about taken names come one at a time.\n");
constexpr const char* kOperandsHelp = ZELK_USAGE_(
    "Options come before the files: from the first file (or --) on, every argument is a\n"
    "file, also one that begins with '-'. An option that takes a value is given once.\n");
// The same where '-' stands for standard input.
constexpr const char* kPipeOperandsHelp = ZELK_USAGE_(
    "Options come before the files: from the first file (or --) on, every argument is a\n"
    "file, also one that begins with '-'; only a lone '-' may still be followed by options.\n"
    "A file named '-' is given as ./-. An option that takes a value is given once.\n");

constexpr const char* kEncryptUsage = ZELK_USAGE_(
    "Usage: zelk encrypt [options] FILE...\n"
    "\n"
    "One FILE gives FILE.zelk beside it; two or more are packed into one ZIP archive and give\n"
    "CombinedFiles.zelk in the folder of the first. With --each, every FILE gives its own\n"
    "FILE.zelk beside it, several at a time (see BATCHES below).\n"
    "\n"
    "Options:\n"
    "  --cipher aes-256|chacha20   payload cipher (default aes-256)\n"
    "  --kdf pbkdf2|argon2         key derivation (default pbkdf2)\n"
    "  --iterations N              PBKDF2 iterations (default 100000)\n"
    "  --argon2-passes T           Argon2id passes (default 3)\n"
    "  --argon2-memory KIB         Argon2id memory in KiB (default 4096)\n"
    "  --argon2-lanes P            Argon2id lanes (default 1)\n"
    "  --zeroize                   wipe the key material after a successful run\n"
    "  --each                      encrypt every FILE on its own, not as one group\n"
    "  -o, --output PATH           write the container to PATH; an existing folder takes it\n"
    "                              under its usual name; with --each, PATH is the folder\n"
    "                              (it must exist); '-' is standard output\n"
    "  --password-file FILE        read the password from the first line of FILE ('-' is\n"
    "                              standard input) instead of asking on the terminal\n"
    "  --force                     replace a container of the same name\n"
    "  --keep-both                 keep a container of the same name and write the new one\n"
    "                              beside it, as \"FILE (2).zelk\"\n"
    "  --help                      show this text\n"
    "\n"
    "A container of the same name is never replaced unasked: on a terminal zelk asks;\n"
    "otherwise it stops with exit status 1 unless --force or --keep-both is given.\n"
    "\n"
    "PIPES: FILE '-' reads standard input, alone; its container then goes to standard\n"
    "output unless -o names a file, and stores no extension, so that decrypting\n"
    "NAME.zelk later gives NAME. zelk refuses to write a container to a terminal. The\n"
    "password then comes from --password-file FILE or the terminal, never from standard\n"
    "input. Example: tar c dir | zelk encrypt --password-file pw - -o - > dir.tar.zelk\n"
    "\n");

constexpr const char* kDecryptUsage = ZELK_USAGE_(
    "Usage: zelk decrypt [options] FILE.zelk...\n"
    "\n"
    "Authenticates each whole container, then writes its original file beside it. Several\n"
    "containers are decrypted as a batch (see BATCHES below).\n"
    "\n"
    "Options:\n"
    "  --password-file FILE        read the password from the first line of FILE ('-' is\n"
    "                              standard input) instead of asking on the terminal\n"
    "  --force                     replace files of the same names\n"
    "  --keep-both                 keep files of the same names and write the new ones beside\n"
    "                              them, as \"NAME (2).EXT\"\n"
    "  -o, --output PATH           write the decrypted file to PATH, or unpack a packed group\n"
    "                              into the folder PATH (made when missing); an existing\n"
    "                              folder takes a file under its usual name; with several\n"
    "                              containers, PATH is the folder (it must exist); '-' is\n"
    "                              standard output (a packed group goes as its ZIP archive)\n"
    "  --help                      show this text\n"
    "\n"
    "A file of the same name (the decrypted file, or a member of a packed group) is never\n"
    "replaced unasked: on a terminal zelk asks, once for all the members of a group;\n"
    "otherwise it stops with exit status 1 unless --force or --keep-both is given.\n"
    "\n"
    "PIPES: FILE.zelk '-' reads the container from standard input, alone; the decrypted file\n"
    "then goes to standard output unless -o names a file or a group's folder. Nothing is\n"
    "written to standard output before the whole payload is authentic, and nothing to a\n"
    "terminal. The password then comes from --password-file FILE or the terminal, never\n"
    "from standard input. Example:\n"
    "  zelk decrypt --password-file pw - -o - < dir.tar.zelk | tar x\n"
    "\n");

constexpr const char* kVerifyUsage = ZELK_USAGE_(
    "Usage: zelk verify [options] FILE.zelk...\n"
    "\n"
    "Checks the password and the MAC of each whole payload; writes nothing. Several\n"
    "containers are checked as a batch (see BATCHES below). FILE.zelk '-', alone, reads\n"
    "the container from standard input (the password then from --password-file FILE or\n"
    "the terminal).\n"
    "\n"
    "Options:\n"
    "  --password-file FILE        read the password from the first line of FILE ('-' is\n"
    "                              standard input) instead of asking on the terminal\n"
    "  --help                      show this text\n"
    "\n");

constexpr const char* kChecksumUsage = ZELK_USAGE_(
    "Usage: zelk checksum [options] FILE...\n"
    "\n"
    "Prints one line \"CHECKSUM  FILE\" per file, as sha256sum does, so that 'sha256sum -c'\n"
    "(md5sum -c, sha1sum -c) can check the files against the lines later.\n"
    "\n"
    "Options:\n"
    "  --algorithm NAME            md5, sha1 or sha256 (default sha256)\n"
    "  --expect HEX                compare the checksum of the one FILE with HEX (case and\n"
    "                              surrounding blanks do not matter); exits 1 if they differ\n"
    "  --help                      show this text\n"
    "\n");

constexpr const char* kGenpassUsage = ZELK_USAGE_(
    "Usage: zelk genpass [options]\n"
    "\n"
    "Prints a random password drawn from the system's secure random source. Each character is\n"
    "drawn from all the chosen categories; a category is not guaranteed to appear.\n"
    "\n"
    "Options:\n"
    "  --length N                  number of characters, 8 to 32 (default 12)\n"
    "  --no-lower                  no lower-case letters\n"
    "  --no-upper                  no upper-case letters\n"
    "  --no-digits                 no digits\n"
    "  --no-symbols                no symbols (!@#$%^&*()-_=+[]{};:,.<>?/\\|`~)\n"
    "  --help                      show this text\n");

constexpr const char* kPwnedUsage = ZELK_USAGE_(
    "Usage: zelk pwned [options]\n"
    "\n"
    "Asks the Pwned Passwords range service how often the password occurs in known data leaks\n"
    "and prints the count, or \"not found\". Only the first five hexadecimal digits of the\n"
    "password's SHA-1 leave this computer; the match is made here. The service is\n"
    "$ZELK_PWNED_PASSWORDS_URL when set, https://api.pwnedpasswords.com otherwise.\n"
    "\n"
    "Options:\n"
    "  --password-file FILE        read the password from the first line of FILE ('-' is\n"
    "                              standard input) instead of asking on the terminal\n"
    "  --ca-file FILE              trust only the certificate authorities in FILE (PEM)\n"
    "  --help                      show this text\n");

// With the data on standard input, the password must come from elsewhere.
constexpr const char* kPasswordBesideData = ZELK_N_(
    "the data comes from standard input, so the password cannot: give --password-file FILE or "
    "type it on the terminal");

// Far beyond any password, and a bound for a file without a line end (such as /dev/zero).
constexpr std::size_t kPasswordLineLimit = 64 * 1024;

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The first line, read byte by byte straight into wiped memory: a stream's buffer or a
// std::string would leave copies of the password behind.
Secret firstLine(int fd, const std::string& shownAs) {
  Secret line;
  char c = 0;
  for (;;) {
    if (line.size() >= kPasswordLineLimit) {
      throw std::runtime_error(format(tr("the password in %s is longer than 64 KiB"), shownAs));
    }
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileSystemError("Cannot read", shownAs, errno);
    if (n == 0 || c == '\n') break;
    line.push_back(c);
  }
  wipeMemory(&c, 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

Secret readPasswordFile(const std::string& name) {
  if (name == "-") return firstLine(STDIN_FILENO, tr("standard input"));
  const File file = File::openRead(name, /*regularOnly=*/false);  // <(command) works too
  return firstLine(file.fd(), name);
}

// Asks on the terminal itself, never on redirected streams, with echo off.
Secret askOnTerminal(int tty, const char* prompt) {
  // Echo goes off before the prompt appears, so that nothing typed after it is ever shown; the
  // change leaves typed-ahead input in place.
  termios saved{};
  const bool restore = ::tcgetattr(tty, &saved) == 0;
  if (restore) {
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(tty, TCSANOW, &quiet);
  }
  Secret line;
  ssize_t n = ::write(tty, prompt, std::strlen(prompt));
  char c = 0;
  if (n >= 0) {
    while ((n = ::read(tty, &c, 1)) == 1 && c != '\n') line.push_back(c);
  }
  if (restore) ::tcsetattr(tty, TCSANOW, &saved);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (n < 0 && line.empty())
    throw std::runtime_error(tr("cannot read the password from the terminal"));
  if (n == 0 && line.empty()) throw std::runtime_error(tr("no password was entered"));
  return line;
}

Secret askPassword(bool twice) {
  const File tty = File::adopt(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC), "/dev/tty");
  if (!tty.isOpen()) {
    throw std::runtime_error(
        tr("there is no terminal to ask for the password; use --password-file"));
  }
  Secret first = askOnTerminal(tty.fd(), tr("Password: "));
  if (twice) {
    const Secret second = askOnTerminal(tty.fd(), tr("Confirm password: "));
    if (!first.equals(second)) throw std::runtime_error(tr("the passwords do not match"));
  }
  return first;
}

std::int64_t parseInteger(const std::string& option, const std::string& text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) {
    throw UsageError(format(tr("%s needs an integer, not '%s'"), option, text));
  }
  return value;
}

struct Options {
  std::vector<std::string> files;
  std::optional<std::string> passwordFile;
  std::string cipher = "AES-256";
  std::string kdf = "PBKDF2";
  std::optional<std::int64_t> iterations, passes, memory, lanes;
  bool zeroize = false;
  bool each = false;  // --each: every file its own container
  bool help = false;
  std::optional<TakenChoice> whenTaken;  // --force, --keep-both
  ChecksumAlgorithm algorithm = ChecksumAlgorithm::sha256;
  std::optional<std::string> expected;
  std::size_t length = kDefaultPasswordLength;
  PasswordCategories categories;
  std::optional<std::string> caFile;
  std::optional<std::string> output;  // -o, --output
};

// The one file or container '-': what standard input brings.
bool fromPipe(const Options& o) {
  return o.files.size() == 1 && o.files.front() == "-";
}
// Where encrypt and decrypt write standard output: asked with -o -, and for what standard input
// brought unless -o names a file.
bool toPipe(const std::string& command, const Options& o) {
  return command != "verify" && (o.output == "-" || (fromPipe(o) && !o.output));
}

Options parse(const std::string& command, const std::vector<std::string>& args) {
  Options o;
  const bool encrypt = command == "encrypt";
  const bool checksum = command == "checksum";
  const bool genpass = command == "genpass";
  const bool pwned = command == "pwned";
  const bool decrypt = command == "decrypt";
  // Standard input as '-': a lone '-' may be followed by options ("zelk encrypt - -o -").
  const bool piped = encrypt || decrypt || command == "verify";
  // Options come first: from the first operand (or "--") on, every argument is an operand, so a
  // file named like an option (a planted "--password-file=x" matched by *) stays a file.
  bool onlyFiles = false;
  std::vector<std::string> valued;  // the valued options seen, each allowed once
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string arg = args[i];
    if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
      o.files.push_back(arg);
      onlyFiles = onlyFiles || !piped || arg != "-" || o.files.size() > 1;
      continue;
    }
    if (arg == "--") {
      onlyFiles = true;
      continue;
    }
    std::optional<std::string> inlineValue;
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      inlineValue = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    // A second value would silently replace the first.
    auto value = [&]() -> std::string {
      if (std::find(valued.begin(), valued.end(), arg) != valued.end()) {
        throw UsageError(format(tr("%s is given more than once"), arg));
      }
      valued.push_back(arg);
      if (inlineValue) return *inlineValue;
      if (i + 1 >= args.size()) throw UsageError(format(tr("%s needs a value"), arg));
      return args[++i];
    };
    // An option without a value: "--no-digits=no" must not pass for its opposite.
    auto flag = [&] {
      if (inlineValue) throw UsageError(format(tr("%s takes no value"), arg));
      return true;
    };
    const std::string typed = arg;
    if (arg == "-o") arg = "--output";  // one option under two names, given once
    if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (!checksum && !genpass && arg == "--password-file") {
      o.passwordFile = value();
    } else if (encrypt && arg == "--cipher") {
      const std::string v = value();
      if (v == "aes-256")
        o.cipher = "AES-256";
      else if (v == "chacha20")
        o.cipher = "ChaCha20";
      else
        throw UsageError(format(tr("--cipher is aes-256 or chacha20, not '%s'"), v));
    } else if (encrypt && arg == "--kdf") {
      const std::string v = value();
      if (v == "pbkdf2")
        o.kdf = "PBKDF2";
      else if (v == "argon2")
        o.kdf = "Argon2";
      else
        throw UsageError(format(tr("--kdf is pbkdf2 or argon2, not '%s'"), v));
    } else if (encrypt && arg == "--iterations") {
      o.iterations = parseInteger(arg, value());
    } else if (encrypt && arg == "--argon2-passes") {
      o.passes = parseInteger(arg, value());
    } else if (encrypt && arg == "--argon2-memory") {
      o.memory = parseInteger(arg, value());
    } else if (encrypt && arg == "--argon2-lanes") {
      o.lanes = parseInteger(arg, value());
    } else if (encrypt && arg == "--zeroize") {
      o.zeroize = flag();
    } else if (encrypt && arg == "--each") {
      o.each = flag();
    } else if ((encrypt || decrypt) && arg == "--output") {
      o.output = value();
      if (o.output->empty()) throw UsageError(tr("--output needs a file or a folder"));
    } else if ((encrypt || command == "decrypt") && (arg == "--force" || arg == "--keep-both")) {
      const TakenChoice choice = arg == "--force" ? TakenChoice::replace : TakenChoice::keepBoth;
      flag();
      if (o.whenTaken && *o.whenTaken != choice) {
        throw UsageError(tr("--force and --keep-both exclude each other"));
      }
      o.whenTaken = choice;
    } else if (checksum && arg == "--algorithm") {
      const std::string v = value();
      if (v == "md5")
        o.algorithm = ChecksumAlgorithm::md5;
      else if (v == "sha1")
        o.algorithm = ChecksumAlgorithm::sha1;
      else if (v == "sha256")
        o.algorithm = ChecksumAlgorithm::sha256;
      else
        throw UsageError(format(tr("--algorithm is md5, sha1 or sha256, not '%s'"), v));
    } else if (checksum && arg == "--expect") {
      o.expected = value();
      if (!hasExpectedValue(*o.expected)) throw UsageError(tr("--expect needs a checksum"));
    } else if (genpass && arg == "--length") {
      const std::int64_t length = parseInteger(arg, value());
      if (length < kMinPasswordLength || length > kMaxPasswordLength) {
        throw UsageError(format(tr("--length is %s to %s, not %s"),
                                std::to_string(kMinPasswordLength),
                                std::to_string(kMaxPasswordLength), std::to_string(length)));
      }
      o.length = static_cast<std::size_t>(length);
    } else if (pwned && arg == "--ca-file") {
      o.caFile = value();
    } else if (genpass && arg == "--no-lower") {
      o.categories.lowerCase = !flag();
    } else if (genpass && arg == "--no-upper") {
      o.categories.upperCase = !flag();
    } else if (genpass && arg == "--no-digits") {
      o.categories.digits = !flag();
    } else if (genpass && arg == "--no-symbols") {
      o.categories.symbols = !flag();
    } else {
      throw UsageError(format(tr("unknown option %s"), typed));
    }
  }
  if (o.help) return o;
  if (genpass) {
    if (!o.files.empty()) throw UsageError(tr("genpass takes no file"));
    if (passwordPool(o.categories).empty())
      throw UsageError(tr("no category of characters is left"));
    return o;
  }
  if (pwned) {
    if (!o.files.empty()) throw UsageError(tr("pwned takes no file"));
    return o;
  }
  if (checksum) {
    if (o.files.empty()) throw UsageError(tr("no file given"));
    if (o.expected && o.files.size() != 1) throw UsageError(tr("--expect takes exactly one file"));
    return o;
  }
  // A cost given for the derivation that was not chosen would be silently ignored.
  if (o.kdf == "Argon2" && o.iterations) {
    throw UsageError(tr("--iterations applies only with --kdf pbkdf2"));
  }
  if (o.kdf == "PBKDF2") {
    for (const auto& [given, name] : {std::pair{o.passes.has_value(), "--argon2-passes"},
                                      std::pair{o.memory.has_value(), "--argon2-memory"},
                                      std::pair{o.lanes.has_value(), "--argon2-lanes"}}) {
      if (given) throw UsageError(format(tr("%s applies only with --kdf argon2"), name));
    }
  }
  if (o.files.empty()) throw UsageError(tr("no file given"));
  const bool several = o.files.size() > 1;
  if (several && std::find(o.files.begin(), o.files.end(), "-") != o.files.end()) {
    throw UsageError(tr("'-' (standard input) is given alone, not with other files"));
  }
  if (o.output == "-" && several && (o.each || decrypt)) {
    throw UsageError(tr("-o - (standard output) takes the output of one run, not of several"));
  }
  if (fromPipe(o) && o.passwordFile == "-") {
    throw UsageError(tr(kPasswordBesideData));
  }
  return o;
}

// One line of progress on standard error. One write per line, so that the line is never torn; a
// failed write only loses the line.
void writeProgressLine(const char* text) {
  (void)!::write(STDERR_FILENO, text, std::strlen(text));
}

// How far a run is, as one line on standard error redrawn in place and wiped when the run ends,
// however it ends. Only on a terminal: a script or a log gets nothing it did not ask for.
class TerminalProgress {
 public:
  explicit TerminalProgress(const char* verb) : _verb(verb), _shown(::isatty(STDERR_FILENO) == 1) {}
  ~TerminalProgress() {
    if (_drawn) writeProgressLine("\r\033[K");
  }
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  ProgressCallback callback() {
    if (!_shown) return {};
    return [this](std::uint64_t done, std::uint64_t total) {
      const double mib = 1024.0 * 1024.0;
      const int percent = total == 0 ? 100 : static_cast<int>(100.0L * done / total);
      // TRANSLATORS: a progress line: "encrypting  42 % (1.5 of 3.6 MiB)".
      const std::string line =
          "\r\033[K" + format(tr("%s %3d %% (%.1f of %.1f MiB)"), _verb, percent,
                              static_cast<double>(done) / mib, static_cast<double>(total) / mib);
      writeProgressLine(line.c_str());
      _drawn = true;
    };
  }

 private:
  const char* _verb;
  bool _shown;
  std::atomic<bool> _drawn{false};
};

// The terminal is shared by a batch's progress line and its questions: while a question is
// asked and answered, the progress line is not drawn (the runs go on meanwhile).
struct SharedTerminal {
  std::mutex drawing;              // one line written at a time
  std::mutex asking;               // one question at a time
  std::atomic<bool> asked{false};  // a question stands on the terminal
};
SharedTerminal& sharedTerminal() {
  static SharedTerminal terminal;
  return terminal;
}

// How far a batch is, as one line on standard error, on a terminal only, like TerminalProgress:
// the share of the files' work done, each file counting alike, and how many are done.
class BatchProgress {
 public:
  BatchProgress(const char* verb, std::size_t files)
      : _verb(verb), _shown(::isatty(STDERR_FILENO) == 1), _shares(files) {}
  ~BatchProgress() {
    if (_drawn) writeProgressLine("\r\033[K");
  }
  BatchProgress(const BatchProgress&) = delete;
  BatchProgress& operator=(const BatchProgress&) = delete;

  ProgressCallback callbackFor(std::size_t file) {
    if (!_shown) return {};
    return [this, file](std::uint64_t done, std::uint64_t total) {
      _shares[file] = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
      // Skipped while a question stands on the terminal; the next report draws the line again.
      SharedTerminal& terminal = sharedTerminal();
      const std::lock_guard<std::mutex> drawing(terminal.drawing);
      if (terminal.asked) return;
      double sum = 0;
      std::size_t finished = 0;
      for (const std::atomic<double>& share : _shares) {
        sum += share;
        if (share >= 1.0) ++finished;
      }
      // TRANSLATORS: a batch's progress line: "encrypting 8 files  42 % (3 done)".
      const std::string line =
          "\r\033[K" + format(trn("%s %zu file %3d %% (%zu done)", "%s %zu files %3d %% (%zu done)",
                                  _shares.size()),
                              _verb, _shares.size(),
                              static_cast<int>(100.0 * sum / static_cast<double>(_shares.size())),
                              finished);
      writeProgressLine(line.c_str());
      _drawn = true;
    };
  }

 private:
  const char* _verb;
  bool _shown;
  std::vector<std::atomic<double>> _shares;
  std::atomic<bool> _drawn{false};
};

// A file name as standard output shows it: on a terminal with its control characters escaped
// (a name from a container could otherwise set the title or move the cursor), elsewhere as it is,
// for the program that reads it.
std::string shownName(const std::string& name) {
  static const bool terminal = ::isatty(STDOUT_FILENO) == 1;
  return terminal ? printable(name) : name;
}

// The name in a checksum line as sha256sum writes it, so that 'sha256sum -c' reads it back: a
// backslash or a line feed would end or garble the line, so such a name is escaped and the line
// marked with a leading backslash.
std::string checksumLine(const std::string& hex, const std::string& name) {
  if (name.find_first_of("\\\n") == std::string::npos) return hex + "  " + name;
  std::string line = "\\" + hex + "  ";
  for (const char c : name) {
    if (c == '\\')
      line += "\\\\";
    else if (c == '\n')
      line += "\\n";
    else
      line += c;
  }
  return line;
}

// The system's reason for a failed file operation, in the user's language for the common ones.
std::string systemReason(int errnum) {
  switch (errnum) {
    case ENOENT:
      return tr("no such file or folder");
    case EACCES:
    case EPERM:
      return tr("permission denied");
    case EISDIR:
      return tr("it is a folder");
    case ENOTDIR:
      return tr("a part of the path is not a folder");
    case ENOSPC:
      return tr("no space left on the device");
    case EDQUOT:
      return tr("the disk quota is used up");
    case EROFS:
      return tr("the file system is read-only");
    case EEXIST:
      return tr("the file exists");
    case EIO:
      return tr("input/output error");
    case ENAMETOOLONG:
      return tr("the name is too long");
    case ELOOP:
      return tr("too many levels of symbolic links");
    case EMFILE:
    case ENFILE:
      return tr("too many open files");
    case ENOMEM:
      return tr("not enough memory");
    case EFBIG:
      return tr("the file is too large");
    default:
      return std::strerror(errnum);
  }
}

// A path as the user reads it. The engine names the standard streams that it reads or writes in
// place of a file by fixed English words, and a run on standard input has "-" for its file.
std::string shownPath(const std::string& path) {
  if (path == "standard input" || path == "-") return tr("standard input");
  // TRANSLATORS: stands where a file's name would, as in: cannot write "standard output".
  if (path == "standard output") return tr("standard output");
  return path;
}

// A file operation's failure as a sentence: the operation on the path, then why. The engine's
// operations and its own reasons are matched by their fixed English words; any other is shown as
// the engine wrote it.
std::string fileSystemFailure(const FileSystemError& e) {
  const std::string path = shownPath(e.path().string());
  if (e.errorNumber() == ENOENT &&
      (e.operation() == "Cannot open" || e.operation() == "Cannot read")) {
    return format(tr("no such file: %s"), path);
  }
  static const std::pair<const char*, const char*> kOperations[] = {
      {"Cannot read", ZELK_N_("cannot read \"%s\"")},
      {"Cannot write", ZELK_N_("cannot write \"%s\"")},
      {"Cannot open", ZELK_N_("cannot open \"%s\"")},
      {"Cannot create", ZELK_N_("cannot create \"%s\"")},
      {"Cannot examine", ZELK_N_("cannot examine \"%s\"")},
      {"Cannot list", ZELK_N_("cannot list the folder \"%s\"")},
      {"Cannot flush", ZELK_N_("cannot write \"%s\" to the disk")},
      {"Cannot set the mode of", ZELK_N_("cannot set the permissions of \"%s\"")},
      {"Cannot use the temporary directory", ZELK_N_("cannot use the temporary folder \"%s\"")},
      {"Refusing the temporary directory", ZELK_N_("refusing the temporary folder \"%s\"")},
      {"Cannot create a temporary file like",
       ZELK_N_("cannot create a temporary file like \"%s\"")},
      {"Cannot encrypt", ZELK_N_("cannot encrypt \"%s\"")},
      {"Cannot encrypt the group in", ZELK_N_("cannot encrypt the group in the folder \"%s\"")},
      {"Cannot remove", ZELK_N_("cannot remove \"%s\"")},
      {"Cannot decrypt into", ZELK_N_("cannot decrypt into \"%s\"")},
      {"Cannot unpack into", ZELK_N_("cannot unpack into the folder \"%s\"")},
  };
  static const std::pair<const char*, const char*> kReasons[] = {
      {"it changed while it was read", ZELK_N_("it changed while it was read")},
      {"it is not a regular file", ZELK_N_("it is not a regular file")},
      {"the file exists", ZELK_N_("the file exists")},
      {"it is a symbolic link", ZELK_N_("it is a symbolic link")},
      {"it is not a directory", ZELK_N_("it is not a folder")},
      {"it belongs to another user", ZELK_N_("it belongs to another user")},
      {"others may write in it", ZELK_N_("others may write in it")},
      {"it is not a directory of this user", ZELK_N_("it is not a folder of this user")},
      {"a container without a name gives the file no name of its own",
       ZELK_N_("a container without a name gives the file no name of its own")},
  };
  std::string what;
  for (const auto& [operation, sentence] : kOperations) {
    if (e.operation() == operation) what = format(tr(sentence), path);
  }
  if (what.empty()) return errorText(e);
  std::string why;
  if (e.errorNumber() != 0) {
    why = systemReason(e.errorNumber());
    if (!e.cause().empty()) why += " " + e.cause();
  } else {
    why = e.cause();
    for (const auto& [reason, sentence] : kReasons) {
      if (e.cause() == reason) why = tr(sentence);
    }
  }
  return format(tr("%s: %s"), what, why);
}

// What a failure says after "zelk: error: ", in the user's language, built from the kind of the
// failure and its path rather than from the engine's fixed (German) message; nothing for a
// cancelled run, which is no error. `command` and `file` (the one in hand, if any) name what a
// failure without a path of its own is about.
std::optional<std::string> errorOf(const std::exception_ptr& failure, const std::string& command,
                                   const std::string& file) {
  const auto aboutFile = [&](const char* with, const char* without,
                             const std::filesystem::path& path) {
    const std::string shown = shownPath(path.empty() ? file : path.string());
    return shown.empty() ? std::string(tr(without)) : format(tr(with), shown);
  };
  try {
    std::rethrow_exception(failure);
  } catch (const OutputExists& e) {
    return format(tr("%s exists and was not replaced (--force replaces it, --keep-both writes the "
                     "new file beside it)"),
                  e.path().string());
  } catch (const Cancelled&) {
    return std::nullopt;
  } catch (const FileSystemError& e) {
    return fileSystemFailure(e);
  } catch (const Exception& e) {
    switch (e.kind()) {
      case FailureKind::noSuchFile:
        return aboutFile(ZELK_N_("no such file: %s"), ZELK_N_("no such file"), e.path());
      case FailureKind::noFilesChosen:
        return std::string(tr("no files were given"));
      case FailureKind::noneOfTheFilesExist:
        return std::string(tr("none of the given files exists"));
      case FailureKind::packingFailed:
        return std::string(tr("the files could not be packed into a ZIP archive"));
      case FailureKind::notAContainer:
        return aboutFile(ZELK_N_("not a ZELK container: %s"), ZELK_N_("not a ZELK container"),
                         e.path());
      case FailureKind::integrityCheckFailed:
        return aboutFile(ZELK_N_("the container is damaged (its integrity check failed): %s"),
                         ZELK_N_("the container is damaged (its integrity check failed)"),
                         e.path());
      case FailureKind::unsupportedAlgorithm:
        return format(tr("the container is encrypted with an unknown algorithm: %s"), e.detail());
      case FailureKind::unpackingFailed:
        return format(tr("the packed files could not be unpacked (%s); the archive was kept as %s"),
                      e.detail(), e.path().string());
      case FailureKind::unspecified:
        break;
    }
    return errorText(e);
  } catch (const std::exception& e) {
    const std::string text = errorText(e);
    // The header's checks are where a wrong password shows; the text alone does not say so.
    if (pointsToWrongPassword(text)) {
      return std::string(tr("wrong password, or the container is damaged"));
    }
    // The remaining failures carry technical details in English (the header's members, a ZIP
    // entry, a cipher's limit); a sentence of the user's language leads them in.
    if (dynamic_cast<const FormatError*>(&e) != nullptr) {
      return format(command == "encrypt" ? tr("cannot encrypt: %s")
                                         : tr("the container's header is invalid: %s"),
                    text);
    }
    if (dynamic_cast<const ArchiveError*>(&e) != nullptr) {
      return format(command == "encrypt" ? tr("the files could not be packed: %s")
                                         : tr("the packed files could not be unpacked: %s"),
                    text);
    }
    if (dynamic_cast<const CryptoError*>(&e) != nullptr) {
      return format(tr("a cryptographic operation failed: %s"), text);
    }
    if (dynamic_cast<const std::invalid_argument*>(&e) != nullptr) {
      const std::string_view prefix = "Invalid argument: ";
      return format(tr("a setting is out of range: %s"),
                    text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : text);
    }
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) {
      return std::string(tr("not enough memory"));
    }
    return text;
  } catch (...) {
    return std::string(tr("unknown error"));
  }
}

// One line on standard error: "zelk: error: " and the message, control characters escaped.
void printError(const std::string& message) {
  std::cerr << printable(format(tr("zelk: error: %s"), message)) << "\n";
}

// Each file in turn; one that fails is reported and the others are still done.
int printChecksums(const Options& o) {
  int status = 0;
  for (const std::string& name : o.files) {
    try {
      std::optional<std::string> hex;
      {
        TerminalProgress progress(tr("hashing"));
        hex = fileChecksum(name, o.algorithm, progress.callback());
      }
      std::cout << shownName(checksumLine(*hex, name)) << std::endl;
      if (o.expected) {
        const bool matches = checksumMatches(*hex, *o.expected);
        std::cout << (matches ? tr("match: the checksum is the one expected")
                              : tr("no match: the checksum differs from the one expected"))
                  << std::endl;
        if (!matches) status = 1;
      }
    } catch (...) {
      const std::optional<std::string> error = errorOf(std::current_exception(), "checksum", name);
      if (error) printError(*error);
      status = 1;
    }
  }
  return status;
}

int printPassword(const Options& o) {
  std::cout << generatePassword(o.length, passwordPool(o.categories)) << "\n";
  return 0;
}

// The names of `taken`, as a question or a message shows them.
std::string namesOf(const std::vector<std::filesystem::path>& taken) {
  std::string names;
  for (const auto& name : taken) {
    if (!names.empty()) names += ", ";
    names += printable(name.string());
  }
  return names;
}

// Asks on the terminal whether the taken names are replaced; anything but yes keeps them, and
// the run then writes nothing.
TakenChoice askToReplace(const std::vector<std::filesystem::path>& taken) {
  const File tty = File::adopt(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC), "/dev/tty");
  if (!tty.isOpen()) throw OutputExists(taken.front());
  // A progress line may stand where the question goes.
  // TRANSLATORS: the letters are the answers: yes, and No, the default; "y" below is the first.
  const std::string question = "\r\033[K" + format(trn("%s exists. Replace? [y/N] ",
                                                       "%s exist. Replace? [y/N] ", taken.size()),
                                                   namesOf(taken));
  if (::write(tty.fd(), question.data(), question.size()) < 0) throw OutputExists(taken.front());
  std::string answer;
  char c = 0;
  while (::read(tty.fd(), &c, 1) == 1 && c != '\n') answer.push_back(c);
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  // The English answers count in every language, besides the user's own.
  // TRANSLATORS: the short and the long answer "yes" to the question above, in lower case.
  const std::string yes[] = {"y", "yes", tr("y"), tr("yes")};
  std::string lower = answer;
  for (char& letter : lower) {
    if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
  }
  return std::find(std::begin(yes), std::end(yes), lower) != std::end(yes) ? TakenChoice::replace
                                                                           : TakenChoice::cancel;
}

// --force and --keep-both answer every question; otherwise a terminal is asked, and without one
// nobody decides: the engine then refuses the taken name.
WhenTaken whenTakenFor(const Options& o) {
  if (o.whenTaken) return always(*o.whenTaken);
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return {};
  ::close(tty);
  return askToReplace;
}

// Questions from the runs of a batch come one at a time: each is asked and answered before the
// next appears.
WhenTaken oneAtATime(WhenTaken ask) {
  if (!ask) return {};
  return [ask = std::move(ask)](const std::vector<std::filesystem::path>& taken) {
    SharedTerminal& terminal = sharedTerminal();
    const std::lock_guard<std::mutex> asking(terminal.asking);
    {
      const std::lock_guard<std::mutex> drawing(terminal.drawing);
      terminal.asked = true;
    }
    struct Answered {
      SharedTerminal& terminal;
      ~Answered() { terminal.asked = false; }
    } answered{terminal};
    return ask(taken);
  };
}

EncryptFilesArgs encryptionArgs(const Options& o, const Secret& password) {
  EncryptFilesArgs args;
  args.paths = o.files;
  args.password = password;
  args.algorithm = o.cipher;
  args.keyDerivation = o.kdf;
  args.customIterations = o.iterations;
  args.argon2Iterations = o.passes;
  args.argon2Memory = o.memory;
  args.argon2Parallelism = o.lanes;
  args.enableZeroize = o.zeroize;
  return args;
}

// The lines a decryption prints: the files unpacked, or the file written.
std::vector<std::string> writtenBy(const DecryptResult& result) {
  std::vector<std::string> lines;
  if (result.unpacked) {
    for (const auto& p : result.extracted) lines.push_back(p.string());
  } else {
    lines.push_back(result.output.string());
  }
  return lines;
}

// With several files each on its own, -o names the folder they all go into.
std::optional<std::filesystem::path> outputFolder(const Options& o) {
  if (!o.output) return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::is_directory(*o.output, ec)) {
    throw UsageError(
        format(tr("with several files -o names the folder they go into, and it must exist: %s"),
               *o.output));
  }
  return std::filesystem::path(*o.output);
}

// Every file on its own, several at a time (batch/batch_runner.h). The outcomes are told once
// all have ended, in the order of the files: one file's lines are never torn apart by another's.
int runEach(const std::string& command, const Options& o, const Secret& password) {
  const std::optional<std::filesystem::path> folder = outputFolder(o);
  const WhenTaken whenTaken = oneAtATime(whenTakenFor(o));
  std::vector<std::vector<std::string>> written(o.files.size());
  std::vector<BatchTask> tasks;
  std::optional<BatchProgress> progress;
  progress.emplace(command == "encrypt"   ? tr("encrypting")
                   : command == "decrypt" ? tr("decrypting")
                                          : tr("verifying"),
                   o.files.size());
  for (std::size_t i = 0; i < o.files.size(); ++i) {
    tasks.push_back([&, i](MemoryBudget& memory) {
      const std::string& file = o.files[i];
      if (command == "encrypt") {
        EncryptFilesArgs args = encryptionArgs(o, password);
        args.paths = {file};
        if (folder)
          args.output = *folder / (std::filesystem::path(file).filename().string() + ".zelk");
        args.whenTaken = whenTaken;
        args.memory = &memory;
        args.progress = progress->callbackFor(i);
        written[i] = {FileEncryptionService::instance().encryptFiles(args).string()};
      } else if (command == "decrypt") {
        DecryptFileArgs args{file, password, std::nullopt, false};
        args.output = folder;
        args.whenTaken = whenTaken;
        args.memory = &memory;
        args.progress = progress->callbackFor(i);
        written[i] = writtenBy(FileDecryptionService::instance().decryptFile(args));
      } else {
        FileDecryptionService::instance().verifyFile(file, password.view(),
                                                     progress->callbackFor(i), &memory);
        written[i] = {file + ": OK"};
      }
    });
  }
  const std::vector<BatchOutcome> outcomes = runBatch(tasks, BatchLimits::ofThisMachine());
  progress.reset();  // the line is wiped before the outcomes are told
  std::size_t failed = 0;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    if (outcomes[i].succeeded()) {
      for (const std::string& line : written[i]) std::cout << shownName(line) << "\n";
      continue;
    }
    ++failed;
    const std::optional<std::string> error = errorOf(outcomes[i].failure, command, o.files[i]);
    if (error) {
      printError(format(tr("%s: %s"), o.files[i], *error));
    } else {
      std::cerr << printable(format(tr("zelk: %s: cancelled; nothing was replaced"), o.files[i]))
                << "\n";
    }
  }
  std::cout.flush();
  if (failed == 0) return 0;
  std::cerr << format(trn("zelk: %zu of %zu file failed", "zelk: %zu of %zu files failed",
                          outcomes.size()),
                      failed, outcomes.size())
            << "\n";
  return 1;
}

// Whether `name` opens what standard input is (/dev/stdin, /proc/self/fd/0, a link to either).
bool isStandardInput(const std::string& name) {
  struct stat given {};
  struct stat input {};
  return ::stat(name.c_str(), &given) == 0 && ::fstat(STDIN_FILENO, &input) == 0 &&
         given.st_dev == input.st_dev && given.st_ino == input.st_ino;
}

// What standard input brings, held in an unnamed file in the private temporary directory: its
// header holds the MAC of all that follows, so a container is written (and read) whole.
File spooledStandardInput() {
  File spool = anonymousPrivateFile();
  spool.showAs("standard input");
  copyFromDescriptor(STDIN_FILENO, spool, "standard input");
  return spool;
}

// The container's path for -o: the name given, or its usual name in the folder given.
std::filesystem::path containerFor(const Options& o) {
  const std::filesystem::path output(*o.output);
  std::error_code ec;
  if (!std::filesystem::is_directory(output, ec)) return output;
  if (o.files.size() > 1) return output / (std::string(kGroupContainerStem) + ".zelk");
  if (fromPipe(o)) {
    throw UsageError(
        tr("standard input has no name to take into a folder: give -o the container's name"));
  }
  return output / (std::filesystem::path(o.files.front()).filename().string() + ".zelk");
}

int execute(const std::string& command, const Options& o) {
  if (command == "checksum") return printChecksums(o);
  if (command == "genpass") return printPassword(o);
  const bool piped = command != "pwned" && fromPipe(o);
  if (piped && o.passwordFile && isStandardInput(*o.passwordFile)) {
    throw UsageError(tr(kPasswordBesideData));
  }
  // Binary data on a terminal would be garbage at best, and escape sequences at worst.
  const bool toStandardOutput = command != "pwned" && toPipe(command, o);
  if (toStandardOutput && ::isatty(STDOUT_FILENO) == 1) {
    throw UsageError(tr("standard output is a terminal: redirect it, or give -o FILE"));
  }
  // Where -o points is settled before anyone types a password.
  const bool batch = o.files.size() > 1 && (command != "encrypt" || o.each);
  std::optional<std::filesystem::path> container;
  if (batch) {
    (void)outputFolder(o);
  } else if (command == "encrypt" && o.output && !toStandardOutput) {
    container = o.each && !piped
                    ? *outputFolder(o) /
                          (std::filesystem::path(o.files.front()).filename().string() + ".zelk")
                    : containerFor(o);
  }
  const Secret password =
      o.passwordFile ? readPasswordFile(*o.passwordFile) : askPassword(command == "encrypt");
  if (password.empty()) throw std::runtime_error(tr("the password is empty"));
  if (command == "pwned") return printBreachCount(password, o.caFile);
  // Several files each on their own; one file is the plain run, whatever was asked.
  if (batch) return runEach(command, o, password);
  File spool;
  if (piped) spool = spooledStandardInput();
  if (command == "encrypt") {
    EncryptFilesArgs args = encryptionArgs(o, password);
    args.whenTaken = whenTakenFor(o);
    if (piped) {
      args.paths = {"standard input"};
      args.plaintext = &spool;
    }
    if (toStandardOutput) {
      args.outputFd = STDOUT_FILENO;
    } else {
      args.output = container;
    }
    std::filesystem::path written;
    {
      TerminalProgress progress(tr("encrypting"));
      args.progress = progress.callback();
      written = FileEncryptionService::instance().encryptFiles(args);
    }
    if (!toStandardOutput) std::cout << shownName(written.string()) << "\n";
  } else if (command == "decrypt") {
    DecryptFileArgs args{o.files.front(), password, std::nullopt, false};
    args.whenTaken = whenTakenFor(o);
    if (piped) {
      args.path = "standard input";
      args.container = &spool;
    }
    if (toStandardOutput) {
      args.outputFd = STDOUT_FILENO;
    } else if (o.output) {
      args.output = std::filesystem::path(*o.output);
    }
    DecryptResult result;
    {
      TerminalProgress progress(tr("decrypting"));
      args.progress = progress.callback();
      result = FileDecryptionService::instance().decryptFile(args);
    }
    if (!toStandardOutput) {
      for (const std::string& line : writtenBy(result)) std::cout << shownName(line) << "\n";
    }
  } else {
    {
      TerminalProgress progress(tr("verifying"));
      if (piped) {
        FileDecryptionService::instance().verifyFile(spool, "standard input", password.view(),
                                                     progress.callback());
      } else {
        FileDecryptionService::instance().verifyFile(o.files.front(), password.view(),
                                                     progress.callback());
      }
    }
    std::cout << shownName(o.files.front()) << ": OK\n";
  }
  return 0;
}

}  // namespace

int run(const std::vector<std::string>& args) {
  // Results go to standard output; warnings (a missing file in a group, a refused archive entry)
  // to standard error.
  setupLogger(stderr, kLevelWarning);
  // Ctrl-C, a closed terminal or a kill must not leave a named temporary file behind.
  removeTemporariesOnSignals();
  if (args.empty()) {
    std::cerr << tr(kUsage);
    return 2;
  }
  const std::string& command = args[0];
  // A command's usage text in the user's language, with the paragraphs it shares with others;
  // nothing for an unknown command.
  const auto usageOf = [](const std::string& name) -> std::optional<std::string> {
    const bool batches = name == "encrypt" || name == "decrypt" || name == "verify";
    const char* text = name == "encrypt"    ? kEncryptUsage
                       : name == "decrypt"  ? kDecryptUsage
                       : name == "verify"   ? kVerifyUsage
                       : name == "checksum" ? kChecksumUsage
                       : name == "genpass"  ? kGenpassUsage
                       : name == "pwned"    ? kPwnedUsage
                                            : nullptr;
    if (text == nullptr) return std::nullopt;
    std::string usage = tr(text);
    if (batches) usage += std::string(tr(kBatchesHelp)) + "\n";
    usage += tr(batches ? kPipeOperandsHelp : kOperandsHelp);
    return usage;
  };
  const auto unknown = [](const std::string& name) {
    printError(format(tr("unknown command '%s'"), name));
    std::cerr << "\n" << tr(kUsage);
    return 2;
  };
  if (command == "--help" || command == "-h" || command == "help") {
    // `zelk help COMMAND` is that command's usage, as `zelk COMMAND --help` is.
    if (args.size() == 2) {
      const std::optional<std::string> usage = usageOf(args[1]);
      if (!usage) return unknown(args[1]);
      std::cout << *usage;
      return 0;
    }
    if (args.size() > 2) {
      printError(tr("help takes at most one command"));
      std::cerr << "\n" << tr(kUsage);
      return 2;
    }
    std::cout << tr(kUsage);
    return 0;
  }
  if (command == "--version") {
    std::cout << "zelk " << kVersion << "\n";
    return 0;
  }
  const std::optional<std::string> usage = usageOf(command);
  if (!usage) return unknown(command);
  std::string fileInHand;  // the one file of the run, which a failure without a path is about
  try {
    const Options options = parse(command, args);
    if (options.help) {
      std::cout << *usage;
      return 0;
    }
    if (options.files.size() == 1) fileInHand = options.files.front();
    return execute(command, options);
  } catch (const UsageError& e) {
    printError(e.what());
    std::cerr << "\n" << *usage;
    return 2;
  } catch (...) {
    const std::optional<std::string> error = errorOf(std::current_exception(), command, fileInHand);
    if (!error) {
      std::cerr << tr("zelk: cancelled; nothing was replaced") << "\n";
      return 1;
    }
    printError(*error);
    return 1;
  }
}

}  // namespace zelk::cli
