// Error kinds: the refusals' causes and the walk that names the kind of an
// error by the cause it wraps.
#include "zu/kestrel/error_kind.h"

#include "kestrel/parse_error.h"
#include "kestrel/refusal_causes.h"

namespace zu::kestrel {

const base::Error errNoBuildId = base::Error::New("no build ID to rewrite");
const base::Error errNoSlash = base::Error::New("build ID has no \"/\"");
const base::Error errIdLength = base::Error::New("build ID length mismatch");
const base::Error errChanged = base::Error::New("file changed while it was being rewritten");

ErrorKind KindOf(const base::Error& err) {
  if (!err) return ErrorKind::kNone;
  // The data ending before the layout does is a file cut short.
  if (err.Is(errKestrelMalformed) || err.Is(base::Eof()) || err.Is(base::UnexpectedEof())) {
    return ErrorKind::kMalformed;
  }
  if (err.Is(errNoBuildId)) return ErrorKind::kNoBuildId;
  if (err.Is(errNoSlash)) return ErrorKind::kNoSlash;
  if (err.Is(errIdLength)) return ErrorKind::kIdLength;
  if (err.Is(errChanged)) return ErrorKind::kChanged;
  return ErrorKind::kIo;
}

}  // namespace zu::kestrel
