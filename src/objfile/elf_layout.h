// The ELF records as they lie in a file, for both classes: file header,
// program header, section header, compression header and note header.
#pragma once

#include "objfile/endian.h"

namespace zu::objfile {

inline constexpr size_t kEiNident = 16;
inline constexpr size_t kEiClass = 4;    // 1: 32-bit, 2: 64-bit
inline constexpr size_t kEiData = 5;     // 1: little-endian, 2: big-endian
inline constexpr size_t kEiVersion = 6;  // must be 1

struct Elf32Ehdr {
  char e_ident[kEiNident];
  Field16 e_type;
  Field16 e_machine;
  Field32 e_version;
  Field32 e_entry;
  Field32 e_phoff;
  Field32 e_shoff;
  Field32 e_flags;
  Field16 e_ehsize;
  Field16 e_phentsize;
  Field16 e_phnum;
  Field16 e_shentsize;
  Field16 e_shnum;
  Field16 e_shstrndx;
};
static_assert(sizeof(Elf32Ehdr) == 52);

struct Elf64Ehdr {
  char e_ident[kEiNident];
  Field16 e_type;
  Field16 e_machine;
  Field32 e_version;
  Field64 e_entry;
  Field64 e_phoff;
  Field64 e_shoff;
  Field32 e_flags;
  Field16 e_ehsize;
  Field16 e_phentsize;
  Field16 e_phnum;
  Field16 e_shentsize;
  Field16 e_shnum;
  Field16 e_shstrndx;
};
static_assert(sizeof(Elf64Ehdr) == 64);

struct Elf32Phdr {
  Field32 p_type;
  Field32 p_offset;
  Field32 p_vaddr;
  Field32 p_paddr;
  Field32 p_filesz;
  Field32 p_memsz;
  Field32 p_flags;
  Field32 p_align;
};
static_assert(sizeof(Elf32Phdr) == 32);

struct Elf64Phdr {
  Field32 p_type;
  Field32 p_flags;
  Field64 p_offset;
  Field64 p_vaddr;
  Field64 p_paddr;
  Field64 p_filesz;
  Field64 p_memsz;
  Field64 p_align;
};
static_assert(sizeof(Elf64Phdr) == 56);

struct Elf32Shdr {
  Field32 sh_name;
  Field32 sh_type;
  Field32 sh_flags;
  Field32 sh_addr;
  Field32 sh_offset;
  Field32 sh_size;
  Field32 sh_link;
  Field32 sh_info;
  Field32 sh_addralign;
  Field32 sh_entsize;
};
static_assert(sizeof(Elf32Shdr) == 40);

struct Elf64Shdr {
  Field32 sh_name;
  Field32 sh_type;
  Field64 sh_flags;
  Field64 sh_addr;
  Field64 sh_offset;
  Field64 sh_size;
  Field32 sh_link;
  Field32 sh_info;
  Field64 sh_addralign;
  Field64 sh_entsize;
};
static_assert(sizeof(Elf64Shdr) == 64);

// The header in front of the contents of an SHF_COMPRESSED section.
struct Elf32Chdr {
  Field32 ch_type;
  Field32 ch_size;
  Field32 ch_addralign;
};
static_assert(sizeof(Elf32Chdr) == 12);

struct Elf64Chdr {
  Field32 ch_type;
  Field32 ch_reserved;
  Field64 ch_size;
  Field64 ch_addralign;
};
static_assert(sizeof(Elf64Chdr) == 24);

// A note's header, the same in both classes; the owner's name follows it,
// then the value ("descriptor"), each padded to four bytes.
struct ElfNhdr {
  Field32 n_namesz;
  Field32 n_descsz;
  Field32 n_type;
};
static_assert(sizeof(ElfNhdr) == 12);

// The records of one class, for code written once for both.
struct Elf32 {
  using Ehdr = Elf32Ehdr;
  using Phdr = Elf32Phdr;
  using Shdr = Elf32Shdr;
  using Chdr = Elf32Chdr;
};
struct Elf64 {
  using Ehdr = Elf64Ehdr;
  using Phdr = Elf64Phdr;
  using Shdr = Elf64Shdr;
  using Chdr = Elf64Chdr;
};

}  // namespace zu::objfile
