// Tests of the XCOFF reader: objects made by clang for 32- and 64-bit AIX,
// among them a csect in ".data" at a non-zero address, hand-made symbol
// tables for the csect lookup, and broken headers and counts.
#include "objfile/xcoff.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "objfile/identify.h"
#include "objfile/xcoff_layout.h"
#include "testing/byte_builder.h"
#include "testing/memory_file.h"
#include "testing/producers.h"
#include "testing/record_field.h"
#include "testing/support.h"

namespace zu::objfile {
namespace {

using zu::testing::Bytes;
using zu::testing::MemoryFile;
using zu::testing::ReadFileBytes;
using zu::testing::SetField;
using zu::testing::SetText;
using zu::testing::TempDir;
using zu::testing::Zeroed;

// Multi-byte header, symbol and auxiliary fields are all written in this order, as XCOFF is
// big-endian in both widths.
constexpr ByteOrder kBig = ByteOrder::kBig;

TEST(XcoffTools, CsectsInTextAndInDataAtNonZeroAddresses) {
  ZU_SKIP_WITHOUT_HOST_TOOLS();
  TempDir dir;
  // The const array is expected in .text and the writable one of data.c in .data. Seven characters
  // in an array of seven leave no room for a terminating NUL, so the csect is exactly the seven
  // bytes of the text.
  dir.Write("text.c",
            "__attribute__((section(\".zu.kestrel\"))) const char zu_id[7] = \"abc/def\";\n"
            "int counter = 7;\n"
            "int f(void) { return counter; }\n");
  dir.Write("data.c",
            "int counter = 7;\n"
            "__attribute__((section(\".zu.kestrel\"))) char zu_id[7] = \"abc/def\";\n"
            "int f(void) { return counter + zu_id[0]; }\n");
  std::vector<zu::testing::Producer> compilers = zu::testing::XcoffCompilers();
  if (compilers.empty()) GTEST_SKIP() << "needs a compiler for AIX";
  for (const zu::testing::Producer& c : compilers) {
    for (std::string src : {"text", "data"}) {
      SCOPED_TRACE(c.label + " " + src);
      ASSERT_TRUE(dir.Run(c.cmd + " -c " + src + ".c -o x.o"));
      std::string obj = ReadFileBytes(dir.Path("x.o"));
      // The object starts seven bytes into the file, as an archive member would. File offsets
      // inside it count from its own start, so a reader that forgets to add the base reads the
      // wrong bytes.
      MemoryFile r("padding" + obj);
      base::Result<XcoffFile> f = XcoffFile::Open(r, 7, static_cast<int64_t>(obj.size()));
      ASSERT_TRUE(f.ok()) << f.error().message();
      EXPECT_EQ(f.value().is64(), c.is64);
      ASSERT_GE(f.value().sections().size(), 2u);
      EXPECT_EQ(f.value().sections()[0].name, ".text");
      EXPECT_EQ(f.value().sections()[1].name, ".data");

      const XcoffSymbol* sym = nullptr;
      for (const XcoffSymbol& s : f.value().symbols()) {
        // The name alone is not enough: a label may carry it too, and a symbol without a csect
        // entry has no length to check. Only a section definition passes.
        if (s.name == ".zu.kestrel" && s.hasCsect && s.csectType() == kXtySd) sym = &s;
      }
      ASSERT_NE(sym, nullptr);
      EXPECT_EQ(sym->csectLen, 7u);
      // Section numbers count from 1 and the vector from 0.
      const XcoffSection& sec = f.value().sections()[sym->scnum - 1];
      EXPECT_EQ(sec.name, "." + src);
      if (src == "data") {
        // An address beyond the section's own size: read as an offset it
        // would run past the section.
        EXPECT_GT(sec.vaddr, 0u);
        EXPECT_GT(sym->value + sym->csectLen, sec.size);
      }
      base::Result<std::string> id = f.value().Csect(".zu.kestrel");
      ASSERT_TRUE(id.ok()) << id.error().message();
      EXPECT_EQ(id.value(), "abc/def");
      // The name without its last byte must not match, so the comparison is of whole names and not
      // of a prefix.
      EXPECT_TRUE(!f.value().Csect(".zu.kestre").ok());
    }
  }
}

// Hand-made objects: sections with data, symbols with auxiliary entries.
struct XSec {
  std::string name;
  uint64_t vaddr;
  std::string data;
  // MakeXcoff looks at the bit 0x80 alone: with it, the section gets file pointer 0 and its data
  // is left out of the file.
  uint32_t flags = 0;
  uint64_t size = 0;  // 0: the data's size
};

struct XSym {
  std::string name;
  uint64_t value;
  // Signed, because the tests need the special numbers -1 and -2 as well as real sections, which
  // count from 1.
  int16_t scnum;
  uint8_t sclass;
  // Raw entries, written as they are straight after the symbol. Each must be 18 bytes long, or the
  // symbols after it are read from the wrong place.
  std::vector<std::string> aux;
};

// Builds one csect auxiliary entry. The low three bits of smtyp are the csect's type and the upper
// five its alignment, so 1, 0x19 and 0x21 are all section definitions, while 2 is a label. The
// 32-bit form keeps only the low 32 bits of len.
std::string CsectAux(bool is64, uint64_t len, uint8_t smtyp, uint8_t smclas = 5) {
  Bytes b(kBig);
  if (is64) {
    XcoffCsectAux64 a = Zeroed<XcoffCsectAux64>();
    // The 64-bit entry stores the length in two separate halves: 0x500000003 becomes 3 here and 5
    // in the high field.
    SetField(a.x_scnlen_lo, kBig, len & 0xffffffff);
    SetField(a.x_scnlen_hi, kBig, len >> 32);
    SetField(a.x_smtyp, kBig, smtyp);
    SetField(a.x_smclas, kBig, smclas);
    SetField(a.x_auxtype, kBig, 251);  // AUX_CSECT
    b.Add(a);
  } else {
    XcoffCsectAux32 a = Zeroed<XcoffCsectAux32>();
    SetField(a.x_scnlen, kBig, static_cast<uint32_t>(len));
    SetField(a.x_smtyp, kBig, smtyp);
    SetField(a.x_smclas, kBig, smclas);
    b.Add(a);
  }
  return b.str();
}

// Symbol storage classes. The lookup cases find csects under the first three; a kStat symbol is
// passed over even when its auxiliary entry looks like a csect's.
constexpr uint8_t kExt = 2, kHidext = 107, kWeakext = 111, kStat = 3;

struct XBuilt {
  std::string bytes;
  // File offset of the first symbol entry, so that a test can overwrite a symbol's field without
  // working out the layout again.
  size_t symptr;
};

// One body serves both widths: the two header types share their field names, and each field's own
// type sets how many bytes are written. The caller passes size and ptr because they depend on the
// flags and on the data placed before.
template <typename Scnhdr>
std::string sectionHeader(const XSec& s, uint64_t size, uint64_t ptr) {
  Scnhdr sh = Zeroed<Scnhdr>();
  SetText(sh.s_name, s.name);
  SetField(sh.s_paddr, kBig, s.vaddr);
  SetField(sh.s_vaddr, kBig, s.vaddr);
  SetField(sh.s_size, kBig, size);
  SetField(sh.s_scnptr, kBig, ptr);
  SetField(sh.s_flags, kBig, s.flags);
  return Bytes(kBig).Add(sh).str();
}

// A symbol entry; a 32-bit one holds a name of up to eight bytes in place.
std::string symbolEntry(bool is64, const XSym& s, uint32_t stroff, bool inlineName) {
  Bytes b(kBig);
  if (is64) {
    XcoffSyment64 e = Zeroed<XcoffSyment64>();
    SetField(e.n_value, kBig, s.value);
    SetField(e.n_offset, kBig, stroff);
    // The cast keeps the bits of a negative number: -1 is stored as 0xffff, which the reader must
    // turn back into -1.
    SetField(e.n_scnum, kBig, static_cast<uint16_t>(s.scnum));
    SetField(e.n_sclass, kBig, s.sclass);
    SetField(e.n_numaux, kBig, s.aux.size());
    b.Add(e);
  } else {
    XcoffSyment32 e = Zeroed<XcoffSyment32>();
    if (inlineName) {
      SetText(e.n_name, s.name);
    } else {
      // The four bytes before the offset stay zero from Zeroed. That is how a 32-bit entry says
      // its name is in the string table and not in place.
      SetField(e.n_long.n_offset, kBig, stroff);
    }
    SetField(e.n_value, kBig, static_cast<uint32_t>(s.value));
    SetField(e.n_scnum, kBig, static_cast<uint16_t>(s.scnum));
    SetField(e.n_sclass, kBig, s.sclass);
    SetField(e.n_numaux, kBig, s.aux.size());
    b.Add(e);
  }
  return b.str();
}

// Fields not set here stay zero, among them the size of the optional header, so the section
// headers must follow the file header directly, as MakeXcoff places them.
template <typename Filhdr>
std::string fileHeader(uint16_t magic, size_t nscns, uint64_t symptr, uint32_t nsyms) {
  Filhdr h = Zeroed<Filhdr>();
  SetField(h.f_magic, kBig, magic);
  SetField(h.f_nscns, kBig, nscns);
  SetField(h.f_symptr, kBig, symptr);
  SetField(h.f_nsyms, kBig, nsyms);
  return Bytes(kBig).Add(h).str();
}

// Lays out the file header, section headers, section data, symbol entries and string table with no
// gaps. Every offset is the sum of the sizes before it, so the order of the final concatenation
// must match the sums.
XBuilt MakeXcoff(bool is64, const std::vector<XSec>& secs, const std::vector<XSym>& syms) {
  size_t hsize = is64 ? sizeof(XcoffFilhdr64) : sizeof(XcoffFilhdr32);
  size_t shsize = is64 ? sizeof(XcoffScnhdr64) : sizeof(XcoffScnhdr32);
  // With the three sections of kSections, the 32-bit data starts at 20 + 3 * 40 = 140 and the
  // 64-bit data at 24 + 3 * 72 = 240.
  size_t dataAt = hsize + secs.size() * shsize;
  std::string data, strings, sh;
  for (const XSec& s : secs) {
    uint64_t size = s.size ? s.size : s.data.size();
    // Taken before this section's data is appended, so it is where that data will start. In the
    // 32-bit layout of kSections, .text is at 140 and .data at 140 + 32 = 172.
    uint64_t ptr = (s.flags & 0x80) ? 0 : dataAt + data.size();
    sh += is64 ? sectionHeader<XcoffScnhdr64>(s, size, ptr) : sectionHeader<XcoffScnhdr32>(s, size, ptr);
    if ((s.flags & 0x80) == 0) data += s.data;
  }
  size_t symptr = dataAt + data.size();
  std::string st;
  uint32_t nsyms = 0;
  for (const XSym& s : syms) {
    // Offsets count from the start of the string table, whose first four bytes are its length. The
    // first name is therefore at 4, and after ".zu.kestrel" and its NUL the next is at 16.
    uint32_t stroff = static_cast<uint32_t>(4 + strings.size());
    // Only 32-bit entries have room for a name; a 64-bit one uses the string table however short
    // the name is.
    bool inlineName = !is64 && s.name.size() <= 8;
    if (!inlineName) strings += s.name + '\0';
    st += symbolEntry(is64, s, stroff, inlineName);
    for (const std::string& a : s.aux) st += a;
    // The header counts entries, not symbols: a symbol with one auxiliary entry adds 2.
    nsyms += 1 + static_cast<uint32_t>(s.aux.size());
  }
  std::string h = is64 ? fileHeader<XcoffFilhdr64>(kXcoffMagic64, secs.size(), symptr, nsyms)
                       : fileHeader<XcoffFilhdr32>(kXcoffMagic32, secs.size(), symptr, nsyms);
  // The length includes its own four bytes, so a table without names is still written, with the
  // length 4.
  std::string table = Bytes(kBig).U32(4 + strings.size()).str() + strings;
  return {h + sh + data + st + table, symptr};
}

// .data covers the addresses 0x20 to 0x3f, and its digits show the offset: address 0x24 is offset
// 4, the character '4'. .bss has a size of 0x10 but no bytes in the file.
const std::vector<XSec> kSections = {
    {".text", 0, std::string(0x20, 't')},
    {".data", 0x20, "0123456789abcdef0123456789ABCDEF"},
    {".bss", 0x40, "", 0x80, 0x10},
};

TEST(XcoffCsect, Lookup) {
  const std::string k = ".zu.kestrel";
  struct Case {
    const char* name;
    // A function and not a list, because the auxiliary entries differ between the two widths and
    // are built for the one under test.
    std::vector<XSym> (*syms)(bool is64);
    std::optional<std::string> want;  // nullopt: no such csect
  };
  const Case cases[] = {
      {"in .data at its address",
       [](bool w) {
         // 0x24 - 0x20 = 4, and seven bytes from there are "456789a".
         return std::vector<XSym>{{".zu.kestrel", 0x24, 2, kHidext, {CsectAux(w, 7, 1)}}};
       },
       "456789a"},
      {"in .text",
       [](bool w) {
         // 0x21 has alignment bits set above the type; a reader that compares the whole byte with
         // 1 would miss this csect.
         return std::vector<XSym>{{".zu.kestrel", 0x3, 1, kExt, {CsectAux(w, 2, 0x21)}}};
       },
       "tt"},
      {"ending at the end of the section",
       [](bool w) {
         // Offset 0x18 plus 8 is 0x20, exactly the section's size: the end is exclusive, so this
         // is still inside.
         return std::vector<XSym>{{".zu.kestrel", 0x38, 2, kWeakext, {CsectAux(w, 8, 1)}}};
       },
       "89ABCDEF"},
      {"empty",
       [](bool w) {
         // The start may equal the section's end when the length is 0. The result is then a found
         // but empty csect, distinct from no csect. The address is also where .bss begins, but the
         // section number decides.
         return std::vector<XSym>{{".zu.kestrel", 0x40, 2, kExt, {CsectAux(w, 0, 1)}}};
       },
       ""},
      {"labels and non-csect symbols are passed over",
       [](bool w) {
         // Passed over in turn: a label, a symbol of class kStat, one without auxiliary entries
         // and one with a longer name. The last matches, at offset 0x10, where the second run of
         // digits starts.
         return std::vector<XSym>{{".zu.kestrel", 0x20, 2, kExt, {CsectAux(w, 4, 2)}},
                                  {".zu.kestrel", 0x20, 2, kStat, {CsectAux(w, 4, 1)}},
                                  {".zu.kestrel", 0x20, 2, kExt, {}},
                                  {".zu.kestrelx", 0x20, 2, kExt, {CsectAux(w, 4, 1)}},
                                  {".zu.kestrel", 0x30, 2, kExt, {CsectAux(w, 4, 1)}}};
       },
       "0123"},
      {"the last auxiliary entry describes the csect",
       [](bool w) {
         // The first symbol ends with a label entry and is passed over, though a definition
         // precedes it. The second ends with a definition of three bytes at offset 2.
         return std::vector<XSym>{{".zu.kestrel", 0x20, 2, kExt, {CsectAux(w, 4, 1), CsectAux(w, 4, 2)}},
                                  {".zu.kestrel", 0x22, 2, kExt, {CsectAux(w, 4, 2), CsectAux(w, 3, 1)}}};
       },
       "234"},
      {"the first csect decides even when it is bad",
       [](bool w) {
         // There is no section 9. The lookup must fail here and not go on to the second symbol,
         // which would be found on its own.
         return std::vector<XSym>{{".zu.kestrel", 0x20, 9, kExt, {CsectAux(w, 4, 1)}},
                                  {".zu.kestrel", 0x20, 2, kExt, {CsectAux(w, 4, 1)}}};
       },
       std::nullopt},
      {"before its section's address",
       [](bool w) {
         // One byte below the section: an unsigned subtraction of 0x20 would wrap to a huge
         // offset.
         return std::vector<XSym>{{".zu.kestrel", 0x1f, 2, kExt, {CsectAux(w, 1, 1)}}};
       },
       std::nullopt},
      {"past the end of its section",
       [](bool w) {
         // Offset 0x19 plus 8 is 0x21, one byte more than the section has.
         return std::vector<XSym>{{".zu.kestrel", 0x39, 2, kExt, {CsectAux(w, 8, 1)}}};
       },
       std::nullopt},
      {"value far beyond the section",
       [](bool w) {
         // In 64 bits, the value plus 8 wraps to 7, so a check that only compares that sum with
         // the section's end at 0x40 would let it through.
         return std::vector<XSym>{{".zu.kestrel", w ? ~0ull : 0xffffffff, 2, kExt, {CsectAux(w, 8, 1)}}};
       },
       std::nullopt},
      {"huge length",
       [](bool w) {
         // The 64-bit length is 2^32 + 4: a reader that drops the high half would see 4 and return
         // "0123".
         return std::vector<XSym>{{".zu.kestrel", 0x20, 2, kExt, {CsectAux(w, w ? 1ull << 32 | 4 : ~0u, 1)}}};
       },
       std::nullopt},
      {"in a section without file data",
       [](bool w) {
         // The range lies within .bss by address and size, but there are no bytes in the file to
         // return.
         return std::vector<XSym>{{".zu.kestrel", 0x40, 3, kExt, {CsectAux(w, 4, 1)}}};
       },
       std::nullopt},
      {"section number 0",
       [](bool w) {
         return std::vector<XSym>{{".zu.kestrel", 0, 0, kExt, {CsectAux(w, 4, 1)}}};
       },
       std::nullopt},
      {"section number -1",
       [](bool w) {
         return std::vector<XSym>{{".zu.kestrel", 0, -1, kExt, {CsectAux(w, 4, 1)}}};
       },
       std::nullopt},
      {"section number 4",
       [](bool w) {
         // One past the last of the three sections.
         return std::vector<XSym>{{".zu.kestrel", 0, 4, kExt, {CsectAux(w, 4, 1)}}};
       },
       std::nullopt},
      {"no such name",
       [](bool w) {
         return std::vector<XSym>{{".zu.kestre", 0x20, 2, kExt, {CsectAux(w, 4, 1)}}};
       },
       std::nullopt},
  };
  for (bool is64 : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(is64 ? "64: " : "32: ") + c.name);
      // Puts an unrelated symbol first, with a negative section number and no auxiliary entries,
      // so the symbol looked for is never entry 0.
      std::vector<XSym> syms = {{".file", 0, -2, 103, {}}};
      for (XSym& s : c.syms(is64)) syms.push_back(s);
      XBuilt o = MakeXcoff(is64, kSections, syms);
      base::Result<XcoffFile> f = XcoffFile::Parse(o.bytes);
      ASSERT_TRUE(f.ok()) << f.error().message();
      // Auxiliary entries are folded into their symbol and not listed as symbols of their own.
      EXPECT_EQ(f.value().symbols().size(), syms.size());
      // The parse that keeps only what the lookup needs finds the same.
      MemoryFile r(o.bytes);
      base::Result<XcoffFile> kept = XcoffFile::OpenKeeping(r, 0, static_cast<int64_t>(o.bytes.size()), k);
      ASSERT_TRUE(kept.ok()) << kept.error().message();
      EXPECT_LE(kept.value().symbols().size(), 1u);
      // A csect of section 2 must still be found here, although its section is no longer the
      // second in the list.
      EXPECT_LE(kept.value().sections().size(), 1u);
      for (const XcoffFile* x : {&f.value(), &kept.value()}) {
        base::Result<std::string> got = x->Csect(k);
        if (c.want) {
          ASSERT_TRUE(got.ok()) << got.error().message();
          EXPECT_EQ(got.value(), *c.want);
        } else {
          // A missing name, a bad section number and a range outside the section all give this one
          // message.
          EXPECT_EQ(got.error().message(), "no such csect");
        }
      }
    }
  }
}

TEST(XcoffCsect, SymbolFields) {
  for (bool is64 : {false, true}) {
    SCOPED_TRACE(is64 ? "64" : "32");
    // The 64-bit length needs both halves of its field. The second symbol's auxiliary entry is all
    // 0xff bytes; its class is not a csect's, so nothing of it may be taken as one.
    XBuilt o = MakeXcoff(is64, kSections,
                         {{"short", 0x28, 2, kExt, {CsectAux(is64, is64 ? 0x500000003 : 3, 0x19, 4)}},
                          {"a_longer_name", 0x30, -1, kStat, {std::string(18, '\xff')}}});
    base::Result<XcoffFile> f = XcoffFile::Parse(o.bytes);
    ASSERT_TRUE(f.ok()) << f.error().message();
    const std::vector<XcoffSymbol>& s = f.value().symbols();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].name, "short");
    EXPECT_EQ(s[0].value, 0x28u);
    EXPECT_EQ(s[0].scnum, 2);
    EXPECT_EQ(s[0].numaux, 1);
    EXPECT_TRUE(s[0].hasCsect);
    EXPECT_EQ(s[0].smtyp, 0x19);
    // 0x19 & 7 is 1; the alignment in the upper bits must not get in.
    EXPECT_EQ(s[0].csectType(), kXtySd);
    EXPECT_EQ(s[0].smclas, 4);
    EXPECT_EQ(s[0].csectLen, is64 ? 0x500000003u : 3u);
    EXPECT_EQ(s[1].name, "a_longer_name");
    EXPECT_EQ(s[1].scnum, -1);
    EXPECT_FALSE(s[1].hasCsect);
    const XcoffSection& data = f.value().sections()[1];
    EXPECT_EQ(data.name, ".data");
    EXPECT_EQ(data.vaddr, 0x20u);
    EXPECT_EQ(data.size, 0x20u);
    // Only the 32-bit csect can be looked up: the 64-bit one claims 0x500000003 bytes, far more
    // than its section has.
    if (!is64) {
      // A short name fills its field in place.
      ASSERT_FALSE(!f.value().Csect("short").ok());
      EXPECT_EQ(f.value().Csect("short").value(), "89a");
    }
  }
}

TEST(XcoffParse, Failures) {
  for (bool is64 : {false, true}) {
    // The name is longer than eight bytes, so it goes through the string table in both widths, as
    // the cases that damage its offset need.
    XBuilt o = MakeXcoff(is64, kSections, {{".zu.kestrel", 0x24, 2, kExt, {CsectAux(is64, 7, 1)}}});
    const size_t kSymptr = offsetof(XcoffFilhdr32, f_symptr);
    static_assert(offsetof(XcoffFilhdr32, f_symptr) == offsetof(XcoffFilhdr64, f_symptr));
    // The count's place differs between the two headers, unlike that of the symbol table pointer.
    const size_t kNsyms = is64 ? offsetof(XcoffFilhdr64, f_nsyms) : offsetof(XcoffFilhdr32, f_nsyms);
    const size_t kNscns = offsetof(XcoffFilhdr32, f_nscns);
    // The first symbol's fields: its name's string-table offset and its
    // count of auxiliary entries.
    const size_t kNameOff = is64 ? offsetof(XcoffSyment64, n_offset) : offsetof(XcoffSyment32, n_long.n_offset);
    const size_t kNumaux = offsetof(XcoffSyment32, n_numaux);
    static_assert(offsetof(XcoffSyment32, n_numaux) == offsetof(XcoffSyment64, n_numaux));
    // Returns a copy of the good object with one field overwritten, so each case has a single
    // fault and none affects the next. A width other than 8, 4 or 2 writes one byte.
    auto set = [&](size_t at, uint64_t v, size_t width) {
      Bytes b(kBig, o.bytes);
      width == 8   ? b.Set64(at, v)
      : width == 4 ? b.Set32(at, v)
      : width == 2 ? b.Set16(at, v)
                   : b.Put(at, std::string(1, static_cast<char>(v)));
      return b.str();
    };
    auto setptr = [&](uint64_t v) { return set(kSymptr, v, is64 ? 8 : 4); };
    struct Case {
      const char* name;
      std::string bytes;
      const base::Error* sentinel;  // nullptr: the reader's own error
    };
    const size_t sym = o.symptr;
    // The symbol table is two entries of 18 bytes, which explains some numbers: a cut at 20 leaves
    // two bytes of the second entry, two auxiliary entries would need a third, and ~0 - 17 plus
    // one entry wraps to 0. A name offset of 2 points into the string table's length.
    const Case cases[] = {
        {"empty", "", &base::Eof()},
        {"magic only", o.bytes.substr(0, 2), &base::UnexpectedEof()},
        {"bad magic", set(0, 0x1df + 1, 2), nullptr},
        {"ELF",
         "\x7f"
         "ELF" +
             o.bytes,
         nullptr},
        {"no symbol table pointer", setptr(0), nullptr},
        {"no symbols", set(kNsyms, 0, 4), nullptr},
        {"negative symbol count", set(kNsyms, 0x80000000, 4), nullptr},
        {"symbol count past the data", set(kNsyms, 0x7fffffff, 4), &base::UnexpectedEof()},
        {"symbol table past the data", setptr(1ull << 31), &base::Eof()},
        {"symbol table pointer wraps", setptr(is64 ? ~0ull - 17 : 0xffffffff), &base::Eof()},
        {"section headers past the data", set(kNscns, 0xffff, 2), &base::UnexpectedEof()},
        {"auxiliary entries past the table", set(sym + kNumaux, 2, 1), nullptr},
        {"name past the string table", set(sym + kNameOff, 0x1000, 4), nullptr},
        {"name inside the length field", set(sym + kNameOff, 2, 4), nullptr},
        {"cut in the symbol table", o.bytes.substr(0, sym + 20), &base::UnexpectedEof()},
        {"cut in the string table", o.bytes.substr(0, o.bytes.size() - 3), &base::UnexpectedEof()},
    };
    // The undamaged object must parse, or the cases below would prove nothing about their own
    // damage.
    ASSERT_FALSE(!XcoffFile::Parse(o.bytes).ok());
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(is64 ? "64: " : "32: ") + c.name);
      // As an archive member whose size field claims far more than is there.
      MemoryFile r(c.bytes);
      // Both ways of opening must refuse the same input, with the same sentinel where one is
      // given.
      for (bool keeping : {false, true}) {
        base::Result<XcoffFile> f =
            keeping ? XcoffFile::OpenKeeping(r, 0, std::numeric_limits<int64_t>::max(), ".zu.kestrel")
                    : XcoffFile::Open(r, 0, std::numeric_limits<int64_t>::max());
        ASSERT_FALSE(f.ok());
        if (c.sentinel) {
          EXPECT_TRUE(f.error() == *c.sentinel) << f.error().message();
        }
      }
    }
  }
}

// A large symbol table, of many csects named like the one looked for (the
// first decides) and of all-zero entries, costs the keeping parse one kept
// symbol and one section, and one read of each entry and of each candidate's
// name: nothing of it grows with the number of symbols.
TEST(XcoffParse, KeepingHoldsOneSymbol) {
  for (bool is64 : {false, true}) {
    SCOPED_TRACE(is64 ? "64" : "32");
    std::vector<XSym> syms;
    // The 20,000 csects of the longer name differ from the wanted one only in the twelfth byte, so
    // their names have to be read. The 10,000 labels are ruled out by their type.
    for (int i = 0; i < 30000; i++) {
      // Csects of a longer name, then labels of the name.
      syms.push_back(
          {i < 20000 ? ".zu.kestrelx" : ".zu.kestrel", 0x24, 2, kExt, {CsectAux(is64, 2, i < 20000 ? 1 : 2)}});
    }
    // The wanted csect comes after all the others, so the parse cannot stop early.
    syms.push_back({".zu.kestrel", 0x24, 2, kExt, {CsectAux(is64, 3, 1)}});
    XBuilt o = MakeXcoff(is64, kSections, syms);
    // All-zero entries after them: empty names without auxiliary entries.
    std::string bytes = o.bytes.substr(0, o.symptr) + o.bytes.substr(o.symptr, syms.size() * 2 * 18) +
                        std::string(200000 * 18, '\0') + o.bytes.substr(o.symptr + syms.size() * 2 * 18);
    Bytes b(kBig, bytes);
    const size_t nsyms = is64 ? offsetof(XcoffFilhdr64, f_nsyms) : offsetof(XcoffFilhdr32, f_nsyms);
    // 30,001 symbols with one auxiliary entry each make 60,002 entries, and the zero ones bring
    // the header's count to 260,002.
    b.Set32(nsyms, static_cast<uint32_t>(syms.size() * 2 + 200000));
    // The string table now lies after the zero entries: no name moved, as
    // they are offsets into it.
    bytes = b.str();
    // A fresh file, so that its count of bytes read covers the keeping parse alone.
    MemoryFile r(bytes);
    base::Result<XcoffFile> f = XcoffFile::OpenKeeping(r, 0, static_cast<int64_t>(bytes.size()), ".zu.kestrel");
    ASSERT_TRUE(f.ok()) << f.error().message();
    ASSERT_EQ(f.value().symbols().size(), 1u);
    EXPECT_EQ(f.value().sections().size(), 1u);
    EXPECT_EQ(f.value().Csect(".zu.kestrel").value(), "456");
    // Each entry once; twelve bytes of name for each of the 20,001 csects
    // up to the first of that name; the headers.
    EXPECT_LE(r.bytesRead(), (syms.size() * 2 + 200000) * 18 + 20001 * 12 + 1024);
    base::Result<XcoffFile> all = XcoffFile::Parse(bytes);
    ASSERT_TRUE(all.ok()) << all.error().message();
    // The full parse keeps every symbol, the empty ones too: 230,001 in all.
    EXPECT_EQ(all.value().symbols().size(), syms.size() + 200000);
  }
}

TEST(XcoffParse, NameOffsetZeroIsAnEmptyName) {
  // A compiler names an unnamed csect this way: all eight bytes of a 32-bit
  // name field zero, or a zero string-table offset in a 64-bit entry.
  for (bool is64 : {false, true}) {
    SCOPED_TRACE(is64 ? "64" : "32");
    XBuilt o = MakeXcoff(is64, kSections,
                         {{"unnamed", 0x20, 2, kHidext, {CsectAux(is64, 4, 1)}},
                          {".zu.kestrel", 0x24, 2, kExt, {CsectAux(is64, 3, 1)}}});
    Bytes b(kBig, o.bytes);
    // "unnamed" has seven bytes, so the 32-bit object holds it in place and the 64-bit one in the
    // string table; each form is blanked where its name is stored.
    if (is64) {
      b.Set32(o.symptr + offsetof(XcoffSyment64, n_offset), 0);
    } else {
      b.Put(o.symptr + offsetof(XcoffSyment32, n_name), std::string(8, '\0'));
    }
    std::string bytes = b.str();
    base::Result<XcoffFile> f = XcoffFile::Parse(bytes);
    ASSERT_TRUE(f.ok()) << f.error().message();
    // Offset 0 is a special case: other offsets inside the length field, such as 2, are refused.
    EXPECT_EQ(f.value().symbols()[0].name, "");
    EXPECT_EQ(f.value().Csect(".zu.kestrel").value(), "456");
  }
}

// Only the 32-bit form is tried, since a 64-bit name cannot do without the table.
TEST(XcoffParse, MissingStringTableMeansNoLongNames) {
  XBuilt o = MakeXcoff(false, kSections, {{"zu", 0x20, 2, kExt, {CsectAux(false, 2, 1)}}});
  // The two-byte name is held in place, so the string table is just its four-byte length and this
  // cut removes it whole. A table that is only partly there is an error instead.
  std::string cut = o.bytes.substr(0, o.bytes.size() - 4);
  base::Result<XcoffFile> f = XcoffFile::Parse(cut);
  ASSERT_TRUE(f.ok()) << f.error().message();
  EXPECT_EQ(f.value().Csect("zu").value(), "01");
}

}  // namespace
}  // namespace zu::objfile
