// A file read ahead on a thread of its own into a ring of pieces: the
// reading thread fills free slots in turn and stops after the read that
// fails or ends the data.
#include "base/read_ahead.h"

#include <span>

namespace zu::base {

ReadAhead::ReadAhead(Reader& r, size_t pieceSize, size_t pieces) : r_(r), pieceSize_(pieceSize), slots_(pieces) {
  for (slot& s : slots_) s.buf = std::make_unique<char[]>(pieceSize);
  thread_ = std::thread([this] { loop(); });
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> l(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void ReadAhead::loop() {
  for (size_t at = 0;; at = (at + 1) % slots_.size()) {
    {
      // A slot is free when it is neither read and waiting nor held.
      std::unique_lock<std::mutex> l(mu_);
      cv_.wait(l, [this] { return stop_ || filled_ + (holding_ ? 1 : 0) < slots_.size(); });
      if (stop_) return;
    }
    slot& s = slots_[at];
    s.got = r_.Read(std::span<char>(s.buf.get(), pieceSize_));
    const bool last = static_cast<bool>(s.got.err);
    {
      std::lock_guard<std::mutex> l(mu_);
      filled_++;
    }
    cv_.notify_all();
    if (last) return;
  }
}

IoResult ReadAhead::Next(std::string_view& piece) {
  std::unique_lock<std::mutex> l(mu_);
  holding_ = false;  // the piece given last is free again
  cv_.notify_all();
  cv_.wait(l, [this] { return filled_ > 0; });
  slot& s = slots_[next_];
  next_ = (next_ + 1) % slots_.size();
  filled_--;
  holding_ = true;
  piece = std::string_view(s.buf.get(), s.got.n);
  IoResult got;
  got.n = s.got.n;
  got.err = s.got.err;
  return got;
}

}  // namespace zu::base
