#pragma once
// The one way the engine owns a C library's handle: std::unique_ptr with the library's own free
// function, e.g. std::unique_ptr<EVP_CIPHER_CTX, FreeWith<&EVP_CIPHER_CTX_free>>. File
// descriptors are owned by File (io/file.h).
namespace zelk {

template <auto Free>
struct FreeWith {
  template <typename T>
  void operator()(T* handle) const noexcept {
    Free(handle);
  }
};

}  // namespace zelk
