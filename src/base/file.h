// Files opened by name: sequential and positioned reads, positioned writes,
// seeking, locking, syncing, owners and closing. The host-specific half lives
// in file_posix.cc and file_win.cc, what both share in file.cc; errors are
// path errors such as "open NAME: No such file...".
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "zu/base/error.h"
#include "zu/base/io.h"

namespace zu::base {

// What tells one file from another while it is open: the device (volume)
// and the file's number on it; and what tells whether it changed: its size,
// and the times of the last change to its content and to its status, at the
// time of asking. The times count in the host's finest unit (nanoseconds on
// POSIX hosts, 100 ns on Windows) from the host's own epoch, and are only
// ever compared with each other.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t index = 0;
  int64_t size = 0;
  int64_t modified = 0;
  int64_t changed = 0;

  bool operator==(const FileIdentity&) const = default;
};

class File final : public FileIo {
 public:
  // Opens an existing file for reading only. Neither open waits for a
  // writer or a reader at the other end of a FIFO; a file that cannot be
  // read at an offset (a pipe, a FIFO, a socket, a terminal) is refused.
  static Result<std::unique_ptr<File>> Open(const std::string& path) { return OpenAs(path, Access::kRead); }
  // Opens an existing file for reading and writing; never creates or
  // truncates it.
  static Result<std::unique_ptr<File>> OpenReadWrite(const std::string& path) {
    return OpenAs(path, Access::kReadWrite);
  }
  // Creates a file that did not exist, for reading and writing, that only
  // its owner may read or write (mode 0600 on POSIX hosts). Fails when
  // anything has the name already: a symbolic link there is not followed.
  static Result<std::unique_ptr<File>> CreateNew(const std::string& path);
  // Opens an existing regular file for reading only, without following a
  // symbolic link at `path` and without waiting on a FIFO there: anything
  // but a regular file is refused. When nothing has the name, the error
  // Is(FileNotFound()).
  static Result<std::unique_ptr<File>> OpenRegularNoFollow(const std::string& path);

  ~File() override;  // closes the file if Close was not called
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Sequential read at the current position; Eof() at the end.
  IoResult Read(std::span<char> buf) override;
  // Positioned read and write; the sequential position stays where it was.
  IoResult ReadAt(std::span<char> buf, int64_t off) override;
  IoResult WriteAt(std::string_view bytes, int64_t off) override;
  // Moves the sequential position to an absolute offset.
  Error Seek(int64_t off) override;
  // Takes an exclusive advisory lock on the file, waiting while another
  // open file holds one; the lock goes with Close. Works on a file opened
  // for reading only, and binds only those who lock too: reads and writes
  // through other opens of the file go on as before.
  Error Lock();
  // The identity of the open file, whatever its name now refers to. On
  // Windows `changed` is the change time of the file's basic information.
  Result<FileIdentity> Identity();
  // Makes what was written to the file durable on its storage device
  // ("sync NAME: cause").
  Error Sync();
  // Who owns the file, as a text to compare with other owners and with
  // CurrentUser() only.
  Result<std::string> Owner();
  // Closes the file; errors are "close NAME: cause". A second call fails.
  Error Close();

  const std::string& name() const { return name_; }

  // The largest number of bytes one system call is asked to move.
  static constexpr size_t kMaxIo = size_t{1} << 30;

 private:
  enum class Access { kRead, kReadWrite };
  struct Handle;
  // The host half of both opens.
  static Result<std::unique_ptr<File>> OpenAs(const std::string& path, Access access);
  File(std::string name, std::unique_ptr<Handle> h);

  // Shared by both hosts (file.cc).
  static Error closed(const char* op, const std::string& name);
  static Error badOffset(const char* op, const std::string& name);
  static Error unseekable(const std::string& name);
  static Error notRegular(const std::string& name);

  std::string name_;
  std::unique_ptr<Handle> h_;
};

// The user the program runs as (on POSIX hosts the effective user), in the
// form File::Owner gives.
Result<std::string> CurrentUser();

// Makes the names added to or removed from the directory that holds `path`
// durable ("sync DIR: cause"). On Windows, where that needs no call of its
// own, it does nothing.
Error SyncDirectoryOf(const std::string& path);

// The cause of a failed OpenRegularNoFollow when nothing has the name.
const Error& FileNotFound();

}  // namespace zu::base
