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

// The file offsets from `start` up to `end` that a pass reads as zeros: where
// the code signature goes. Empty (start == end) for a file without one.
struct byteWindow {
  int64_t start = 0;
  int64_t end = 0;

  bool operator==(const byteWindow&) const = default;
};

// The window of the code signature of the Mach-O file behind `r`, if any;
// empty without one. Fails as findMachoCodeSignature does.
base::Result<byteWindow> signatureWindow(base::ReaderAt& r);

// A sequential reader that passes on another one's bytes, except that the
// stream bytes in a window read as zeros.
class excludedReader final : public base::Reader {
 public:
  // `r` delivers the stream from offset `at` on.
  excludedReader(base::Reader& r, byteWindow window, int64_t at = 0) : r_(r), off_(at), window_(window) {}
  base::IoResult Read(std::span<char> p) override;

 private:
  base::Reader& r_;
  int64_t off_;  // stream offset of the next byte
  byteWindow window_;
};

}  // namespace zu::kestrel
