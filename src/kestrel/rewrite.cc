// The content hash over a single pass of the file, the window that blanks a
// Mach-O code signature, and the in-place rewrite with re-signing.
#include "kestrel/rewrite.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace zu::kestrel {

namespace {

constexpr std::string_view signatureID = "a.out";
constexpr std::string_view textSegment = "__TEXT";

// Finds the leftmost occurrence of a fixed pattern. Horspool's shifts make
// the usual search skip most bytes; when a search spends more comparisons
// than a small multiple of the bytes it has passed, it finishes with a
// linear automaton scan, so no input makes it quadratic.
class patternSearch {
 public:
  explicit patternSearch(std::string_view pat) : pat_(pat) {
    const size_t m = pat.size();
    shift_.fill(m);
    for (size_t j = 0; j + 1 < m; j++) shift_[static_cast<unsigned char>(pat[j])] = m - 1 - j;
  }

  // The index of the leftmost occurrence in `text`, or npos.
  size_t Find(std::string_view text) {
    const size_t m = pat_.size();
    const size_t n = text.size();
    if (m > n) return std::string_view::npos;
    const char last = pat_[m - 1];
    const size_t head = std::min<size_t>(8, m - 1);
    size_t work = 0;
    for (size_t pos = 0; pos <= n - m;) {
      const char c = text[pos + m - 1];
      if (c == last) {
        size_t k = 0;
        while (k < head && text[pos + k] == pat_[k]) k++;
        work += k + 1;
        if (k == head) {
          if (std::memcmp(text.data() + pos + head, pat_.data() + head, m - 1 - head) == 0) return pos;
          work += m;
        }
      }
      pos += shift_[static_cast<unsigned char>(c)];
      if (++work > 4 * (pos + m)) return findLinear(text, pos);
    }
    return std::string_view::npos;
  }

 private:
  // Knuth-Morris-Pratt from `from` on; the failure table is built once, on
  // first need.
  size_t findLinear(std::string_view text, size_t from) {
    const size_t m = pat_.size();
    if (fail_.empty()) {
      fail_.assign(m, 0);
      for (size_t i = 1, q = 0; i < m; i++) {
        while (q > 0 && pat_[i] != pat_[q]) q = fail_[q - 1];
        if (pat_[i] == pat_[q]) q++;
        fail_[i] = q;
      }
    }
    for (size_t i = from, q = 0; i < text.size(); i++) {
      while (q > 0 && text[i] != pat_[q]) q = fail_[q - 1];
      if (text[i] == pat_[q]) q++;
      if (q == m) return i + 1 - m;
    }
    return std::string_view::npos;
  }

  std::string_view pat_;
  std::array<size_t, 256> shift_;
  std::vector<size_t> fail_;
};

FindResult hashFailure(base::Error err) {
  FindResult res;
  res.err = std::move(err);
  return res;
}

// The overlap area: the ID's length rounded up to a multiple of 128.
int64_t overlapSize(size_t idLen) { return (int64_t(idLen) + 127) / 128 * 128; }

// The header and load commands: what no code signature may cover.
int64_t loadCommandsEnd(const objfile::MachoFile& f) {
  return int64_t(f.HeaderSize()) + int64_t(f.header().sizeofcmds);
}

}  // namespace

const base::Error errSignatureOverHeader =
    base::Error::New("code signature overlaps the Mach-O header and load commands");

base::IoResult excludedReader::Read(std::span<char> p) {
  if (r_ == nullptr) return {0, base::Eof()};
  base::IoResult res = r_->Read(p);
  const int64_t n = int64_t(res.n);
  if (n > 0 && off_ + n > start_ && off_ < end_) {
    const int64_t cstart = std::max<int64_t>(start_ - off_, 0);
    const int64_t cend = std::min<int64_t>(end_ - off_, n);
    std::fill(p.begin() + cstart, p.begin() + cend, '\0');
  }
  off_ += n;
  return res;
}

base::Result<std::optional<MachoSignature>> findMachoCodeSignature(base::ReaderAt& r) {
  // The command FindCodeSigCmd takes and the segment the re-signing hashes;
  // nothing else of the load commands is kept.
  const objfile::MachoKeep keep{
      .command = objfile::kLcCodeSignature, .commandSize = codesign::kCodeSigCmdSize, .segment = textSegment};
  base::Result<objfile::MachoFile> parsed = objfile::MachoFile::ParseKeeping(r, keep);
  if (parsed.err) return std::optional<MachoSignature>();
  std::optional<codesign::CodeSigCmd> cmd = codesign::FindCodeSigCmd(parsed.value);
  if (!cmd) return std::optional<MachoSignature>();
  if (cmd->Datasize > 0 && int64_t(cmd->Dataoff) < loadCommandsEnd(parsed.value)) return errSignatureOverHeader;
  return std::optional<MachoSignature>(MachoSignature{std::move(parsed.value), *cmd});
}

base::Result<excludedReader> excludeMachoCodeSignature(base::ReadSeeker& r) {
  base::Result<std::optional<MachoSignature>> sig = findMachoCodeSignature(r);
  if (sig.err) return sig.err;
  if (!sig.value) return excludedReader(r, 0, 0);
  const int64_t start = sig.value->cmd.Dataoff;
  return excludedReader(r, start, start + int64_t(sig.value->cmd.Datasize));
}

FindResult FindAndHash(base::ReadSeeker& r, std::string_view id, int64_t bufSize) {
  return findAndHashWith(r, id, bufSize, nullptr);
}

FindResult findAndHashWith(base::ReadSeeker& r, std::string_view id, int64_t bufSize, hashedBytes* seen) {
  if (bufSize == 0) bufSize = defaultChunkSize;
  if (id.empty()) return hashFailure(base::Error::New("kestrel.FindAndHash: empty build ID"));
  if (bufSize < 0 || int64_t(id.size()) > bufSize) {
    return hashFailure(base::Error::New("kestrel.FindAndHash: buffer too small"));
  }

  base::Result<excludedReader> excluded = excludeMachoCodeSignature(r);
  if (excluded.err) return hashFailure(excluded.err);
  excludedReader& in = excluded.value;
  patternSearch search(id);

  const size_t chunk = size_t(bufSize);
  const size_t tiny = size_t(overlapSize(id.size()));
  std::unique_ptr<char[]> storage(new char[tiny + chunk]);
  char* const buf = storage.get();
  auto bytes = [buf](size_t from, size_t to) { return std::string_view(buf + from, to - from); };

  // An occurrence is zeroed where it stands, so the hash takes each chunk in
  // one piece however many occurrences it holds. The search never looks
  // before `start`, so it never sees those zeros.
  FindResult res;
  base::Sha256 h;
  auto feed = [&h, seen](std::string_view b) {
    h.Update(b);
    if (seen != nullptr) seen->Take(b);
  };
  size_t start = tiny;  // where the search resumes; also, between chunks, the first byte not yet hashed
  size_t fed = tiny;    // first buffer position not yet hashed
  int64_t offset = 0;   // stream offset of buffer position `tiny`
  for (;;) {
    base::IoResult got = base::ReadFull(in, std::span<char>(buf + tiny, chunk));
    if (got.err && !got.err.Is(base::Eof()) && !got.err.Is(base::UnexpectedEof())) return hashFailure(got.err);
    const size_t end = tiny + got.n;

    for (;;) {
      size_t i = search.Find(bytes(start, end));
      if (i == std::string_view::npos) break;
      res.matches.push_back(offset + int64_t(start + i) - int64_t(tiny));
      std::memset(buf + start + i, 0, id.size());
      start += i + id.size();
    }

    if (got.n < chunk) {
      feed(bytes(fed, end));
      if (base::Error err = h.Final(res.hash)) return hashFailure(err);
      return res;
    }
    // Every occurrence that begins before `chunk` ends inside the buffer and
    // has been found, so the bytes up to there are final.
    start = std::max(start, chunk);
    feed(bytes(fed, start));
    std::memmove(buf, buf + chunk, tiny);
    start -= chunk;
    fed = start;
    offset += int64_t(chunk);
  }
}

std::string HashToString(std::span<const char, base::kSha256Size> h) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve(20);
  for (size_t g = 0; g < 15; g += 3) {
    const uint32_t v = uint32_t(static_cast<unsigned char>(h[g])) << 16 |
                       uint32_t(static_cast<unsigned char>(h[g + 1])) << 8 |
                       uint32_t(static_cast<unsigned char>(h[g + 2]));
    for (int shift = 18; shift >= 0; shift -= 6) out += alphabet[(v >> shift) & 63];
  }
  return out;
}

namespace {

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
    if (got.err) return got.err;
    if (!got.value) return false;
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
  if (base::Result<std::optional<MachoSignature>> before = findMachoCodeSignature(w); before.err) {
    return before.err;
  }
  std::string repeated;
  if (firstLast && !pos.empty()) {
    if (base::Error err = writeOccurrences(w, pos.subspan(1), id, repeated)) return err;
    if (base::Error err = writeOccurrences(w, pos.first(1), id, repeated)) return err;
  } else if (base::Error err = writeOccurrences(w, pos, id, repeated)) {
    return err;
  }

  base::Result<std::optional<MachoSignature>> sig = findMachoCodeSignature(w);
  if (sig.err) return sig.err;
  if (!sig.value) return base::Error();
  const codesign::CodeSigCmd& cmd = sig.value->cmd;
  if (codesign::Size(cmd.Dataoff, signatureID) != int64_t(cmd.Datasize)) return base::Error();
  const objfile::MachoSegment* text = sig.value->file.Segment(textSegment);
  if (text == nullptr) return base::Error();
  base::Result<bool> inside = reaches(w, int64_t(cmd.Dataoff) + cmd.Datasize);
  if (inside.err) return inside.err;
  if (!inside.value) return base::Error();

  // Sign reads the pages it hashes; only the signature's own bytes are
  // written.
  std::string out(cmd.Datasize, '\0');
  const bool isMain = sig.value->file.header().filetype == objfile::kMhExecute;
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
