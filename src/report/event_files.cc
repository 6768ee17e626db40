// The files opened first, then read one after another into the report,
// with the status line's ticker running.
#include "report/event_files.h"

#include <memory>
#include <span>

#include "base/console.h"
#include "base/out_file.h"
#include "report/status_ticker.h"

namespace zu::report {

Conclusion ReadEventFiles(LiveReport& r, const std::vector<std::string>& files) {
  std::vector<std::unique_ptr<base::InputFile>> inputs;  // null for standard input
  for (const std::string& f : files) {
    if (f == "-") {
      inputs.emplace_back();
      continue;
    }
    auto in = base::InputFile::Open(f);
    if (!in) return {2, {in.error()}};
    inputs.push_back(std::move(in).value());
  }
  if (files.empty()) inputs.emplace_back();

  StatusTicker ticker(r);
  auto buf = std::make_unique<char[]>(kFileReadChunk);
  base::Error readErr;
  bool concluded = false;
  for (size_t i = 0; i < inputs.size() && !readErr && !concluded; i++) {
    base::Reader& in = inputs[i] ? static_cast<base::Reader&>(*inputs[i]) : base::Stdin();
    const std::string source = inputs[i] ? files[i] : "standard input";
    for (;;) {
      const base::IoResult got = in.Read(std::span<char>(buf.get(), kFileReadChunk));
      // A read that filled the buffer has more at hand (a pipe's reads are
      // shorter): its lines may wait for the next.
      if (got.n > 0 && !r.Feed(std::string_view(buf.get(), got.n), source, got.n == kFileReadChunk)) {
        concluded = true;
        break;
      }
      if (got.err) {
        if (!got.err.Is(base::Eof())) readErr = got.err;
        break;
      }
    }
    r.EndSource();
  }
  ticker.Stop();
  std::optional<Conclusion> done = r.Conclude(false);
  if (!done) return {1, {}};  // an interrupt concluded it
  if (readErr) {
    done->errors.push_back(readErr);
    done->status = 2;
  }
  return std::move(*done);
}

}  // namespace zu::report
