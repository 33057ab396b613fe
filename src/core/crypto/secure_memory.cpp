#include "crypto/secure_memory.h"

#include <openssl/crypto.h>

#include <atomic>

namespace zelk {

namespace {

std::atomic<WipeObserver> observer{nullptr};

}  // namespace

void wipeMemory(void* data, std::size_t length) {
  if (data == nullptr || length == 0) return;
  if (const WipeObserver o = observer.load(std::memory_order_relaxed)) o(data, length);
  OPENSSL_cleanse(data, length);
}

void setWipeObserver(WipeObserver o) {
  observer.store(o, std::memory_order_relaxed);
}

void Secret::clear() {
  wipeMemory(_bytes.data(), _bytes.size());
  _bytes.clear();
}

bool Secret::equals(const Secret& other) const {
  return size() == other.size() && (empty() || CRYPTO_memcmp(data(), other.data(), size()) == 0);
}

}  // namespace zelk
