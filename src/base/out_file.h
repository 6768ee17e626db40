// Files a program writes or streams through once: a new file written from
// the start, a device or FIFO written as it is, a sequential reader that also
// takes pipes, replacing one name by another in one step, removing a file,
// and what a name is. Host halves: out_file_posix.cc, out_file_win.cc.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zu/base/error.h"
#include "zu/base/io.h"

namespace zu::base {

// A file created (or emptied) for writing; every Write appends.
class OutputFile final : public Writer {
 public:
  // Creates `path`, or truncates the file already there.
  static Result<std::unique_ptr<OutputFile>> Create(const std::string& path);
  // Creates `path`, which must not exist, not even as a symbolic link (a
  // scratch file in a directory others can write to). `ownerOnly` makes it
  // readable by its owner alone; otherwise the umask decides, as for Create.
  static Result<std::unique_ptr<OutputFile>> CreateNew(const std::string& path, bool ownerOnly);
  // Opens the character device or FIFO `path` for writing where it is,
  // with nothing created and nothing truncated (the open waits for a reader
  // of a FIFO, as a shell's redirection does). Anything else found there
  // once it is open is refused: "open PATH: not a device or FIFO".
  static Result<std::unique_ptr<OutputFile>> OpenDevice(const std::string& path);
  ~OutputFile() override;  // closes the file if Close was not called
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Writes every byte or fails with "write NAME: cause".
  IoResult Write(std::string_view bytes) override;
  // Closes the file; "close NAME: cause". A second call fails.
  Error Close();
  const std::string& name() const { return name_; }

 private:
  struct Handle;
  OutputFile(std::string name, std::unique_ptr<Handle> h);
  std::string name_;
  std::unique_ptr<Handle> h_;
};

// A file read from start to end, whatever it is: a regular file, a pipe, a
// FIFO or a device.
class InputFile final : public Reader {
 public:
  static Result<std::unique_ptr<InputFile>> Open(const std::string& path);
  ~InputFile() override;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // One read; Eof() at the end, "read NAME: cause" on failure.
  IoResult Read(std::span<char> buf) override;

 private:
  struct Handle;
  InputFile(std::string name, std::unique_ptr<Handle> h);
  std::string name_;
  std::unique_ptr<Handle> h_;
};

// Gives the file `from` the name `to` in one step, replacing a file that
// has that name: a reader of `to` sees the old file or the new one, never
// neither. Fails with "rename FROM: cause". (Not ReplaceFile: windows.h
// makes that name a macro.)
Error RenameOver(const std::string& from, const std::string& to);

// Removes the file `path`; "remove PATH: cause".
Error RemoveFile(const std::string& path);

// What a name stands for, without following it when it is a symbolic link.
// On Windows a name is never a link (links are what they name), and the
// console and null device names (CON, NUL) are character devices.
enum class NameKind { kMissing, kRegular, kDirectory, kSymlink, kCharDevice, kFifo, kBlockDevice, kSocket, kOther };
// "stat PATH: cause" when it cannot be told (kMissing is no error).
Result<NameKind> KindOfName(const std::string& path);

// The target of the symbolic link `path`, as written in the link;
// "readlink PATH: cause".
Result<std::string> ReadLink(const std::string& path);

// The descriptor a name stands for on POSIX hosts: /dev/stdout (1),
// /dev/stderr (2), /dev/fd/N and /proc/self/fd/N (N). None on Windows.
std::optional<int> DescriptorOfName(const std::string& path);

// The directory for scratch files: TMPDIR (POSIX) or the user's temporary
// directory (Windows), else the system's.
std::string TempDirectory();

}  // namespace zu::base
