// The write mode's test seams: RewriteBuildId with a hook between the hash pass
// and the rewrite, where a test lets another process change the file, and
// one in front of every write, where a test makes a write fail part-way.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "zu/base/error.h"
#include "zu/base/io.h"
#include "zu/kestrel/kestrel.h"

namespace zu::kestrel {

struct writeHooks {
  // Called after the hash passes, while the file is locked and before it is
  // opened for writing.
  std::function<void()> betweenPasses;
  // Called for every positioned write of the rewrite in place of the write
  // itself, with the file to write to: it may write all, part or none of
  // the bytes, and report what it likes.
  std::function<base::IoResult(base::WriterAt& file, std::string_view bytes, int64_t off)> write;
};

// RewriteBuildId with the hooks that are set.
base::Result<std::string> writeFileWith(const std::string& name, const writeHooks& hooks);

}  // namespace zu::kestrel
