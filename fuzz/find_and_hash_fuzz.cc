// Fuzz target: FindAndHash over random content, IDs, chunk sizes and read
// sizes must agree with one plain left-to-right scan and the SHA-256 of the
// content with every occurrence zeroed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/sha256.h"
#include "kestrel/rewrite.h"

namespace {

// Hands out the content in reads whose sizes cycle through `steps`.
class steppedReader final : public base::Reader {
 public:
  steppedReader(std::string_view data, std::vector<size_t> steps) : data_(data), steps_(std::move(steps)) {}
  base::IoResult Read(std::span<char> buf) override {
    if (pos_ == data_.size()) return {0, base::Eof()};
    size_t n = std::min({buf.size(), data_.size() - pos_, steps_[turn_++ % steps_.size()]});
    std::copy_n(data_.data() + pos_, n, buf.data());
    pos_ += n;
    return {n, base::Error()};
  }

 private:
  std::string_view data_;
  std::vector<size_t> steps_;
  size_t pos_ = 0;
  size_t turn_ = 0;
};

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

// Input: [id length] [chunk] [alphabet] [3 read sizes] [id bytes] [content].
// A small alphabet folds bytes onto a few letters so that occurrences, near
// misses and periodic runs are common.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const size_t idLen = data[0] % 40;
  const int64_t bufSize = data[1] == 0 ? 0 : int64_t(data[1]) + int64_t(idLen) - 8;
  const bool repeat = data[0] >= 200;
  const unsigned alphabet = data[2];
  std::vector<size_t> steps = {size_t(data[3]) + 1, size_t(data[4]) * 97 + 1, size_t(data[5]) + 1};
  data += 6;
  size -= 6;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (alphabet >= 2 && alphabet <= 8) {
    for (char& c : bytes) c = char('a' + static_cast<unsigned char>(c) % alphabet);
  }
  const std::string id = bytes.substr(0, std::min(idLen, bytes.size()));
  const std::string content = bytes.substr(id.size());
  // Long runs make chunk boundaries count without large inputs.
  const std::string stream = repeat ? content + content + content : content;

  steppedReader r(stream, steps);
  const kestrel::FindResult got = kestrel::FindAndHash(r, id, bufSize);
  const int64_t chunk = bufSize == 0 ? kestrel::defaultChunkSize : bufSize;
  if (id.empty() || int64_t(id.size()) > chunk) {
    check(bool(got.err) && got.matches.empty() && got.hash == base::Sha256Digest{});
    return 0;
  }
  check(!got.err);

  std::vector<int64_t> want;
  std::string zeroed = stream;
  for (size_t at = stream.find(id); at != std::string::npos; at = stream.find(id, at + id.size())) {
    want.push_back(int64_t(at));
    std::fill_n(zeroed.begin() + at, id.size(), '\0');
  }
  check(got.matches == want);
  check(got.hash == base::Sha256::Sum(zeroed));
  return 0;
}
