// Finds a Mach-O file's code signature with as little of its load commands
// as the rewrite needs, and blanks the signature's bytes in a stream.
#include "kestrel/signature_window.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace zu::kestrel {

namespace {

// The header and load commands: what no code signature may cover.
int64_t loadCommandsEnd(const objfile::MachoFile& f) {
  return int64_t(f.HeaderSize()) + int64_t(f.header().sizeofcmds);
}

}  // namespace

const base::Error errSignatureOverHeader =
    base::Error::New("code signature overlaps the Mach-O header and load commands");

base::IoResult excludedReader::Read(std::span<char> p) {
  base::IoResult res = r_.Read(p);
  const int64_t n = int64_t(res.n);
  if (n > 0 && off_ + n > window_.start && off_ < window_.end) {
    const int64_t cstart = std::max<int64_t>(window_.start - off_, 0);
    const int64_t cend = std::min<int64_t>(window_.end - off_, n);
    std::fill(p.begin() + cstart, p.begin() + cend, '\0');
  }
  off_ += n;
  return res;
}

base::Result<std::optional<MachoSignature>> findMachoCodeSignature(base::ReaderAt& r) {
  // The command FindCodeSigCmd takes and the segment the re-signing hashes;
  // nothing else of the load commands is kept.
  const objfile::MachoKeep keep{
      .command = objfile::kLcCodeSignature, .commandSize = objfile::kCodeSigCmdSize, .segment = textSegment};
  base::Result<objfile::MachoFile> parsed = objfile::MachoFile::ParseKeeping(r, keep);
  if (!parsed.ok()) return std::optional<MachoSignature>();
  std::optional<objfile::CodeSigCmd> cmd = objfile::FindCodeSigCmd(parsed.value());
  if (!cmd) return std::optional<MachoSignature>();
  if (cmd->Datasize > 0 && int64_t(cmd->Dataoff) < loadCommandsEnd(parsed.value())) return errSignatureOverHeader;
  return std::optional<MachoSignature>(MachoSignature{std::move(parsed.value()), *cmd});
}

base::Result<byteWindow> signatureWindow(base::ReaderAt& r) {
  base::Result<std::optional<MachoSignature>> sig = findMachoCodeSignature(r);
  if (!sig.ok()) return sig.error();
  if (!sig.value()) return byteWindow{};
  const int64_t start = sig.value()->cmd.Dataoff;
  return byteWindow{start, start + int64_t(sig.value()->cmd.Datasize)};
}

}  // namespace zu::kestrel
