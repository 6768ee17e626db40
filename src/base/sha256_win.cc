// SHA-256 on Windows: the system's CNG (BCrypt) provider, opened once per
// process, and one reusable hash object per state.
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <cstdlib>

#include "base/sha256.h"

namespace base {

namespace {

// The provider fails these calls only when it is missing or broken; the hash
// then cannot be computed at all, and going on would give wrong digests.
void Check(NTSTATUS status) {
  if (!BCRYPT_SUCCESS(status)) std::abort();
}

// The provider handle may be shared by every state of every thread.
BCRYPT_ALG_HANDLE Provider() {
  static const BCRYPT_ALG_HANDLE alg = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    Check(BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr,
                                      BCRYPT_HASH_REUSABLE_FLAG));
    return h;
  }();
  return alg;
}

}  // namespace

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  // Bytes were fed since the hash was last finished: a reusable hash starts
  // over only when it is finished, so Reset finishes it into the void.
  bool dirty = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  // The system allocates the hash object itself (a null buffer).
  Check(BCryptCreateHash(Provider(), &state_->hash, nullptr, 0, nullptr, 0,
                         BCRYPT_HASH_REUSABLE_FLAG));
}

Sha256::~Sha256() { BCryptDestroyHash(state_->hash); }

void Sha256::Reset() {
  if (!state_->dirty) return;
  UCHAR discard[kSha256Size];
  Check(BCryptFinishHash(state_->hash, discard, sizeof discard, 0));
  state_->dirty = false;
}

void Sha256::Update(std::string_view bytes) {
  // BCryptHashData takes a 32-bit length; larger inputs go in pieces.
  constexpr size_t kPiece = size_t{1} << 30;
  while (!bytes.empty()) {
    size_t n = std::min(bytes.size(), kPiece);
    // The input is only read; the parameter is not const in the header.
    auto* p = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
    Check(BCryptHashData(state_->hash, p, static_cast<ULONG>(n), 0));
    state_->dirty = true;
    bytes.remove_prefix(n);
  }
}

void Sha256::Final(std::span<char, kSha256Size> out) {
  Check(BCryptFinishHash(state_->hash, reinterpret_cast<PUCHAR>(out.data()), kSha256Size, 0));
  state_->dirty = false;
}

}  // namespace base
