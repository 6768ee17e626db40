// Where trovel-report's time goes, on an event stream held in memory: the
// lines cut alone, each line read by each event reader the build has
// (simdjson's, shipped where found, and nlohmann-json's), and the whole
// report model fed as the command feeds it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "report/event.h"
#include "report/event_files.h"
#include "report/junit_writer.h"
#include "report/report.h"
#include "report/spool.h"

namespace {

namespace report = zu::report;

class nullWriter : public zu::base::Writer {
 public:
  zu::base::IoResult Write(std::string_view b) override { return {b.size(), zu::base::Error()}; }
};

// Calls `line` for each line of `in`, without its line feed.
template <typename F>
void eachLine(std::string_view in, F&& line) {
  while (!in.empty()) {
    const void* nl = std::memchr(in.data(), '\n', in.size());
    const size_t n = nl ? static_cast<size_t>(static_cast<const char*>(nl) - in.data()) : in.size();
    line(in.substr(0, n));
    in.remove_prefix(std::min(in.size(), n + 1));
  }
}

size_t cutOnly(std::string_view in) {
  size_t sum = 0;
  eachLine(in, [&](std::string_view l) { sum += l.size(); });
  return sum;
}

// Each line read by one event reader, nothing else (the input is padded at
// its end, so every line has the reader's padding after it).
size_t readAll(zu::report::EventReader& r, std::string_view in) {
  report::Event e;
  std::string_view reason;
  size_t sum = 0;
  eachLine(in, [&](std::string_view l) {
    if (r.Read(l, e, reason)) sum += e.Action.size() + e.Output.size();
  });
  return sum;
}

// The report model as the command drives it over a file: pieces of
// kFileReadChunk bytes, the JUnit document built and written to nowhere.
size_t wholeReport(std::string_view in) {
  report::MemorySpool spool;
  report::Report r({}, spool, zu::base::MonotonicNanos);
  const size_t chunk = report::kFileReadChunk;
  for (size_t at = 0; at < in.size(); at += chunk) r.Feed(in.substr(at, chunk), "bench");
  r.Finish();
  nullWriter w;
  (void)report::WriteJUnit(r, w);
  return r.events();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: event_parse_bench EVENTS [ROUNDS]\n");
    return 2;
  }
  std::ifstream f(argv[1], std::ios::binary);
  std::string in((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  const size_t size = in.size();
  in.append(report::kEventPadding, ' ');  // the padding a reader may read past a line's end
  const std::string_view data(in.data(), size);

  struct way {
    const char* name;
    std::function<size_t(std::string_view)> run;
  };
  const std::unique_ptr<report::EventReader> sax = report::NewSaxEventReader();
  const std::unique_ptr<report::EventReader> simd = report::NewSimdEventReader();
  std::vector<way> ways = {{"lines cut alone", cutOnly},
                           {"reader: nlohmann-json SAX", [&](std::string_view in) { return readAll(*sax, in); }}};
  if (simd) ways.push_back({"reader: simdjson DOM", [&](std::string_view in) { return readAll(*simd, in); }});
  ways.push_back({"whole report model", wholeReport});
  std::vector<std::vector<double>> times(ways.size());
  volatile size_t sink = 0;
  for (int r = 0; r < rounds; r++) {
    for (size_t i = 0; i < ways.size(); i++) {
      const auto t0 = std::chrono::steady_clock::now();
      sink = sink + ways[i].run(data);
      times[i].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
  }
  std::printf("%zu bytes, %d rounds\n", size, rounds);
  for (size_t i = 0; i < ways.size(); i++) {
    std::sort(times[i].begin(), times[i].end());
    const double med = times[i][times[i].size() / 2];
    std::printf("  %-34s best %8.1f ms  median %8.1f ms  %6.0f MB/s\n", ways[i].name, times[i].front() * 1e3, med * 1e3,
                static_cast<double>(size) / med / 1e6);
  }
  return 0;
}
