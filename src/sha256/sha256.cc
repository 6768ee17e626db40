// SHA-256 on every host: the one-shot digest, built on the reusable state
// whose arithmetic the host half supplies.
#include "sha256/sha256.h"

namespace zu::sha256 {

base::Result<Sha256Digest> Sha256::Sum(std::string_view bytes) {
  Sha256 h;
  h.Update(bytes);
  Sha256Digest d;
  if (base::Error err = h.Final(d)) return err;
  return d;
}

}  // namespace zu::sha256
