#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "cli.h"
#include "utils/local_time.h"

int main(int argc, char** argv) {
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
