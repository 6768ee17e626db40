// The in-place rewrite: the new ID written only where the old one stands,
// then a fresh ad-hoc signature over a Mach-O file whose signature fits.
#include "kestrel/rewrite.h"

#include <algorithm>
#include <optional>
#include <string>

#include "codesign/codesign.h"
#include "kestrel/signature_window.h"

namespace zu::kestrel {

namespace {

constexpr std::string_view signatureID = "a.out";

// The most bytes one read of HoldsAt or one write of Rewrite covers, and
// the widest gap between two occurrences that HoldsAt still reads together.
constexpr int64_t kRunBytes = int64_t{1} << 20;
constexpr int64_t kNearby = 4096;

// The run of nearby occurrences that begins at pos[i]: as many as one buffer
// of at most kRunBytes (or one ID, if longer) covers, with gaps of at most
// `gap` bytes between them.
std::span<const int64_t> runAt(std::span<const int64_t> pos, size_t i, size_t idLen, int64_t gap) {
  const int64_t len = int64_t(idLen);
  const int64_t cap = std::max(kRunBytes, len);
  size_t j = i + 1;
  while (j < pos.size() && pos[j] - (pos[j - 1] + len) <= gap && pos[j] + len - pos[i] <= cap) j++;
  return pos.subspan(i, j - i);
}

// The bytes from the first occurrence of `run` to the end of its last.
int64_t runSize(std::span<const int64_t> run, size_t idLen) { return run.back() + int64_t(idLen) - run.front(); }

// Reads the bytes of a run into `buf`; false when the data ends first.
base::Result<bool> readRun(base::ReaderAt& r, std::span<const int64_t> run, size_t idLen, std::string& buf) {
  buf.resize(size_t(runSize(run, idLen)));
  base::IoResult res = r.ReadAt(buf, run.front());
  if (res.n == buf.size()) return true;
  if (res.err.Is(base::Eof()) || res.err.Is(base::UnexpectedEof()) || !res.err) return false;
  return res.err;
}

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

base::Result<bool> HoldsAt(base::ReaderAt& r, std::span<const int64_t> pos, std::string_view id) {
  std::string buf;
  for (size_t i = 0; i < pos.size();) {
    std::span<const int64_t> run = runAt(pos, i, id.size(), kNearby);
    base::Result<bool> got = readRun(r, run, id.size(), buf);
    if (!got.ok()) return got.error();
    if (!got.value()) return false;
    for (int64_t p : run) {
      if (std::string_view(buf).substr(size_t(p - run.front()), id.size()) != id) return false;
    }
    i += run.size();
  }
  return true;
}

namespace {

// Writes `id` at every offset of `pos`, in order. Occurrences that follow
// each other with no byte between go in one write of the ID repeated; no
// write covers a byte that is not an occurrence's.
base::Error writeOccurrences(base::WriterAt& w, std::span<const int64_t> pos, std::string_view id,
                             std::string& repeated) {
  for (size_t i = 0; i < pos.size();) {
    std::span<const int64_t> run = runAt(pos, i, id.size(), 0);
    i += run.size();
    const size_t n = size_t(runSize(run, id.size()));
    while (repeated.size() < n) repeated += id;
    if (base::Error err = writeAll(w, std::string_view(repeated).substr(0, n), run.front())) return err;
  }
  return base::Error();
}

// Rewrite, with the first occurrence written after all the others when
// `firstLast` is set.
base::Error rewrite(base::FileIo& w, std::span<const int64_t> pos, std::string_view id, bool firstLast) {
  // A signature over the load commands is refused before any byte changes.
  if (base::Result<std::optional<MachoSignature>> before = findMachoCodeSignature(w); !before) {
    return before.error();
  }
  std::string repeated;
  if (firstLast && !pos.empty()) {
    if (base::Error err = writeOccurrences(w, pos.subspan(1), id, repeated)) return err;
    if (base::Error err = writeOccurrences(w, pos.first(1), id, repeated)) return err;
  } else if (base::Error err = writeOccurrences(w, pos, id, repeated)) {
    return err;
  }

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

}  // namespace

base::Error Rewrite(base::FileIo& w, std::span<const int64_t> pos, std::string_view id) {
  return rewrite(w, pos, id, false);
}

base::Error rewriteFirstLast(base::FileIo& w, std::span<const int64_t> pos, std::string_view id) {
  return rewrite(w, pos, id, true);
}

}  // namespace zu::kestrel
