// The build-ID library: read the build ID of a file, whatever its layout,
// and rewrite its content hash in place.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "zu/base/error.h"
#include "zu/base/export.h"
#include "zu/base/io.h"
#include "zu/kestrel/error_kind.h"

namespace zu::kestrel {

// A build ID (possibly empty) or the reason it could not be read. KindOf
// tells a malformed file (kMalformed) from a failed read (kIo).
using IdResult = base::Result<std::string>;

// Reads the build ID of the named file. A file without one gives an empty
// ID and no error. The file is closed before ReadBuildId returns.
ZU_API IdResult ReadBuildId(const std::string& name);

// Reads the build ID of a file the caller has open, whatever its read
// position; the position is left anywhere. `name` appears only in errors.
ZU_API IdResult ReadBuildIdFrom(base::ReadSeeker& file, const std::string& name);

// Reads the build ID of a file's bytes held in memory. `name` appears only
// in errors.
ZU_API IdResult ReadBuildIdFromMemory(std::string_view bytes, const std::string& name);

// What a rewrite has to tell a person besides its result, one line at a
// time (without a line feed): that a record beside the file did not prove
// itself and was removed.
using RewriteNotice = std::function<void(const std::string& line)>;

// Replaces the content part of the build ID of the file `name` (the part
// after the last "/") by the hash of the file's content, in place, and
// returns the new ID. There is no ID to pass: the ID replaced is the one
// the file carries when the lock is taken, however long ago the caller read
// it, so a build that rewrote the file in between leaves nothing stale to
// refuse. A file without an ID (kNoBuildId) or with one without "/"
// (kNoSlash) is refused and left as it is.
//
// The file is locked (an exclusive advisory lock on the open for reading)
// from before its ID is read until the rewrite is done, so a second run on
// the same file waits for the first and then rewrites the ID the first one
// left, which changes nothing. It is opened for writing only when the new ID
// has the old one's length (else kIdLength) and occurs somewhere; before
// anything is written, the open for writing must be the file that was hashed
// (same file, same size, same modification and status-change times) and
// every occurrence must still hold the old ID (else kChanged, and nothing is
// written). Only the occurrences, in file order, and a regenerated Mach-O
// signature are written, with SIGINT, SIGTERM and SIGHUP held until the last
// write.
//
// Before the first write a record of the rewrite is made beside the file
// (`name` followed by ".kestrel-rewrite", mode 0600), and synced; the writes
// are synced before it is removed. A later call that finds a record which
// proves itself (its owner, the file's identity and size, what every place
// holds, and the hash: kestrel(1), "INTERRUPTED REWRITES") finishes the
// rewrite it records, to the bytes an uninterrupted run gives. A record that
// does not prove itself is removed, with a line to `notice`, and the rewrite
// is a fresh one. Where no record can be made (a directory that is not
// writable) or none could prove itself (a file of another user), the
// rewrite goes on without one.
ZU_API base::Result<std::string> RewriteBuildId(const std::string& name, const RewriteNotice& notice);

// RewriteBuildId with its notices dropped.
ZU_API base::Result<std::string> RewriteBuildId(const std::string& name);

// RewriteBuildId on a file the caller has open for reading and writing,
// whatever its read position, and keeps from other writers for the length
// of the call: no lock is taken, no identity checked, no signal held and no
// record made or read; nothing is inferred from the file about an earlier
// rewrite. The same refusals and the same bytes as a fresh rewrite. `name`
// appears only in errors.
ZU_API base::Result<std::string> RewriteBuildIdIn(base::FileIo& file, const std::string& name);

}  // namespace zu::kestrel
