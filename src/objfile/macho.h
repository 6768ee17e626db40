// The Mach-O reader: header, load commands with their raw bytes, segments
// and sections of thin 32- and 64-bit files of either byte order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "objfile/endian.h"
#include "zu/base/error.h"
#include "zu/base/io.h"

namespace zu::objfile {

inline constexpr uint32_t kMhExecute = 2;  // file type of a main executable
inline constexpr uint32_t kLcSegment = 0x1;
inline constexpr uint32_t kLcSegment64 = 0x19;
inline constexpr uint32_t kLcCodeSignature = 0x1d;

struct MachoHeader {
  uint32_t magic = 0;  // as read in the file's byte order
  uint32_t cputype = 0;
  uint32_t cpusubtype = 0;
  uint32_t filetype = 0;
  uint32_t ncmds = 0;
  uint32_t sizeofcmds = 0;
  uint32_t flags = 0;
};

// One load command: its first two words and all of its cmdsize bytes,
// those words included, as they stand in the file.
struct MachoLoad {
  uint32_t cmd = 0;
  uint32_t cmdsize = 0;
  std::string raw;
};

struct MachoSegment {
  std::string name;
  uint64_t addr = 0;
  uint64_t memsize = 0;
  uint64_t fileoff = 0;
  uint64_t filesize = 0;
};

struct MachoSection {
  std::string name;
  std::string segname;  // as the section header gives it
  uint64_t addr = 0;
  uint64_t size = 0;
  uint32_t offset = 0;
};

class commandArea;  // the parse's buffered reads of the load commands (macho.cc)

class MachoFile {
 public:
  // Reads the header and the load commands from offset 0 of `r`. Fails on
  // anything but the four thin magics (FE ED FA CE, FE ED FA CF,
  // CE FA ED FE, CF FA ED FE), on a load-command area (sizeofcmds bytes
  // after the header) that does not lie inside the data, on a load command
  // shorter than 8 bytes or running past sizeofcmds, on a segment whose
  // sections do not fit in its command, and on reads that fail. The
  // commands are read in order through one bounded buffer, so memory
  // follows the data actually present. Nothing of `r` is kept.
  static base::Result<MachoFile> Parse(base::ReaderAt& r);

  // Reads and checks the header and every load command as Parse does, with
  // the same failures, but keeps only the first section named exactly
  // `name`, whatever its segment: memory does not grow with the number of
  // commands or sections. No such section gives an empty result.
  static base::Result<std::optional<MachoSection>> FindSection(base::ReaderAt& r, std::string_view name);

  ByteOrder byteOrder() const { return order_; }
  bool is64() const { return is64_; }
  const MachoHeader& header() const { return header_; }
  // The size of the header record of the file's width; the load commands
  // follow it.
  uint64_t HeaderSize() const;

  // In file order.
  const std::vector<MachoLoad>& loads() const { return loads_; }
  // LC_SEGMENT and LC_SEGMENT_64 commands, in load-command order.
  const std::vector<MachoSegment>& segments() const { return segments_; }
  // The sections of all segments, in load-command order.
  const std::vector<MachoSection>& sections() const { return sections_; }

  // The first section named exactly `name`, whatever its segment; nullptr
  // when there is none.
  const MachoSection* Section(std::string_view name) const;
  // The first segment named exactly `name`; nullptr when there is none.
  const MachoSegment* Segment(std::string_view name) const;

 private:
  // Keeps every command, segment and section, or with a non-empty `only`
  // the first section of that name alone.
  static base::Result<MachoFile> parse(base::ReaderAt& r, std::string_view only);
  // Seg and Sect: the segment command and section records of one width.
  template <typename Seg, typename Sect>
  base::Error addSegment(commandArea& area, uint64_t off, uint32_t cmdsize, std::string_view only);

  ByteOrder order_ = ByteOrder::kLittle;
  bool is64_ = false;
  MachoHeader header_;
  std::vector<MachoLoad> loads_;
  std::vector<MachoSegment> segments_;
  std::vector<MachoSection> sections_;
};

}  // namespace zu::objfile
