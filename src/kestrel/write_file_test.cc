// Tests of the write mode as one operation: another process changing the
// file after the hash pass began, code signatures over the load commands,
// writes of the occurrences alone, rewrites cut short and finished by the
// next run, and stop signals held back during the writes.
#include "kestrel/write_file.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codesign/signature_testing.h"
#include "kestrel/find_and_hash.h"
#include "kestrel/rewrite.h"
#include "kestrel/signature_window.h"
#include "testing/memory_file.h"
#include "testing/support.h"

namespace zu::kestrel {
namespace {

using zu::testing::MemoryFile;
using zu::testing::ReadFileBytes;
using zu::testing::ShellQuote;
using zu::testing::TempDir;
using zu::testing::WriteFileBytes;

const std::string kID = "abc/ABCDEFGHIJKLMNOPQRST";
const std::string kMarker = "\xff Zu build ID: \"" + kID + "\"\n \xff";

std::string Filler(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = char('a' + (i * 7 + i / 53) % 26);
  return s;
}

// A file whose marker and two more occurrences carry kID.
std::string Program() { return "MZ" + kMarker + Filler(5000) + kID + Filler(3000) + kID + Filler(10); }

// Another program changes the file after the hash pass began: its identity,
// size and times, or an occurrence, tell, and nothing is written.
TEST(RewriteBuildId, RefusesAFileChangedBetweenThePasses) {
  ZU_SKIP_WITHOUT_HOST_TOOLS();
  TempDir tmp("zu-write");
  const std::string file = tmp.Path("prog.exe");
  const std::string q = ShellQuote(file);
  const size_t second = Program().find(kID, 100);
  struct Case {
    const char* name;
    std::string cmd;  // what another process does between the passes
  };
  // File times may advance in steps of milliseconds: each change waits a
  // little first, so that it shows in them.
  const std::string stamp = ShellQuote(file + ".stamp");
  const Case cases[] = {
      {"renamed over by a copy", "cp " + q + " " + q + ".new && mv " + q + ".new " + q},
      {"a byte between the occurrences changed in place",
       "sleep 0.05 && printf Q | dd of=" + q + " bs=1 seek=3000 conv=notrunc status=none"},
      {"changed in place, its modification time put back",
       "touch -r " + q + " " + stamp + " && sleep 0.05 && printf Q | dd of=" + q +
           " bs=1 seek=3000 conv=notrunc status=none && touch -r " + stamp + " " + q},
      {"its permissions changed", "sleep 0.05 && chmod 600 " + q},
      {"truncated", "truncate -s 4000 " + q},
      {"grown", "printf tail >> " + q},
      {"an occurrence overwritten",
       "printf XXXX | dd of=" + q + " bs=1 seek=" + std::to_string(second + 5) + " conv=notrunc status=none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(file, Program());
    std::string left;  // the file as the other process left it
    writeHooks hooks;
    hooks.betweenPasses = [&] {
      ASSERT_TRUE(zu::testing::Run(c.cmd));
      left = ReadFileBytes(file);
    };
    base::Result<std::string> got = writeFileWith(file, hooks);
    EXPECT_EQ(got.error().message(), file + ": file changed while it was being rewritten; nothing written");
    EXPECT_EQ(KindOf(got.error()), ErrorKind::kChanged);
    EXPECT_TRUE(ReadFileBytes(file) == left);
  }

  // Untouched between the passes, the same file is rewritten.
  WriteFileBytes(file, Program());
  base::Result<std::string> got = RewriteBuildId(file);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(ReadFileBytes(file).find(kID), std::string::npos);
  EXPECT_EQ(ReadFileBytes(file).find(got.value()), 18u);
}

// The ID to replace is the one the file carries, not one a caller read
// earlier: an ID that went stale is no trap. A file without an ID, or with
// one that has no "/" or a content part of another length, is refused with
// its kind and left as it is. The open-file rewrite gives the same result
// and the same bytes, whatever its read position.
TEST(RewriteBuildId, ContractOnTheIdTheFileCarries) {
  TempDir tmp("zu-write");
  const std::string file = tmp.Path("prog.exe");
  const std::string stale = "old/ABCDEFGHIJKLMNOPQRST";  // what the caller read before a build rewrote it
  const std::string marked = "MZ" + kMarker + Filler(300) + kID;
  struct Case {
    const char* name;
    std::string content;
    ErrorKind kind;
    std::string message;  // of a refusal, after "FILE: "
  };
  const Case cases[] = {
      {"a stale ID: the file now carries another", marked, ErrorKind::kNone, ""},
      {"an ID without \"/\"", "MZ\xff Zu build ID: \"noslash\"\n \xff" + Filler(40), ErrorKind::kNoSlash,
       "build ID \"noslash\" has no \"/\""},
      {"an empty ID", "MZ" + Filler(400), ErrorKind::kNoBuildId, "no build ID to rewrite"},
      {"a content part of another length", "MZ\xff Zu build ID: \"abc/short\"\n \xff", ErrorKind::kIdLength,
       "build ID length mismatch \"abc/short\" vs \"abc/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The caller read an ID; then a build wrote the file anew.
    WriteFileBytes(file, "MZ\xff Zu build ID: \"" + stale + "\"\n \xff");
    ASSERT_EQ(ReadBuildId(file).value(), stale);
    WriteFileBytes(file, c.content);
    base::Result<std::string> got = RewriteBuildId(file);
    EXPECT_EQ(KindOf(base::ErrorOf(got)), c.kind) << base::ErrorOf(got).message();
    for (int64_t pos : {int64_t{0}, int64_t{7}, int64_t(c.content.size())}) {
      MemoryFile f(c.content);
      ASSERT_FALSE(f.Seek(pos));
      base::Result<std::string> in = RewriteBuildIdIn(f, file);
      EXPECT_EQ(base::ErrorOf(in).message(), base::ErrorOf(got).message()) << pos;
      if (in && got) {
        EXPECT_EQ(in.value(), got.value()) << pos;
      }
      EXPECT_TRUE(f.data() == ReadFileBytes(file)) << pos;
    }
    if (c.kind != ErrorKind::kNone) {
      EXPECT_TRUE(got.error().message().starts_with(file + ": " + c.message)) << got.error().message();
      EXPECT_TRUE(ReadFileBytes(file) == c.content);
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_TRUE(got.value().starts_with("abc/")) << got.value();
    EXPECT_EQ(ReadFileBytes(file).find(kID), std::string::npos);
    IdResult now = ReadBuildId(file);
    EXPECT_EQ(now.value(), got.value());
  }

  EXPECT_EQ(KindOf(RewriteBuildId(tmp.Path("missing")).error()), ErrorKind::kIo);
}

// A 64-bit little-endian Mach-O header with one code-signature command
// (the header and load commands take 48 bytes), then the marker.
std::string MachoWithSignatureAt(uint32_t dataoff, uint32_t datasize) {
  std::string f;
  auto u32 = [&f](uint32_t v) {
    for (int i = 0; i < 4; i++) f += char(v >> (8 * i));
  };
  for (uint32_t v : {0xfeedfacfu, 0x0100000cu, 0u, 2u, 1u, 16u, 0u, 0u, 0x1du, 16u}) u32(v);
  u32(dataoff);
  u32(datasize);
  return f + kMarker + Filler(600) + kID + Filler(300);
}

TEST(RewriteBuildId, RefusesASignatureOverTheLoadCommands) {
  TempDir tmp("zu-write");
  const std::string file = tmp.Path("a.out");
  struct Case {
    uint32_t dataoff, datasize;
    bool refused;
  };
  const Case cases[] = {
      {0, 114, true},    // the whole header and more
      {40, 8, true},     // inside the code-signature command itself
      {47, 1, true},     // the last byte of the load commands
      {48, 0, false},    // an empty window
      {800, 60, false},  // behind the load commands and the IDs: excluded from the hash
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dataoff) + "+" + std::to_string(c.datasize));
    const std::string content = MachoWithSignatureAt(c.dataoff, c.datasize);
    WriteFileBytes(file, content);
    base::Result<std::string> got = RewriteBuildId(file);
    if (c.refused) {
      EXPECT_EQ(got.error().message(),
                "parse " + file + ": code signature overlaps the Mach-O header and load commands");
      EXPECT_EQ(KindOf(got.error()), ErrorKind::kMalformed);
      EXPECT_TRUE(ReadFileBytes(file) == content);

      MemoryFile f(content);
      EXPECT_TRUE(Rewrite(f, std::vector<int64_t>{64, 1000}, "abc/BBBBBBBBBBBBBBBBBBBB").Is(errSignatureOverHeader));
      EXPECT_TRUE(f.data() == content);
    } else {
      ASSERT_TRUE(got.ok()) << got.error().message();
      const std::string out = ReadFileBytes(file);
      EXPECT_EQ(out.size(), content.size());
      EXPECT_EQ(out.find(kID), std::string::npos);
      EXPECT_EQ(out.substr(0, 48), content.substr(0, 48));
    }
  }
}

// ---- rewrites cut short -----------------------------------------------------

// A file with the marker, two adjacent occurrences (one write) and two more.
std::string ManyPlaces() {
  return "MZ" + kMarker + Filler(3000) + kID + kID + Filler(500) + kID + Filler(9000) + kID + Filler(10);
}

// What a run without interruption makes of `content`, and the writes it takes.
struct CleanRun {
  std::string bytes, id;
  size_t writes = 0, written = 0;  // write calls and bytes
};

CleanRun Clean(const std::string& file, const std::string& content) {
  WriteFileBytes(file, content);
  CleanRun c;
  writeHooks hooks;
  hooks.write = [&c](base::WriterAt& w, std::string_view b, int64_t off) {
    c.writes++;
    c.written += b.size();
    return w.WriteAt(b, off);
  };
  base::Result<std::string> got = writeFileWith(file, hooks);
  EXPECT_TRUE(got.ok()) << got.error().message();
  c.id = got.value();
  c.bytes = ReadFileBytes(file);
  return c;
}

// The fixtures: raw markers, and a linked Mach-O program whose signature is
// rewritten too, when the tools are there.
struct Fixture {
  std::string name, content, id;
};

std::vector<Fixture> Fixtures(const std::string& dir) {
  std::vector<Fixture> out = {{"raw marker", ManyPlaces(), kID}};
  if (codesign::testing::HaveMachoTools()) {
    const std::string id = "abcdefghijklmnopqrst/ABCDEFGHIJKLMNOPQRST";
    const std::string linked =
        codesign::testing::LinkMacho(dir, "linked", codesign::testing::MarkerProgram(id, 9000, 6000));
    if (!linked.empty()) out.push_back({"Mach-O", codesign::testing::WithExpectedSignatureSize(linked), id});
  }
  return out;
}

// A run stopped after any number of writes, as by SIGKILL or a crash: the
// next run finishes the rewrite and leaves what a clean run leaves.
TEST(RewriteBuildId, FinishesARewriteStoppedAfterAnyWrite) {
  TempDir tmp("zu-write");
  const std::string file = tmp.Path("prog");
  const base::Error crash = base::Error::New("stopped here");
  for (const Fixture& fx : Fixtures(tmp.dir())) {
    const CleanRun clean = Clean(file, fx.content);
    ASSERT_GE(clean.writes, 3u) << fx.name;
    for (size_t k = 0; k <= clean.writes; k++) {
      SCOPED_TRACE(fx.name + ", stopped after " + std::to_string(k) + " writes");
      WriteFileBytes(file, fx.content);
      size_t done = 0;
      writeHooks hooks;
      hooks.write = [&](base::WriterAt& w, std::string_view b, int64_t off) {
        if (done == k) return base::IoResult{0, crash};
        done++;
        return w.WriteAt(b, off);
      };
      base::Result<std::string> cut = writeFileWith(file, hooks);
      EXPECT_EQ(base::ErrorOf(cut).Is(crash), k < clean.writes);

      // The first occurrence is written last: until then it holds the old ID.
      IdResult read = ReadBuildId(file);
      ASSERT_TRUE(read.ok()) << read.error().message();
      EXPECT_TRUE(read.value() == fx.id || read.value() == clean.id) << read.value();
      base::Result<std::string> again = RewriteBuildId(file);
      ASSERT_TRUE(again.ok()) << again.error().message();
      EXPECT_EQ(again.value(), clean.id);
      EXPECT_TRUE(ReadFileBytes(file) == clean.bytes);
    }
  }
}

// A disk that fills up part-way through a write: the write stops inside an
// ID (or the signature), and once there is room again the next run finishes
// the rewrite.
TEST(RewriteBuildId, FinishesARewriteThatRanOutOfSpace) {
  TempDir tmp("zu-write");
  const std::string file = tmp.Path("prog");
  const base::Error full = base::Error::New("write " + file + ": No space left on device");
  for (const Fixture& fx : Fixtures(tmp.dir())) {
    const CleanRun clean = Clean(file, fx.content);
    const size_t step = fx.id.size() < 30 ? 1 : 7;
    for (size_t room = 0; room < clean.written; room += step) {
      SCOPED_TRACE(fx.name + ", room for " + std::to_string(room) + " bytes");
      WriteFileBytes(file, fx.content);
      size_t left = room;
      writeHooks hooks;
      hooks.write = [&](base::WriterAt& w, std::string_view b, int64_t off) {
        const size_t n = std::min(left, b.size());
        left -= n;
        base::IoResult res{0, base::Error()};
        if (n > 0) res = w.WriteAt(b.substr(0, n), off);
        if (n < b.size() && !res.err) res.err = full;
        return res;
      };
      EXPECT_TRUE(writeFileWith(file, hooks).error().Is(full));
      IdResult read = ReadBuildId(file);
      ASSERT_TRUE(read.ok()) << read.error().message();
      base::Result<std::string> again = RewriteBuildId(file);
      ASSERT_TRUE(again.ok()) << again.error().message();
      EXPECT_EQ(again.value(), clean.id);
      EXPECT_TRUE(ReadFileBytes(file) == clean.bytes);
    }
  }
}

// Files that hold the prefix followed by other text of the right length,
// the way a short prefix and a path do: they come out as if that text were
// not there, and a second run changes nothing.
TEST(RewriteBuildId, OtherTextBehindThePrefixIsLeftAlone) {
  TempDir tmp("zu-write");
  const std::string file = tmp.Path("prog");
  const std::string path = "abc/includeconfigurationheaders.h";  // "abc/" and 20 letters and more
  std::string tenPaths;
  for (char c = 'a'; c < 'a' + 10; c++) tenPaths += "abc/" + std::string(20, c) + "/x.c ";
  const std::string mixed = kID.substr(0, 14) + "abcdefghij";  // the read part's head, other letters
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"a path before the occurrences", "MZ" + kMarker + Filler(100) + path + Filler(100) + kID},
      {"between and after them", "MZ" + kMarker + path + kID + Filler(50) + path + Filler(3) + path},
      {"more paths than are tried", "MZ" + kMarker + tenPaths + kID + tenPaths},
      {"one that shares letters with the read part", "MZ" + kMarker + Filler(10) + mixed + kID},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // As the hash pass alone has it: only the read ID's places blanked.
    MemoryFile f(c.content);
    FindResult found = FindAndHash(f, kID, 0);
    ASSERT_FALSE(found.err);
    const std::string newID = "abc/" + HashToString(found.hash);
    std::string want = c.content;
    for (int64_t p : found.matches) want.replace(size_t(p), kID.size(), newID);

    WriteFileBytes(file, c.content);
    base::Result<std::string> got = RewriteBuildId(file);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got.value(), newID);
    EXPECT_TRUE(ReadFileBytes(file) == want);
    EXPECT_EQ(RewriteBuildId(file).value(), newID);
    EXPECT_TRUE(ReadFileBytes(file) == want);
  }
}

#ifndef _WIN32
volatile sig_atomic_t stopSignals = 0;
void countStop(int) { stopSignals = stopSignals + 1; }

// SIGINT, SIGTERM and SIGHUP that arrive during the writes wait for the
// last one; then they act as usual (here: the test's handler runs).
TEST(RewriteBuildId, StopSignalsWaitForTheLastWrite) {
  TempDir tmp("zu-write");
  const std::string file = tmp.Path("prog");
  const CleanRun clean = Clean(file, ManyPlaces());
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signo);
    struct sigaction sa = {}, old = {};
    sa.sa_handler = countStop;
    ASSERT_EQ(sigaction(signo, &sa, &old), 0);
    stopSignals = 0;
    WriteFileBytes(file, ManyPlaces());
    std::vector<int> seen;  // the handler's count at each write
    writeHooks hooks;
    hooks.write = [&](base::WriterAt& w, std::string_view b, int64_t off) {
      seen.push_back(int(stopSignals));
      if (seen.size() == 1) raise(signo);
      return w.WriteAt(b, off);
    };
    base::Result<std::string> got = writeFileWith(file, hooks);
    const int after = stopSignals;
    sigaction(signo, &old, nullptr);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(seen, std::vector<int>(clean.writes, 0));
    EXPECT_EQ(after, 1);
    EXPECT_TRUE(ReadFileBytes(file) == clean.bytes);
  }
}
#endif

}  // namespace
}  // namespace zu::kestrel
