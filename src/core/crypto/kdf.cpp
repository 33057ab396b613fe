#include "crypto/kdf.h"

#include <argon2.h>
#include <nettle/hmac.h>
#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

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

namespace {

constexpr std::size_t kSha256Length = SHA256_DIGEST_SIZE;
// A block's thread runs the HMAC's compressions and nothing that recurses: a few KiB of stack.
constexpr std::size_t kHelperStackSize = 256 * 1024;

// One block of PBKDF2 (RFC 8018, 5.2): T_i = U_1 ^ U_2 ^ ... ^ U_c, U_1 = HMAC(P, S || INT(i)),
// U_j = HMAC(P, U_{j-1}). The keyed HMAC states are computed once; each iteration then costs the
// two compressions and nothing else, which is most of why this is faster than OpenSSL's PBKDF2.
void pbkdf2Block(ByteView password, ByteView salt, std::uint32_t iterations, std::uint32_t index,
                 std::uint8_t* out, std::size_t length) {
  static const std::uint8_t kNothing = 0;
  hmac_sha256_ctx ctx;
  hmac_sha256_set_key(&ctx, password.size(), password.empty() ? &kNothing : password.data());
  const std::uint8_t be[4] = {
      static_cast<std::uint8_t>(index >> 24), static_cast<std::uint8_t>(index >> 16),
      static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)};
  std::uint8_t u[kSha256Length];
  std::uint8_t t[kSha256Length];
  hmac_sha256_update(&ctx, salt.size(), salt.empty() ? &kNothing : salt.data());
  hmac_sha256_update(&ctx, sizeof be, be);
  hmac_sha256_digest(&ctx, kSha256Length, u);
  std::memcpy(t, u, kSha256Length);
  for (std::uint32_t j = 1; j < iterations; ++j) {
    hmac_sha256_update(&ctx, kSha256Length, u);
    hmac_sha256_digest(&ctx, kSha256Length, u);
    for (std::size_t k = 0; k < kSha256Length; ++k) t[k] ^= u[k];
  }
  std::memcpy(out, t, length);
  wipeMemory(&ctx, sizeof ctx);
  wipeMemory(u, sizeof u);
  wipeMemory(t, sizeof t);
}

}  // namespace

SecureBytes pbkdf2HmacSha256(std::string_view password, ByteView salt, std::int64_t iterations,
                             std::size_t length, const StopRequest* stop) {
  checkPbkdf2Iterations(iterations);
  if (length == 0) return {};
  const std::size_t blocks = (length + kSha256Length - 1) / kSha256Length;
  if (blocks > 0xFFFFFFFFu) throw CryptoError("PBKDF2 derivation failed: the output is too long");
  SecureBytes out(length);
  const ByteView pw(reinterpret_cast<const std::uint8_t*>(password.data()), password.size());
  const auto c = static_cast<std::uint32_t>(iterations);
  // The blocks do not depend on each other: the key material's two blocks run on two cores.
  const std::size_t threads =
      std::min<std::size_t>(blocks, std::max(1u, std::thread::hardware_concurrency()));
  auto share = [&](std::size_t first) {
    for (std::size_t b = first; b < blocks; b += threads) {
      // Between one block and the next on this thread; the point is told once, below.
      if (b != first && stop != nullptr && stop->requested()) return;
      const std::size_t offset = b * kSha256Length;
      pbkdf2Block(pw, salt, c, static_cast<std::uint32_t>(b + 1), out.data() + offset,
                  std::min(kSha256Length, length - offset));
    }
  };
  // The helpers are threads of their own rather than std::thread: a std::thread frees its state
  // on its own thread as it ends, and that first free of the thread makes the C library set up
  // memory for it (a mapping of 64 MiB, its first pages and four system calls), all before the
  // thread can be joined, and so on the way of a small file's encryption, whose key is its run.
  // A block needs little stack; a small one is mapped and given back at less cost.
  struct Helper {
    const decltype(share)* work;
    std::size_t first;
    pthread_t thread;
  };
  std::vector<Helper> helpers;
  helpers.reserve(threads);
  pthread_attr_t attributes;
  const bool attributesMade = pthread_attr_init(&attributes) == 0;
  if (attributesMade) (void)pthread_attr_setstacksize(&attributes, kHelperStackSize);
  std::size_t started = 1;
  for (; started < threads; ++started) {
    helpers.push_back({&share, started, {}});
    Helper& helper = helpers.back();
    const int rc = pthread_create(
        &helper.thread, attributesMade ? &attributes : nullptr,
        [](void* argument) -> void* {
          const auto* h = static_cast<const Helper*>(argument);
          (*h->work)(h->first);
          return nullptr;
        },
        &helper);
    if (rc != 0) {
      helpers.pop_back();
      break;  // no thread to be had: this thread takes the rest
    }
  }
  if (attributesMade) pthread_attr_destroy(&attributes);
  // Shares whose thread could not start are done here, after this thread's own.
  share(0);
  for (std::size_t s = started; s < threads; ++s) share(s);
  for (Helper& h : helpers) pthread_join(h.thread, nullptr);
  stopIfRequested(stop, StopPoint::betweenKeyBlocks);
  return out;
}

namespace {

// Argon2's blocks are computed from the password and the salt: they are secrets as much as the
// key they end in, and a core dump leaves them out.
int allocateArgon2Memory(std::uint8_t** memory, std::size_t bytes) {
  *memory = static_cast<std::uint8_t*>(allocateUndumped(bytes));
  return *memory ? ARGON2_OK : ARGON2_MEMORY_ALLOCATION_ERROR;
}

// libargon2 has wiped the memory before it hands it back.
void freeArgon2Memory(std::uint8_t* memory, std::size_t bytes) {
  releaseUndumped(memory, bytes);
}

}  // namespace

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
  ctx.allocate_cbk = allocateArgon2Memory;
  ctx.free_cbk = freeArgon2Memory;
  const int rc = argon2_ctx(&ctx, Argon2_id);
  if (rc != ARGON2_OK)
    throw CryptoError(std::string("Argon2id failed: ") + argon2_error_message(rc));
  return out;
}

}  // namespace zelk
