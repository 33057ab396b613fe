// How long one key derivation takes at the defaults and at the bounds the reader enforces, so
// that the bounds can be checked against "about a minute and 4 GiB".
//
// With the argument one-block it derives one PBKDF2 block (32 bytes, 100000 iterations) and
// nothing else: a process of its own, on the same libraries as zelk, is the floor of a small
// file's encryption (bench/run.sh), whose two key blocks run side by side.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "crypto/kdf.h"

namespace {

template <typename F>
double seconds(F f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zelk;
  const Bytes salt(16, 1);
  if (argc == 2 && std::strcmp(argv[1], "one-block") == 0) {
    return pbkdf2HmacSha256("pw", salt, 100000, 32).size() == 32 ? 0 : 1;
  }
  const double pbkdf2 = seconds([&] { (void)pbkdf2HmacSha256("pw", salt, 100000, 64); });
  std::printf("- PBKDF2-HMAC-SHA-256, 64 bytes, 100000 iterations (default): %.3f s\n", pbkdf2);
  std::printf("- PBKDF2 at the bound of %lld iterations: about %.0f s (measured rate)\n",
              static_cast<long long>(kPbkdf2MaxIterations), pbkdf2 * kPbkdf2MaxIterations / 100000);
  const double header = seconds([&] { (void)pbkdf2HmacSha256("pw", salt, 10000, 32); });
  std::printf("- header key, 32 bytes, 10000 iterations: %.4f s\n", header);
  const double argonDefault = seconds([&] { (void)argon2id("pw", salt, 3, 4096, 1, 64); });
  std::printf("- Argon2id t=3 m=4 MiB p=1 (default): %.3f s\n", argonDefault);
  const double argonGiB = seconds([&] { (void)argon2id("pw", salt, 1, 1 << 20, 1, 64); });
  std::printf("- Argon2id t=1 m=1 GiB p=1: %.2f s\n", argonGiB);
  std::printf("- Argon2id at the work bound (t x m = %lld GiB passes, one lane): about %.0f s\n",
              static_cast<long long>(kArgon2MaxWorkKiB >> 20),
              argonGiB * (kArgon2MaxWorkKiB >> 20));
  return 0;
}
