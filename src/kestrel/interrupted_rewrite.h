// Finishing a rewrite that was cut short: the record found beside the file
// checked against the file, and the rewrite that finishes it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/file.h"
#include "kestrel/rewrite_plan.h"
#include "kestrel/rewrite_record.h"
#include "zu/base/error.h"
#include "zu/base/io.h"

namespace zu::kestrel {

// What the file to rewrite is, as the run found it under its lock.
struct rewriteTarget {
  base::FileIdentity identity;  // when the pass began
  std::string owner;            // the file's owner
  std::string user;             // the user running the rewrite
  std::string readID;           // the ID its readers find in it now
  size_t keep = kKeptPlaces;    // places a pass keeps
};

// The record's verdict: the rewrite that finishes the one it records, or
// why it does not prove itself.
struct recordCheck {
  std::optional<rewritePlan> plan;
  std::string refusal;
};

// Whether the record `stored` proves itself for the file behind `f`: it is a
// record, owned by the user running the rewrite, who owns the file too; it
// names this file (device, number and size); the ID the file's readers find
// is its old ID, its new one or a byte-wise mix of the two; and hashing the
// file with every place that holds one of those (the leftmost, then the
// leftmost behind it, ...) and the recorded signature window blanked gives
// its new ID, with at least one such place. Then the plan writes the new ID
// at all those places. A read error fails.
base::Result<recordCheck> checkRecord(base::ReadSeeker& f, const storedRecord& stored, const rewriteTarget& target);

}  // namespace zu::kestrel
