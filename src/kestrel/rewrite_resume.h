// Finishing a rewrite that was cut short: the places where the ID's prefix
// holds another content part, and the extra hash pass that tells whether the
// file is one that a run left half-rewritten.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/find_and_hash.h"
#include "zu/base/error.h"
#include "zu/base/io.h"

namespace zu::kestrel {

// How many other content parts a scan keeps, in the order they first
// appear; places of further ones are passed over.
inline constexpr size_t kMaxOtherParts = 8;

// One content part other than the read one, and where it stands: the
// offsets of the prefix, "/" and the part, in increasing order.
struct otherPart {
  std::string text;
  std::vector<int64_t> places;
};

// Watches the bytes FindAndHash hashes for the read ID's prefix and "/"
// followed by as many base64url characters as the read ID's content part
// has, other than that part. The places found do not overlap each other:
// the scan takes the leftmost and resumes behind it. The work is linear in
// the bytes seen, whatever they hold; the memory holds the prefix, a few
// bytes more and the places.
class otherPartScan final : public hashedBytes {
 public:
  // `id` holds at least one "/"; the scan does nothing otherwise.
  explicit otherPartScan(std::string_view id);
  void Take(std::string_view bytes) override;

  const std::vector<otherPart>& parts() const { return parts_; }

 private:
  // Examines the slashes from `from_` on that lie before `limit` (stream
  // offsets), in `data`, which holds the stream bytes from `dataOff` on.
  void scan(std::string_view data, int64_t dataOff, int64_t limit);
  // Whether the prefix ends just before the slash at `s`, by the automaton,
  // whose state carries over between calls.
  bool prefixBefore(std::string_view data, int64_t dataOff, int64_t s);
  void record(int64_t at, std::string_view part);

  std::string prefix_;
  std::string part_;  // the read ID's content part
  bool active_ = false;
  std::vector<size_t> fail_;  // the prefix's failure table
  std::string pending_;       // stream bytes from pendingOff_ on, kept for the next call
  int64_t pendingOff_ = 0;
  int64_t from_ = 0;     // where the search for the next slash resumes
  int64_t kmpPos_ = 0;   // stream offset of the next byte the automaton takes
  size_t kmpState_ = 0;  // prefix bytes matched just before kmpPos_
  int64_t lastEnd_ = 0;  // end of the last place found
  std::vector<otherPart> parts_;
};

// The file with every offset of `places` (sorted, not overlapping, each
// `len` bytes long) and any code signature as zeros, read from offset 0:
// its SHA-256, or the read error.
base::Result<sha256::Sha256Digest> hashBlanked(base::ReadSeeker& r, std::span<const int64_t> places, size_t len);

// A rewrite to finish: the ID it writes, every place it writes it at, and
// what each group of places holds now.
struct resumePlan {
  std::string newID;
  std::vector<int64_t> places;
  struct held {
    std::string id;
    std::vector<int64_t> places;
  };
  std::vector<held> now;
};

// Whether the file behind `r`, whose first pass over the read ID `id` gave
// `found` and `scan`, is one that a rewrite left half-done. For each other
// part (but one that only mixes the read part with another one's
// characters, as a torn write leaves), the file is hashed again with its
// places blanked too, together with those of every part that mixes the two;
// when that hash gives the read part or that other part, the run that was
// cut short wrote that ID, and the plan writes it over the places of all of
// them. One more shape passes: the other part stands at one place, the
// second of them all, and holds the leading characters of the hash's part
// and the rest of the read one, as when the run's first write (written by
// rewriteFirstLast) stopped part-way; there only the characters written
// vouch for the hash. Nothing when no part passes (nor when the read ID
// occurs nowhere); a read error fails.
base::Result<std::optional<resumePlan>> findInterrupted(base::ReadSeeker& r, std::string_view id,
                                                        const FindResult& found, const otherPartScan& scan);

}  // namespace zu::kestrel
