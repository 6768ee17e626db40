// End-to-end tests of "kestrel -w": the program run on raw-marker files and
// on linked Mach-O executables, checked byte for byte, including that every
// failure before the rewrite leaves the file exactly as it was, that holes
// stay holes, that records of earlier rewrites are told of, and that runs
// stopped by signals leave a file the next run finishes. The runs go
// through the POSIX shell, so a Windows build of the tests has none of them.
#ifndef _WIN32
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "codesign/signature_testing.h"
#include "kestrel/find_and_hash.h"
#include "kestrel/rewrite_build_id.h"
#include "kestrel/rewrite_record.h"
#include "sha256/sha256.h"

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
  zu::base::Result<zu::sha256::Sha256Digest> d = zu::sha256::Sha256::Sum(content);
  EXPECT_TRUE(d.ok()) << d.error().message();
  return zu::kestrel::HashToString(d.value());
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

// An ID that the file's bytes do not hold as it is read (escapes in the
// marker or in the package archive's header, a compressed section): -w
// finds nothing to rewrite, never opens the file for writing, and exits 0,
// even when the file cannot be written.
TEST_F(KestrelWrite, NothingToRewriteWritesNothing) {
  if (geteuid() == 0 && !zu::testing::HaveTools({"setpriv"})) {
    GTEST_SKIP() << "running as root without setpriv";
  }
  struct Case {
    const char* name;
    std::string content;
  };
  std::vector<Case> cases = {
      {"escape in the marker", "MZ" + Marker("abc/\\x41BCDEFGHIJKLMNOPQRST") + Filler(100)},
      {"escape in the package archive's header",
       "!<arch>\n__.PKGDEF       0           0     0     644     100       `\nzu object linux amd64 v1\n"
       "build id \"abc/\\u0041BCDEFGHIJKLMNOPQRST\"\n" +
           Filler(100)},
  };
  if (zu::testing::HaveTools({"gcc", "llvm-objcopy-19", "ar"})) {
    // A prefix long enough for zlib to shrink the section.
    const std::string id = std::string(280, 'z') + "/ABCDEFGHIJKLMNOPQRST";
    zu::testing::WriteFileBytes(Path("k.c"), "__attribute__((section(\".zu.kestrel\"))) const char id[" +
                                                 std::to_string(id.size()) + "] = \"" + id + "\";\n");
    ZU_ASSERT_RUN("cd " + zu::testing::ShellQuote(dir_) +
                  " && gcc -c k.c -o _kestrel.o && llvm-objcopy-19 --compress-sections .zu.kestrel=zlib _kestrel.o"
                  " && rm -f o.a && ar rc o.a _kestrel.o");
    const std::string archive = sig::ReadFileBytes(Path("o.a"));
    ASSERT_EQ(archive.find(id), std::string::npos);
    ASSERT_EQ(Kestrel(Path("o.a")).out, id + "\n");
    cases.push_back({"compressed section in an ar archive", archive});
  }
  const std::string file = Path("ro.exe");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool readOnly : {false, true}) {
      sig::WriteFileBytes(file, c.content);
      ZU_ASSERT_RUN("touch -d @1000000000 " + file);
      chmod(file.c_str(), readOnly ? 0444 : 0644);
      Outcome o = Kestrel("-w " + file, readOnly);
      EXPECT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.out + o.err, "");
      EXPECT_TRUE(sig::ReadFileBytes(file) == c.content);
      struct stat st;
      ASSERT_EQ(stat(file.c_str(), &st), 0);
      EXPECT_EQ(st.st_mtime, 1000000000);
    }
    chmod(file.c_str(), 0644);
  }
}

// The new ID is written even when it is the old one: the modification time
// moves, and a file that cannot be written is refused, whether or not the
// ID would change.
TEST_F(KestrelWrite, WritesEvenAnUnchangedID) {
  if (geteuid() == 0 && !zu::testing::HaveTools({"setpriv"})) {
    GTEST_SKIP() << "running as root without setpriv";
  }
  const std::string file = Path("prog.exe");
  const std::string id = "abc/ABCDEFGHIJKLMNOPQRST";
  const std::string content = "MZ" + Marker(id) + Filler(100);
  sig::WriteFileBytes(file, content);
  ASSERT_EQ(Kestrel("-w " + file).status, 0);
  const std::string once = sig::ReadFileBytes(file);
  ASSERT_NE(once, content);

  ZU_ASSERT_RUN("touch -d @1000000000 " + file);
  Outcome o = Kestrel("-w " + file);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(sig::ReadFileBytes(file) == once);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_NE(st.st_mtime, 1000000000);

  for (const std::string& bytes : {content, once}) {
    sig::WriteFileBytes(file, bytes);
    chmod(file.c_str(), 0444);
    o = Kestrel("-w " + file, true);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "kestrel: open " + file + ": Permission denied\n");
    EXPECT_TRUE(sig::ReadFileBytes(file) == bytes);
    chmod(file.c_str(), 0644);
  }
}

// A sparse file keeps its holes: the page between two nearby occurrences
// is never written, so the file takes no more room on disk than before.
TEST_F(KestrelWrite, HolesStayHoles) {
  const std::string id = "prefix/part/ABCDEFGHIJKLMNOPQRST";
  const std::string file = Path("sparse.bin");
  const std::string q = zu::testing::ShellQuote(file);
  std::string cmd = "printf 'MZ%s' " + zu::testing::ShellQuote(Marker(id)) + " >" + q + " && truncate -s 8M " + q;
  // Each page [P, P + 4096) lies wholly between two occurrences.
  for (int64_t page = int64_t{1} << 20; page < int64_t{7} << 20; page += int64_t{1} << 20) {
    for (int64_t at : {page - int64_t(id.size()), page + 4096}) {
      cmd += " && printf %s " + zu::testing::ShellQuote(id) + " | dd of=" + q + " bs=1 seek=" + std::to_string(at) +
             " conv=notrunc status=none";
    }
  }
  // Synced first, as the rewrite syncs it: a file system may allocate the
  // blocks of its extent map only then.
  ZU_ASSERT_RUN(cmd + " && sync " + q);
  const std::string content = sig::ReadFileBytes(file);
  struct stat before, after;
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  if (before.st_blocks * 512 >= before.st_size) GTEST_SKIP() << "the file system keeps no holes";

  Outcome o = Kestrel("-w " + file);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(sig::ReadFileBytes(file) ==
              ReplaceAll(content, id, "prefix/part/" + ContentPart(content, Occurrences(content, id))));
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_blocks, before.st_blocks);
}

// The record of a rewrite, seen from the command line: one that does not
// prove itself is removed with one line on standard error and the run goes
// on as a fresh one; read mode leaves any record alone.
TEST_F(KestrelWrite, RefusedRecordsAreToldOfOnStandardError) {
  const std::string id = "prefix/part/ABCDEFGHIJKLMNOPQRST";
  const std::string content = "MZ" + Marker(id) + Filler(5000) + id;
  const std::string want = ReplaceAll(content, id, "prefix/part/" + ContentPart(content, Occurrences(content, id)));
  const std::string file = Path("prog.exe");
  const std::string record = zu::kestrel::recordPath(file);
  struct stat st;

  sig::WriteFileBytes(file, content);
  sig::WriteFileBytes(record, "hello\n");
  Outcome o = Kestrel(file);
  EXPECT_EQ(o.out, id + "\n");
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(sig::ReadFileBytes(record), "hello\n");

  o = Kestrel("-w " + file);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "kestrel: " + record +
                       ": not the record of an unfinished rewrite of this file (not a rewrite record); removed it\n");
  EXPECT_TRUE(sig::ReadFileBytes(file) == want);
  EXPECT_NE(lstat(record.c_str(), &st), 0);

  // A record a run stopped before its first write left, given to another
  // user: it proves nothing.
  if (geteuid() != 0) return;
  sig::WriteFileBytes(file, content);
  zu::kestrel::rewriteHooks hooks;
  hooks.write = [](zu::base::WriterAt&, std::string_view, int64_t) {
    return zu::base::IoResult{0, zu::base::Error::New("stopped")};
  };
  ASSERT_FALSE(zu::kestrel::rewriteBuildIdWith(file, {}, hooks).ok());
  ASSERT_EQ(lstat(record.c_str(), &st), 0);
  ASSERT_EQ(chown(record.c_str(), 65534, 65534), 0);
  o = Kestrel("-w " + file);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "kestrel: " + record +
                       ": not the record of an unfinished rewrite of this file (it is owned by another user); removed "
                       "it\n");
  EXPECT_TRUE(sig::ReadFileBytes(file) == want);
  EXPECT_NE(lstat(record.c_str(), &st), 0);
}

// A file that can be written in a directory that cannot: the rewrite goes
// on without a record, and leaves none.
TEST_F(KestrelWrite, GoesOnWithoutARecordWhereNoneCanBeMade) {
  if (geteuid() == 0 && !zu::testing::HaveTools({"setpriv"})) {
    GTEST_SKIP() << "running as root without setpriv";
  }
  const std::string id = "prefix/part/ABCDEFGHIJKLMNOPQRST";
  const std::string content = "MZ" + Marker(id) + Filler(500) + id;
  const std::string file = Path("open.exe");
  sig::WriteFileBytes(file, content);
  chmod(file.c_str(), 0666);
  if (geteuid() != 0) chmod(dir_.c_str(), 0555);
  Outcome o = Kestrel("-w " + file, true);
  chmod(dir_.c_str(), 0755);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out + o.err, "");
  EXPECT_TRUE(sig::ReadFileBytes(file) ==
              ReplaceAll(content, id, "prefix/part/" + ContentPart(content, Occurrences(content, id))));
  struct stat st;
  EXPECT_NE(lstat(zu::kestrel::recordPath(file).c_str(), &st), 0);
}

// ---- runs stopped by a signal -------------------------------------------------

// Starts the program with `args`, its output streams on the null device and
// the default action for every signal.
pid_t Spawn(const std::vector<std::string>& args) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  return pid;
}

// Waits until the bytes at `off` of `file` are no longer `old`.
void WaitForChange(const std::string& file, int64_t off, const std::string& old) {
  int fd = open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::string buf(old.size(), '\0');
  for (int i = 0; i < 2000000; i++) {
    if (pread(fd, buf.data(), buf.size(), off) == ssize_t(buf.size()) && buf != old) break;
    std::this_thread::yield();
  }
  close(fd);
  EXPECT_NE(buf, old) << "the rewrite never began";
}

// A file with the ID 300,000 times: a rewrite long enough to be stopped in
// the middle. The run writes in file order: once the second occurrence
// changes, the rewrite is under way.
class StoppedRun : public KestrelWrite {
 protected:
  void SetUp() override {
    KestrelWrite::SetUp();
    std::string content = "MZ" + Marker(id_);
    second_ = int64_t(content.size());
    for (int i = 0; i < 300000; i++) content += id_ + "\n";
    content_ = content;
    sig::WriteFileBytes(Path("clean.bin"), content_);
    ASSERT_EQ(Kestrel("-w " + Path("clean.bin")).status, 0);
    clean_ = sig::ReadFileBytes(Path("clean.bin"));
    file_ = Path("prog.bin");
    sig::WriteFileBytes(file_, content_);
  }

  // Runs -w on the file and sends `signo` once the rewrite has begun; the
  // wait status.
  int StopMidway(int signo) {
    pid_t pid = Spawn({Bin(), "-w", file_});
    EXPECT_GT(pid, 0);
    if (pid <= 0) return -1;
    WaitForChange(file_, second_, id_);
    kill(pid, signo);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }

  const std::string id_ = "prefix/ab/ABCDEFGHIJKLMNOPQRST";
  std::string content_, clean_, file_;
  int64_t second_ = 0;
};

// SIGKILL in the middle: some occurrences old, some new, and the record
// beside the file; the next run finishes the rewrite from the record, leaves
// the bytes of a run never stopped and removes the record.
TEST_F(StoppedRun, TheNextRunFinishesARewriteKilledMidway) {
  const int status = StopMidway(SIGKILL);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  const std::string killed = sig::ReadFileBytes(file_);
  ASSERT_FALSE(killed == clean_) << "the run ended before the signal came";
  ASSERT_FALSE(killed == content_);
  const std::string record = zu::kestrel::recordPath(file_);
  struct stat st;
  ASSERT_EQ(lstat(record.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(Kestrel(file_).out, Kestrel(Path("clean.bin")).out);  // the first occurrence is written first

  Outcome o = Kestrel("-w " + file_);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out + o.err, "");
  EXPECT_TRUE(sig::ReadFileBytes(file_) == clean_);
  EXPECT_NE(lstat(record.c_str(), &st), 0);
}

// SIGTERM, SIGINT or SIGHUP in the middle waits for the last write: the file
// is wholly rewritten, then the signal ends the program as usual.
TEST_F(StoppedRun, StopSignalsWaitForTheRewrite) {
  for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signo);
    sig::WriteFileBytes(file_, content_);
    const int status = StopMidway(signo);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signo) << status;
    EXPECT_TRUE(sig::ReadFileBytes(file_) == clean_);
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
  zu::kestrel::rewriteHooks hooks;
  hooks.betweenPasses = [&] {
    zu::testing::Sh("(" + Bin() + " -w " + file + " >" + Path("second.out") + " 2>&1; echo $? >" + status +
                    ") </dev/null >/dev/null 2>&1 &");
    std::this_thread::sleep_for(500ms);
    during = sig::ReadFileBytes(file);
  };
  zu::base::Result<std::string> first = zu::kestrel::rewriteBuildIdWith(file, {}, hooks);
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_TRUE(during == content);
  for (int i = 0; i < 200 && sig::ReadFileBytes(status).empty(); i++) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(sig::ReadFileBytes(status), "0\n");
  EXPECT_EQ(sig::ReadFileBytes(Path("second.out")), "");
  EXPECT_TRUE(sig::ReadFileBytes(file) == ReplaceAll(content, id, first.value()));
  EXPECT_EQ(Kestrel(file).out, first.value() + "\n");
}

}  // namespace
#endif  // _WIN32
