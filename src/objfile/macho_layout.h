// The Mach-O records as they lie in a file: the header, the head of every
// load command, the segment commands with their sections, in both widths,
// and the command that locates the code signature.
#pragma once

#include "objfile/endian.h"

namespace zu::objfile {

struct MachHeader {
  Field32 magic;
  Field32 cputype;
  Field32 cpusubtype;
  Field32 filetype;
  Field32 ncmds;
  Field32 sizeofcmds;
  Field32 flags;
};
static_assert(sizeof(MachHeader) == 28);

struct MachHeader64 {
  Field32 magic;
  Field32 cputype;
  Field32 cpusubtype;
  Field32 filetype;
  Field32 ncmds;
  Field32 sizeofcmds;
  Field32 flags;
  Field32 reserved;
};
static_assert(sizeof(MachHeader64) == 32);

// The first two words of every load command.
struct LoadCommand {
  Field32 cmd;
  Field32 cmdsize;
};
static_assert(sizeof(LoadCommand) == 8);

struct SegmentCommand {
  Field32 cmd;
  Field32 cmdsize;
  char segname[16];
  Field32 vmaddr;
  Field32 vmsize;
  Field32 fileoff;
  Field32 filesize;
  Field32 maxprot;
  Field32 initprot;
  Field32 nsects;
  Field32 flags;
};
static_assert(sizeof(SegmentCommand) == 56);

struct SegmentCommand64 {
  Field32 cmd;
  Field32 cmdsize;
  char segname[16];
  Field64 vmaddr;
  Field64 vmsize;
  Field64 fileoff;
  Field64 filesize;
  Field32 maxprot;
  Field32 initprot;
  Field32 nsects;
  Field32 flags;
};
static_assert(sizeof(SegmentCommand64) == 72);

// A command that locates a range of the file's link-edit data, as the
// code-signature command does: `datasize` bytes from file offset `dataoff`.
struct LinkeditDataCommand {
  Field32 cmd;
  Field32 cmdsize;
  Field32 dataoff;
  Field32 datasize;
};
static_assert(sizeof(LinkeditDataCommand) == 16);

// A section header; a segment command's nsects of them follow it.
struct MachSection {
  char sectname[16];
  char segname[16];
  Field32 addr;
  Field32 size;
  Field32 offset;
  Field32 align;
  Field32 reloff;
  Field32 nreloc;
  Field32 flags;
  Field32 reserved1;
  Field32 reserved2;
};
static_assert(sizeof(MachSection) == 68);

struct MachSection64 {
  char sectname[16];
  char segname[16];
  Field64 addr;
  Field64 size;
  Field32 offset;
  Field32 align;
  Field32 reloff;
  Field32 nreloc;
  Field32 flags;
  Field32 reserved1;
  Field32 reserved2;
  Field32 reserved3;
};
static_assert(sizeof(MachSection64) == 80);

}  // namespace zu::objfile
