// End-to-end tests of "kestrel -w": the program run on raw-marker files and
// on linked Mach-O executables, checked byte for byte, including that every
// failure before the rewrite leaves the file exactly as it was. The runs go
// through the POSIX shell, so a Windows build of the tests has none of them.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/sha256.h"
#include "codesign/signature_testing.h"
#include "kestrel/rewrite.h"
#include "kestrel/write_file.h"

namespace {

namespace sig = zu::codesign::testing;
using zu::testing::Outcome;

const std::string kMarkerStart = "\xff Zu build ID: \"";
const std::string kMarkerEnd = "\"\n \xff";

std::string Marker(const std::string& quoted) { return kMarkerStart + quoted + kMarkerEnd; }

std::string Filler(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = char('a' + (i * 13 + i / 101) % 26);
  return s;
}

class KestrelWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = sig::MakeTempDir();
    chmod(dir_.c_str(), 0755);  // the unprivileged runs below must reach the files
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  static std::string Bin() {
    const char* bin = std::getenv("ZU_BIN_DIR");
    return (bin ? std::string(bin) : std::string(".")) + "/kestrel";
  }

  // Runs the program with `args`, as an unprivileged user when asked, with
  // `env` (assignments for the shell) in its environment.
  Outcome Kestrel(const std::string& args, bool unprivileged = false, const std::string& env = "") const {
    // As root, permissions are dropped with setpriv; the caller skips when
    // that is not possible.
    std::string prefix = env.empty() ? "" : "env " + env + " ";
    if (unprivileged && geteuid() == 0) prefix += "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    return zu::testing::RunCaptured(prefix + Bin() + " " + args, dir_);
  }

  std::string dir_;
};

// The content part a rewrite must produce: the hash of `content` with the
// byte ranges in `zero` blanked.
std::string ContentPart(std::string content, const std::vector<std::pair<size_t, size_t>>& zero) {
  for (auto [at, n] : zero) std::fill_n(content.begin() + at, n, '\0');
  zu::base::Result<zu::base::Sha256Digest> d = zu::base::Sha256::Sum(content);
  EXPECT_FALSE(d.err) << d.err.message();
  return zu::kestrel::HashToString(d.value);
}

// Every occurrence of `id` in `s`, left to right without overlap.
std::vector<std::pair<size_t, size_t>> Occurrences(const std::string& s, const std::string& id) {
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t at = s.find(id); at != std::string::npos; at = s.find(id, at + id.size())) out.push_back({at, id.size()});
  return out;
}

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  for (auto [at, n] : Occurrences(s, from)) s.replace(at, n, to);
  return s;
}

TEST_F(KestrelWrite, RewritesEveryOccurrenceAndIsStable) {
  const std::string id = "prefix/part/ABCDEFGHIJKLMNOPQRST";
  const int64_t chunk = zu::kestrel::defaultChunkSize;
  struct Case {
    const char* name;
    std::string content;
    size_t count;
  };
  const Case cases[] = {
      {"repeated, straddling a chunk boundary and at the very end",
       "MZ" + Marker(id) + Filler(chunk - 60) + id + Filler(5000) + id, 3},
      {"length a multiple of the chunk size",
       "MZ" + Marker(id) + Filler(2 * chunk - 2 - kMarkerStart.size() - kMarkerEnd.size() - 2 * id.size()) + id, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Path("prog.exe");
    sig::WriteFileBytes(file, c.content);
    const std::vector<std::pair<size_t, size_t>> where = Occurrences(c.content, id);
    ASSERT_EQ(where.size(), c.count);
    ASSERT_TRUE((where[1].first < size_t(chunk) && where[1].first + id.size() > size_t(chunk)) ||
                c.content.size() % chunk == 0);
    const std::string newID = "prefix/part/" + ContentPart(c.content, where);

    Outcome o = Kestrel("-w " + file);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out + o.err, "");
    const std::string once = sig::ReadFileBytes(file);
    EXPECT_EQ(once, ReplaceAll(c.content, id, newID));

    o = Kestrel(file);
    EXPECT_EQ(o.out, newID + "\n");
    o = Kestrel("-w " + file);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(sig::ReadFileBytes(file), once);
  }
}

TEST_F(KestrelWrite, ResignsAMachoExecutable) {
  if (!sig::HaveMachoTools()) GTEST_SKIP() << "clang-14 or ld64.lld-14 missing";
  const std::string id = "abcdefghijklmnopqrst/ABCDEFGHIJKLMNOPQRST";
  const std::string linked = sig::LinkMacho(dir_, "a.out", sig::MarkerProgram(id, 12000, 7000));
  ASSERT_FALSE(linked.empty());
  const sig::MachoLayout l = sig::Layout(linked);

  struct Case {
    const char* name;
    std::string content;
    bool resigned;
  };
  const Case cases[] = {
      {"signature of the expected size", sig::WithExpectedSignatureSize(linked), true},
      {"the linker's padded signature", linked, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Path("a.out");
    sig::WriteFileBytes(file, c.content);
    std::vector<std::pair<size_t, size_t>> zero = Occurrences(c.content, id);
    ASSERT_EQ(zero.size(), 2u);
    zero.push_back({l.dataoff, sig::Layout(c.content).datasize});
    const std::string newID = "abcdefghijklmnopqrst/" + ContentPart(c.content, zero);

    Outcome o = Kestrel("-w " + file);
    EXPECT_EQ(o.status, 0) << o.err;
    const std::string once = sig::ReadFileBytes(file);
    ASSERT_EQ(once.size(), c.content.size());
    const std::string want = ReplaceAll(c.content, id, newID);
    EXPECT_EQ(once.substr(0, l.dataoff), want.substr(0, l.dataoff));
    if (c.resigned) {
      sig::ExpectFreshSignature(once);
    } else {
      EXPECT_EQ(once.substr(l.dataoff), c.content.substr(l.dataoff));
    }
    EXPECT_EQ(Kestrel(file).out, newID + "\n");

    o = Kestrel("-w " + file);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(sig::ReadFileBytes(file), once);
  }
}

// Each failure is reported before anything is opened for writing: the file
// keeps every byte.
TEST_F(KestrelWrite, FailuresLeaveTheFileAlone) {
  const std::string file = Path("prog.exe");
  const std::string shortID = "MZ" + Marker("abc/def") + Filler(100);
  const std::string longID = "abc/" + std::string(zu::kestrel::defaultChunkSize, 'x');
  struct Case {
    const char* name;
    std::string content;
    std::string err;
  };
  const Case cases[] = {
      {"content part too short", shortID,
       "kestrel: " + file + ": build ID length mismatch \"abc/def\" vs \"abc/" +
           ContentPart(shortID, Occurrences(shortID, "abc/def")) + "\"\n"},
      {"ID longer than the chunk", "MZ" + Marker(longID) + longID, "kestrel: kestrel.FindAndHash: buffer too small\n"},
      {"empty ID", "MZ" + Marker("") + Filler(100), "kestrel: " + file + ": no build ID to rewrite\n"},
      {"ID without a slash", "MZ" + Marker("plain") + "plain",
       "kestrel: " + file + ": build ID \"plain\" has no \"/\"\n"},
      {"no ID at all", Filler(5000), "kestrel: " + file + ": no build ID to rewrite\n"},
  };
  for (const Case& c : cases) {
    sig::WriteFileBytes(file, c.content);
    Outcome o = Kestrel("-w " + file);
    EXPECT_EQ(o.status, 1) << c.name;
    EXPECT_EQ(o.err, c.err) << c.name;
    EXPECT_EQ(o.out, "") << c.name;
    EXPECT_EQ(sig::ReadFileBytes(file), c.content) << c.name;
  }

  Outcome o = Kestrel("-w " + Path("missing"));
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(o.err.starts_with("kestrel: open " + Path("missing") + ": ")) << o.err;
  struct stat st;
  EXPECT_NE(stat(Path("missing").c_str(), &st), 0);
}

// A file that can be read but not written: with matches the open for
// writing fails and nothing changes; without matches it is never opened for
// writing, so the run succeeds.
TEST_F(KestrelWrite, ReadOnlyFile) {
  if (geteuid() == 0 && !zu::testing::HaveTools({"setpriv"})) {
    GTEST_SKIP() << "running as root without setpriv";
  }
  const std::string file = Path("ro.exe");
  const std::string id = "abc/ABCDEFGHIJKLMNOPQRST";
  // An escape in the marker: the decoded ID occurs nowhere in the bytes.
  const std::string escaped = "MZ" + Marker("abc/\\x41BCDEFGHIJKLMNOPQRST") + Filler(100);
  const std::string plain = "MZ" + Marker(id) + Filler(100);
  for (const auto& [content, status] : {std::pair{escaped, 0}, std::pair{plain, 1}}) {
    sig::WriteFileBytes(file, content);
    chmod(file.c_str(), 0444);
    Outcome o = Kestrel("-w " + file, true);
    EXPECT_EQ(o.status, status) << o.err;
    EXPECT_EQ(o.err, status == 0 ? "" : "kestrel: open " + file + ": Permission denied\n");
    EXPECT_EQ(sig::ReadFileBytes(file), content);
    chmod(file.c_str(), 0644);
  }
}

// A configuration of libcrypto that leaves it without SHA-256: the program
// reads no configuration, so it hashes as usual and opens no .cnf file.
TEST_F(KestrelWrite, ReadsNoCryptoConfiguration) {
  const std::string cnf = Path("null.cnf");
  sig::WriteFileBytes(cnf,
                      "openssl_conf = init\n[init]\nproviders = providers\n"
                      "[providers]\nnull = null\n[null]\nactivate = 1\n");
  const std::string id = "prefix/part/ABCDEFGHIJKLMNOPQRST";
  const std::string content = "MZ" + Marker(id) + Filler(5000) + id;
  const std::string want = ReplaceAll(content, id, "prefix/part/" + ContentPart(content, Occurrences(content, id)));
  const std::string file = Path("prog.exe");
  sig::WriteFileBytes(file, content);
  Outcome o = Kestrel("-w " + file, false, "OPENSSL_CONF=" + cnf);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_TRUE(sig::ReadFileBytes(file) == want);

  if (!zu::testing::HaveTools({"strace"})) return;
  sig::WriteFileBytes(file, content);
  const std::string trace = Path("trace");
  // A sanitizer's leak check cannot run under strace.
  o = zu::testing::RunCaptured("env ASAN_OPTIONS=detect_leaks=0 OPENSSL_CONF=" + cnf +
                                   " strace -f -qq -e trace=open,openat -o " + trace + " " + Bin() + " -w " + file,
                               dir_);
  EXPECT_EQ(o.status, 0) << o.err;
  const std::string opened = sig::ReadFileBytes(trace);
  EXPECT_NE(opened.find(file), std::string::npos) << opened;  // the trace did see the program's opens
  EXPECT_EQ(opened.find(".cnf"), std::string::npos) << opened;
  EXPECT_TRUE(sig::ReadFileBytes(file) == want);
}

// Two runs on one file: the second waits for the first's lock, then finds
// the ID the first wrote and leaves the file as the first left it.
TEST_F(KestrelWrite, ASecondRunWaitsForTheFirst) {
  using namespace std::chrono_literals;
  const std::string id = "prefix/part/ABCDEFGHIJKLMNOPQRST";
  const std::string content = "MZ" + Marker(id) + Filler(50000) + id + Filler(100);
  const std::string file = Path("prog.exe");
  const std::string status = Path("second.status");
  sig::WriteFileBytes(file, content);
  std::string during;  // the file while the first run sat between its passes
  zu::kestrel::writeHooks hooks;
  hooks.betweenPasses = [&] {
    zu::testing::Sh("(" + Bin() + " -w " + file + " >" + Path("second.out") + " 2>&1; echo $? >" + status +
                    ") </dev/null >/dev/null 2>&1 &");
    std::this_thread::sleep_for(500ms);
    during = sig::ReadFileBytes(file);
  };
  zu::base::Result<std::string> first = zu::kestrel::writeFileWith(file, id, hooks);
  ASSERT_FALSE(first.err) << first.err.message();
  EXPECT_TRUE(during == content);
  for (int i = 0; i < 200 && sig::ReadFileBytes(status).empty(); i++) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(sig::ReadFileBytes(status), "0\n");
  EXPECT_EQ(sig::ReadFileBytes(Path("second.out")), "");
  EXPECT_TRUE(sig::ReadFileBytes(file) == ReplaceAll(content, id, first.value));
  EXPECT_EQ(Kestrel(file).out, first.value + "\n");
}

}  // namespace
#endif  // _WIN32
