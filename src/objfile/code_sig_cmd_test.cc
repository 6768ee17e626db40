// Tests of the code-signature command lookup: the first complete command in
// file order, in both byte orders, with too-short commands skipped.
#include "objfile/code_sig_cmd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/memory_file.h"

namespace zu::objfile {
namespace {

using zu::testing::MemoryFile;

// 32-bit words in the given byte order.
std::string Words(bool big, std::initializer_list<uint32_t> words) {
  std::string out;
  for (uint32_t w : words) {
    for (int i = 0; i < 4; i++) out += char(w >> (big ? 24 - 8 * i : 8 * i));
  }
  return out;
}

// A 32-bit Mach-O object of the given byte order with these load commands.
MachoFile Macho(bool big, const std::vector<std::string>& cmds) {
  std::string body;
  for (const std::string& c : cmds) body += c;
  std::string file = Words(true, {big ? 0xfeedfaceu : 0xcefaedfeu}) +
                     Words(big, {7, 3, 1, uint32_t(cmds.size()), uint32_t(body.size()), 0}) + body;
  MemoryFile in(file);
  base::Result<MachoFile> f = MachoFile::Parse(in);
  EXPECT_TRUE(f.ok()) << f.error().message();
  return std::move(f.value());
}

TEST(FindCodeSigCmd, ReadsTheFirstCompleteCommandInFileOrder) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    const std::string other = Words(big, {0x2, 16, 0x1000, 0x2000});
    const std::string sig1 = Words(big, {0x1d, 16, 0x4080, 0x112});
    const std::string sig2 = Words(big, {0x1d, 16, 0x9000, 0x20});
    const std::string shortSig = Words(big, {0x1d, 12, 0x5000});

    EXPECT_EQ(FindCodeSigCmd(Macho(big, {other, sig1, sig2})), (CodeSigCmd{0x1d, 16, 0x4080, 0x112}));
    EXPECT_EQ(FindCodeSigCmd(Macho(big, {shortSig, sig2})), (CodeSigCmd{0x1d, 16, 0x9000, 0x20}));
    EXPECT_EQ(FindCodeSigCmd(Macho(big, {other, shortSig})), std::nullopt);
    EXPECT_EQ(FindCodeSigCmd(Macho(big, {})), std::nullopt);
  }
}

}  // namespace
}  // namespace zu::objfile
