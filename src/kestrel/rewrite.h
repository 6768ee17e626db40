// The write mode's last step: the new ID written at the places the pass
// found, in file order, then a fresh signature over a Mach-O file; and the
// check that those places still hold what the pass found there.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kestrel/place_search.h"
#include "zu/base/error.h"
#include "zu/base/io.h"

namespace zu::kestrel {

// Writes one ID at places handed over one at a time, in increasing order and
// never overlapping. Places with no byte between them go in one write of at
// most 1 MiB (or of one ID, if longer); every other place in a write of its
// own. No write covers a byte that is not a place's.
class placeWriter {
 public:
  placeWriter(base::WriterAt& w, std::string_view id) : w_(w), id_(id) {}
  base::Error Add(int64_t place);
  // Writes the places still held back; call once after the last Add.
  base::Error Flush();

 private:
  base::WriterAt& w_;
  std::string id_;
  std::string repeated_;  // the ID as many times as the longest run so far
  int64_t runStart_ = 0;  // the first place of the run held back
  size_t runLength_ = 0;  // places in that run
};

// Refuses (errSignatureOverHeader) a Mach-O file whose code signature would
// cover its header or load commands, before anything is written.
base::Error checkSignaturePlace(base::ReaderAt& r);

// For a Mach-O file whose code signature has exactly the size a fresh one
// takes, writes a fresh ad-hoc signature over it, made from the file's
// sequential reads from offset 0 (re-signing moves the read position). A
// signature of another size, a file without a __TEXT segment, or a signature
// that does not lie wholly inside the file is left alone.
base::Error Resign(base::FileIo& w);

// Writes `id` at every offset of `pos` (in increasing order, never
// overlapping), in that order and as placeWriter groups them, then re-signs
// the file as Resign does. A signature over the header and load commands
// fails before anything is written.
base::Error Rewrite(base::FileIo& w, std::span<const int64_t> pos, std::string_view id);

// Whether a place of `what` stands at every offset of `pos` (in increasing
// order, never overlapping). Places up to 4096 bytes apart are read
// together, in reads of at most 1 MiB. False too when the data ends before a
// place.
base::Result<bool> HoldsAt(base::ReaderAt& r, std::span<const int64_t> pos, const placeSearch& what);

}  // namespace zu::kestrel
