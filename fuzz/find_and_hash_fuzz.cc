// Fuzz target: FindAndHash over random content, IDs and chunk sizes must
// agree with one plain left-to-right scan and the SHA-256 of the content
// with every occurrence (and any Mach-O code signature) zeroed; the scan for
// other content parts behind the ID's prefix, fed the hashed bytes, must
// agree with a plain search of them.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "kestrel/find_and_hash.h"
#include "kestrel/rewrite_resume.h"
#include "kestrel/signature_window.h"
#include "objfile/code_sig_cmd.h"
#include "objfile/macho.h"
#include "sha256/sha256.h"
#include "testing/memory_file.h"

namespace {

using zu::fuzzing::check;

bool base64url(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The places of "prefix/" and another part of the read part's length, left
// to right, each search resuming one byte on after a miss and behind a
// place after a hit; the first kMaxOtherParts parts only.
std::vector<zu::kestrel::otherPart> otherParts(const std::string& s, const std::string& id) {
  std::vector<zu::kestrel::otherPart> parts;
  const size_t slash = id.rfind('/');
  if (slash == std::string::npos || slash + 1 == id.size()) return parts;
  const std::string head = id.substr(0, slash + 1);
  const std::string part = id.substr(slash + 1);
  for (size_t at = s.find(head); at != std::string::npos; at = s.find(head, at)) {
    const std::string got = s.substr(at + head.size(), part.size());
    if (got.size() < part.size() || !std::all_of(got.begin(), got.end(), base64url) || got == part) {
      at++;
      continue;
    }
    auto p = std::find_if(parts.begin(), parts.end(), [&](const zu::kestrel::otherPart& o) { return o.text == got; });
    if (p != parts.end()) {
      p->places.push_back(int64_t(at));
    } else if (parts.size() < zu::kestrel::kMaxOtherParts) {
      parts.push_back({got, {int64_t(at)}});
    }
    at += head.size() + part.size();
  }
  return parts;
}

}  // namespace

// Input: [id length] [chunk] [alphabet] [id bytes] [content].
// A small alphabet folds bytes onto a few characters, "/" among them, so
// that occurrences, near misses, periodic runs and prefixes followed by other
// parts are common.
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
  const zu::kestrel::FindResult got = zu::kestrel::FindAndHash(f, id, bufSize);
  const int64_t chunk = bufSize == 0 ? zu::kestrel::defaultChunkSize : bufSize;
  const auto failed = [&] { return bool(got.err) && got.matches.empty() && got.hash == zu::sha256::Sha256Digest{}; };
  if (id.empty() || int64_t(id.size()) > chunk) {
    check(failed());
    return 0;
  }

  // A Mach-O stream with a code signature: the window reads as zeros.
  std::string zeroed = stream;
  zu::testing::MemoryFile probe(stream);
  const auto sig = zu::kestrel::findMachoCodeSignature(probe);
  if (!sig) {
    check(failed() && got.err.Is(zu::kestrel::errSignatureOverHeader));
    return 0;
  }
  // The lookup keeps what a full parse would give for the command and the
  // __TEXT segment.
  const zu::base::Result<zu::objfile::MachoFile> full = zu::objfile::MachoFile::Parse(probe);
  const std::optional<zu::objfile::CodeSigCmd> fullCmd =
      full ? zu::objfile::FindCodeSigCmd(full.value()) : std::nullopt;
  check(sig.value().has_value() == fullCmd.has_value());
  if (sig.value()) {
    check(sig.value()->cmd == *fullCmd);
    const zu::objfile::MachoSegment* want = full.value().Segment("__TEXT");
    const zu::objfile::MachoSegment* kept = sig.value()->file.Segment("__TEXT");
    check((want == nullptr) == (kept == nullptr));
    check(want == nullptr || (want->fileoff == kept->fileoff && want->filesize == kept->filesize));
  }
  if (sig.value()) {
    const size_t start = std::min<size_t>(sig.value()->cmd.Dataoff, zeroed.size());
    const size_t end = std::min<size_t>(size_t(sig.value()->cmd.Dataoff) + sig.value()->cmd.Datasize, zeroed.size());
    std::fill(zeroed.begin() + start, zeroed.begin() + end, '\0');
  }
  check(!got.err);

  std::vector<int64_t> want;
  const std::string scanned = zeroed;
  for (size_t at = scanned.find(id); at != std::string::npos; at = scanned.find(id, at + id.size())) {
    want.push_back(int64_t(at));
    std::fill_n(zeroed.begin() + at, id.size(), '\0');
  }
  check(got.matches == want);
  const zu::base::Result<zu::sha256::Sha256Digest> sum = zu::sha256::Sha256::Sum(zeroed);
  check(sum && got.hash == sum.value());

  // The scan sees the hashed bytes: the stream as zeroed above.
  zu::testing::MemoryFile again(stream);
  zu::kestrel::otherPartScan scan(id);
  const zu::kestrel::FindResult seen = zu::kestrel::findAndHashWith(again, id, bufSize, &scan);
  check(!seen.err && seen.matches == want);
  const std::vector<zu::kestrel::otherPart> parts = otherParts(zeroed, id);
  check(scan.parts().size() == parts.size());
  for (size_t i = 0; i < parts.size(); i++) {
    check(scan.parts()[i].text == parts[i].text && scan.parts()[i].places == parts[i].places);
  }
  return 0;
}
