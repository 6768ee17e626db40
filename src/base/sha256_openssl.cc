// SHA-256 on POSIX hosts: libcrypto's EVP digest interface, with the digest
// fetched once and one context reused across messages.
#include <openssl/evp.h>

#include <cstdlib>

#include "base/sha256.h"

namespace base {

namespace {

// libcrypto fails these calls only when it is out of memory or broken; the
// hash then cannot be computed at all, and going on would give wrong digests.
void Check(int ok) {
  if (ok != 1) std::abort();
}

}  // namespace

struct Sha256::State {
  EVP_MD* md = nullptr;
  EVP_MD_CTX* ctx = nullptr;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  state_->ctx = EVP_MD_CTX_new();
  if (state_->md == nullptr || state_->ctx == nullptr) std::abort();
  Reset();
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(state_->ctx);
  EVP_MD_free(state_->md);
}

void Sha256::Reset() { Check(EVP_DigestInit_ex(state_->ctx, state_->md, nullptr)); }

void Sha256::Update(std::string_view bytes) {
  if (bytes.empty()) return;
  Check(EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size()));
}

void Sha256::Final(std::span<char, kSha256Size> out) {
  unsigned int len = 0;
  Check(EVP_DigestFinal_ex(state_->ctx, reinterpret_cast<unsigned char*>(out.data()), &len));
  if (len != kSha256Size) std::abort();
}

}  // namespace base
