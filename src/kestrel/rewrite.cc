// The content hash over a single pass of the file, the window that blanks a
// Mach-O code signature, and the in-place rewrite with re-signing.
#include "kestrel/rewrite.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace kestrel {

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

}  // namespace

base::IoResult excludedReader::Read(std::span<char> p) {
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

std::optional<MachoSignature> findMachoCodeSignature(base::ReaderAt* r) {
  if (r == nullptr) return std::nullopt;
  base::Result<objfile::MachoFile> parsed = objfile::MachoFile::Parse(*r);
  if (parsed.err) return std::nullopt;
  std::optional<codesign::CodeSigCmd> cmd = codesign::FindCodeSigCmd(parsed.value);
  if (!cmd) return std::nullopt;
  return MachoSignature{std::move(parsed.value), *cmd};
}

excludedReader excludeMachoCodeSignature(base::Reader& r) {
  std::optional<MachoSignature> sig = findMachoCodeSignature(dynamic_cast<base::ReaderAt*>(&r));
  if (!sig) return excludedReader(r, 0, 0);
  const int64_t start = sig->cmd.Dataoff;
  return excludedReader(r, start, start + int64_t(sig->cmd.Datasize));
}

FindResult FindAndHash(base::Reader& r, std::string_view id, int64_t bufSize) {
  if (bufSize == 0) bufSize = defaultChunkSize;
  if (id.empty()) return hashFailure(base::Error::New("kestrel.FindAndHash: empty build ID"));
  if (bufSize < 0 || int64_t(id.size()) > bufSize) {
    return hashFailure(base::Error::New("kestrel.FindAndHash: buffer too small"));
  }

  const std::string zeros(id.size(), '\0');
  excludedReader in = excludeMachoCodeSignature(r);
  patternSearch search(id);

  const size_t chunk = size_t(bufSize);
  const size_t tiny = size_t(overlapSize(id.size()));
  std::unique_ptr<char[]> storage(new char[tiny + chunk]);
  char* const buf = storage.get();
  auto bytes = [buf](size_t from, size_t to) { return std::string_view(buf + from, to - from); };

  FindResult res;
  base::Sha256 h;
  size_t start = tiny;  // first buffer position not yet accounted for in the hash
  int64_t offset = 0;   // stream offset of buffer position `tiny`
  for (;;) {
    base::IoResult got = base::ReadFull(in, std::span<char>(buf + tiny, chunk));
    if (got.err && !got.err.Is(base::Eof()) && !got.err.Is(base::UnexpectedEof())) return hashFailure(got.err);
    const size_t end = tiny + got.n;

    for (;;) {
      size_t i = search.Find(bytes(start, end));
      if (i == std::string_view::npos) break;
      res.matches.push_back(offset + int64_t(start + i) - int64_t(tiny));
      h.Update(bytes(start, start + i));
      h.Update(zeros);
      start += i + id.size();
    }

    if (got.n < chunk) {
      h.Update(bytes(start, end));
      h.Final(res.hash);
      return res;
    }
    if (start < chunk) {
      h.Update(bytes(start, chunk));
      start = chunk;
    }
    std::memmove(buf, buf + chunk, tiny);
    start -= chunk;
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
  if (res.n == 1) return {true, base::Error()};
  if (res.err.Is(base::Eof()) || res.err.Is(base::UnexpectedEof())) return {false, base::Error()};
  return {false, res.err};
}

}  // namespace

base::Error Rewrite(base::WriterAt& w, std::span<const int64_t> pos, std::string_view id) {
  for (int64_t p : pos) {
    if (base::Error err = writeAll(w, id, p)) return err;
  }

  auto* at = dynamic_cast<base::ReaderAt*>(&w);
  std::optional<MachoSignature> sig = findMachoCodeSignature(at);
  if (!sig) return base::Error();
  const codesign::CodeSigCmd& cmd = sig->cmd;
  if (codesign::Size(cmd.Dataoff, signatureID) != int64_t(cmd.Datasize)) return base::Error();
  const objfile::MachoSegment* text = sig->file.Segment(textSegment);
  if (text == nullptr) return base::Error();
  base::Result<bool> inside = reaches(*at, int64_t(cmd.Dataoff) + cmd.Datasize);
  if (inside.err) return inside.err;
  if (!inside.value) return base::Error();

  auto* data = dynamic_cast<base::Reader*>(&w);
  if (data == nullptr) return base::Error::New("kestrel.Rewrite: cannot read the file to sign it");
  std::string out(cmd.Datasize, '\0');
  const bool isMain = sig->file.header().filetype == objfile::kMhExecute;
  if (base::Error err = codesign::Sign(out, *data, signatureID, cmd.Dataoff, int64_t(text->fileoff),
                                       int64_t(text->filesize), isMain)) {
    return err;
  }
  return writeAll(w, out, cmd.Dataoff);
}

}  // namespace kestrel
