// The archive headers as they lie in a file: the member header of the common
// ar layout, and the fixed and member headers of the AIX big archive. All
// their fields are text.
#pragma once

#include <cstddef>
#include <string_view>

namespace zu::kestrel {

// An ar member header; the member's data follows it.
struct ArHdr {
  char ar_name[16];
  char ar_date[12];
  char ar_uid[6];
  char ar_gid[6];
  char ar_mode[8];
  char ar_size[10];
  char ar_fmag[2];
};
static_assert(sizeof(ArHdr) == 60);

// The fixed header at the start of a big archive.
struct BigFlHdr {
  char fl_magic[8];
  char fl_memoff[20];
  char fl_gstoff[20];
  char fl_gst64off[20];
  char fl_fstmoff[20];  // the first member
  char fl_lstmoff[20];
  char fl_freeoff[20];
};
static_assert(sizeof(BigFlHdr) == 128);

// A big-archive member header; the name, two bytes of terminator and, on
// an even offset, the member's data follow it.
struct BigArHdr {
  char ar_size[20];
  char ar_nxtmem[20];
  char ar_prvmem[20];
  char ar_date[12];
  char ar_uid[12];
  char ar_gid[12];
  char ar_mode[12];
  char ar_namlen[4];
};
static_assert(sizeof(BigArHdr) == 112);

// The bytes of a text field.
template <size_t N>
std::string_view text(const char (&field)[N]) {
  return std::string_view(field, N);
}

}  // namespace zu::kestrel
