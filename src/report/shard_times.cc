// An earlier run's event files read a piece at a time, keeping only the
// top-level results' times.
#include "report/shard_times.h"

#include <memory>
#include <span>

#include "base/out_file.h"
#include "report/event_files.h"
#include "report/line_reader.h"

namespace zu::report {

namespace {

// Reads the files in chunks through one buffer and one line reader, which hands parsed events to a
// sink writing straight into the caller's map. A later time replaces an earlier one, so the order
// of the files decides which stands. The first file error ends the work and leaves the times
// gathered so far in the map.
class timesSink final : public LineSink {
 public:
  explicit timesSink(TestTimes& times) : times_(times) {}
  void OnEvent(const Event& e) override {
    if (e.Test.empty() || !e.Elapsed || e.Test.find('/') != std::string_view::npos) return;
    if (!IsWord(e.Action, "pass") && !IsWord(e.Action, "fail") && !IsWord(e.Action, "skip")) return;
    times_.insert_or_assign(std::string(e.Test), *e.Elapsed);
  }
  void OnBadLine(const std::string&, uint64_t, std::string_view, std::string_view) override {}

 private:
  TestTimes& times_;
};

}  // namespace

base::Error ReadShardTimes(const std::vector<std::string>& files, TestTimes& times) {
  timesSink sink(times);
  LineReader lines(sink);
  auto buf = std::make_unique<char[]>(kFileReadChunk);
  for (const std::string& f : files) {
    auto in = base::InputFile::Open(f);
    if (!in) return in.error();
    for (;;) {
      const base::IoResult got = in.value()->Read(std::span<char>(buf.get(), kFileReadChunk));
      // Bytes that come together with an error are fed before the error is looked at, so the last
      // ones before a file's end count.
      if (got.n > 0) lines.Feed(std::string_view(buf.get(), got.n), f);
      if (got.err) {
        if (!got.err.Is(base::Eof())) return got.err;
        break;
      }
    }
    lines.EndSource();
  }
  return base::Error();
}

}  // namespace zu::report
