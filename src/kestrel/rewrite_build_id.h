// The write mode's test seams: RewriteBuildId with a hook between the hash pass
// and the rewrite, where a test lets another process change the file, one in
// front of every write, where a test stops the run part-way, and the bound on
// the places a pass keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "kestrel/find_and_hash.h"
#include "zu/base/error.h"
#include "zu/base/io.h"
#include "zu/kestrel/kestrel.h"

namespace zu::kestrel {

struct rewriteHooks {
  // Called after the hash pass, while the file is locked and before it is
  // opened for writing.
  std::function<void()> betweenPasses;
  // Called for every positioned write to the file (the places and the
  // signature, not the record) in place of the write itself, with the file
  // to write to: it may write all, part or none of the bytes, and report
  // what it likes.
  std::function<base::IoResult(base::WriterAt& file, std::string_view bytes, int64_t off)> write;
  // Places a pass keeps; past them the write pass finds the rest again.
  size_t keep = kKeptPlaces;
};

// RewriteBuildId with the hooks that are set.
base::Result<std::string> rewriteBuildIdWith(const std::string& name, const RewriteNotice& notice,
                                             const rewriteHooks& hooks);

}  // namespace zu::kestrel
