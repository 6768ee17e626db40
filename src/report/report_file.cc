// The one rule of what a report replaces: links followed, regular files
// replaced by a rename from beside them, devices and FIFOs written where
// they are, descriptors used as they are, the rest refused.
#include "report/report_file.h"

#include <atomic>
#include <filesystem>

#include "base/clock.h"
#include "base/console.h"

namespace zu::report {

namespace {

// More links than this in a row are a loop.
constexpr int kMaxLinks = 40;
// Names tried for a scratch file before giving up.
constexpr int kScratchTries = 8;

// The target is named only when links led away from the path: a directory `d` itself gives "write
// d: is a directory; ...", while a link to it gives "write d/dirlink: d/sub is a directory; ...".
base::Error refused(const std::string& path, const std::string& target, const char* what) {
  std::string cause = target == path ? std::string("is ") + what : target + " is " + what;
  cause += "; a report replaces only a regular file, or goes to a character device, a FIFO or a standard stream";
  return base::Error::Path("write", path, base::Error::New(cause));
}

// A descriptor as a writer, never closed here.
class descriptorWriter final : public base::Writer {
 public:
  explicit descriptorWriter(int fd) : s_(fd) {}
  base::IoResult Write(std::string_view b) override { return s_.Write(b); }

 private:
  base::StdStream s_;
};

}  // namespace

// Follows the chain one link at a time, so each name on the way can be tested, and a link to a
// file that does not exist yet ends at kMissing and is still a replaceable target.
base::Result<std::unique_ptr<ReportFile>> ReportFile::For(const std::string& path) {
  auto make = [&path](std::string target, Way way, int fd) {
    return std::unique_ptr<ReportFile>(new ReportFile(path, std::move(target), way, fd));
  };
  if (path == "-") return make(path, Way::kDescriptor, 1);
  std::string at = path;
  for (int links = 0;; links++) {
    // Tested before the kind and again after every link: a descriptor's name may itself be a link,
    // and following it would lose the descriptor. A link to /dev/stdout thus ends here with 1.
    if (std::optional<int> fd = base::DescriptorOfName(at)) return make(at, Way::kDescriptor, *fd);
    auto kind = base::KindOfName(at);
    if (!kind) return kind.error();
    switch (kind.value()) {
      case base::NameKind::kMissing:
      case base::NameKind::kRegular: return make(at, Way::kReplace, -1);
      case base::NameKind::kCharDevice:
      case base::NameKind::kFifo: return make(at, Way::kDevice, -1);
      case base::NameKind::kBlockDevice: return refused(path, at, "a block device");
      case base::NameKind::kDirectory: return refused(path, at, "a directory");
      case base::NameKind::kSocket: return refused(path, at, "a socket");
      case base::NameKind::kOther: return refused(path, at, "not a file");
      // Leaves only the switch; the link is read below and the loop goes round again.
      case base::NameKind::kSymlink: break;
    }
    // `links` counts those already followed, so 40 are followed and a 41st is an error.
    if (links == kMaxLinks) return base::Error::Path("write", path, base::Error::New("too many symbolic links"));
    auto link = base::ReadLink(at);
    if (!link) return link.error();
    // A relative link names a file from the link's own directory.
    const std::filesystem::path to(link.value());
    at = to.is_absolute() ? to.string() : (std::filesystem::path(at).parent_path() / to).string();
  }
}

ReportFile::ReportFile(std::string path, std::string target, Way way, int fd)
    : path_(std::move(path)), target_(std::move(target)), way_(way), fd_(fd) {}

ReportFile::~ReportFile() { Abandon(); }

std::string ReportFile::ScratchStem() const {
  if (way_ == Way::kReplace) return target_;
  return (std::filesystem::path(base::TempDirectory()) / "trovel-report").string();
}

base::Error ReportFile::Open() {
  switch (way_) {
    case Way::kReplace: {
      auto f = NewScratchFile(target_, "tmp", false, scratch_);
      if (!f) return f.error();
      file_ = std::move(f).value();
      return {};
    }
    case Way::kDevice: {
      auto f = base::OutputFile::OpenDevice(target_);
      if (!f) return f.error();
      file_ = std::move(f).value();
      return {};
    }
    case Way::kDescriptor: descriptor_ = std::make_unique<descriptorWriter>(fd_); return {};
  }
  return {};
}

// Open sets one of the two at most; before it, and after Commit or Abandon, both are null and
// nothing is written.
base::IoResult ReportFile::Write(std::string_view bytes) {
  if (file_) return file_->Write(bytes);
  if (descriptor_) return descriptor_->Write(bytes);
  return {0, base::Error::Path("write", path_, base::Error::New("not open"))};
}

// A descriptor has no file_, so its commit just drops the writer and succeeds.
base::Error ReportFile::Commit() {
  descriptor_.reset();
  if (!file_) return {};
  base::Error err = file_->Close();
  file_.reset();
  if (way_ != Way::kReplace) return err;
  // Renamed only after a close without error, so a failed close leaves the old target in place.
  // The new name is target_, not path_, which keeps a link a link.
  if (!err) err = base::RenameOver(scratch_, target_);
  if (err) (void)base::RemoveFile(scratch_);  // a half-written report is of no use
  // With the name forgotten, the destructor's Abandon has nothing left to remove.
  scratch_.clear();
  return err;
}

// Leaves every member empty, so a second call does nothing and the report can be opened again.
void ReportFile::Abandon() {
  descriptor_.reset();
  if (file_) (void)file_->Close();  // going anyway
  file_.reset();
  if (!scratch_.empty()) (void)base::RemoveFile(scratch_);
  scratch_.clear();
}

base::Error WriteReportFile(ReportFile& f, const std::function<base::Error(base::Writer&)>& body) {
  if (base::Error err = f.Open()) return err;
  // The body's error is the one returned, and Commit is not reached, so a partial report never
  // replaces the target.
  if (base::Error err = body(f)) {
    f.Abandon();
    return err;
  }
  return f.Commit();
}

base::Result<std::unique_ptr<base::OutputFile>> NewScratchFile(const std::string& stem, std::string_view suffix,
                                                               bool ownerOnly, std::string& name) {
  // Shared by all calls: each try moves the number on by 7919, so two tries at the same clock
  // reading still get different names. The mask keeps 48 bits, at most 15 digits.
  static std::atomic<uint64_t> made{0};
  base::Error last;
  for (int i = 0; i < kScratchTries; i++) {
    const uint64_t n = (static_cast<uint64_t>(base::WallNowNanos()) + made++ * 7919) & 0xffffffffffff;
    name = stem + "." + std::to_string(n) + "." + std::string(suffix);
    auto f = base::OutputFile::CreateNew(name, ownerOnly);
    if (f) return f;
    // Any failure is tried again, not just a name already taken; after eight the last error is
    // returned.
    last = f.error();
  }
  return last;
}

}  // namespace zu::report
