// Batches of lines copied out of the reader's memory, handed from the
// thread that reads lines to the one that applies them.
#include "report/event_batch.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "report/report.h"

namespace zu::report {

namespace {

// A batch is handed over once it holds this many bytes or lines: large
// enough that the lock is taken seldom, small enough to stay in cache.
constexpr size_t kBatchBytes = size_t{256} << 10;
// Short lines reach this limit first: 256 KiB over 2048 lines is 128 bytes a line, so lines that
// average less are handed over by count.
constexpr size_t kBatchLines = 2048;
// Batches in flight: one filled, one applied, one waiting between them.
constexpr size_t kBatchesInFlight = 3;

}  // namespace

// Reserves `n` bytes at the end of the arena and returns their start. Growing moves the arena, so
// the pointer holds only until the next call; items therefore keep offsets.
char* EventBatch::grow(size_t n) {
  if (capacity_ - size_ < n) {
    // Grown once or twice per batch, and kept: a batch is refilled many
    // times over, and one line is at most kMaxLine bytes.
    capacity_ = std::max({capacity_ * 2, size_ + n, kBatchBytes * 2});
    auto bigger = std::make_unique<char[]>(capacity_);
    if (size_ > 0) std::memcpy(bigger.get(), arena_.get(), size_);
    arena_ = std::move(bigger);
  }
  char* at = arena_.get() + size_;
  size_ += n;
  return at;
}

void EventBatch::AddEvent(const Event& e) {
  // `at` is taken before grow moves size_ past the new bytes. The five fields are stored end to
  // end in the order that ApplyTo reads them.
  item it{.at = size_,
          .len = {static_cast<uint32_t>(e.Action.size()), static_cast<uint32_t>(e.Package.size()),
                  static_cast<uint32_t>(e.Test.size()), static_cast<uint32_t>(e.Time.size()),
                  static_cast<uint32_t>(e.Output.size())},
          .bad = false,
          .hasOutput = e.hasOutput,
          .elapsed = e.Elapsed,
          .lineNo = 0};
  char* to = grow(e.Action.size() + e.Package.size() + e.Test.size() + e.Time.size() + e.Output.size());
  for (std::string_view f : {e.Action, e.Package, e.Test, e.Time, e.Output}) {
    // An empty view may hold a null pointer, which memcpy must not be given.
    if (!f.empty()) std::memcpy(to, f.data(), f.size());
    to += f.size();
  }
  items_.push_back(it);
}

// A rejected line uses the same item: source and reason take the first two lengths, and the other
// three are 0.
void EventBatch::AddBadLine(const std::string& source, uint64_t lineNo, std::string_view reason) {
  item it{.at = size_,
          .len = {static_cast<uint32_t>(source.size()), static_cast<uint32_t>(reason.size()), 0, 0, 0},
          .bad = true,
          .hasOutput = false,
          .elapsed = {},
          .lineNo = lineNo};
  char* to = grow(source.size() + reason.size());
  std::memcpy(to, source.data(), source.size());
  if (!reason.empty()) std::memcpy(to + source.size(), reason.data(), reason.size());
  items_.push_back(it);
}

bool EventBatch::Full() const { return size_ >= kBatchBytes || items_.size() >= kBatchLines; }

void EventBatch::Clear() {
  size_ = 0;
  items_.clear();
}

// Replays the lines in the order they were added. Lengths 4, 1, 0, 0 and 2 at offset 100 give
// fields at 100, 104, 105, 105 and 105. The views point into the arena.
void EventBatch::ApplyTo(Report& r) const {
  const std::string_view all(arena_.get(), size_);
  for (const item& it : items_) {
    std::string_view f[5];
    size_t at = it.at;
    for (int i = 0; i < 5; i++) {
      f[i] = all.substr(at, it.len[i]);
      at += it.len[i];
    }
    if (it.bad) {
      r.BadLine(f[0], it.lineNo, f[1]);
      continue;
    }
    const Event e{.Action = f[0],
                  .Package = f[1],
                  .Test = f[2],
                  .Time = f[3],
                  .Elapsed = it.elapsed,
                  .Output = f[4],
                  .hasOutput = it.hasOutput};
    r.Apply(e);
  }
}

BatchQueue::BatchQueue(size_t depth) {
  for (size_t i = 0; i < depth; i++) free_.push_back(std::make_unique<EventBatch>());
}

// Blocks while no batch is free, which keeps the reading thread from running ahead without limit.
// After Stop it returns null even if one is free.
std::unique_ptr<EventBatch> BatchQueue::Empty() {
  std::unique_lock<std::mutex> l(mu_);
  cv_.wait(l, [this] { return stopped_ || !free_.empty(); });
  if (stopped_) return nullptr;
  std::unique_ptr<EventBatch> b = std::move(free_.back());
  free_.pop_back();
  return b;
}

void BatchQueue::Put(std::unique_ptr<EventBatch> b) {
  {
    std::lock_guard<std::mutex> l(mu_);
    full_.push_back(std::move(b));
  }
  cv_.notify_all();
}

void BatchQueue::Close() {
  {
    std::lock_guard<std::mutex> l(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

// Batches come out in the order they were put in. Null means closed and drained, so what was put
// before Close is still delivered.
std::unique_ptr<EventBatch> BatchQueue::Take() {
  std::unique_lock<std::mutex> l(mu_);
  cv_.wait(l, [this] { return closed_ || !full_.empty(); });
  if (full_.empty()) return nullptr;
  std::unique_ptr<EventBatch> b = std::move(full_.front());
  full_.pop_front();
  return b;
}

void BatchQueue::Recycle(std::unique_ptr<EventBatch> b) {
  b->Clear();
  {
    std::lock_guard<std::mutex> l(mu_);
    free_.push_back(std::move(b));
  }
  cv_.notify_all();
}

void BatchQueue::Stop() {
  {
    std::lock_guard<std::mutex> l(mu_);
    stopped_ = true;
  }
  cv_.notify_all();
}

// Once the queue has stopped this stays null, and the callers drop their lines.
EventBatch* LineFeed::batch() {
  if (!b_ && !stopped_) {
    b_ = q_.Empty();
    stopped_ = !b_;
  }
  return b_.get();
}

void LineFeed::putIfFull() {
  if (b_->Full()) q_.Put(std::move(b_));
}

void LineFeed::OnEvent(const Event& e) {
  if (EventBatch* b = batch()) {
    b->AddEvent(e);
    putIfFull();
  }
}

void LineFeed::OnBadLine(const std::string& source, uint64_t lineNo, std::string_view reason) {
  if (EventBatch* b = batch()) {
    b->AddBadLine(source, lineNo, reason);
    putIfFull();
  }
}

void LineFeed::HandOver() {
  if (b_ && !b_->empty()) q_.Put(std::move(b_));
}

// HandOver must come before q_.Close: otherwise Take could return null while the last batch was
// still to come.
void LineFeed::Close() {
  lines_.EndSource();
  HandOver();
  q_.Close();
}

// Runs `read` on a second thread and `apply` on the calling one. When `apply` returns false, Stop
// releases a reader waiting in Empty, and nothing more is applied. The join still waits for `read`
// to return, because the thread uses `q` and `read` by reference.
void ReadAside(const std::function<void(LineFeed& lines)>& read, const std::function<bool(const EventBatch&)>& apply) {
  BatchQueue q(kBatchesInFlight);
  std::thread reader([&q, &read] {
    LineFeed lines(q);
    read(lines);
    lines.Close();
  });
  while (std::unique_ptr<EventBatch> b = q.Take()) {
    const bool more = apply(*b);
    q.Recycle(std::move(b));
    if (!more) {
      q.Stop();
      break;
    }
  }
  reader.join();
}

}  // namespace zu::report
