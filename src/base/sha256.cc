// SHA-256 on every host: the one-shot digest, built on the reusable state
// whose arithmetic the host half supplies.
#include "base/sha256.h"

namespace zu::base {

Result<Sha256Digest> Sha256::Sum(std::string_view bytes) {
  Sha256 h;
  h.Update(bytes);
  Sha256Digest d;
  if (Error err = h.Final(d)) return err;
  return d;
}

}  // namespace zu::base
