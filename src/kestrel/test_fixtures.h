// Helpers for the build-ID tests: hex text, reads of bytes held in memory,
// and hand-made ELF files, notes and archive headers built from the
// readers' own record structs, beside the shared test support.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "kestrel/archive_layout.h"
#include "kestrel/dispatch.h"
#include "kestrel/marker.h"
#include "objfile/elf_layout.h"
#include "testing/byte_builder.h"
#include "testing/memory_file.h"
#include "testing/record_field.h"
#include "testing/support.h"

namespace zu::kestrel::testing {

// The shared scratch directories, file helpers, fixture tools, the byte
// builder and the in-memory file.
using objfile::ByteOrder;
using zu::testing::Bytes;
using zu::testing::MemoryFile;
using zu::testing::ReadFileBytes;
using zu::testing::SetField;
using zu::testing::SetText;
using zu::testing::Sh;
using zu::testing::ShellQuote;
using zu::testing::ShResult;
using zu::testing::TempDir;
using zu::testing::WriteFileBytes;
using zu::testing::Zeroed;

inline std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

// The ID read from `bytes` as the file "f".
inline IdResult readBytes(const std::string& bytes) {
  MemoryFile f(bytes);
  return readFrom("f", f);
}

// Checks that a read found exactly the ID `want`.
inline void expectId(const IdResult& r, std::string_view want) {
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(hex(r.value()), hex(want));
}

// Where the sequential reads of `size` bytes began: the reads of a reader
// that went back to the file for a header or a segment of that size.
inline std::vector<int64_t> readsOf(const MemoryFile& f, size_t size) {
  std::vector<int64_t> at;
  for (const MemoryFile::Access& a : f.log()) {
    if (a.op == MemoryFile::Op::kRead && a.size == size) at.push_back(a.off);
  }
  return at;
}

// ---- layouts built by hand ------------------------------------------------

struct Prog {
  uint64_t offset = 0;
  uint64_t filesz = 0;
  uint64_t align = 4;
  uint32_t type = 4;  // PT_NOTE
};

struct Layout {
  bool is64 = true;
  bool big = false;
  uint64_t phoff = 0;  // 0: right after the header
  size_t size = 4096;  // total file size
};

namespace detail {

template <typename E>
std::string elfFile(const std::vector<Prog>& progs, const Layout& l) {
  ByteOrder o = l.big ? ByteOrder::kBig : ByteOrder::kLittle;
  typename E::Ehdr h = Zeroed<typename E::Ehdr>();
  SetText(h.e_ident,
          "\x7f"
          "ELF");
  h.e_ident[objfile::kEiClass] = l.is64 ? 2 : 1;
  h.e_ident[objfile::kEiData] = l.big ? 2 : 1;
  h.e_ident[objfile::kEiVersion] = 1;
  SetField(h.e_type, o, 2);  // ET_EXEC
  SetField(h.e_machine, o, l.is64 ? 62 : 3);
  SetField(h.e_version, o, 1);
  uint64_t phoff = l.phoff ? l.phoff : sizeof h;
  SetField(h.e_phoff, o, phoff);
  // The section count and offset are nonsense on purpose: the reader must
  // never look at them.
  SetField(h.e_shoff, o, 0xfffffff0);
  SetField(h.e_ehsize, o, sizeof h);
  SetField(h.e_phentsize, o, sizeof(typename E::Phdr));
  SetField(h.e_phnum, o, progs.size());
  SetField(h.e_shentsize, o, sizeof(typename E::Shdr));
  SetField(h.e_shnum, o, 77);
  SetField(h.e_shstrndx, o, 76);
  Bytes b(o);
  b.Add(h);
  for (size_t i = 0; i < progs.size(); i++) {
    size_t at = phoff + i * sizeof(typename E::Phdr);
    if (at + sizeof(typename E::Phdr) > l.size) break;
    typename E::Phdr p = Zeroed<typename E::Phdr>();
    SetField(p.p_type, o, progs[i].type);
    SetField(p.p_offset, o, progs[i].offset);
    SetField(p.p_filesz, o, progs[i].filesz);
    SetField(p.p_memsz, o, progs[i].filesz);
    SetField(p.p_align, o, progs[i].align);
    b.Put(at, p);
  }
  std::string s = b.PadTo(l.size).str();
  s.resize(l.size);
  return s;
}

}  // namespace detail

// An ELF header with the given program headers, `l.size` bytes in all.
inline std::string elfFile(const std::vector<Prog>& progs, Layout l = {}) {
  return l.is64 ? detail::elfFile<objfile::Elf64>(progs, l) : detail::elfFile<objfile::Elf32>(progs, l);
}

// One note: its header, the name and the value, each padded to 4 bytes.
inline std::string note(std::string_view name, uint32_t type, std::string_view value, bool big = false) {
  ByteOrder o = big ? ByteOrder::kBig : ByteOrder::kLittle;
  objfile::ElfNhdr n;
  SetField(n.n_namesz, o, name.size());
  SetField(n.n_descsz, o, value.size());
  SetField(n.n_type, o, type);
  Bytes b(o);
  b.Add(n).Raw(name).PadTo((b.size() + 3) & ~size_t{3});
  b.Raw(value).PadTo((b.size() + 3) & ~size_t{3});
  return b.str();
}

// The bytes of a header record.
template <typename R>
std::string recordText(const R& r) {
  return Bytes(ByteOrder::kBig).Add(r).str();
}

// An ar member header with the given name and size fields.
inline std::string arHeader(std::string_view name, std::string_view size) {
  ArHdr h;
  SetText(h.ar_name, name, ' ');
  SetText(h.ar_date, "", ' ');
  SetText(h.ar_uid, "", ' ');
  SetText(h.ar_gid, "", ' ');
  SetText(h.ar_mode, "", ' ');
  SetText(h.ar_size, size, ' ');
  SetText(h.ar_fmag, "`\n");
  return recordText(h);
}

// A big-archive fixed header whose first member is at `first`.
inline std::string bigHeader(std::string_view first) {
  BigFlHdr h;
  SetText(h.fl_magic, "<bigaf>\n");
  SetText(h.fl_memoff, "", ' ');
  SetText(h.fl_gstoff, "", ' ');
  SetText(h.fl_gst64off, "", ' ');
  SetText(h.fl_fstmoff, first, ' ');
  SetText(h.fl_lstmoff, "", ' ');
  SetText(h.fl_freeoff, "", ' ');
  return recordText(h);
}

// A big-archive member header followed by its name.
inline std::string bigMember(std::string_view size, std::string_view next, std::string_view nameLen,
                             std::string_view name) {
  BigArHdr h;
  SetText(h.ar_size, size, ' ');
  SetText(h.ar_nxtmem, next, ' ');
  SetText(h.ar_prvmem, "", ' ');
  SetText(h.ar_date, "", ' ');
  SetText(h.ar_uid, "", ' ');
  SetText(h.ar_gid, "", ' ');
  SetText(h.ar_mode, "", ' ');
  SetText(h.ar_namlen, nameLen, ' ');
  return recordText(h) + std::string(name);
}

}  // namespace zu::kestrel::testing
