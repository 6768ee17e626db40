// Finds the code-signature load command among the raw load commands a
// MachoFile keeps and reads it through its record.
#include "objfile/code_sig_cmd.h"

#include <string>

namespace zu::objfile {

std::optional<CodeSigCmd> FindCodeSigCmd(const MachoFile& f) {
  const ByteOrder order = f.byteOrder();
  for (const MachoLoad& load : f.loads()) {
    const std::string& raw = load.raw;
    if (raw.size() < sizeof(Field32) || U32(order, raw.data()) != kLcCodeSignature) continue;
    if (raw.size() < kCodeSigCmdSize) continue;
    const LinkeditDataCommand c = LoadRecord<LinkeditDataCommand>(raw.data());
    return CodeSigCmd{
        .Cmd = kLcCodeSignature,
        .Cmdsize = c.cmdsize.Get(order),
        .Dataoff = c.dataoff.Get(order),
        .Datasize = c.datasize.Get(order),
    };
  }
  return std::nullopt;
}

}  // namespace zu::objfile
