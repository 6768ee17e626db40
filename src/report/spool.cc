// The two spools: a string per package, and a scratch file with the runs
// of each package's cases.
#include "report/spool.h"

#include "base/file.h"
#include "report/report_file.h"

namespace zu::report {

namespace {
// Takes XML in the order it arrives and gives it back by package. The file spool puts all packages
// in one file through a write buffer, noting the offset and length of each run. Appending must be
// over before copying starts: the first CopyTo closes the output, and later appends to that spool
// do nothing. The first write error is kept, stops further writes and is what CopyTo returns.
constexpr size_t kSpoolBuffer = 1 << 16;
}

void MemorySpool::Append(size_t pkg, std::string_view xml) {
  if (parts_.size() <= pkg) parts_.resize(pkg + 1);
  parts_[pkg].append(xml);
}

base::Error MemorySpool::CopyTo(size_t pkg, base::Writer& w) {
  if (pkg >= parts_.size() || parts_[pkg].empty()) return {};
  return w.Write(parts_[pkg]).err;
}

base::Result<std::unique_ptr<FileSpool>> FileSpool::Create(const std::string& stem) {
  std::string path;
  auto out = NewScratchFile(stem, "spool", true, path);
  if (!out) return out.error();
  return std::unique_ptr<FileSpool>(new FileSpool(path, std::move(out).value()));
}

FileSpool::FileSpool(std::string path, std::unique_ptr<base::OutputFile> out)
    : path_(std::move(path)), out_(std::move(out)) {
  buf_.reserve(kSpoolBuffer);
}

FileSpool::~FileSpool() {
  if (out_) (void)out_->Close();  // the file goes anyway
  if (in_) (void)in_->Close();
  (void)base::RemoveFile(path_);  // a scratch file left behind harms no one
}

void FileSpool::flush() {
  if (buf_.empty() || !out_) return;
  // After an error the buffer is still emptied, so it does not grow while appends go on.
  if (!err_) err_ = out_->Write(buf_).err;
  buf_.clear();
}

void FileSpool::Append(size_t pkg, std::string_view xml) {
  if (xml.empty() || !out_) return;
  if (extents_.size() <= pkg) extents_.resize(pkg + 1);
  std::vector<extent>& runs = extents_[pkg];
  const auto len = static_cast<int64_t>(xml.size());
  // Pieces of 10 and 5 bytes for one package make the run {0, 15}; after 7 bytes for another, its
  // next piece starts a new run at 22.
  if (!runs.empty() && runs.back().off + runs.back().len == size_) {
    runs.back().len += len;
  } else {
    runs.push_back({size_, len});
  }
  size_ += len;
  // Earlier bytes go out before a large piece is written directly, which keeps the file in step
  // with the recorded offsets.
  if (buf_.size() + xml.size() > kSpoolBuffer) flush();
  if (xml.size() >= kSpoolBuffer) {
    if (!err_) err_ = out_->Write(xml).err;
  } else {
    buf_.append(xml);
  }
}

base::Error FileSpool::CopyTo(size_t pkg, base::Writer& w) {
  if (out_) {
    flush();
    base::Error closeErr = out_->Close();
    out_.reset();
    if (!err_) err_ = closeErr;
  }
  if (err_) return err_;
  if (pkg >= extents_.size() || extents_[pkg].empty()) return {};
  if (!in_) {
    auto f = base::File::Open(path_);
    if (!f) return f.error();
    in_ = std::move(f).value();
  }
  std::string chunk(kSpoolBuffer, '\0');
  for (const extent& e : extents_[pkg]) {
    for (int64_t done = 0; done < e.len;) {
      const size_t n = static_cast<size_t>(std::min<int64_t>(e.len - done, kSpoolBuffer));
      base::IoResult r = in_->ReadAt(std::span<char>(chunk.data(), n), e.off + done);
      if (r.n != n) return r.err ? r.err : base::Error::New("read " + path_ + ": short read");
      if (base::Error err = w.Write(std::string_view(chunk.data(), n)).err) return err;
      done += static_cast<int64_t>(n);
    }
  }
  return {};
}

}  // namespace zu::report
