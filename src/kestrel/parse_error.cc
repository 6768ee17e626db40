// The readers' shared error value and the shape of their parse errors.
#include "kestrel/parse_error.h"

namespace zu::kestrel {

const base::Error errKestrelMalformed = base::Error::New("malformed object file");

base::Error parseError(const std::string& name, base::Error cause) {
  return base::Error::Path("parse", name, std::move(cause));
}

}  // namespace zu::kestrel
