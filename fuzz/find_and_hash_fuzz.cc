// Fuzz target: the pass over a file, over random content, IDs and chunk
// sizes, must agree with one plain left-to-right scan and the SHA-256 of the
// content with every place (and any Mach-O code signature) zeroed, both for
// one ID and for the places that mix two IDs; a pass that keeps few places
// and a second pass behind them must find the same places.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "kestrel/find_and_hash.h"
#include "kestrel/place_search.h"
#include "kestrel/signature_window.h"
#include "objfile/code_sig_cmd.h"
#include "objfile/macho.h"
#include "sha256/sha256.h"
#include "testing/memory_file.h"

namespace {

using zu::fuzzing::check;

// The places of a plain scan, left to right, each resuming behind the last,
// where every byte is that of `a` or of `b`; zeroed in `s`.
std::vector<int64_t> plainScan(std::string& s, const std::string& a, const std::string& b) {
  std::vector<int64_t> out;
  for (size_t p = 0; p + a.size() <= s.size();) {
    bool mix = true;
    for (size_t j = 0; j < a.size() && mix; j++) mix = s[p + j] == a[j] || s[p + j] == b[j];
    if (!mix) {
      p++;
      continue;
    }
    out.push_back(int64_t(p));
    std::fill_n(s.begin() + int64_t(p), a.size(), '\0');
    p += a.size();
  }
  return out;
}

// Checks one pass of `search` over `stream` (with `window` blanked) against
// the plain scan of `zeroed`, which it zeroes, and a pass that keeps two
// places and one that finds the rest behind them.
void checkPass(const std::string& stream, std::string zeroed, const std::string& a, const std::string& b,
               int64_t bufSize, zu::kestrel::byteWindow window) {
  zu::testing::MemoryFile f(stream);
  zu::kestrel::placeSearch search(a, b);
  zu::kestrel::passSettings all;
  all.bufSize = bufSize;
  const auto got = zu::kestrel::findAndHashPlaces(f, search, window, all);
  check(got.ok());
  const std::vector<int64_t> want = plainScan(zeroed, a, b);
  check(got.value().kept == want && got.value().count == int64_t(want.size()));
  const auto sum = zu::sha256::Sha256::Sum(zeroed);
  check(sum && got.value().hash == sum.value());

  zu::kestrel::passSettings few = all;
  few.keep = 2;
  const auto first = zu::kestrel::findAndHashPlaces(f, search, window, few);
  check(first.ok() && first.value().count == int64_t(want.size()) && first.value().hash == got.value().hash);
  if (first.value().complete()) return;
  std::vector<int64_t> rest = first.value().kept;
  zu::kestrel::passSettings behind = all;
  behind.keep = 0;
  behind.hash = false;
  behind.from = rest.back() + int64_t(a.size());
  behind.onPlace = [&rest](int64_t p) {
    rest.push_back(p);
    return zu::base::Error();
  };
  check(zu::kestrel::findAndHashPlaces(f, search, window, behind).ok() && rest == want);
}

}  // namespace

// Input: [id length] [chunk] [alphabet] [id bytes] [content].
// A small alphabet folds bytes onto a few characters, "/" among them, so
// that places, near misses, periodic runs and mixes of the two IDs are
// common.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t idLen = data[0] % 40;
  const int64_t bufSize = data[1] == 0 ? 0 : int64_t(data[1]) + int64_t(idLen) - 8;
  const bool repeat = data[0] >= 200;
  const unsigned alphabet = data[2];
  data += 3;
  size -= 3;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (alphabet >= 2 && alphabet <= 8) {
    for (char& c : bytes) c = "/abcdefg"[static_cast<unsigned char>(c) % alphabet];
  }
  const std::string id = bytes.substr(0, std::min(idLen, bytes.size()));
  const std::string content = bytes.substr(id.size());
  // Long runs make chunk boundaries count without large inputs.
  const std::string stream = repeat ? content + content + content : content;

  zu::testing::MemoryFile f(stream);
  const auto got = zu::kestrel::FindAndHash(f, id, bufSize);
  const int64_t chunk = bufSize == 0 ? zu::kestrel::defaultChunkSize : bufSize;
  if (id.empty() || int64_t(id.size()) > chunk) {
    check(!got.ok());
    return 0;
  }

  // A Mach-O stream with a code signature: the window reads as zeros.
  std::string zeroed = stream;
  zu::testing::MemoryFile probe(stream);
  const auto sig = zu::kestrel::findMachoCodeSignature(probe);
  if (!sig) {
    check(!got.ok() && got.error().Is(zu::kestrel::errSignatureOverHeader));
    return 0;
  }
  // The lookup keeps what a full parse would give for the command and the
  // __TEXT segment.
  const zu::base::Result<zu::objfile::MachoFile> full = zu::objfile::MachoFile::Parse(probe);
  const std::optional<zu::objfile::CodeSigCmd> fullCmd =
      full ? zu::objfile::FindCodeSigCmd(full.value()) : std::nullopt;
  check(sig.value().has_value() == fullCmd.has_value());
  zu::kestrel::byteWindow window;
  if (sig.value()) {
    check(sig.value()->cmd == *fullCmd);
    const zu::objfile::MachoSegment* want = full.value().Segment("__TEXT");
    const zu::objfile::MachoSegment* kept = sig.value()->file.Segment("__TEXT");
    check((want == nullptr) == (kept == nullptr));
    check(want == nullptr || (want->fileoff == kept->fileoff && want->filesize == kept->filesize));
    window = {int64_t(sig.value()->cmd.Dataoff), int64_t(sig.value()->cmd.Dataoff) + sig.value()->cmd.Datasize};
    const size_t start = std::min<size_t>(size_t(window.start), zeroed.size());
    const size_t end = std::min<size_t>(size_t(window.end), zeroed.size());
    std::fill(zeroed.begin() + int64_t(start), zeroed.begin() + int64_t(end), '\0');
  }
  check(got.ok() && got.value().window == window);
  checkPass(stream, zeroed, id, id, bufSize, window);

  // A second ID that shares the first's first byte and differs from it
  // elsewhere as the content says.
  std::string other = id;
  for (size_t i = 1; i < other.size() && i < content.size(); i++) {
    if (static_cast<unsigned char>(content[i]) % 2 == 1) other[i] = content[i - 1];
  }
  checkPass(stream, zeroed, id, other, bufSize, window);
  return 0;
}
