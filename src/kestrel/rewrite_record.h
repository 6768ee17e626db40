// The record a rewrite keeps beside the file while it writes: what a later
// run needs to finish the rewrite if this one is cut short, its text and
// where it lives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kestrel/signature_window.h"
#include "zu/base/error.h"

namespace zu::kestrel {

// What names the record of a rewrite of FILE: FILE followed by this, in the
// same directory.
inline constexpr std::string_view kRecordSuffix = ".kestrel-rewrite";

// The file the rewrite is of (its device, its number there and its size as
// hashed), the ID it replaces and the one it writes, and the window of the
// code signature that the hash left out.
struct rewriteRecord {
  uint64_t device = 0;
  uint64_t index = 0;
  int64_t size = 0;
  std::string oldID;
  std::string newID;
  byteWindow signature;

  bool operator==(const rewriteRecord&) const = default;
};

// The record's path for the file `file`.
std::string recordPath(const std::string& file);

// The record as text: a first line that says what it is, then one line per
// field, the IDs in hexadecimal so that any byte they hold survives.
std::string encodeRecord(const rewriteRecord& rec);

// The record that `text` holds; "not a rewrite record" when it is not
// exactly what encodeRecord writes.
base::Result<rewriteRecord> decodeRecord(std::string_view text);

// The most bytes a record file may hold: two IDs of a chunk's length and a
// few lines more.
inline constexpr size_t kMaxRecordBytes = size_t{1} << 18;

// A record file as it was found: its bytes and its owner (as
// base::File::Owner gives it).
struct storedRecord {
  std::string bytes;
  std::string owner;
};

// The record file at `path`, read without following a symbolic link there;
// nothing when no file has that name. Fails when what has the name is not a
// regular file, holds more than kMaxRecordBytes, or cannot be read.
base::Result<std::optional<storedRecord>> readRecord(const std::string& path);

// Writes the record at `path` as a new file, never through a symbolic link,
// that only its owner may read or write; with `sync`, the record and its
// name in the directory are on the storage device when it returns. False
// when no file can be made there (a directory that is not writable, a name
// already taken); a failure to write or sync the file made is an error. On
// either, no record is left behind.
base::Result<bool> writeRecord(const std::string& path, const rewriteRecord& rec, bool sync);

}  // namespace zu::kestrel
