// The in-place rewrite: the new ID written only where the places are, then a
// fresh ad-hoc signature over a Mach-O file whose signature fits.
#include "kestrel/rewrite.h"

#include <algorithm>
#include <optional>
#include <string>

#include "codesign/codesign.h"
#include "kestrel/signature_window.h"

namespace zu::kestrel {

namespace {

constexpr std::string_view signatureID = "a.out";

// The most bytes one read of HoldsAt or one write of placeWriter covers, and
// the widest gap between two places that HoldsAt still reads together.
constexpr int64_t kRunBytes = int64_t{1} << 20;
constexpr int64_t kNearby = 4096;

base::Error writeAll(base::WriterAt& w, std::string_view bytes, int64_t off) {
  base::IoResult res = w.WriteAt(bytes, off);
  if (res.err) return res.err;
  if (res.n != bytes.size()) return base::Error::New("short write");
  return base::Error();
}

// Whether the byte just before `end` is in the file, so that writing up to
// `end` replaces bytes instead of growing the file.
base::Result<bool> reaches(base::ReaderAt& r, int64_t end) {
  char last;
  base::IoResult res = r.ReadAt(std::span<char>(&last, 1), end - 1);
  if (res.n == 1) return true;
  if (res.err.Is(base::Eof()) || res.err.Is(base::UnexpectedEof())) return false;
  return res.err;
}

}  // namespace

base::Error placeWriter::Add(int64_t place) {
  const int64_t len = int64_t(id_.size());
  const int64_t cap = std::max(kRunBytes, len);
  if (runLength_ > 0 && place == runStart_ + int64_t(runLength_) * len && int64_t(runLength_ + 1) * len <= cap) {
    runLength_++;
    return base::Error();
  }
  if (base::Error err = Flush()) return err;
  runStart_ = place;
  runLength_ = 1;
  return base::Error();
}

base::Error placeWriter::Flush() {
  if (runLength_ == 0) return base::Error();
  const size_t n = runLength_ * id_.size();
  while (repeated_.size() < n) repeated_ += id_;
  runLength_ = 0;
  return writeAll(w_, std::string_view(repeated_).substr(0, n), runStart_);
}

base::Error checkSignaturePlace(base::ReaderAt& r) { return base::ErrorOf(findMachoCodeSignature(r)); }

base::Error Resign(base::FileIo& w) {
  base::Result<std::optional<MachoSignature>> sig = findMachoCodeSignature(w);
  if (!sig.ok()) return sig.error();
  if (!sig.value()) return base::Error();
  const objfile::CodeSigCmd& cmd = sig.value()->cmd;
  if (codesign::Size(cmd.Dataoff, signatureID) != int64_t(cmd.Datasize)) return base::Error();
  const objfile::MachoSegment* text = sig.value()->file.Segment(textSegment);
  if (text == nullptr) return base::Error();
  base::Result<bool> inside = reaches(w, int64_t(cmd.Dataoff) + cmd.Datasize);
  if (!inside.ok()) return inside.error();
  if (!inside.value()) return base::Error();

  // Sign reads the pages it hashes, from the start of the file wherever the
  // caller left the read position; only the signature's own bytes are
  // written.
  if (base::Error err = w.Seek(0)) return err;
  std::string out(cmd.Datasize, '\0');
  const bool isMain = sig.value()->file.header().filetype == objfile::kMhExecute;
  if (base::Error err =
          codesign::Sign(out, w, signatureID, cmd.Dataoff, int64_t(text->fileoff), int64_t(text->filesize), isMain)) {
    return err;
  }
  return writeAll(w, out, cmd.Dataoff);
}

base::Error Rewrite(base::FileIo& w, std::span<const int64_t> pos, std::string_view id) {
  if (base::Error err = checkSignaturePlace(w)) return err;
  placeWriter out(w, id);
  for (int64_t p : pos) {
    if (base::Error err = out.Add(p)) return err;
  }
  if (base::Error err = out.Flush()) return err;
  return Resign(w);
}

base::Result<bool> HoldsAt(base::ReaderAt& r, std::span<const int64_t> pos, const placeSearch& what) {
  const int64_t len = int64_t(what.size());
  const int64_t cap = std::max(kRunBytes, len);
  std::string buf;
  for (size_t i = 0; i < pos.size();) {
    // The run of nearby places that begins at pos[i].
    size_t j = i + 1;
    while (j < pos.size() && pos[j] - (pos[j - 1] + len) <= kNearby && pos[j] + len - pos[i] <= cap) j++;
    buf.resize(size_t(pos[j - 1] + len - pos[i]));
    base::IoResult res = r.ReadAt(buf, pos[i]);
    if (res.n != buf.size()) {
      if (res.err.Is(base::Eof()) || res.err.Is(base::UnexpectedEof()) || !res.err) return false;
      return res.err;
    }
    for (size_t k = i; k < j; k++) {
      if (!what.At(std::string_view(buf).substr(size_t(pos[k] - pos[i]), size_t(len)))) return false;
    }
    i = j;
  }
  return true;
}

}  // namespace zu::kestrel
