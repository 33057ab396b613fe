#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <openssl/crypto.h>

#include "cli.h"
#include "utils/local_time.h"

int main(int argc, char** argv) {
  // The process ends right after its work: OpenSSL's clean-up at exit, which frees what it set up
  // one allocation at a time, would only delay the end (about 0.4 ms, a percent of a small file's
  // encryption); the system takes the memory back whole.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  zelk::settleLocalTimeZone();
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
    std::fprintf(stderr, "zelk: error: write error on standard output%s%s\n", err != 0 ? ": " : "",
                 err != 0 ? std::strerror(err) : "");
    status = 1;
  }
  return status;
}
