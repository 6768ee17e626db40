// The XCOFF records as they lie in a file, 32- and 64-bit, all big-endian:
// file header, section header, symbol table entry and csect auxiliary entry.
#pragma once

#include "objfile/endian.h"

namespace zu::objfile {

struct XcoffFilhdr32 {
  Field16 f_magic;
  Field16 f_nscns;
  Field32 f_timdat;
  Field32 f_symptr;
  Field32 f_nsyms;
  Field16 f_opthdr;
  Field16 f_flags;
};
static_assert(sizeof(XcoffFilhdr32) == 20);

struct XcoffFilhdr64 {
  Field16 f_magic;
  Field16 f_nscns;
  Field32 f_timdat;
  Field64 f_symptr;
  Field16 f_opthdr;
  Field16 f_flags;
  Field32 f_nsyms;
};
static_assert(sizeof(XcoffFilhdr64) == 24);

struct XcoffScnhdr32 {
  char s_name[8];
  Field32 s_paddr;
  Field32 s_vaddr;
  Field32 s_size;
  Field32 s_scnptr;
  Field32 s_relptr;
  Field32 s_lnnoptr;
  Field16 s_nreloc;
  Field16 s_nlnno;
  Field32 s_flags;
};
static_assert(sizeof(XcoffScnhdr32) == 40);

struct XcoffScnhdr64 {
  char s_name[8];
  Field64 s_paddr;
  Field64 s_vaddr;
  Field64 s_size;
  Field64 s_scnptr;
  Field64 s_relptr;
  Field64 s_lnnoptr;
  Field32 s_nreloc;
  Field32 s_nlnno;
  Field32 s_flags;
  Field32 s_pad;
};
static_assert(sizeof(XcoffScnhdr64) == 72);

// A 32-bit symbol: a name of up to eight bytes in place, or, when its first
// four bytes (n_zeroes) are zero, a string-table offset in the next four.
struct XcoffSyment32 {
  union {
    char n_name[8];
    struct {
      Field32 n_zeroes;
      Field32 n_offset;
    } n_long;
  };
  Field32 n_value;
  Field16 n_scnum;
  Field16 n_type;
  Field8 n_sclass;
  Field8 n_numaux;
};
static_assert(sizeof(XcoffSyment32) == 18);

// A 64-bit symbol names itself by string-table offset only.
struct XcoffSyment64 {
  Field64 n_value;
  Field32 n_offset;
  Field16 n_scnum;
  Field16 n_type;
  Field8 n_sclass;
  Field8 n_numaux;
};
static_assert(sizeof(XcoffSyment64) == 18);

// The csect auxiliary entry; a 64-bit file splits the length in two.
struct XcoffCsectAux32 {
  Field32 x_scnlen;
  Field32 x_parmhash;
  Field16 x_snhash;
  Field8 x_smtyp;
  Field8 x_smclas;
  Field32 x_stab;
  Field16 x_snstab;
};
static_assert(sizeof(XcoffCsectAux32) == 18);

struct XcoffCsectAux64 {
  Field32 x_scnlen_lo;
  Field32 x_parmhash;
  Field16 x_snhash;
  Field8 x_smtyp;
  Field8 x_smclas;
  Field32 x_scnlen_hi;
  Field8 x_pad;
  Field8 x_auxtype;
};
static_assert(sizeof(XcoffCsectAux64) == 18);

}  // namespace zu::objfile
