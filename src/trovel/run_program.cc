// A test program run through the converter: its merged output converted as
// it arrives, a failure to start written into the stream, and its end.
#include "trovel/run_program.h"

#include <cstdint>
#include <string_view>

namespace zu::trovel {

namespace {

// Counts the bytes of the program's output on their way to the converter,
// and passes them on while they are wanted.
class countWriter final : public base::Writer {
 public:
  countWriter(base::Writer& w, const std::function<bool()>& drop) : w_(w), drop_(drop) {}
  base::IoResult Write(std::string_view b) override {
    n_ += static_cast<int64_t>(b.size());
    if (drop_ && drop_()) return {b.size(), base::Error()};
    return w_.Write(b);
  }
  int64_t n() const { return n_; }

 private:
  int64_t n_ = 0;
  base::Writer& w_;
  const std::function<bool()>& drop_;
};

}  // namespace

base::Error RunThroughConverter(Converter& c, const base::Command& cmd, base::RunOptions options,
                                const std::function<bool()>& drop,
                                const std::function<void(const base::Error&)>& ended) {
  countWriter counter(c, drop);
  const base::Error err = base::Run(cmd, counter, options);
  // The converter accepts every byte; its Write never fails.
  if (err && counter.n() <= 0) (void)c.Write("trovel: " + err.message() + "\n");
  if (ended) ended(err);
  c.Exited(err);
  c.Close();
  return err;
}

}  // namespace zu::trovel
