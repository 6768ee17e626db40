// The scan for other content parts behind the ID's prefix, the hash pass
// with their places blanked, and the plan that finishes a cut-short rewrite.
#include "kestrel/rewrite_resume.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/stream_read.h"
#include "kestrel/signature_window.h"
#include "sha256/sha256.h"

namespace zu::kestrel {

namespace {

// The characters of the URL-safe base64 alphabet, by byte.
constexpr std::array<bool, 256> base64urlBytes = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"))
    t[c] = true;
  return t;
}();

bool isBase64url(char c) { return base64urlBytes[static_cast<unsigned char>(c)]; }

// The first "/" from `p` on, before `end`, that can end a prefix whose last
// byte is `last`: the byte before it, when it lies at or after `lo`, is
// `last`. Nullptr when there is none. Most files hold a slash every few
// hundred bytes, and a call of memchr for each, or a stop at each, costs more
// than the bytes passed: with SSE2 the search tests 32 slashes and the bytes
// before them at a step, inline.
const char* nextSlash(const char* lo, const char* p, const char* end, char last) {
  if (p < end && p == lo && *p == '/') return p;
#ifdef __SSE2__
  if (p == lo && p < end) p++;
  const __m128i slash = _mm_set1_epi8('/');
  const __m128i before = _mm_set1_epi8(last);
  auto marks = [&](const char* at) {
    const __m128i s = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), slash);
    const __m128i b = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1)), before);
    return uint32_t(_mm_movemask_epi8(_mm_and_si128(s, b)));
  };
  for (; end - p >= 32; p += 32) {
    const uint32_t bits = marks(p) | marks(p + 16) << 16;
    if (bits != 0) return p + std::countr_zero(bits);
  }
#endif
  for (; p < end; p++) {
    p = static_cast<const char*>(std::memchr(p, '/', size_t(end - p)));
    if (p == nullptr || p == lo || p[-1] == last) return p;
  }
  return nullptr;
}

// Whether every character of `x` is that of `a` or that of `b` at its
// place: what a write that stopped part-way leaves of `a` over `b`, or of
// `b` over `a`.
bool mixes(std::string_view x, std::string_view a, std::string_view b) {
  for (size_t i = 0; i < x.size(); i++) {
    if (x[i] != a[i] && x[i] != b[i]) return false;
  }
  return true;
}

// Whether `other` is what a run that was writing `got` leaves when its very
// first write stopped part-way: one place, the second of `all` (the run
// writes the first one last), with the leading characters of `got` and the
// rest of the read part `part`.
bool tornFirst(std::span<const int64_t> all, std::string_view part, const otherPart& other, std::string_view got) {
  if (other.places.size() != 1 || all.size() < 2 || all[1] != other.places[0]) return false;
  for (size_t j = 1; j < part.size(); j++) {
    if (other.text == std::string(got.substr(0, j)) + std::string(part.substr(j))) return true;
  }
  return false;
}

}  // namespace

otherPartScan::otherPartScan(std::string_view id) {
  const size_t slash = id.rfind('/');
  if (slash == std::string_view::npos || slash + 1 == id.size()) return;
  active_ = true;
  prefix_ = id.substr(0, slash);
  part_ = id.substr(slash + 1);
  const size_t m = prefix_.size();
  fail_.assign(m, 0);
  for (size_t i = 1, q = 0; i < m; i++) {
    while (q > 0 && prefix_[i] != prefix_[q]) q = fail_[q - 1];
    if (prefix_[i] == prefix_[q]) q++;
    fail_[i] = q;
  }
}

void otherPartScan::Take(std::string_view bytes) {
  const int64_t off = pendingOff_ + int64_t(pending_.size());
  if (!active_) {
    pendingOff_ = off + int64_t(bytes.size());
    return;
  }
  const int64_t m = int64_t(prefix_.size());
  const size_t reach = prefix_.size() + 1 + part_.size();  // the bytes of one place
  if (bytes.size() < 2 * reach) {
    pending_.append(bytes);
    scan(pending_, pendingOff_, INT64_MAX);
    const int64_t keep = std::clamp(from_ - m, pendingOff_, off + int64_t(bytes.size()));
    pending_.erase(0, size_t(keep - pendingOff_));
    pendingOff_ = keep;
    return;
  }
  // The places that begin in the kept bytes and reach into these ones, then
  // the rest where the bytes are, without a copy.
  pending_.append(bytes.substr(0, reach));
  scan(pending_, pendingOff_, off + m);
  from_ = std::max(from_, off + m);
  scan(bytes, off, INT64_MAX);
  const int64_t keep = std::clamp(from_ - m, off, off + int64_t(bytes.size()));
  pending_.assign(bytes.substr(size_t(keep - off)));
  pendingOff_ = keep;
}

void otherPartScan::scan(std::string_view data, int64_t dataOff, int64_t limit) {
  const int64_t end = dataOff + int64_t(data.size());
  const int64_t stop = std::min(end, limit);
  const int64_t m = int64_t(prefix_.size());
  const int64_t n = int64_t(part_.size());
  while (from_ < stop) {
    const char* at =
        m == 0
            ? static_cast<const char*>(std::memchr(data.data() + (from_ - dataOff), '/', size_t(stop - from_)))
            : nextSlash(data.data(), data.data() + (from_ - dataOff), data.data() + (stop - dataOff), prefix_.back());
    if (at == nullptr) {
      from_ = stop;
      return;
    }
    const int64_t s = dataOff + (at - data.data());
    if (s + n >= end) {  // the part is not all here yet
      from_ = s;
      return;
    }
    // Most slashes are followed by a byte no part holds.
    if (!isBase64url(at[1])) {
      from_ = s + 1;
      continue;
    }
    int64_t j = 1;
    while (j < n && isBase64url(at[1 + j])) j++;
    if (j < n) {  // no place holds this character among its part
      from_ = s + 1 + j;
      continue;
    }
    from_ = s + 1 + n;  // the part holds no "/"
    if (s - m < std::max<int64_t>(lastEnd_, 0) || !prefixBefore(data, dataOff, s)) continue;
    const std::string_view part(at + 1, size_t(n));
    if (part == part_) continue;
    record(s - m, part);
    lastEnd_ = s + 1 + n;
  }
}

bool otherPartScan::prefixBefore(std::string_view data, int64_t dataOff, int64_t s) {
  const size_t m = prefix_.size();
  if (m == 0) return true;
  // A prefix that ends just before `s` begins at s - m; the automaton need
  // not look at anything before.
  if (kmpPos_ <= s - int64_t(m)) {
    kmpPos_ = s - int64_t(m);
    kmpState_ = 0;
  }
  bool hit = false;
  for (; kmpPos_ < s; kmpPos_++) {
    const char c = data[size_t(kmpPos_ - dataOff)];
    while (kmpState_ > 0 && c != prefix_[kmpState_]) kmpState_ = fail_[kmpState_ - 1];
    if (c == prefix_[kmpState_]) kmpState_++;
    if (kmpState_ == m) {
      hit = kmpPos_ == s - 1;
      kmpState_ = fail_[m - 1];
    }
  }
  return hit;
}

void otherPartScan::record(int64_t at, std::string_view part) {
  for (otherPart& p : parts_) {
    if (p.text == part) {
      p.places.push_back(at);
      return;
    }
  }
  if (parts_.size() < kMaxOtherParts) parts_.push_back(otherPart{std::string(part), {at}});
}

base::Result<sha256::Sha256Digest> hashBlanked(base::ReadSeeker& r, std::span<const int64_t> places, size_t len) {
  if (base::Error err = r.Seek(0)) return err;
  base::Result<excludedReader> excluded = excludeMachoCodeSignature(r);
  if (!excluded.ok()) return excluded.error();
  const size_t chunk = size_t(defaultChunkSize);
  std::unique_ptr<char[]> buf(new char[chunk]);
  sha256::Sha256 h;
  int64_t off = 0;
  size_t next = 0;  // the first place not wholly blanked yet
  for (;;) {
    base::IoResult got = base::ReadFull(excluded.value(), std::span<char>(buf.get(), chunk));
    if (got.err && !got.err.Is(base::Eof()) && !got.err.Is(base::UnexpectedEof())) return got.err;
    const int64_t end = off + int64_t(got.n);
    for (; next < places.size() && places[next] < end; next++) {
      const int64_t from = std::max(places[next], off);
      const int64_t to = std::min(places[next] + int64_t(len), end);
      if (from < to) std::memset(buf.get() + (from - off), 0, size_t(to - from));
      if (places[next] + int64_t(len) > end) break;  // goes on in the next chunk
    }
    h.Update(std::string_view(buf.get(), got.n));
    off = end;
    if (got.n < chunk) break;
  }
  sha256::Sha256Digest d;
  if (base::Error err = h.Final(d)) return err;
  return d;
}

base::Result<std::optional<resumePlan>> findInterrupted(base::ReadSeeker& r, std::string_view id,
                                                        const FindResult& found, const otherPartScan& scan) {
  // Without a place of the read ID no run has written anything.
  if (found.matches.empty()) return std::optional<resumePlan>();
  const size_t slash = id.rfind('/');
  const std::string prefix(id.substr(0, slash + 1));
  const std::string_view part = id.substr(slash + 1);
  const std::vector<otherPart>& parts = scan.parts();

  for (const otherPart& other : parts) {
    const auto mixesWith = [&](const otherPart& x, const otherPart& y) {
      return &x != &y && mixes(x.text, part, y.text);
    };
    // A torn place goes with the part it mixes with.
    if (std::any_of(parts.begin(), parts.end(), [&](const otherPart& p) { return mixesWith(other, p); })) continue;
    std::vector<const otherPart*> group = {&other};
    for (const otherPart& p : parts) {
      if (mixesWith(p, other)) group.push_back(&p);
    }
    std::vector<int64_t> all = found.matches;
    for (const otherPart* g : group) all.insert(all.end(), g->places.begin(), g->places.end());
    std::sort(all.begin(), all.end());
    bool apart = true;
    for (size_t i = 1; i < all.size() && apart; i++) apart = all[i] >= all[i - 1] + int64_t(id.size());
    if (!apart) continue;

    base::Result<sha256::Sha256Digest> h = hashBlanked(r, all, id.size());
    if (!h.ok()) return h.error();
    const std::string got = HashToString(h.value());
    if (got != part && got != other.text && !tornFirst(all, part, other, got)) continue;

    resumePlan plan{.newID = prefix + got, .places = std::move(all), .now = {}};
    plan.now.push_back({std::string(id), found.matches});
    for (const otherPart* g : group) plan.now.push_back({prefix + g->text, g->places});
    return std::optional<resumePlan>(std::move(plan));
  }
  return std::optional<resumePlan>();
}

}  // namespace zu::kestrel
