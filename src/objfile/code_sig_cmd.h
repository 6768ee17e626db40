// The code-signature load command of a Mach-O file: its four fields, read
// through the command's record in the file's byte order.
#pragma once

#include <cstdint>
#include <optional>

#include "objfile/macho.h"
#include "objfile/macho_layout.h"

namespace zu::objfile {

// The four fields of a code-signature load command, in file order.
struct CodeSigCmd {
  uint32_t Cmd = 0;
  uint32_t Cmdsize = 0;
  uint32_t Dataoff = 0;
  uint32_t Datasize = 0;

  bool operator==(const CodeSigCmd&) const = default;
};

// The bytes of a code-signature command: cmd, cmdsize, dataoff, datasize.
inline constexpr uint32_t kCodeSigCmdSize = sizeof(LinkeditDataCommand);

// The first code-signature command of `f`, read in the file's byte order, or
// nothing. A code-signature command too short to hold all four fields
// counts as absent: it is skipped and the search goes on behind it.
std::optional<CodeSigCmd> FindCodeSigCmd(const MachoFile& f);

}  // namespace zu::objfile
