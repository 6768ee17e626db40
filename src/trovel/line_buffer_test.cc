// Tests of the line buffer: whole lines, pieces of long lines cut on
// character boundaries, benchmark lines waiting at their tab, and the
// benchmark-name and UTF-8 trimming rules.
#include "trovel/line_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace zu::trovel {
namespace {

// One callback call: 'L' for line, 'P' for part, and the bytes passed.
struct Call {
  char kind;
  std::string bytes;
  bool operator==(const Call&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Call& c) {
  return os << c.kind << "(" << c.bytes.size() << ":" << testing::PrintToString(c.bytes) << ")";
}

// A line buffer that records the calls it makes.
struct Recorder {
  struct sink {
    std::vector<Call>& calls;
    void line(std::string_view b) { calls.push_back({'L', std::string(b)}); }
    void part(std::string_view b) { calls.push_back({'P', std::string(b)}); }
  };
  explicit Recorder(size_t capacity) : buf(capacity, sink{calls}) {}
  std::vector<Call> calls;
  lineBuffer<sink> buf;
};

std::vector<size_t> Sizes(const std::vector<Call>& calls) {
  std::vector<size_t> out;
  for (const Call& c : calls) out.push_back(c.bytes.size());
  return out;
}

TEST(LineBufferTest, LongLinesLeaveInPiecesOfTheCapacity) {
  const std::string two = "\xc3\xa9";  // é
  struct Case {
    const char* name;
    std::string text;
    std::vector<Call> want;  // compared by kind and size
  } cases[] = {
      {"fits exactly", std::string(1023, 'a') + "\n", {{'L', std::string(1024, 0)}}},
      {"one byte over", std::string(1024, 'a') + "\n", {{'P', std::string(1024, 0)}, {'P', std::string(1, 0)}}},
      {"three thousand",
       std::string(2999, 'a') + "\n",
       {{'P', std::string(1024, 0)}, {'P', std::string(1024, 0)}, {'P', std::string(952, 0)}}},
      {"character across the cut",
       std::string(1023, 'a') + two + "b\n",
       {{'P', std::string(1023, 0)}, {'P', std::string(4, 0)}}},
      {"character ends at the cut",
       std::string(1022, 'a') + two + "b\n",
       {{'P', std::string(1024, 0)}, {'P', std::string(2, 0)}}},
      {"four-byte character across the cut",
       std::string(1021, 'a') + "\xf0\x9f\x98\x80\n",
       {{'P', std::string(1021, 0)}, {'P', std::string(5, 0)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder r(1024);
    r.buf.write(c.text);
    ASSERT_EQ(r.calls.size(), c.want.size());
    std::string joined;
    for (size_t i = 0; i < c.want.size(); i++) {
      EXPECT_EQ(r.calls[i].kind, c.want[i].kind);
      EXPECT_EQ(r.calls[i].bytes.size(), c.want[i].bytes.size());
      joined += r.calls[i].bytes;
    }
    EXPECT_EQ(joined, c.text);
    EXPECT_FALSE(r.buf.mid());
  }
  // The piece after a cut character starts with the whole character.
  Recorder r(1024);
  r.buf.write(std::string(1023, 'a') + two + "b\n");
  EXPECT_EQ(r.calls[1].bytes, two + "b\n");
}

TEST(LineBufferTest, ChunkingDoesNotChangeTheCalls) {
  // Short and long lines, multi-byte characters, invalid bytes and tabs, but
  // no benchmark line: every way of cutting the stream gives the same calls.
  std::mt19937 rng(7);
  std::string text;
  const std::string alphabet[] = {"a",    "b",    " ",       "\t", "\n", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
                                  "\xff", "\x80", "\xe2\x82"};
  for (int i = 0; i < 20000; i++) {
    std::string piece = alphabet[rng() % std::size(alphabet)];
    // Long runs without a line feed now and then.
    if (rng() % 500 == 0) piece = std::string(1500 + rng() % 3000, 'x');
    text += piece;
  }
  Recorder whole(1024);
  whole.buf.write(text);
  whole.buf.flush();

  Recorder bytes(1024);
  for (char c : text) bytes.buf.write(std::string_view(&c, 1));
  bytes.buf.flush();
  EXPECT_EQ(bytes.calls, whole.calls);

  Recorder chunks(1024);
  for (size_t i = 0; i < text.size();) {
    size_t n = std::min<size_t>(rng() % 5000, text.size() - i);
    chunks.buf.write(std::string_view(text).substr(i, n));
    i += n;
  }
  chunks.buf.flush();
  EXPECT_EQ(chunks.calls, whole.calls);

  std::string joined;
  for (const Call& c : whole.calls) joined += c.bytes;
  EXPECT_EQ(joined, text);
}

// The line buffer's algorithm in its plainest form: copy what fits, scan the
// storage, pass on, move the rest to the front. The real one scans in place
// where it can, and must make exactly the same calls.
class ModelBuffer {
 public:
  ModelBuffer(size_t cap, std::vector<Call>& calls) : cap_(cap), calls_(calls) {}
  void write(std::string_view chunk) {
    while (!chunk.empty()) {
      size_t n = std::min(chunk.size(), cap_ - b_.size());
      b_.append(chunk.substr(0, n));
      chunk.remove_prefix(n);
      size_t i = 0;
      for (size_t nl; (nl = b_.find('\n', i)) != std::string::npos; i = nl + 1) {
        calls_.push_back({mid_ ? 'P' : 'L', b_.substr(i, nl + 1 - i)});
        mid_ = false;
      }
      size_t t = b_.find('\t', i);
      if (!mid_ && t != std::string::npos) {
        std::string_view name = std::string_view(b_).substr(i, t - i);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        if (isBenchmarkName(name)) {
          calls_.push_back({'P', b_.substr(i, t + 1 - i)});
          mid_ = true;
          i = t + 1;
        }
      }
      if (i == 0 && b_.size() == cap_) {
        size_t k = trimUTF8(b_);
        calls_.push_back({'P', b_.substr(0, k)});
        b_.erase(0, k);
        mid_ = true;
      } else {
        b_.erase(0, i);
      }
    }
  }
  void flush() {
    if (!b_.empty()) calls_.push_back({'P', b_});
    b_.clear();
  }

 private:
  size_t cap_;
  std::vector<Call>& calls_;
  std::string b_;
  bool mid_ = false;
};

TEST(LineBufferTest, SameCallsAsThePlainAlgorithm) {
  // Benchmark lines, long lines and tails cut at random, in chunks from one
  // byte to several capacities, so that windows fall everywhere.
  std::mt19937 rng(11);
  const std::string pieces[] = {
      "BenchmarkFoo-8   \t", "Benchmarks\t",     "\t",       "x",        " ", "\n", "\n", "\xc3\xa9",
      "\xe2\x82\xac",        "\xf0\x9f\x98\x80", "\xe2\x82", "100 ns/op"};
  for (size_t cap : {size_t{16}, size_t{64}, size_t{1024}}) {
    std::string text;
    for (int i = 0; i < 30000; i++) {
      text += pieces[rng() % std::size(pieces)];
      if (rng() % 300 == 0) text += std::string(rng() % (3 * cap), 'y');
    }
    for (int round = 0; round < 4; round++) {
      std::vector<Call> want;
      ModelBuffer model(cap, want);
      Recorder got(cap);
      const size_t maxChunk = round == 0 ? 1 : round * 2 * cap;
      for (size_t i = 0; i < text.size();) {
        size_t n = std::min<size_t>(1 + rng() % maxChunk, text.size() - i);
        model.write(std::string_view(text).substr(i, n));
        got.buf.write(std::string_view(text).substr(i, n));
        i += n;
      }
      model.flush();
      got.buf.flush();
      ASSERT_EQ(got.calls, want) << "capacity " << cap << ", chunks up to " << maxChunk;
    }
  }
}

TEST(LineBufferTest, BenchmarkLineLeavesAtItsTab) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<Call> want;
  } cases[] = {
      {"name, spaces, tab, later the rest",
       {"BenchmarkFoo-8   \t", "  100\t  12 ns/op\n"},
       {{'P', "BenchmarkFoo-8   \t"}, {'P', "  100\t  12 ns/op\n"}}},
      {"tab and line feed in one chunk",
       {"BenchmarkFoo-8   \t  100\t  12 ns/op\n"},
       {{'L', "BenchmarkFoo-8   \t  100\t  12 ns/op\n"}}},
      {"after a complete line in the same chunk",
       {"ok\nBenchmarkX\t", "1\n"},
       {{'L', "ok\n"}, {'P', "BenchmarkX\t"}, {'P', "1\n"}}},
      {"bare prefix", {"Benchmark\t", "1\n"}, {{'P', "Benchmark\t"}, {'P', "1\n"}}},
      {"indented name waits", {"  BenchmarkFoo\t", "1\n"}, {{'L', "  BenchmarkFoo\t1\n"}}},
      {"lower-case after the prefix waits", {"Benchmarks\t", "1\n"}, {{'L', "Benchmarks\t1\n"}}},
      {"a tab before the name waits", {"\tBenchmarkFoo\t", "1\n"}, {{'L', "\tBenchmarkFoo\t1\n"}}},
      {"only the first tab counts", {"x\tBenchmarkFoo\t", "1\n"}, {{'L', "x\tBenchmarkFoo\t1\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder r(1024);
    for (const std::string& chunk : c.chunks) r.buf.write(chunk);
    EXPECT_EQ(r.calls, c.want);
    EXPECT_FALSE(r.buf.mid());
  }
}

TEST(LineBufferTest, TabRuleIgnoresTheRestOfALineAlreadyInPieces) {
  Recorder r(1024);
  r.buf.write(std::string(1024, 'a') + "BenchmarkFoo\t");
  EXPECT_EQ(Sizes(r.calls), std::vector<size_t>{1024});
  EXPECT_TRUE(r.buf.mid());
  r.buf.write("1\n");
  ASSERT_EQ(r.calls.size(), 2u);
  EXPECT_EQ(r.calls[1], (Call{'P', "BenchmarkFoo\t1\n"}));
  EXPECT_FALSE(r.buf.mid());
}

TEST(LineBufferTest, WriteLineMakesTheCallsOfWrite) {
  // Whatever came before, a complete line given to writeLine gives the
  // calls that write would: whole while nothing is held and it fits, as the
  // end of a line already in pieces, or joined to a held tail.
  const std::string before[] = {"", "held tail", std::string(1030, 'a'), "BenchmarkX\t", "ok\n"};
  const std::string lines[] = {"x\n", std::string(1023, 'b') + "\n", std::string(1024, 'b') + "\n", "BenchmarkY\t1\n"};
  for (const std::string& b : before) {
    for (const std::string& line : lines) {
      SCOPED_TRACE(testing::PrintToString(b) + " then " + std::to_string(line.size()) + " bytes");
      Recorder want(1024), got(1024);
      want.buf.write(b);
      got.buf.write(b);
      want.buf.write(line);
      const std::string padded = line + std::string(kReadSlack, '\n');
      got.buf.writeLine(*paddedView::prefixOf(padded, line.size()));
      EXPECT_EQ(got.calls, want.calls);
      EXPECT_EQ(got.buf.mid(), want.buf.mid());
      want.buf.write("next\n");
      got.buf.write("next\n");
      want.buf.flush();
      got.buf.flush();
      EXPECT_EQ(got.calls, want.calls);
    }
  }
}

TEST(LineBufferTest, FlushPassesTheUnfinishedTail) {
  Recorder r(1024);
  r.buf.flush();
  r.buf.write("");
  EXPECT_TRUE(r.calls.empty());
  r.buf.write("one\ntwo");
  r.buf.write("");
  EXPECT_EQ(r.calls, (std::vector<Call>{{'L', "one\n"}}));
  r.buf.flush();
  EXPECT_EQ(r.calls, (std::vector<Call>{{'L', "one\n"}, {'P', "two"}}));
  r.buf.flush();
  EXPECT_EQ(r.calls.size(), 2u);
}

TEST(LineBufferTest, IsBenchmarkName) {
  struct Case {
    std::string name;
    bool want;
  } cases[] = {
      {"Benchmark", true},
      {"BenchmarkFoo", true},
      {"Benchmark_x", true},
      {"Benchmark1", true},
      {"Benchmark/sub", true},
      {"Benchmark-8", true},
      {"Benchmark\xff", true},
      {"Benchmark\xc7\x85", true},  // U+01C5, title case
      {"Benchmark\xc3\x89", true},  // É
      {"Benchmarks", false},
      {"Benchmarking", false},
      {"Benchmark\xc3\xbf", false},  // ÿ
      {"Benchmark\xcf\x83", false},  // σ
      {"benchmarkFoo", false},
      {"Bench", false},
      {"", false},
      {" BenchmarkFoo", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isBenchmarkName(c.name), c.want) << testing::PrintToString(c.name);
}

TEST(LineBufferTest, TrimUTF8) {
  struct Case {
    std::string in;
    size_t want;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"a\xc3", 1},          // two-byte lead, cut
      {"a\xc3\xa9", 3},      // complete two-byte character
      {"a\xe2", 1},          // three-byte lead, cut after one
      {"a\xe2\x82", 1},      // cut after two
      {"a\xe2\x82\xac", 4},  // complete
      {"a\xf0", 1},          // four-byte lead, cut after one, two, three
      {"a\xf0\x9f", 1},
      {"a\xf0\x9f\x98", 1},
      {"a\xf0\x9f\x98\x80", 5},  // complete: the lead is outside the examined bytes
      {"\x80\x80\x80", 3},       // only continuation bytes
      {"a\x80\x80\x80", 4},
      {"a\xc3\x80\x80", 4},  // lead whose sequence is complete (and then some)
      {"a\xf8", 2},          // not a lead byte
      {"\xc3", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(trimUTF8(c.in), c.want) << testing::PrintToString(c.in);
}

TEST(LineBufferTest, LineFeedSearchWithAndWithoutVectors) {
  // Windows of every length up to a few blocks and every start in them, with
  // line feeds scattered and bytes whose top bit is set around them.
  std::mt19937 rng(3);
  for (int round = 0; round < 300; round++) {
    // The bytes after the window, which the search may read, are line feeds:
    // none of them may be taken for one of the window's.
    std::string b(rng() % 200 + 1 + kReadSlack, '\n');
    const size_t size = b.size() - kReadSlack;
    for (size_t i = 0; i < size; i++) {
      const unsigned r = rng() % 16;
      b[i] = r == 0 ? '\n' : r == 1 ? '\x8a' : r == 2 ? '\0' : 'a';
    }
    const char* begin = b.data();
    const char* end = begin + size;
    for (const char* from = begin; from <= end; from++) {
      // Every line feed from `from` on, in order, the way each scan finds them.
      std::vector<size_t> want;
      for (const char* q = from; q < end; q++) {
        if (*q == '\n') want.push_back(static_cast<size_t>(q - begin));
      }
      const auto all = [&](auto cursor) {
        std::vector<size_t> got;
        for (size_t at = cursor.next(); at != size; at = cursor.next()) got.push_back(at);
        return got;
      };
      const size_t start = static_cast<size_t>(from - begin);
      const paddedView window = *paddedView::prefixOf(b, size);
      ASSERT_EQ(all(lineFeedCursor<hostScan>(window, start)), want) << size << " " << start;
      ASSERT_EQ(all(lineFeedCursor<portableScan>(window, start)), want) << size << " " << start;
    }
  }
}

}  // namespace
}  // namespace zu::trovel
