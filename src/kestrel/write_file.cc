// The write mode's sequence: refusals, the locked hash pass, the checks that
// the file is still the one hashed, and the rewrite.
#include "kestrel/write_file.h"

#include <memory>

#include "base/file.h"
#include "base/quote.h"
#include "kestrel/dispatch.h"
#include "kestrel/parse_error.h"
#include "kestrel/rewrite.h"
#include "zu/kestrel/kestrel.h"

namespace zu::kestrel {

namespace {

// The IDs the write mode cannot replace: no content part to recompute.
base::Error refuse(const std::string& name, const std::string& id) {
  if (id.empty()) return base::Error::New(name + ": no build ID to rewrite");
  if (id.find('/') == std::string::npos) {
    return base::Error::New(name + ": build ID " + base::Quote(id) + " has no \"/\"");
  }
  return base::Error();
}

base::Error changed(const std::string& name) {
  return base::Error::New(name + ": file changed while it was being rewritten; nothing written");
}

}  // namespace

base::Result<std::string> WriteFile(const std::string& name, const std::string& id) {
  return writeFileWith(name, id, {});
}

base::Result<std::string> writeFileWith(const std::string& name, const std::string& id,
                                        const std::function<void()>& betweenPasses) {
  if (base::Error err = refuse(name, id)) return err;

  base::Result<std::unique_ptr<base::File>> in = base::File::Open(name);
  if (in.err) return in.err;
  // The lock stays until `in` is closed, when the run is over.
  if (base::Error err = in.value->Lock()) return err;
  // Another run may have rewritten the ID while this one waited for the
  // lock: the ID to replace is the one the file carries now.
  IdResult current = readFrom(name, *in.value);
  if (current.err) return current.err;
  if (base::Error err = refuse(name, current.value)) return err;
  if (base::Error err = in.value->Seek(0)) return err;
  base::Result<base::FileIdentity> hashed = in.value->Identity();
  if (hashed.err) return hashed.err;

  const std::string& oldID = current.value;
  FindResult found = FindAndHash(*in.value, oldID, 0);
  if (found.err.Is(errSignatureOverHeader)) return parseError(name, found.err);
  if (found.err) return found.err;

  const std::string newID = oldID.substr(0, oldID.rfind('/')) + "/" + HashToString(found.hash);
  if (newID.size() != oldID.size()) {
    return base::Error::New(name + ": build ID length mismatch " + base::Quote(oldID) + " vs " + base::Quote(newID));
  }
  if (found.matches.empty()) return newID;
  if (betweenPasses) betweenPasses();

  base::Result<std::unique_ptr<base::File>> out = base::File::OpenReadWrite(name);
  if (out.err) return out.err;
  base::Result<base::FileIdentity> now = out.value->Identity();
  if (now.err) return now.err;
  if (now.value != hashed.value) return changed(name);
  base::Result<bool> holds = HoldsAt(*out.value, found.matches, oldID);
  if (holds.err) return holds.err;
  if (!holds.value) return changed(name);

  if (base::Error err = Rewrite(*out.value, found.matches, newID)) return err;
  if (base::Error err = out.value->Close()) return err;
  (void)in.value->Close();  // only read from; closing it releases the lock
  return newID;
}

}  // namespace zu::kestrel
