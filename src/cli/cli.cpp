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
#include "logger.h"
#include "pwned.h"
#include "services/file_decryption_service.h"
#include "services/file_encryption_service.h"
#include "tools/checksum.h"
#include "tools/password_generator.h"
#include "version.h"

namespace zelk::cli {

namespace {

constexpr const char* kUsage =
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
    "Run 'zelk help <command>' or 'zelk <command> --help' for the options of a command.\n";

// Paragraphs that several commands' usage texts end with, written once (string literals, so that
// each usage text stays one constant).
#define ZELK_BATCHES_HELP                                                                      \
  "BATCHES: several files are handled at the same time, one per processor core, with at\n"     \
  "most half of the memory for their key derivations at once. One that fails stops no\n"       \
  "other. At the end each file's outcome is told in the order given: what was written (or\n"   \
  "\"FILE: OK\") on standard output, \"zelk: error: FILE: ...\" on standard error; the exit\n" \
  "status is 1 when any failed. Questions about taken names come one at a time.\n"             \
  "\n"
#define ZELK_OPERANDS_HELP                                                               \
  "Options come before the files: from the first file (or --) on, every argument is a\n" \
  "file, also one that begins with '-'. An option that takes a value is given once.\n"
// The same where '-' stands for standard input.
#define ZELK_PIPE_OPERANDS_HELP                                                              \
  "Options come before the files: from the first file (or --) on, every argument is a\n"     \
  "file, also one that begins with '-'; only a lone '-' may still be followed by options.\n" \
  "A file named '-' is given as ./-. An option that takes a value is given once.\n"

constexpr const char* kEncryptUsage =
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
    "\n" ZELK_BATCHES_HELP ZELK_PIPE_OPERANDS_HELP;

constexpr const char* kDecryptUsage =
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
    "\n" ZELK_BATCHES_HELP ZELK_PIPE_OPERANDS_HELP;

constexpr const char* kVerifyUsage =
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
    "\n" ZELK_BATCHES_HELP ZELK_PIPE_OPERANDS_HELP;

constexpr const char* kChecksumUsage =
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
    "\n" ZELK_OPERANDS_HELP;

constexpr const char* kGenpassUsage =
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
    "  --help                      show this text\n";

constexpr const char* kPwnedUsage =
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
    "  --help                      show this text\n";

// With the data on standard input, the password must come from elsewhere.
constexpr const char* kPasswordBesideData =
    "the data comes from standard input, so the password cannot: give --password-file FILE or "
    "type it on the terminal";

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
      throw std::runtime_error("the password in " + shownAs + " is longer than 64 KiB");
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
  if (name == "-") return firstLine(STDIN_FILENO, "standard input");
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
  if (n < 0 && line.empty()) throw std::runtime_error("cannot read the password from the terminal");
  if (n == 0 && line.empty()) throw std::runtime_error("no password was entered");
  return line;
}

Secret askPassword(bool twice) {
  const File tty = File::adopt(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC), "/dev/tty");
  if (!tty.isOpen()) {
    throw std::runtime_error("there is no terminal to ask for the password; use --password-file");
  }
  Secret first = askOnTerminal(tty.fd(), "Password: ");
  if (twice) {
    const Secret second = askOnTerminal(tty.fd(), "Confirm password: ");
    if (!first.equals(second)) throw std::runtime_error("the passwords do not match");
  }
  return first;
}

std::int64_t parseInteger(const std::string& option, const std::string& text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) {
    throw UsageError(option + " needs an integer, not '" + text + "'");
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
        throw UsageError(arg + " is given more than once");
      }
      valued.push_back(arg);
      if (inlineValue) return *inlineValue;
      if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
      return args[++i];
    };
    // An option without a value: "--no-digits=no" must not pass for its opposite.
    auto flag = [&] {
      if (inlineValue) throw UsageError(arg + " takes no value");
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
        throw UsageError("--cipher is aes-256 or chacha20, not '" + v + "'");
    } else if (encrypt && arg == "--kdf") {
      const std::string v = value();
      if (v == "pbkdf2")
        o.kdf = "PBKDF2";
      else if (v == "argon2")
        o.kdf = "Argon2";
      else
        throw UsageError("--kdf is pbkdf2 or argon2, not '" + v + "'");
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
      if (o.output->empty()) throw UsageError("--output needs a file or a folder");
    } else if ((encrypt || command == "decrypt") && (arg == "--force" || arg == "--keep-both")) {
      const TakenChoice choice = arg == "--force" ? TakenChoice::replace : TakenChoice::keepBoth;
      flag();
      if (o.whenTaken && *o.whenTaken != choice) {
        throw UsageError("--force and --keep-both exclude each other");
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
        throw UsageError("--algorithm is md5, sha1 or sha256, not '" + v + "'");
    } else if (checksum && arg == "--expect") {
      o.expected = value();
      if (!hasExpectedValue(*o.expected)) throw UsageError("--expect needs a checksum");
    } else if (genpass && arg == "--length") {
      const std::int64_t length = parseInteger(arg, value());
      if (length < kMinPasswordLength || length > kMaxPasswordLength) {
        throw UsageError("--length is " + std::to_string(kMinPasswordLength) + " to " +
                         std::to_string(kMaxPasswordLength) + ", not " + std::to_string(length));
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
      throw UsageError("unknown option " + typed);
    }
  }
  if (o.help) return o;
  if (genpass) {
    if (!o.files.empty()) throw UsageError("genpass takes no file");
    if (passwordPool(o.categories).empty()) throw UsageError("no category of characters is left");
    return o;
  }
  if (pwned) {
    if (!o.files.empty()) throw UsageError("pwned takes no file");
    return o;
  }
  if (checksum) {
    if (o.files.empty()) throw UsageError("no file given");
    if (o.expected && o.files.size() != 1) throw UsageError("--expect takes exactly one file");
    return o;
  }
  // A cost given for the derivation that was not chosen would be silently ignored.
  if (o.kdf == "Argon2" && o.iterations) {
    throw UsageError("--iterations applies only with --kdf pbkdf2");
  }
  if (o.kdf == "PBKDF2") {
    for (const auto& [given, name] : {std::pair{o.passes.has_value(), "--argon2-passes"},
                                      std::pair{o.memory.has_value(), "--argon2-memory"},
                                      std::pair{o.lanes.has_value(), "--argon2-lanes"}}) {
      if (given) throw UsageError(std::string(name) + " applies only with --kdf argon2");
    }
  }
  if (o.files.empty()) throw UsageError("no file given");
  const bool several = o.files.size() > 1;
  if (several && std::find(o.files.begin(), o.files.end(), "-") != o.files.end()) {
    throw UsageError("'-' (standard input) is given alone, not with other files");
  }
  if (o.output == "-" && several && (o.each || decrypt)) {
    throw UsageError("-o - (standard output) takes the output of one run, not of several");
  }
  if (fromPipe(o) && o.passwordFile == "-") {
    throw UsageError(kPasswordBesideData);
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
      char line[128];
      std::snprintf(line, sizeof line, "\r\033[K%s %3d %% (%.1f of %.1f MiB)", _verb, percent,
                    static_cast<double>(done) / mib, static_cast<double>(total) / mib);
      writeProgressLine(line);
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
      char line[128];
      std::snprintf(line, sizeof line, "\r\033[K%s %zu files %3d %% (%zu done)", _verb,
                    _shares.size(),
                    static_cast<int>(100.0 * sum / static_cast<double>(_shares.size())), finished);
      writeProgressLine(line);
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

// Each file in turn; one that fails is reported and the others are still done.
int printChecksums(const Options& o) {
  int status = 0;
  for (const std::string& name : o.files) {
    try {
      std::optional<std::string> hex;
      {
        TerminalProgress progress("hashing");
        hex = fileChecksum(name, o.algorithm, progress.callback());
      }
      std::cout << shownName(checksumLine(*hex, name)) << std::endl;
      if (o.expected) {
        const bool matches = checksumMatches(*hex, *o.expected);
        std::cout << (matches ? "match: the checksum is the one expected"
                              : "no match: the checksum differs from the one expected")
                  << std::endl;
        if (!matches) status = 1;
      }
    } catch (const std::exception& e) {
      std::cerr << "zelk: error: " << printable(errorText(e)) << "\n";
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
  const std::string question = "\r\033[K" + namesOf(taken) +
                               (taken.size() == 1 ? " exists" : " exist") + ". Replace? [y/N] ";
  if (::write(tty.fd(), question.data(), question.size()) < 0) throw OutputExists(taken.front());
  std::string answer;
  char c = 0;
  while (::read(tty.fd(), &c, 1) == 1 && c != '\n') answer.push_back(c);
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES"
             ? TakenChoice::replace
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

// What a failure says after "zelk: error: " (nothing for a cancelled run, which is no error).
std::optional<std::string> errorOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const OutputExists& e) {
    return printable(e.path().string()) +
           " exists and was not replaced (--force replaces it, --keep-both writes the new file "
           "beside it)";
  } catch (const Cancelled&) {
    return std::nullopt;
  } catch (const std::exception& e) {
    const std::string text = errorText(e);
    // The header's checks are where a wrong password shows; the text alone does not say so.
    return printable(text) +
           (pointsToWrongPassword(text) ? " (wrong password, or the container is damaged)" : "");
  } catch (...) {
    return std::string("unknown error");
  }
}

// With several files each on its own, -o names the folder they all go into.
std::optional<std::filesystem::path> outputFolder(const Options& o) {
  if (!o.output) return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::is_directory(*o.output, ec)) {
    throw UsageError("with several files -o names the folder they go into, and it must exist: " +
                     *o.output);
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
  progress.emplace(command == "encrypt"   ? "encrypting"
                   : command == "decrypt" ? "decrypting"
                                          : "verifying",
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
    const std::optional<std::string> error = errorOf(outcomes[i].failure);
    if (error) {
      std::cerr << "zelk: error: " << printable(o.files[i]) << ": " << *error << "\n";
    } else {
      std::cerr << "zelk: " << printable(o.files[i]) << ": cancelled; nothing was replaced\n";
    }
  }
  std::cout.flush();
  if (failed == 0) return 0;
  std::cerr << "zelk: " << failed << " of " << outcomes.size() << " files failed\n";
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
        "standard input has no name to take into a folder: give -o the container's name");
  }
  return output / (std::filesystem::path(o.files.front()).filename().string() + ".zelk");
}

int execute(const std::string& command, const Options& o) {
  if (command == "checksum") return printChecksums(o);
  if (command == "genpass") return printPassword(o);
  const bool piped = command != "pwned" && fromPipe(o);
  if (piped && o.passwordFile && isStandardInput(*o.passwordFile)) {
    throw UsageError(kPasswordBesideData);
  }
  // Binary data on a terminal would be garbage at best, and escape sequences at worst.
  const bool toStandardOutput = command != "pwned" && toPipe(command, o);
  if (toStandardOutput && ::isatty(STDOUT_FILENO) == 1) {
    throw UsageError("standard output is a terminal: redirect it, or give -o FILE");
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
  if (password.empty()) throw std::runtime_error("the password is empty");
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
      TerminalProgress progress("encrypting");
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
      TerminalProgress progress("decrypting");
      args.progress = progress.callback();
      result = FileDecryptionService::instance().decryptFile(args);
    }
    if (!toStandardOutput) {
      for (const std::string& line : writtenBy(result)) std::cout << shownName(line) << "\n";
    }
  } else {
    {
      TerminalProgress progress("verifying");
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
    std::cerr << kUsage;
    return 2;
  }
  const std::string& command = args[0];
  const auto usageOf = [](const std::string& name) -> const char* {
    return name == "encrypt"    ? kEncryptUsage
           : name == "decrypt"  ? kDecryptUsage
           : name == "verify"   ? kVerifyUsage
           : name == "checksum" ? kChecksumUsage
           : name == "genpass"  ? kGenpassUsage
           : name == "pwned"    ? kPwnedUsage
                                : nullptr;
  };
  const auto unknown = [](const std::string& name) {
    std::cerr << "zelk: error: unknown command '" << printable(name) << "'\n\n" << kUsage;
    return 2;
  };
  if (command == "--help" || command == "-h" || command == "help") {
    // `zelk help COMMAND` is that command's usage, as `zelk COMMAND --help` is.
    if (args.size() == 2) {
      const char* usage = usageOf(args[1]);
      if (usage == nullptr) return unknown(args[1]);
      std::cout << usage;
      return 0;
    }
    if (args.size() > 2) {
      std::cerr << "zelk: error: help takes at most one command\n\n" << kUsage;
      return 2;
    }
    std::cout << kUsage;
    return 0;
  }
  if (command == "--version") {
    std::cout << "zelk " << kVersion << "\n";
    return 0;
  }
  const char* usage = usageOf(command);
  if (usage == nullptr) return unknown(command);
  try {
    const Options options = parse(command, args);
    if (options.help) {
      std::cout << usage;
      return 0;
    }
    return execute(command, options);
  } catch (const UsageError& e) {
    std::cerr << "zelk: error: " << printable(e.what()) << "\n\n" << usage;
    return 2;
  } catch (const OutputExists& e) {
    std::cerr << "zelk: error: " << printable(e.path().string())
              << " exists and was not replaced (--force replaces it, --keep-both writes the new "
                 "file beside it)\n";
    return 1;
  } catch (const Cancelled&) {
    std::cerr << "zelk: cancelled; nothing was replaced\n";
    return 1;
  } catch (const std::exception& e) {
    const std::string text = errorText(e);
    // The header's checks are where a wrong password shows; the text alone does not say so.
    const char* hint =
        pointsToWrongPassword(text) ? " (wrong password, or the container is damaged)" : "";
    std::cerr << "zelk: error: " << printable(text) << hint << "\n";
    return 1;
  }
}

}  // namespace zelk::cli
