// Tests of the signature window: the reader that blanks it, at every read
// size around its edges, and the lookup that keeps only the signature
// command and __TEXT among hundreds of thousands of commands.
#include "kestrel/signature_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kestrel/rewrite_testing.h"
#include "objfile/macho_layout.h"
#include "testing/byte_builder.h"
#include "testing/memory_file.h"

namespace zu::kestrel {
namespace {

using objfile::ByteOrder;
using testing::Filler;
using zu::testing::Bytes;
using zu::testing::MemoryFile;

TEST(ExcludedReader, ZeroesOnlyTheWindow) {
  const std::string content = Filler(100);
  struct Case {
    int64_t start, end;
  };
  for (Case w : {Case{30, 50}, Case{0, 1}, Case{99, 200}, Case{40, 40}}) {
    std::string want = content;
    for (int64_t i = w.start; i < std::min<int64_t>(w.end, 100); i++) want[i] = '\0';
    // Steps of 30 and 10 make reads that end exactly at the window's start
    // or begin exactly at its end.
    for (size_t step : {1, 7, 10, 30, 100}) {
      MemoryFile f(content);
      excludedReader r(f, byteWindow{w.start, w.end});
      std::string got(100, '?');
      for (size_t at = 0; at < got.size(); at += step) {
        base::IoResult res = r.Read(std::span<char>(got).subspan(at, std::min(step, got.size() - at)));
        ASSERT_FALSE(res.err);
      }
      EXPECT_EQ(got, want) << w.start << "-" << w.end << " step " << step;
    }
  }
}

// A 64-bit little-endian segment command without sections.
std::string segment64(std::string_view name, uint64_t fileoff, uint64_t filesize) {
  return Bytes(ByteOrder::kLittle)
      .U32(objfile::kLcSegment64)
      .U32(72)
      .Name(name, 16)
      .U64(0x100000000)
      .U64(0x4000)
      .U64(fileoff)
      .U64(filesize)
      .U32(5)
      .U32(5)
      .U32(0)
      .U32(0)
      .str();
}

// Hundreds of thousands of tiny commands, too-short signature commands and
// segments among them: the lookup holds the first whole signature command
// and the first __TEXT segment, nothing more, however many commands there
// are.
TEST(FindMachoCodeSignature, KeepsOnlyTheSignatureAndText) {
  const ByteOrder o = ByteOrder::kLittle;
  const std::string tiny = Bytes(o).U32(0x26).U32(8).str();
  const std::string shortSig = Bytes(o).U32(objfile::kLcCodeSignature).U32(8).str();
  std::vector<std::string> cmds(100000, tiny);
  cmds.push_back(shortSig);
  cmds.push_back(segment64("__DATA", 0x1000, 0x1000));
  cmds.insert(cmds.end(), 100000, shortSig);
  cmds.push_back(segment64("__TEXT", 0, 0x1000));
  const size_t sigAt = cmds.size();
  cmds.push_back("");  // the signature command, once its offset is known
  cmds.insert(cmds.end(), 100000, tiny);
  cmds.push_back(Bytes(o).U32(objfile::kLcCodeSignature).U32(16).U32(0).U32(0x100).str());
  cmds.push_back(segment64("__TEXT", 0x2000, 0x10));
  size_t sizeofcmds = objfile::kCodeSigCmdSize;  // the placeholder's command
  for (const std::string& c : cmds) sizeofcmds += c.size();
  const uint32_t dataoff = uint32_t(sizeof(objfile::MachHeader64) + sizeofcmds + 4095) / 4096 * 4096;
  cmds[sigAt] = Bytes(o).U32(objfile::kLcCodeSignature).U32(16).U32(dataoff).U32(0x100).str();

  Bytes file(o);
  file.U32(0xfeedfacf).U32(0x0100000c).U32(0).U32(objfile::kMhExecute).U32(cmds.size()).U32(sizeofcmds).U32(0).U32(0);
  for (const std::string& c : cmds) file.Raw(c);
  MemoryFile r(file.PadTo(dataoff + 0x100).str());

  base::Result<std::optional<MachoSignature>> sig = findMachoCodeSignature(r);
  ASSERT_TRUE(sig.ok()) << sig.error().message();
  ASSERT_TRUE(sig.value());
  EXPECT_EQ(sig.value()->cmd, (objfile::CodeSigCmd{objfile::kLcCodeSignature, 16, dataoff, 0x100}));
  const objfile::MachoFile& f = sig.value()->file;
  EXPECT_EQ(f.header().ncmds, cmds.size());
  ASSERT_EQ(f.loads().size(), 1u);
  EXPECT_EQ(f.loads()[0].raw, cmds[sigAt]);
  ASSERT_EQ(f.segments().size(), 1u);
  EXPECT_EQ(f.segments()[0].name, "__TEXT");
  EXPECT_EQ(f.segments()[0].fileoff, 0u);
  EXPECT_EQ(f.segments()[0].filesize, 0x1000u);
  EXPECT_TRUE(f.sections().empty());
}

}  // namespace
}  // namespace zu::kestrel
