#include "crypto/kdf.h"

#include <argon2.h>
#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "errors.h"

namespace zelk {

namespace {

[[noreturn]] void invalid(const std::string& text) {
  throw std::invalid_argument(text);
}

std::string str(std::int64_t v) {
  return std::to_string(v);
}

}  // namespace

void checkPbkdf2Iterations(std::int64_t iterations, const std::string& name, std::int64_t maximum) {
  if (iterations < kPbkdf2MinIterations) {
    invalid("Invalid argument: PBKDF2 " + name + " " + str(iterations) + " must be at least " +
            str(kPbkdf2MinIterations));
  }
  if (iterations > maximum) {
    invalid("Invalid argument: PBKDF2 " + name + " " + str(iterations) + " exceed the limit of " +
            str(maximum));
  }
}

void checkArgon2Parameters(std::int64_t iterations, std::int64_t memoryKiB,
                           std::int64_t parallelism) {
  if (parallelism < 1) {
    invalid("Invalid argument: Argon2 parallelism " + str(parallelism) + " must be at least 1");
  }
  if (parallelism > kArgon2MaxLanes) {
    invalid("Invalid argument: Argon2 parallelism " + str(parallelism) + " exceeds the limit of " +
            str(kArgon2MaxLanes));
  }
  if (memoryKiB < 8 * parallelism) {
    invalid("Invalid argument: Argon2 memory " + str(memoryKiB) +
            " KiB must be at least 8 x parallelism (" + str(8 * parallelism) + " KiB)");
  }
  if (memoryKiB > kArgon2MaxMemoryKiB) {
    invalid("Invalid argument: Argon2 memory " + str(memoryKiB) + " KiB exceeds the limit of " +
            str(kArgon2MaxMemoryKiB) + " KiB");
  }
  if (iterations < 1) {
    invalid("Invalid argument: Argon2 iterations " + str(iterations) + " must be at least 1");
  }
  if (iterations > kArgon2MaxPasses) {
    invalid("Invalid argument: Argon2 iterations " + str(iterations) + " exceed the limit of " +
            str(kArgon2MaxPasses));
  }
  if (iterations * memoryKiB > kArgon2MaxWorkKiB) {
    invalid("Invalid argument: Argon2 iterations x memory " + str(iterations) + " x " +
            str(memoryKiB) + " KiB exceeds the limit of " + str(kArgon2MaxWorkKiB) + " KiB");
  }
}

SecureBytes pbkdf2HmacSha256(std::string_view password, ByteView salt, std::int64_t iterations,
                             std::size_t length) {
  checkPbkdf2Iterations(iterations);
  SecureBytes out(length);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                        static_cast<int>(length), out.data()) != 1) {
    throw CryptoError("PBKDF2 derivation failed");
  }
  return out;
}

SecureBytes argon2id(std::string_view password, ByteView salt, std::int64_t iterations,
                     std::int64_t memoryKiB, std::int64_t parallelism, std::size_t length,
                     ByteView secret, ByteView associatedData) {
  checkArgon2Parameters(iterations, memoryKiB, parallelism);
  SecureBytes out(length);
  // argon2_context takes non-const buffers and, with the flags below, wipes password and secret
  // as soon as it has hashed them; the copies keep the caller's bytes out of that.
  SecureBytes pwd(password.begin(), password.end());
  Bytes saltCopy(salt.begin(), salt.end());
  SecureBytes secretCopy(secret.begin(), secret.end());
  Bytes adCopy(associatedData.begin(), associatedData.end());
  const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  argon2_context ctx{};
  ctx.out = out.data();
  ctx.outlen = static_cast<uint32_t>(length);
  ctx.pwd = pwd.empty() ? nullptr : pwd.data();
  ctx.pwdlen = static_cast<uint32_t>(pwd.size());
  ctx.salt = saltCopy.empty() ? nullptr : saltCopy.data();
  ctx.saltlen = static_cast<uint32_t>(saltCopy.size());
  ctx.secret = secretCopy.empty() ? nullptr : secretCopy.data();
  ctx.secretlen = static_cast<uint32_t>(secretCopy.size());
  ctx.ad = adCopy.empty() ? nullptr : adCopy.data();
  ctx.adlen = static_cast<uint32_t>(adCopy.size());
  ctx.t_cost = static_cast<uint32_t>(iterations);
  ctx.m_cost = static_cast<uint32_t>(memoryKiB);
  ctx.lanes = static_cast<uint32_t>(parallelism);
  // The tag does not depend on the number of threads, only on the lanes.
  ctx.threads = static_cast<uint32_t>(std::min<std::int64_t>(parallelism, hw));
  ctx.version = ARGON2_VERSION_13;
  ctx.flags = ARGON2_FLAG_CLEAR_PASSWORD | ARGON2_FLAG_CLEAR_SECRET;
  const int rc = argon2_ctx(&ctx, Argon2_id);
  if (rc != ARGON2_OK)
    throw CryptoError(std::string("Argon2id failed: ") + argon2_error_message(rc));
  return out;
}

}  // namespace zelk
