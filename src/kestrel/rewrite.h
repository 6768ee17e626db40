// The write mode's last step: Rewrite writes the new ID at the places the
// hash pass found and re-signs a Mach-O file; HoldsAt checks those places.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "zu/base/error.h"
#include "zu/base/io.h"

namespace zu::kestrel {

// Writes `id` at every offset of `pos` (in increasing order, never
// overlapping), in that order, then, for a Mach-O file whose code signature
// has exactly the size a fresh one takes, writes a fresh ad-hoc signature
// over it. Only the bytes of the occurrences and of the signature are
// written: occurrences with no byte between them go in one write of at most
// 1 MiB, every other one in a write of its own. The signature is made from
// the file's sequential reads from offset 0, whatever the read position
// when Rewrite is called (re-signing moves it). A signature of another size,
// a file without a __TEXT segment, or a signature that does not lie wholly
// inside the file is left alone; a signature over the header and load
// commands fails (errSignatureOverHeader) before anything is written.
base::Error Rewrite(base::FileIo& w, std::span<const int64_t> pos, std::string_view id);

// Rewrite, but the first occurrence is written after all the others: a run
// cut short leaves the first occurrence, where readers usually find the ID,
// as it was, and a write torn part-way is then never the only trace of the
// new ID unless it was the run's first.
base::Error rewriteFirstLast(base::FileIo& w, std::span<const int64_t> pos, std::string_view id);

// Whether `id` stands at every offset of `pos` (in increasing order, never
// overlapping). Occurrences up to 4096 bytes apart are read together, in
// reads of at most 1 MiB. False too when the data ends before an occurrence.
base::Result<bool> HoldsAt(base::ReaderAt& r, std::span<const int64_t> pos, std::string_view id);

}  // namespace zu::kestrel
