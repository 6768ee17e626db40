// The readers' shared error value and the shape of their parse errors.
#include "kestrel/parse_error.h"

namespace zu::kestrel {

const base::Error errKestrelMalformed = base::Error::New("malformed object file");

base::Error parseError(const std::string& name, base::Error cause) {
  // A failed read names its operation and path and stays what it is, as do
  // the ends of data, which KindOf knows; any other cause is a message that
  // tells what is wrong with the layout, and it wraps errKestrelMalformed
  // for KindOf to find.
  const bool known = cause.Is(errKestrelMalformed) || cause.Is(base::Eof()) || cause.Is(base::UnexpectedEof());
  if (!known && !cause.IsPathError()) {
    cause = base::Error::Wrap(cause.message(), errKestrelMalformed);
  }
  return base::Error::Path("parse", name, std::move(cause));
}

}  // namespace zu::kestrel
