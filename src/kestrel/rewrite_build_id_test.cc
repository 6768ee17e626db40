// Tests of the write mode as one operation: another process changing the
// file after the hash pass began, code signatures over the load commands,
// rewrites cut short anywhere and finished from their record by the next run,
// records that do not prove themselves, and stop signals held back during
// the writes.
#include "kestrel/rewrite_build_id.h"

#include <gtest/gtest.h>

#include <signal.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "codesign/signature_testing.h"
#include "kestrel/find_and_hash.h"
#include "kestrel/rewrite.h"
#include "kestrel/rewrite_record.h"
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
    rewriteHooks hooks;
    hooks.betweenPasses = [&] {
      ASSERT_TRUE(zu::testing::Run(c.cmd));
      left = ReadFileBytes(file);
    };
    base::Result<std::string> got = rewriteBuildIdWith(file, {}, hooks);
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

// Whether the tests run as root, who alone can give a file to another user.
bool Root() {
#ifdef _WIN32
  return false;
#else
  return geteuid() == 0;
#endif
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

// A file with the marker, two adjacent occurrences (one write) and two more.
std::string ManyPlaces() {
  return "MZ" + kMarker + Filler(3000) + kID + kID + Filler(500) + kID + Filler(9000) + kID + Filler(10);
}

// What a run without interruption makes of `content`, and the writes it takes.
struct CleanRun {
  std::string bytes, id;
  std::vector<std::pair<int64_t, size_t>> writes;  // offset and size of each
  size_t written = 0;                              // bytes in all
};

CleanRun Clean(const std::string& file, const std::string& content, size_t keep = kKeptPlaces) {
  WriteFileBytes(file, content);
  CleanRun c;
  rewriteHooks hooks;
  hooks.keep = keep;
  hooks.write = [&c](base::WriterAt& w, std::string_view b, int64_t off) {
    c.writes.push_back({off, b.size()});
    c.written += b.size();
    return w.WriteAt(b, off);
  };
  base::Result<std::string> got = rewriteBuildIdWith(file, {}, hooks);
  EXPECT_TRUE(got.ok()) << got.error().message();
  c.id = got.value();
  c.bytes = ReadFileBytes(file);
  EXPECT_FALSE(Exists(recordPath(file)));
  return c;
}

const base::Error kStop = base::Error::New("stopped here");

// Runs the rewrite of `content` and stops it once `room` bytes are written
// in all, as SIGKILL, a crash, a power cut or a full disk would: the write
// that reaches the limit leaves only its first bytes.
base::Error CutShort(const std::string& file, const std::string& content, size_t room, size_t keep = kKeptPlaces) {
  WriteFileBytes(file, content);
  size_t left = room;
  rewriteHooks hooks;
  hooks.keep = keep;
  hooks.write = [&left](base::WriterAt& w, std::string_view b, int64_t off) {
    const size_t n = std::min(left, b.size());
    left -= n;
    base::IoResult res{0, base::Error()};
    if (n > 0) res = w.WriteAt(b.substr(0, n), off);
    if (n < b.size() && !res.err) res.err = kStop;
    return res;
  };
  return base::ErrorOf(rewriteBuildIdWith(file, {}, hooks));
}

// Where to stop a run like `clean`: before every write, at every page
// boundary inside one, and at every `step`-th byte written.
std::vector<size_t> CutPoints(const CleanRun& clean, size_t step) {
  std::set<size_t> at;
  size_t before = 0;
  for (auto [off, n] : clean.writes) {
    at.insert(before);
    for (int64_t page = (off / 4096 + 1) * 4096; page < off + int64_t(n); page += 4096) {
      at.insert(before + size_t(page - off));
    }
    before += n;
  }
  for (size_t r = 0; r < clean.written; r += step) at.insert(r);
  return {at.begin(), at.end()};
}

// The rewrite again, with its notices.
struct Rerun {
  base::Result<std::string> got = base::Error::New("not run");
  std::vector<std::string> notices;
};

Rerun RunAgain(const std::string& file, size_t keep = kKeptPlaces) {
  Rerun r;
  rewriteHooks hooks;
  hooks.keep = keep;
  r.got = rewriteBuildIdWith(
      file, [&r](const std::string& line) { r.notices.push_back(line); }, hooks);
  return r;
}

// The fixtures: raw markers with a base64url ID and with a placeholder of
// dots, look-alikes, and linked Mach-O programs whose signature is rewritten
// too, one of them with the ID in an rpath before __text, when the tools are
// there.
struct Fixture {
  std::string name, content, id;
  size_t step;                         // of the cut points
  std::vector<std::string> untouched;  // text every run leaves as it is
};

std::vector<Fixture> Fixtures(const std::string& dir) {
  const std::string dots = "abc/" + std::string(20, '.');
  std::string lookalikes = "MZ" + kMarker;
  std::vector<std::string> others;
  for (char c = 'a'; c < 'a' + 12; c++) {
    others.push_back("abc/" + std::string(20, c));
    lookalikes += Filler(40) + others.back() + (c % 3 == 0 ? kID : "");
  }
  std::vector<Fixture> out = {
      {"base64url ID", ManyPlaces(), kID, 1, {}},
      {"a placeholder of dots",
       "MZ\xff Zu build ID: \"" + dots + "\"\n \xff" + Filler(5000) + dots + dots + Filler(4000) + dots,
       dots,
       1,
       {}},
      {"twelve look-alikes", lookalikes + kID, kID, 1, others},
  };
  if (codesign::testing::HaveMachoTools()) {
    namespace sig = codesign::testing;
    const std::string id = "abcdefghijklmnopqrst/ABCDEFGHIJKLMNOPQRST";
    const std::string linked = sig::LinkMacho(dir, "linked", sig::MarkerProgram(id, 9000, 6000));
    if (!linked.empty()) out.push_back({"Mach-O", sig::WithExpectedSignatureSize(linked), id, 7, {}});
    const std::string rpath =
        sig::LinkMacho(dir, "rpath", sig::MarkerProgram(id, 9000, 6000), false, "-rpath /opt/" + id);
    if (!rpath.empty()) {
      EXPECT_LT(rpath.find(id), sig::Layout(rpath).textOff + 4096);  // in the load commands
      out.push_back({"Mach-O, the ID in an rpath too", sig::WithExpectedSignatureSize(rpath), id, 7, {}});
    }
  }
  return out;
}

// A run stopped anywhere, between two writes or inside one, leaves its
// record; the next run finishes the rewrite from it, leaves what a clean run
// leaves, and removes it. So it does when the pass keeps only two places and
// the write pass finds the rest again.
TEST(RewriteBuildId, FinishesARewriteCutShortAnywhere) {
  TempDir tmp("zu-write");
  const std::string file = tmp.Path("prog");
  for (const Fixture& fx : Fixtures(tmp.dir())) {
    const CleanRun clean = Clean(file, fx.content);
    for (const std::string& text : fx.untouched) EXPECT_NE(clean.bytes.find(text), std::string::npos) << text;
    ASSERT_GE(clean.writes.size(), 3u) << fx.name;
    for (size_t keep : {kKeptPlaces, size_t{2}}) {
      EXPECT_TRUE(Clean(file, fx.content, keep).bytes == clean.bytes) << fx.name << ", keeping " << keep;
      for (size_t room : CutPoints(clean, fx.step)) {
        SCOPED_TRACE(fx.name + ", keeping " + std::to_string(keep) + ", stopped after " + std::to_string(room) +
                     " bytes");
        EXPECT_TRUE(CutShort(file, fx.content, room, keep).Is(kStop));
        ASSERT_TRUE(Exists(recordPath(file)));
        Rerun again = RunAgain(file, keep);
        ASSERT_TRUE(again.got.ok()) << again.got.error().message();
        EXPECT_EQ(again.got.value(), clean.id);
        EXPECT_TRUE(ReadFileBytes(file) == clean.bytes);
        EXPECT_EQ(again.notices, std::vector<std::string>());
        EXPECT_FALSE(Exists(recordPath(file)));
      }
    }
    // Stopped after the last write, before the record went: the next run
    // writes the same bytes again and removes it.
    SCOPED_TRACE(fx.name + ", stopped before the record was removed");
    EXPECT_TRUE(CutShort(file, fx.content, 0).Is(kStop));
    const std::string record = ReadFileBytes(recordPath(file));
    EXPECT_TRUE(Clean(file, fx.content).bytes == clean.bytes);
    WriteFileBytes(recordPath(file), record);
    Rerun again = RunAgain(file);
    ASSERT_TRUE(again.got.ok()) << again.got.error().message();
    EXPECT_TRUE(ReadFileBytes(file) == clean.bytes);
    EXPECT_EQ(again.notices, std::vector<std::string>());
    EXPECT_FALSE(Exists(recordPath(file)));
  }
}

// Without a record nothing is inferred: a file cut short whose record is
// gone is hashed afresh, as any other file, torn places and all.
TEST(RewriteBuildId, NothingIsInferredWithoutARecord) {
  TempDir tmp("zu-write");
  const std::string file = tmp.Path("prog");
  const CleanRun clean = Clean(file, ManyPlaces());
  EXPECT_TRUE(CutShort(file, ManyPlaces(), clean.written / 2).Is(kStop));
  ASSERT_EQ(std::filesystem::remove(recordPath(file)), true);
  MemoryFile fresh(ReadFileBytes(file));
  base::Result<std::string> want = RewriteBuildIdIn(fresh, file);
  ASSERT_TRUE(want.ok()) << want.error().message();

  Rerun again = RunAgain(file);
  ASSERT_TRUE(again.got.ok()) << again.got.error().message();
  EXPECT_EQ(again.got.value(), want.value());
  EXPECT_TRUE(ReadFileBytes(file) == fresh.data());
  EXPECT_FALSE(ReadFileBytes(file) == clean.bytes);
}

// A copy of the ID that another program changed after a complete run is
// content like any other: it stays as it is, and the ID is hashed around it.
TEST(RewriteBuildId, ALookAlikeChangedAfterACompleteRunStays) {
  TempDir tmp("zu-write");
  const std::string file = tmp.Path("prog");
  const std::string content = "MZ" + kMarker + Filler(100) + "copy=" + kID + Filler(50) + kID + Filler(7);
  const CleanRun clean = Clean(file, content);
  std::string changed = clean.bytes;
  const size_t copy = changed.find("copy=") + 5;
  const std::string lookalike = "abc/Zz0123456789Zz012345";
  changed.replace(copy, lookalike.size(), lookalike);
  WriteFileBytes(file, changed);

  MemoryFile f(changed);
  base::Result<foundPlaces> found = FindAndHash(f, clean.id, 0);
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found.value().count, 2);
  const std::string newID = "abc/" + HashToString(found.value().hash);
  std::string want = changed;
  for (int64_t p : found.value().kept) want.replace(size_t(p), newID.size(), newID);

  Rerun again = RunAgain(file);
  ASSERT_TRUE(again.got.ok()) << again.got.error().message();
  EXPECT_EQ(again.got.value(), newID);
  EXPECT_TRUE(ReadFileBytes(file) == want);
  EXPECT_EQ(ReadFileBytes(file).substr(copy, lookalike.size()), lookalike);
}

// A record that does not prove itself is removed with one notice, whoever
// planted it and whatever it holds, and the run is a fresh one: it writes
// what a clean run writes and nothing the record names.
TEST(RewriteBuildId, RecordsThatDoNotProveThemselvesAreRemoved) {
  ZU_SKIP_WITHOUT_HOST_TOOLS();
  TempDir tmp("zu-write");
  const std::string file = tmp.Path("prog");
  const std::string record = recordPath(file);
  const std::string other = tmp.Path("other");
  const CleanRun clean = Clean(file, ManyPlaces());
  // Each case begins with the record that a run stopped before its first
  // write leaves, and changes it or the file.
  std::string valid;
  auto planted = [&](const std::function<void(rewriteRecord&)>& change) {
    rewriteRecord r = decodeRecord(valid).value();
    change(r);
    WriteFileBytes(record, encodeRecord(r));
  };
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::string reason;
    bool needsRoot = false;
  };
  const std::vector<Case> cases = {
      {"a record of another file",
       [&] {
         ASSERT_TRUE(CutShort(other, ManyPlaces(), 0).Is(kStop));
         std::filesystem::rename(recordPath(other), record);
       },
       "it names another file"},
      {"the file replaced since", [&] { ASSERT_TRUE(tmp.Run("cp prog prog.new && mv prog.new prog")); },
       "it names another file"},
      {"a new ID the hash does not give",
       [&] { planted([](rewriteRecord& r) { r.newID = "abc/PLANTEDPLANTEDPLANTE"; }); },
       "its new ID is not the hash of the file"},
      {"an old ID the file does not hold",
       [&] { planted([](rewriteRecord& r) { r.oldID = "abc/QQQQQQQQQQQQQQQQQQQQ"; }); },
       "the file holds neither of its IDs"},
      {"a recorded size that is not the file's", [&] { planted([](rewriteRecord& r) { r.size++; }); },
       "it names another file"},
      {"IDs of two lengths", [&] { planted([](rewriteRecord& r) { r.newID += "x"; }); }, "not a rewrite record"},
      {"not a record at all", [&] { WriteFileBytes(record, "hello\n"); }, "not a rewrite record"},
      {"a symbolic link to a valid record",
       [&] {
         std::filesystem::rename(record, tmp.Path("elsewhere"));
         std::filesystem::create_symlink(tmp.Path("elsewhere"), record);
       },
       "open " + record + ": Too many levels of symbolic links"},
      {"a record owned by another user", [&] { ASSERT_TRUE(tmp.Run("chown 65534 prog.kestrel-rewrite")); },
       "it is owned by another user", true},
      {"a file owned by another user", [&] { ASSERT_TRUE(tmp.Run("chown 65534 prog")); },
       "the file is owned by another user", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && !Root()) continue;
    ASSERT_TRUE(CutShort(file, ManyPlaces(), 0).Is(kStop));
    valid = ReadFileBytes(record);
    c.setup();
    Rerun again = RunAgain(file);
    ASSERT_TRUE(again.got.ok()) << again.got.error().message();
    EXPECT_EQ(again.notices,
              std::vector<std::string>{record + ": not the record of an unfinished rewrite of this file (" + c.reason +
                                       "); removed it"});
    EXPECT_TRUE(ReadFileBytes(file) == clean.bytes);
    EXPECT_FALSE(Exists(record));
  }
  EXPECT_TRUE(Exists(tmp.Path("elsewhere")));  // a link is removed, not what it names

  // No record is made for a file of another user: it could not prove itself.
  if (Root()) {
    ASSERT_TRUE(tmp.Run("chown 65534 prog"));
    EXPECT_TRUE(CutShort(file, ManyPlaces(), 0).Is(kStop));
    EXPECT_FALSE(Exists(record));
    ASSERT_TRUE(tmp.Run("chown 0 prog"));
  }

  // What cannot be removed is said so, and the rewrite goes on without a
  // record of its own.
  std::filesystem::create_directory(record);
  WriteFileBytes(file, ManyPlaces());
  Rerun again = RunAgain(file);
  ASSERT_TRUE(again.got.ok()) << again.got.error().message();
  ASSERT_EQ(again.notices.size(), 1u);
  EXPECT_EQ(again.notices[0], record + ": not the record of an unfinished rewrite of this file (open " + record +
                                  ": not a regular file); could not remove it: remove " + record + ": Is a directory");
  EXPECT_TRUE(ReadFileBytes(file) == clean.bytes);
  EXPECT_TRUE(std::filesystem::is_directory(record));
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
  std::string nearCopies;  // the ID with its first character changed, to each other one
  for (char c : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_")) {
    if (c != kID[4]) nearCopies += "abc/" + std::string(1, c) + kID.substr(5) + " ";
  }
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"a path before the occurrences", "MZ" + kMarker + Filler(100) + path + Filler(100) + kID},
      {"between and after them", "MZ" + kMarker + path + kID + Filler(50) + path + Filler(3) + path},
      {"more paths than are tried", "MZ" + kMarker + tenPaths + kID + tenPaths},
      {"one that shares letters with the read part", "MZ" + kMarker + Filler(10) + mixed + kID},
      {"near-copies of the ID", "MZ" + kMarker + nearCopies + kID + nearCopies},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // As the hash pass alone has it: only the read ID's places blanked.
    MemoryFile f(c.content);
    base::Result<foundPlaces> found = FindAndHash(f, kID, 0);
    ASSERT_TRUE(found.ok());
    const std::string newID = "abc/" + HashToString(found.value().hash);
    std::string want = c.content;
    for (int64_t p : found.value().kept) want.replace(size_t(p), kID.size(), newID);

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
    rewriteHooks hooks;
    hooks.write = [&](base::WriterAt& w, std::string_view b, int64_t off) {
      seen.push_back(int(stopSignals));
      if (seen.size() == 1) raise(signo);
      return w.WriteAt(b, off);
    };
    base::Result<std::string> got = rewriteBuildIdWith(file, {}, hooks);
    const int after = stopSignals;
    sigaction(signo, &old, nullptr);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(seen, std::vector<int>(clean.writes.size(), 0));
    EXPECT_EQ(after, 1);
    EXPECT_TRUE(ReadFileBytes(file) == clean.bytes);
    EXPECT_FALSE(Exists(recordPath(file)));
  }
}
#endif

}  // namespace
}  // namespace zu::kestrel
