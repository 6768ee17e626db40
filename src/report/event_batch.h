// Events and bad lines copied out of the reader's memory into batches, and
// the bounded hand-over of batches from the thread that reads lines to the
// one that applies them to a report.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/line_reader.h"

namespace zu::report {

class Report;

// A run of lines in stream order: their bytes in one arena, and per line
// where its fields lie.
class EventBatch {
 public:
  void AddEvent(const Event& e);
  void AddBadLine(const std::string& source, uint64_t lineNo, std::string_view reason);
  // Whether the batch is worth handing over.
  bool Full() const;
  bool empty() const { return items_.empty(); }
  void Clear();
  // Applies every line to `r`, in order.
  void ApplyTo(Report& r) const;

 private:
  // An event's six fields, or a bad line's source and reason (in the first
  // two fields), as lengths of consecutive bytes of the arena.
  struct item {
    size_t at;
    uint32_t len[5];
    bool bad;
    bool hasOutput;
    std::optional<double> elapsed;
    uint64_t lineNo;
  };
  // Room for `n` more bytes at the arena's end, which then holds them.
  char* grow(size_t n);

  std::unique_ptr<char[]> arena_;
  size_t size_ = 0, capacity_ = 0;
  std::vector<item> items_;
};

// At most `depth` batches exist: a reader waits for an empty one while the
// applier still has them all.
class BatchQueue {
 public:
  explicit BatchQueue(size_t depth);
  // An empty batch to fill, or null once the applier has stopped.
  std::unique_ptr<EventBatch> Empty();
  void Put(std::unique_ptr<EventBatch> b);
  // No more batches will be put.
  void Close();
  // The next full batch, or null when the queue is closed and drained.
  std::unique_ptr<EventBatch> Take();
  void Recycle(std::unique_ptr<EventBatch> b);
  // The applier takes no more: Empty gives null from now on.
  void Stop();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<EventBatch>> free_;
  std::deque<std::unique_ptr<EventBatch>> full_;  // oldest first
  bool closed_ = false;
  bool stopped_ = false;
};

// The reading thread's side: bytes cut into lines, read and put in
// batches, each handed over when full or at HandOver. Once the applier has
// stopped, lines are dropped.
class LineFeed final : private LineSink {
 public:
  explicit LineFeed(BatchQueue& q) : q_(q), lines_(*this) {}
  void Feed(std::string_view bytes, const std::string& source) { lines_.Feed(bytes, source); }
  void EndSource() { lines_.EndSource(); }
  // Hands over the lines so far, so that lines of a slow stream do not wait
  // for more to fill their batch: called before a read that may block.
  void HandOver();
  // Hands over the rest, and closes the queue.
  void Close();
  bool stopped() const { return stopped_; }

 private:
  void OnEvent(const Event& e) override;
  void OnBadLine(const std::string& source, uint64_t lineNo, std::string_view reason) override;
  EventBatch* batch();
  void putIfFull();

  BatchQueue& q_;
  LineReader lines_;
  std::unique_ptr<EventBatch> b_;
  bool stopped_ = false;
};

// Runs `read` on a thread of its own, feeding the LineFeed it is given,
// and hands each batch of lines to `apply` on the calling thread, in order,
// until `apply` returns false or the lines run out. `read` may look at
// LineFeed::stopped to end early once `apply` has stopped.
void ReadAside(const std::function<void(LineFeed& lines)>& read, const std::function<bool(const EventBatch&)>& apply);

}  // namespace zu::report
