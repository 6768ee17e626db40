// Times the converter alone on a transcript held in memory, fed in chunks
// of 32 KiB as the command feeds it: without times, and with times from
// the program's wall clock (clock_gettime) and from a clock that costs
// nothing (a counter), so that the stamping and the clock show apart.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/stream_read.h"
#include "trovel/stream_converter.h"

namespace {

class nullWriter : public zu::base::Writer {
 public:
  zu::base::IoResult Write(std::string_view b) override { return {b.size(), zu::base::Error()}; }
};

int64_t counterClock() {
  static int64_t n = 1797000000000000000LL;
  return n += 97;
}

double convertOnce(const std::string& in, zu::trovel::Mode mode, zu::base::WallClock clock) {
  nullWriter w;
  const auto t0 = std::chrono::steady_clock::now();
  auto c = zu::trovel::newConverterWithClock(w, "p", mode, clock);
  const size_t chunk = zu::base::kReadChunk;  // as trovel reads its input
  for (size_t i = 0; i < in.size(); i += chunk) (void)c->Write(std::string_view(in).substr(i, chunk));
  c->Close();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: converter_bench TRANSCRIPT [ROUNDS]\n");
    return 2;
  }
  std::ifstream f(argv[1], std::ios::binary);
  const std::string in((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
  struct kind {
    const char* name;
    zu::trovel::Mode mode;
    zu::base::WallClock clock;
    std::vector<double> ms;
  } kinds[] = {
      {"without times", zu::trovel::Mode{}, zu::base::WallNowNanos, {}},
      {"times, free clock", zu::trovel::Mode::WithTimes, counterClock, {}},
      {"times, WallNowNanos", zu::trovel::Mode::WithTimes, zu::base::WallNowNanos, {}},
  };
  // The kinds in turn, round after round, so that all see the same load.
  for (int r = 0; r < rounds; r++) {
    for (kind& k : kinds) k.ms.push_back(convertOnce(in, k.mode, k.clock));
  }
  const double plainBest = *std::min_element(kinds[0].ms.begin(), kinds[0].ms.end());
  std::printf("%zu bytes, %d rounds\n", in.size(), rounds);
  for (kind& k : kinds) {
    std::sort(k.ms.begin(), k.ms.end());
    std::printf("  %-22s best %7.1f ms  median %7.1f ms  best / best without times %.2fx\n", k.name, k.ms.front(),
                k.ms[k.ms.size() / 2], k.ms.front() / plainBest);
  }
}
