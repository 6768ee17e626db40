// Reading build IDs: the entry point ReadFile, the dispatch on the file's
// first bytes, the raw marker scan and the three archive layouts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/io.h"

namespace kestrel {

using namespace std::string_view_literals;

// Length of the prefix buffer of an executable; cap on the Mach-O text read.
inline constexpr size_t readSize = 32768;

inline constexpr std::string_view elfPrefix = "\x7f" "ELF"sv;
inline constexpr std::array<std::string_view, 4> machoPrefixes = {
    "\xfe\xed\xfa\xce"sv, "\xfe\xed\xfa\xcf"sv, "\xce\xfa\xed\xfe"sv, "\xcf\xfa\xed\xfe"sv};

// The raw marker: the ID as a double-quoted literal between these two.
inline constexpr std::string_view zuBuildPrefix = "\xff Zu build ID: \""sv;
inline constexpr std::string_view zuBuildEnd = "\"\n \xff"sv;

// Owners of the ELF notes that carry an ID.
inline constexpr std::string_view elfZuNote = "Zu\0\0"sv;
inline constexpr std::string_view elfGNUNote = "GNU\0"sv;

// The header lines of a package archive.
inline constexpr std::string_view bangArch = "!<arch>"sv;
inline constexpr std::string_view pkgdef = "__.PKGDEF"sv;
inline constexpr std::string_view zuobject = "zu object "sv;
inline constexpr std::string_view idLinePrefix = "build id "sv;

// "malformed object file": the one cause of the readers' own parse errors.
extern const base::Error errKestrelMalformed;

// A build ID (possibly empty) or the reason it could not be read.
using IdResult = base::Result<std::string>;

// What the readers need of an open file.
using FileLike = base::ReadSeeker;

// A FileLike over bytes in memory, which must outlive it.
class BytesFile final : public FileLike {
 public:
  explicit BytesFile(std::string_view data) : data_(data) {}
  base::IoResult Read(std::span<char> buf) override;
  base::IoResult ReadAt(std::span<char> buf, int64_t off) override;
  base::Error Seek(int64_t off) override;

 private:
  std::string_view data_;
  uint64_t pos_ = 0;
};

// Reads the build ID of the named file. A file without one gives an empty
// ID and no error. The file is closed before ReadFile returns.
IdResult ReadFile(const std::string& name);

// ReadFile's work over an open file whose read position is at offset 0;
// `name` appears only in error values.
IdResult readFrom(const std::string& name, FileLike& f);

// An executable or any other file: dispatch on the prefix buffer.
IdResult readBinary(const std::string& name, FileLike& f);

// The raw marker scan over `data`; touches no file.
IdResult readRaw(const std::string& name, std::string_view data);

// The member walk of an ar archive, and the member chain of an AIX big
// archive; `f` may be at any read position.
IdResult readObjectArchive(const std::string& name, FileLike& f);
IdResult readBigArchive(const std::string& name, FileLike& f);

// "parse NAME: cause".
base::Error parseError(const std::string& name, base::Error cause);

// The outcome of a reader that failed.
inline IdResult failed(base::Error err) { return {std::string(), std::move(err)}; }

}  // namespace kestrel
