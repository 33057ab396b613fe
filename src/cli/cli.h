#pragma once
// The `zelk` command line: encrypt, decrypt and verify over the same engine as the window.
#include <string>
#include <vector>

namespace zelk::cli {

// Runs one command line (without the program name) and returns the exit status: 0 success,
// 1 failure, 2 usage error.
int run(const std::vector<std::string>& args);

}  // namespace zelk::cli
