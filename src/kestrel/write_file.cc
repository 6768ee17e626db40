// The write mode's sequence: refusals, the locked hash pass, the finish of a
// cut-short rewrite, the checks that the file is still the one hashed, and
// the rewrite with the stop signals held back.
#include "kestrel/write_file.h"

#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "base/file.h"
#include "base/quote.h"
#include "base/signal.h"
#include "kestrel/dispatch.h"
#include "kestrel/find_and_hash.h"
#include "kestrel/parse_error.h"
#include "kestrel/refusal_causes.h"
#include "kestrel/rewrite.h"
#include "kestrel/rewrite_resume.h"
#include "kestrel/signature_window.h"
#include "zu/kestrel/kestrel.h"

namespace zu::kestrel {

namespace {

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

// The reading half of a rewrite: the ID the file carries now, refused or
// hashed, and where the new ID goes. A plan without places has nothing to
// write.
base::Result<resumePlan> planRewrite(const std::string& name, base::ReadSeeker& f) {
  if (base::Error err = f.Seek(0)) return err;
  IdResult current = readFrom(name, f);
  if (!current.ok()) return current.error();
  if (base::Error err = refuse(name, current.value())) return err;
  if (base::Error err = f.Seek(0)) return err;

  const std::string& oldID = current.value();
  otherPartScan others(oldID);
  FindResult found = findAndHashWith(f, oldID, 0, &others);
  if (found.err.Is(errSignatureOverHeader)) return parseError(name, found.err);
  if (found.err) return found.err;

  std::string newID = oldID.substr(0, oldID.rfind('/')) + "/" + HashToString(found.hash);
  if (newID.size() != oldID.size()) {
    return base::Error::Wrap(name + ": build ID length mismatch " + base::Quote(oldID) + " vs " + base::Quote(newID),
                             errIdLength);
  }
  if (found.matches.empty()) return resumePlan{.newID = newID, .places = {}, .now = {}};

  // A file that a cut-short run left with two content parts: this run
  // writes what that one was writing, at the places of both.
  resumePlan plan{.newID = newID, .places = found.matches, .now = {{oldID, found.matches}}};
  base::Result<std::optional<resumePlan>> resumed = findInterrupted(f, oldID, found, others);
  if (!resumed.ok()) return resumed.error();
  if (resumed.value()) plan = std::move(*resumed.value());
  return plan;
}

// Whether every place of the plan still holds the ID it held in the hash
// pass; a file that another program wrote to since does not.
base::Result<bool> stillHolds(base::ReaderAt& f, const resumePlan& plan) {
  for (const resumePlan::held& h : plan.now) {
    base::Result<bool> holds = HoldsAt(f, h.places, h.id);
    if (!holds.ok() || !holds.value()) return holds;
  }
  return true;
}

// The open file with the rewrite's writes passed through a hook.
class hookedFile final : public base::FileIo {
 public:
  hookedFile(base::File& f, const writeHooks& hooks) : f_(f), hooks_(hooks) {}
  base::IoResult Read(std::span<char> buf) override { return f_.Read(buf); }
  base::IoResult ReadAt(std::span<char> buf, int64_t off) override { return f_.ReadAt(buf, off); }
  base::Error Seek(int64_t off) override { return f_.Seek(off); }
  base::IoResult WriteAt(std::string_view bytes, int64_t off) override {
    return hooks_.write ? hooks_.write(f_, bytes, off) : f_.WriteAt(bytes, off);
  }

 private:
  base::File& f_;
  const writeHooks& hooks_;
};

}  // namespace

base::Result<std::string> RewriteBuildId(const std::string& name) { return writeFileWith(name, {}); }

base::Result<std::string> RewriteBuildIdIn(base::FileIo& file, const std::string& name) {
  base::Result<resumePlan> plan = planRewrite(name, file);
  if (!plan.ok()) return plan.error();
  if (plan.value().places.empty()) return plan.value().newID;
  if (base::Error err = rewriteFirstLast(file, plan.value().places, plan.value().newID)) return err;
  return plan.value().newID;
}

base::Result<std::string> writeFileWith(const std::string& name, const writeHooks& hooks) {
  base::Result<std::unique_ptr<base::File>> in = base::File::Open(name);
  if (!in.ok()) return in.error();
  // The lock stays until `in` is closed, when the run is over.
  if (base::Error err = in.value()->Lock()) return err;
  // What the file is before the hash pass, times included: any write by
  // another program from here on shows in it.
  base::Result<base::FileIdentity> hashed = in.value()->Identity();
  if (!hashed.ok()) return hashed.error();
  // Another run may have rewritten the ID while this one waited for the
  // lock: the ID to replace is the one the file carries now.
  base::Result<resumePlan> plan = planRewrite(name, *in.value());
  if (!plan.ok()) return plan.error();
  if (plan.value().places.empty()) return plan.value().newID;
  if (hooks.betweenPasses) hooks.betweenPasses();

  base::Result<std::unique_ptr<base::File>> out = base::File::OpenReadWrite(name);
  if (!out.ok()) return out.error();
  base::Result<bool> holds = stillHolds(*out.value(), plan.value());
  if (!holds.ok()) return holds.error();
  if (!holds.value()) return changed(name);
  // Right before the first write: the same file, of the same size, with
  // neither its content nor its status changed since the hash pass began.
  base::Result<base::FileIdentity> now = out.value()->Identity();
  if (!now.ok()) return now.error();
  if (now.value() != hashed.value()) return changed(name);

  {
    // An interrupt, termination or hang-up waits until every byte is
    // written, so the file is left either as it was or wholly rewritten.
    base::DeferredStop hold;
    hookedFile target(*out.value(), hooks);
    if (base::Error err = rewriteFirstLast(target, plan.value().places, plan.value().newID)) return err;
  }
  if (base::Error err = out.value()->Close()) return err;
  (void)in.value()->Close();  // only read from; closing it releases the lock
  return plan.value().newID;
}

}  // namespace zu::kestrel
