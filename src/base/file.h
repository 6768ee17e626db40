// Files opened by name: sequential and positioned reads, positioned writes,
// seeking and closing. The host-specific half lives in file_posix.cc and
// file_win.cc; errors are path errors such as "open NAME: No such file...".
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/io.h"

namespace base {

class File final : public FileIo {
 public:
  // Opens an existing file for reading only.
  static Result<std::unique_ptr<File>> Open(const std::string& path) {
    return OpenAs(path, Access::kRead);
  }
  // Opens an existing file for reading and writing; never creates or
  // truncates it.
  static Result<std::unique_ptr<File>> OpenReadWrite(const std::string& path) {
    return OpenAs(path, Access::kReadWrite);
  }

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
  // Closes the file; errors are "close NAME: cause". A second call fails.
  Error Close();

  const std::string& name() const { return name_; }

 private:
  enum class Access { kRead, kReadWrite };
  struct Handle;
  // The host half of both opens.
  static Result<std::unique_ptr<File>> OpenAs(const std::string& path, Access access);
  File(std::string name, std::unique_ptr<Handle> h);
  std::string name_;
  std::unique_ptr<Handle> h_;
};

// The system's text for an error number, as strerror gives it.
std::string SystemErrorText(int errnum);

}  // namespace base
