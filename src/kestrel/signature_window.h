// The window of a Mach-O code signature: finding the signature command and
// the __TEXT segment, and the reader that reads the window as zeros.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "objfile/code_sig_cmd.h"
#include "objfile/macho.h"
#include "zu/base/error.h"
#include "zu/base/io.h"

namespace zu::kestrel {

// The segment whose place the signature records and that the re-signing
// hashes.
inline constexpr std::string_view textSegment = "__TEXT";

// A code-signature window that covers any byte of the Mach-O header or load
// commands, which a signature written there would destroy.
extern const base::Error errSignatureOverHeader;

// A Mach-O file's header, first usable code-signature command and first
// __TEXT segment (nothing else of its load commands), and that command.
struct MachoSignature {
  objfile::MachoFile file;
  objfile::CodeSigCmd cmd;
};

// The Mach-O file behind `r` and its code-signature command. Nothing when
// `r` is no Mach-O file or has no such command; neither is an error. Fails
// with errSignatureOverHeader when the signature's window covers the header
// or the load commands.
base::Result<std::optional<MachoSignature>> findMachoCodeSignature(base::ReaderAt& r);

// A sequential reader that passes on another one's bytes, except that the
// stream bytes from `start` up to `end` read as zeros.
class excludedReader final : public base::Reader {
 public:
  excludedReader() = default;  // a placeholder: reads nothing
  excludedReader(base::Reader& r, int64_t start, int64_t end) : r_(&r), start_(start), end_(end) {}
  base::IoResult Read(std::span<char> p) override;

 private:
  base::Reader* r_ = nullptr;
  int64_t off_ = 0;  // stream offset of the next byte
  int64_t start_ = 0;
  int64_t end_ = 0;
};

// `r` with the code signature of the Mach-O file it holds, if any, reading
// as zeros. Without a signature the window is empty and every byte passes
// unchanged. Fails as findMachoCodeSignature does.
base::Result<excludedReader> excludeMachoCodeSignature(base::ReadSeeker& r);

}  // namespace zu::kestrel
