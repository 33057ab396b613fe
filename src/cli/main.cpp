#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <openssl/crypto.h>

#include "cli.h"
#include "l10n.h"
#include "utils/local_time.h"

int main(int argc, char** argv) {
  // The process ends right after its work: OpenSSL's clean-up at exit, which frees what it set up
  // one allocation at a time, would only delay the end (about 0.4 ms, a percent of a small file's
  // encryption); the system takes the memory back whole.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  zelk::settleLocalTimeZone();
  zelk::cli::setUpMessages();
  int status = zelk::cli::run(std::vector<std::string>(argv + 1, argv + argc));
  // Results that never reached their reader (a full disk, a closed descriptor) are a failure:
  // the error shows only when standard output is flushed and closed.
  errno = 0;
  std::cout.flush();
  const bool lost = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
  const int flushError = errno;
  const bool closeFailed = std::fclose(stdout) != 0;
  if (lost || closeFailed) {
    const int err = flushError != 0 ? flushError : errno;
    const std::string message =
        err != 0
            ? zelk::cli::format(zelk::cli::tr("zelk: error: write error on standard output: %s"),
                                std::strerror(err))
            : std::string(zelk::cli::tr("zelk: error: write error on standard output"));
    std::fprintf(stderr, "%s\n", message.c_str());
    status = 1;
  }
  return status;
}
