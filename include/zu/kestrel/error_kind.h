// What went wrong in a build-ID read or rewrite, as a value a caller can
// test: the error's message says it to a person, its kind to a program.
#pragma once

#include "zu/base/error.h"
#include "zu/base/export.h"

namespace zu::kestrel {

enum class ErrorKind {
  kNone,       // success: the error is empty
  kMalformed,  // the file is not what its layout promises, or ends before it does
  kNoBuildId,  // a rewrite of a file that carries no build ID
  kNoSlash,    // a rewrite of a build ID without "/": no content part to recompute
  kIdLength,   // the new ID would not have the old one's length
  kChanged,    // another program changed the file during the rewrite; nothing written
  kIo,         // opening, locking, reading or writing the file failed
};

// The kind of an error that ReadBuildId or RewriteBuildId returned, or any
// error that wraps one. Errors of other origins are kIo.
ZU_API ErrorKind KindOf(const base::Error& err);

}  // namespace zu::kestrel
