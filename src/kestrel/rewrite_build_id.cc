// The write mode's sequence: refusals, the locked hash pass, a record of an
// earlier rewrite checked, the checks that the file is still the one
// hashed, and the rewrite with its record and the stop signals held back.
#include "kestrel/rewrite_build_id.h"

#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "base/file.h"
#include "base/out_file.h"
#include "base/quote.h"
#include "base/signal.h"
#include "kestrel/dispatch.h"
#include "kestrel/interrupted_rewrite.h"
#include "kestrel/parse_error.h"
#include "kestrel/refusal_causes.h"
#include "kestrel/rewrite.h"
#include "kestrel/rewrite_plan.h"
#include "kestrel/rewrite_record.h"
#include "kestrel/signature_window.h"
#include "zu/kestrel/kestrel.h"

namespace zu::kestrel {

namespace {

// Whether the record is synced before the first write, and the writes
// before the record goes, so that a power cut is covered as well as a
// crash.
constexpr bool kSync = true;

// The IDs the write mode cannot replace: no content part to recompute.
base::Error refuse(const std::string& name, const std::string& id) {
  if (id.empty()) return base::Error::Wrap(name + ": no build ID to rewrite", errNoBuildId);
  if (id.find('/') == std::string::npos) {
    return base::Error::Wrap(name + ": build ID " + base::Quote(id) + " has no \"/\"", errNoSlash);
  }
  return base::Error();
}

base::Error changed(const std::string& name) {
  return base::Error::Wrap(name + ": file changed while it was being rewritten; nothing written", errChanged);
}

// The ID the file carries now, refused when it cannot be rewritten.
base::Result<std::string> currentID(const std::string& name, base::ReadSeeker& f) {
  if (base::Error err = f.Seek(0)) return err;
  IdResult current = readFrom(name, f);
  if (!current.ok()) return current.error();
  if (base::Error err = refuse(name, current.value())) return err;
  return current;
}

// A fresh rewrite of `oldID`: its places, the hash and the new ID. A plan
// without places has nothing to write.
base::Result<rewritePlan> planFresh(const std::string& name, base::ReadSeeker& f, const std::string& oldID,
                                    size_t keep) {
  base::Result<foundPlaces> found = FindAndHash(f, oldID, 0, keep);
  if (!found.ok()) {
    if (found.error().Is(errSignatureOverHeader)) return parseError(name, found.error());
    return found.error();
  }
  std::string newID = oldID.substr(0, oldID.rfind('/')) + "/" + HashToString(found.value().hash);
  if (newID.size() != oldID.size()) {
    return base::Error::Wrap(name + ": build ID length mismatch " + base::Quote(oldID) + " vs " + base::Quote(newID),
                             errIdLength);
  }
  return rewritePlan{
      .newID = std::move(newID), .places = placeSearch(oldID), .found = std::move(found.value()), .finishing = false};
}

// Writes the plan's ID at every place, in file order (those the pass did
// not keep found again behind the kept ones), then re-signs the file.
base::Error writePlan(const std::string& name, base::FileIo& w, rewritePlan& plan) {
  if (base::Error err = checkSignaturePlace(w)) return err;
  placeWriter out(w, plan.newID);
  for (int64_t p : plan.found.kept) {
    if (base::Error err = out.Add(p)) return err;
  }
  if (!plan.found.complete()) {
    const int64_t from = plan.found.kept.empty() ? 0 : plan.found.kept.back() + int64_t(plan.newID.size());
    passSettings rest;
    rest.keep = 0;
    rest.from = from;
    rest.hash = false;
    rest.onPlace = [&out](int64_t p) { return out.Add(p); };
    base::Result<foundPlaces> more = findAndHashPlaces(w, plan.places, plan.found.window, rest);
    if (!more.ok()) return more.error();
    if (int64_t(plan.found.kept.size()) + more.value().count != plan.found.count) {
      return base::Error::Wrap(name + ": file changed while it was being rewritten", errChanged);
    }
  }
  if (base::Error err = out.Flush()) return err;
  return Resign(w);
}

// The open file with the rewrite's writes passed through a hook.
class hookedFile final : public base::FileIo {
 public:
  hookedFile(base::File& f, const rewriteHooks& hooks) : f_(f), hooks_(hooks) {}
  base::IoResult Read(std::span<char> buf) override { return f_.Read(buf); }
  base::IoResult ReadAt(std::span<char> buf, int64_t off) override { return f_.ReadAt(buf, off); }
  base::Error Seek(int64_t off) override { return f_.Seek(off); }
  base::IoResult WriteAt(std::string_view bytes, int64_t off) override {
    return hooks_.write ? hooks_.write(f_, bytes, off) : f_.WriteAt(bytes, off);
  }

 private:
  base::File& f_;
  const rewriteHooks& hooks_;
};

// The rewrite a record beside the file vouches for, if it proves itself.
// One that does not is removed, and `notice` told why.
base::Result<std::optional<rewritePlan>> planFromRecord(base::File& f, const std::string& record,
                                                        const rewriteTarget& target, const RewriteNotice& notice) {
  std::string refusal;
  base::Result<std::optional<storedRecord>> stored = readRecord(record);
  if (!stored.ok()) {
    refusal = stored.error().message();
  } else if (!stored.value()) {
    return std::optional<rewritePlan>();
  } else {
    base::Result<recordCheck> check = checkRecord(f, *stored.value(), target);
    if (!check.ok()) return check.error();
    if (check.value().plan) return std::move(check.value().plan);
    refusal = check.value().refusal;
  }
  std::string line = record + ": not the record of an unfinished rewrite of this file (" + refusal + "); ";
  base::Error removed = base::RemoveFile(record);
  line += removed ? "could not remove it: " + removed.message() : "removed it";
  if (notice) notice(line);
  return std::optional<rewritePlan>();
}

}  // namespace

base::Result<std::string> RewriteBuildId(const std::string& name, const RewriteNotice& notice) {
  return rewriteBuildIdWith(name, notice, {});
}

base::Result<std::string> RewriteBuildId(const std::string& name) { return rewriteBuildIdWith(name, {}, {}); }

base::Result<std::string> RewriteBuildIdIn(base::FileIo& file, const std::string& name) {
  base::Result<std::string> oldID = currentID(name, file);
  if (!oldID.ok()) return oldID.error();
  base::Result<rewritePlan> plan = planFresh(name, file, oldID.value(), kKeptPlaces);
  if (!plan.ok()) return plan.error();
  if (plan.value().found.count == 0) return plan.value().newID;
  if (base::Error err = writePlan(name, file, plan.value())) return err;
  return plan.value().newID;
}

base::Result<std::string> rewriteBuildIdWith(const std::string& name, const RewriteNotice& notice,
                                             const rewriteHooks& hooks) {
  base::Result<std::unique_ptr<base::File>> in = base::File::Open(name);
  if (!in.ok()) return in.error();
  base::File& f = *in.value();
  // The lock stays until `in` is closed, when the run is over.
  if (base::Error err = f.Lock()) return err;
  // What the file is before the hash pass, times included: any write by
  // another program from here on shows in it.
  base::Result<base::FileIdentity> hashed = f.Identity();
  if (!hashed.ok()) return hashed.error();
  // Another run may have rewritten the ID while this one waited for the
  // lock: the ID to replace is the one the file carries now.
  base::Result<std::string> oldID = currentID(name, f);
  if (!oldID.ok()) return oldID.error();

  base::Result<std::string> owner = f.Owner();
  if (!owner.ok()) return owner.error();
  base::Result<std::string> user = base::CurrentUser();
  if (!user.ok()) return user.error();
  const std::string record = recordPath(name);
  const rewriteTarget target{.identity = hashed.value(),
                             .owner = std::move(owner.value()),
                             .user = std::move(user.value()),
                             .readID = oldID.value(),
                             .keep = hooks.keep};
  base::Result<std::optional<rewritePlan>> finishing = planFromRecord(f, record, target, notice);
  if (!finishing.ok()) return finishing.error();
  std::optional<rewritePlan> plan = std::move(finishing.value());
  if (!plan) {
    base::Result<rewritePlan> fresh = planFresh(name, f, oldID.value(), hooks.keep);
    if (!fresh.ok()) return fresh.error();
    if (fresh.value().found.count == 0) return fresh.value().newID;
    plan = std::move(fresh.value());
  }
  if (hooks.betweenPasses) hooks.betweenPasses();

  base::Result<std::unique_ptr<base::File>> out = base::File::OpenReadWrite(name);
  if (!out.ok()) return out.error();
  base::Result<bool> holds = HoldsAt(*out.value(), plan->found.kept, plan->places);
  if (!holds.ok()) return holds.error();
  if (!holds.value()) return changed(name);
  // Right before the first write: the same file, of the same size, with
  // neither its content nor its status changed since the hash pass began.
  base::Result<base::FileIdentity> now = out.value()->Identity();
  if (!now.ok()) return now.error();
  if (now.value() != hashed.value()) return changed(name);

  {
    // An interrupt, termination or hang-up waits until the record is gone,
    // so the file is left either as it was or wholly rewritten.
    base::DeferredStop hold;
    bool recorded = plan->finishing;
    // Where no record can be made, the rewrite goes on without one; nor is
    // one made for a file of another user, since it could never prove
    // itself.
    if (!recorded && target.owner == target.user) {
      const rewriteRecord rec{.device = hashed.value().device,
                              .index = hashed.value().index,
                              .size = hashed.value().size,
                              .oldID = oldID.value(),
                              .newID = plan->newID,
                              .signature = plan->found.window};
      base::Result<bool> made = writeRecord(record, rec, kSync);
      if (!made.ok()) return made.error();
      recorded = made.value();
    }
    hookedFile hooked(*out.value(), hooks);
    if (base::Error err = writePlan(name, hooked, *plan)) return err;
    if (kSync) {
      if (base::Error err = out.value()->Sync()) return err;
    }
    if (base::Error err = out.value()->Close()) return err;
    if (recorded) {
      if (base::Error err = base::RemoveFile(record); err && notice) notice(err.message());
    }
  }
  (void)f.Close();  // only read from; closing it releases the lock
  return plan->newID;
}

}  // namespace zu::kestrel
