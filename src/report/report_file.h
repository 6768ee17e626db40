// A report file: what may be at its path, and how it is written there. A
// regular file is replaced in one step by a file written beside it; a
// character device or a FIFO is written where it is; "-" and the names of
// descriptors are those descriptors; anything else is refused.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/out_file.h"
#include "zu/base/error.h"
#include "zu/base/io.h"

namespace zu::report {

class ReportFile final : public base::Writer {
 public:
  enum class Way {
    kReplace,     // a regular file, or none yet: written beside it and renamed over it
    kDevice,      // a character device or a FIFO: written to in order, nothing beside it
    kDescriptor,  // "-", /dev/stdout, /dev/stderr, /dev/fd/N
  };

  // The file for `path`, a symbolic link followed to the file it names
  // (which need not exist yet). A block device, a directory, a socket or
  // anything else is refused: "PATH: is a block device; ...". Nothing is
  // opened or created yet.
  static base::Result<std::unique_ptr<ReportFile>> For(const std::string& path);
  ~ReportFile() override;  // Abandon, unless committed
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  Way way() const { return way_; }
  bool ToStdout() const { return way_ == Way::kDescriptor && fd_ == 1; }
  // The path as given, and the file it stands for (its links followed).
  const std::string& path() const { return path_; }
  const std::string& target() const { return target_; }
  // The start of the name of a scratch file that goes with this report:
  // beside the regular file it replaces, on its file system; in the
  // temporary directory for a device or a descriptor.
  std::string ScratchStem() const;

  // Starts the report: the file beside the target is created, the device
  // opened (which waits for a reader of a FIFO), or the descriptor taken.
  base::Error Open();
  // Writes every byte, after Open.
  base::IoResult Write(std::string_view bytes) override;
  // Ends the report: the file beside is closed and renamed over the
  // target, the device closed. On failure nothing is left beside it.
  base::Error Commit();
  // Drops the report: the file beside is closed and removed, and the
  // target stays as it was (a device or a descriptor keeps what it got).
  void Abandon();

 private:
  ReportFile(std::string path, std::string target, Way way, int fd);
  std::string path_, target_;
  Way way_;
  int fd_;
  std::string scratch_;  // the file written beside the target, while open
  std::unique_ptr<base::OutputFile> file_;
  std::unique_ptr<base::Writer> descriptor_;
};

// Writes a whole report through `body`: Open, body, Commit.
base::Error WriteReportFile(ReportFile& f, const std::function<base::Error(base::Writer&)>& body);

// A new scratch file, "STEM.N.SUFFIX" for a number N no other file there
// has; created only if nothing has that name, not even a link. Its name is
// put in `name`.
base::Result<std::unique_ptr<base::OutputFile>> NewScratchFile(const std::string& stem, std::string_view suffix,
                                                               bool ownerOnly, std::string& name);

}  // namespace zu::report
