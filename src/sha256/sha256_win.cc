// SHA-256 on Windows: the system's CNG (BCrypt) provider, opened once per
// process, and one reusable hash object per state.
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "sha256/sha256.h"

namespace zu::sha256 {

namespace {

// "sha256: WHAT: status 0x...".
base::Error providerError(const char* what, NTSTATUS status) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(status));
  return base::Error::New(std::string("sha256: ") + what + ": status " + code);
}

// The provider handle may be shared by every state of every thread; it is
// opened once, and a failure to open it is kept.
struct provider {
  BCRYPT_ALG_HANDLE alg = nullptr;
  base::Error err;
};

const provider& sharedProvider() {
  static const provider p = [] {
    provider q;
    NTSTATUS status = BCryptOpenAlgorithmProvider(&q.alg, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_HASH_REUSABLE_FLAG);
    if (!BCRYPT_SUCCESS(status)) {
      q.alg = nullptr;
      q.err = providerError("cannot open the SHA-256 provider", status);
    }
    return q;
  }();
  return p;
}

}  // namespace

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  // Bytes were fed since the hash was last finished: a reusable hash starts
  // over only when it is finished, so Reset finishes it into the void.
  bool dirty = false;
  base::Error broken;  // making the state failed: nothing can be hashed
  base::Error failed;  // the current message failed
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  const provider& p = sharedProvider();
  if (p.err) {
    state_->broken = p.err;
    return;
  }
  // The system allocates the hash object itself (a null buffer).
  NTSTATUS status = BCryptCreateHash(p.alg, &state_->hash, nullptr, 0, nullptr, 0, BCRYPT_HASH_REUSABLE_FLAG);
  if (!BCRYPT_SUCCESS(status)) {
    state_->hash = nullptr;
    state_->broken = providerError("cannot make a hash object", status);
  }
}

Sha256::~Sha256() {
  if (state_->hash != nullptr) BCryptDestroyHash(state_->hash);
}

void Sha256::Reset() {
  state_->failed = base::Error();
  if (state_->broken || !state_->dirty) return;
  UCHAR discard[kSha256Size];
  NTSTATUS status = BCryptFinishHash(state_->hash, discard, sizeof discard, 0);
  if (!BCRYPT_SUCCESS(status)) state_->failed = providerError("cannot start a digest", status);
  state_->dirty = false;
}

void Sha256::Update(std::string_view bytes) {
  if (state_->broken || state_->failed) return;
  // BCryptHashData takes a 32-bit length; larger inputs go in pieces.
  constexpr size_t kPiece = size_t{1} << 30;
  while (!bytes.empty()) {
    size_t n = std::min(bytes.size(), kPiece);
    // The input is only read; the parameter is not const in the header.
    auto* p = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
    state_->dirty = true;
    NTSTATUS status = BCryptHashData(state_->hash, p, static_cast<ULONG>(n), 0);
    if (!BCRYPT_SUCCESS(status)) {
      state_->failed = providerError("cannot hash", status);
      return;
    }
    bytes.remove_prefix(n);
  }
}

base::Error Sha256::Final(std::span<char, kSha256Size> out) {
  std::fill(out.begin(), out.end(), '\0');
  if (state_->broken) return state_->broken;
  if (state_->failed) return state_->failed;
  NTSTATUS status = BCryptFinishHash(state_->hash, reinterpret_cast<PUCHAR>(out.data()), kSha256Size, 0);
  state_->dirty = false;
  if (!BCRYPT_SUCCESS(status)) {
    state_->failed = providerError("cannot finish a digest", status);
    std::fill(out.begin(), out.end(), '\0');
  }
  return state_->failed;
}

}  // namespace zu::sha256
