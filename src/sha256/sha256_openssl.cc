// SHA-256 on POSIX hosts: libcrypto's EVP digest interface, with the digest
// fetched once and one context reused across messages. libcrypto is set up
// without reading any configuration file, so no openssl.cnf (nor the file
// OPENSSL_CONF names) can take SHA-256 away or make the program read files.
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <string>

#include "sha256/sha256.h"

namespace zu::sha256 {

namespace {

// "sha256: WHAT: " and libcrypto's own account of the failure, if it kept one.
base::Error libraryError(const char* what) {
  std::string msg = std::string("sha256: ") + what;
  if (unsigned long code = ERR_get_error()) {
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof text);
    msg += std::string(": ") + text;
  }
  ERR_clear_error();
  return base::Error::New(std::move(msg));
}

}  // namespace

struct Sha256::State {
  EVP_MD* md = nullptr;
  EVP_MD_CTX* ctx = nullptr;
  base::Error broken;  // making the state failed: nothing can be hashed
  base::Error failed;  // the current message failed
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  // The first initialisation wins: once told not to load a configuration,
  // libcrypto never loads one, whoever asks later.
  if (OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) != 1) {
    state_->broken = libraryError("cannot initialise libcrypto");
    return;
  }
  state_->md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (state_->md == nullptr) {
    state_->broken = libraryError("cannot fetch SHA256");
    return;
  }
  state_->ctx = EVP_MD_CTX_new();
  if (state_->ctx == nullptr) {
    state_->broken = libraryError("cannot make a digest context");
    return;
  }
  Reset();
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(state_->ctx);
  EVP_MD_free(state_->md);
}

void Sha256::Reset() {
  state_->failed = base::Error();
  if (state_->broken) return;
  if (EVP_DigestInit_ex(state_->ctx, state_->md, nullptr) != 1) {
    state_->failed = libraryError("cannot start a digest");
  }
}

void Sha256::Update(std::string_view bytes) {
  if (bytes.empty() || state_->broken || state_->failed) return;
  if (EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size()) != 1) {
    state_->failed = libraryError("cannot hash");
  }
}

base::Error Sha256::Final(std::span<char, kSha256Size> out) {
  std::fill(out.begin(), out.end(), '\0');
  if (state_->broken) return state_->broken;
  if (state_->failed) return state_->failed;
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(state_->ctx, reinterpret_cast<unsigned char*>(out.data()), &len) != 1) {
    state_->failed = libraryError("cannot finish a digest");
  } else if (len != kSha256Size) {
    state_->failed = base::Error::New("sha256: digest of " + std::to_string(len) + " bytes");
  }
  if (state_->failed) std::fill(out.begin(), out.end(), '\0');
  return state_->failed;
}

}  // namespace zu::sha256
