// Where the test cases of a report wait, as XML, until the report is
// written: their packages' totals come first in the document, so each case
// is set aside when its test ends, and copied out package by package at the
// end. In memory for small reports and tests, in a file for real streams.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/file.h"
#include "base/out_file.h"
#include "zu/base/error.h"
#include "zu/base/io.h"

namespace zu::report {

class Spool {
 public:
  virtual ~Spool() = default;
  // Sets aside `xml` for package number `pkg`. A failure is kept and
  // reported by CopyTo.
  virtual void Append(size_t pkg, std::string_view xml) = 0;
  // Writes everything set aside for `pkg`, in order, to `w`.
  virtual base::Error CopyTo(size_t pkg, base::Writer& w) = 0;
};

class MemorySpool final : public Spool {
 public:
  void Append(size_t pkg, std::string_view xml) override;
  base::Error CopyTo(size_t pkg, base::Writer& w) override;

 private:
  std::vector<std::string> parts_;
};

// A spool in a scratch file that it creates, and removes when it
// is destroyed. Memory holds a write buffer and, per package, the places of
// its runs of cases in the file (one while packages do not interleave).
class FileSpool final : public Spool {
 public:
  // The file is "STEM.N.spool", new, readable by its owner alone.
  static base::Result<std::unique_ptr<FileSpool>> Create(const std::string& stem);
  const std::string& path() const { return path_; }
  ~FileSpool() override;
  void Append(size_t pkg, std::string_view xml) override;
  base::Error CopyTo(size_t pkg, base::Writer& w) override;

 private:
  struct extent {
    int64_t off;
    int64_t len;
  };
  FileSpool(std::string path, std::unique_ptr<base::OutputFile> out);
  void flush();
  std::string path_;
  std::unique_ptr<base::OutputFile> out_;
  std::unique_ptr<base::File> in_;
  std::string buf_;
  int64_t size_ = 0;  // bytes appended, buffered ones included
  std::vector<std::vector<extent>> extents_;
  base::Error err_;
};

}  // namespace zu::report
