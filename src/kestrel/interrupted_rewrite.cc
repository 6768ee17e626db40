// The proof a record of a cut-short rewrite must give before a run finishes
// that rewrite: owners, the file's identity, the places and the hash.
#include "kestrel/interrupted_rewrite.h"

#include <utility>

namespace zu::kestrel {

namespace {

recordCheck refused(std::string why) { return recordCheck{.plan = std::nullopt, .refusal = std::move(why)}; }

// Whether `a` and `b` are two IDs of one length that differ at most in the
// content part after their last "/", as a rewrite writes them.
bool rewritePair(const std::string& a, const std::string& b) {
  const size_t slash = a.rfind('/');
  return slash != std::string::npos && a.size() == b.size() && b.rfind('/') == slash &&
         a.compare(0, slash, b, 0, slash) == 0 && int64_t(a.size()) <= defaultChunkSize;
}

}  // namespace

base::Result<recordCheck> checkRecord(base::ReadSeeker& f, const storedRecord& stored, const rewriteTarget& target) {
  base::Result<rewriteRecord> decoded = decodeRecord(stored.bytes);
  if (!decoded.ok()) return refused(decoded.error().message());
  const rewriteRecord& rec = decoded.value();
  if (stored.owner != target.user) return refused("it is owned by another user");
  if (target.owner != target.user) return refused("the file is owned by another user");
  if (rec.device != target.identity.device || rec.index != target.identity.index || rec.size != target.identity.size) {
    return refused("it names another file");
  }
  if (!rewritePair(rec.oldID, rec.newID)) return refused("not a rewrite record");
  placeSearch places(rec.oldID, rec.newID);
  if (!places.At(target.readID)) return refused("the file holds neither of its IDs");

  passSettings settings;
  settings.keep = target.keep;
  base::Result<foundPlaces> found = findAndHashPlaces(f, places, rec.signature, settings);
  if (!found.ok()) return found.error();
  if (found.value().count == 0) return refused("the file holds neither of its IDs");
  const std::string hashed = rec.oldID.substr(0, rec.oldID.rfind('/') + 1) + HashToString(found.value().hash);
  if (hashed != rec.newID) return refused("its new ID is not the hash of the file");
  return recordCheck{
      .plan =
          rewritePlan{
              .newID = rec.newID, .places = std::move(places), .found = std::move(found.value()), .finishing = true},
      .refusal = ""};
}

}  // namespace zu::kestrel
