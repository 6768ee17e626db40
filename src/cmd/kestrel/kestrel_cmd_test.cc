// End-to-end tests of the kestrel command in read mode: usage errors, the
// printed ID, one "kestrel: " line with status 1 for every failure, and
// SIGPIPE on a closed pipe.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <string>
#include <vector>

#include "kestrel/test_fixtures.h"

namespace zu::kestrel {
namespace {

using namespace std::string_literals;
using testing::hex;
using testing::ReadFileBytes;
using testing::ShellQuote;
using testing::TempDir;
using testing::WriteFileBytes;
using zu::testing::Outcome;
using zu::testing::RunCaptured;

class KestrelCommand : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "runs the command through the POSIX shell";
#endif
    const char* dir = std::getenv("ZU_BIN_DIR");
    ASSERT_NE(dir, nullptr) << "ZU_BIN_DIR is not set";
    bin_ = std::string(dir) + "/kestrel";
  }

  Outcome run(const std::vector<std::string>& args) {
    std::string cmd = "cd " + ShellQuote(tmp.dir()) + " && " + ShellQuote(bin_);
    for (const std::string& a : args) cmd += " " + ShellQuote(a);
    return RunCaptured(cmd, tmp.dir());
  }

  TempDir tmp;
  std::string bin_;
};

const std::string usage = "usage: zu tool kestrel [-w] file\n  -w\twrite build ID\n";

TEST_F(KestrelCommand, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;  // the option parser's, before the usage text
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{"a", "b"}, ""},
      {{"a", "-w"}, ""},  // an option after the file is a second file
      {{"-h"}, ""},
      {{"--help", "a"}, ""},
      {{"-x", "a"}, "flag provided but not defined: -x\n"},
      {{"-w=maybe", "a"}, "invalid boolean value \"maybe\" for -w: parse error\n"},
  };
  for (const Case& c : cases) {
    Outcome r = run(c.args);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.message + usage);
  }
}

TEST_F(KestrelCommand, PrintsTheIdAsRawBytes) {
  WriteFileBytes(tmp.Path("pkg.a"), "!<arch>\n__.PKGDEF/ 0 0 0 644 40 `\nzu object x\nbuild id \"abc/\\xff\\x00\"\n");
  WriteFileBytes(tmp.Path("text"), "no ID in here\n");
  WriteFileBytes(tmp.Path("-w"), "MZ" + std::string(zuBuildPrefix) + "dash" + std::string(zuBuildEnd));
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{tmp.Path("pkg.a")}, "abc/\xff\0\n"s},
      {{"-w=false", tmp.Path("text")}, "\n"},
      {{"--", "-w"}, "dash\n"},
  };
  for (const Case& c : cases) {
    Outcome r = run(c.args);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(hex(r.out), hex(c.out));
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(KestrelCommand, GNUBuildIdOfALinkedProgram) {
  ZU_SKIP_WITHOUT_TOOLS("gcc");
  WriteFileBytes(tmp.Path("p.c"), "int main(void) { return 0; }\n");
  ZU_ASSERT_RUN("gcc -Wl,--build-id=0x0123456789abcdef -o " + ShellQuote(tmp.Path("p")) + " " +
                ShellQuote(tmp.Path("p.c")));
  Outcome r = run({tmp.Path("p")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(hex(r.out), "0123456789abcdef0a");
}

// Every failure, hostile layouts among them: nothing on standard output,
// exactly one line on standard error, status 1.
TEST_F(KestrelCommand, FailuresAreOneLine) {
  using testing::bigHeader;
  using testing::bigMember;
  struct Case {
    std::string name;
    std::string bytes;
    bool parse;           // a "parse FILE: " error
    std::string message;  // the error's own text
  };
  std::string bigLoop = testing::Bytes(testing::ByteOrder::kBig, bigHeader("128") + bigMember("0", "300", "1", "a"))
                            .Put(300, bigMember("0", "128", "1", "b"))
                            .str();
  const std::string malformed = "malformed object file";
  const std::vector<Case> cases = {
      {"empty", "", false, "EOF"},
      {"loop.a", bigLoop, true, malformed},
      {"backwards.a", "!<arch>\n" + testing::arHeader("a/", "-60"), true, malformed},
      {"huge-note", testing::elfFile({{0x200, uint64_t{1} << 62}}), true, "note segment too large"},
      {"wrapping-note", testing::elfFile({{~uint64_t{0} - 100, 200}}), true, malformed},
      {"cut-note", testing::elfFile({{0x200, 8 << 20}}), false, "unexpected EOF"},
      {"bad-marker", "MZ" + std::string(zuBuildPrefix) + "abc\"", true, malformed},
  };
  for (const Case& c : cases) {
    std::string path = tmp.Path(c.name);
    WriteFileBytes(path, c.bytes);
    Outcome r = run({path});
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kestrel: " + (c.parse ? "parse " + path + ": " : "") + c.message + "\n");
  }

  Outcome missing = run({tmp.Path("x")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "kestrel: open " + tmp.Path("x") + ": No such file or directory\n");
}

// Status 0 only when the ID and its newline reached standard output: a
// full device or a closed stream is one fatal line.
TEST_F(KestrelCommand, AFailedPrintIsFatal) {
  const std::string file = tmp.Path("prog");
  WriteFileBytes(file, "MZ" + std::string(zuBuildPrefix) + "abc/def" + std::string(zuBuildEnd));
  for (const char* redirect : {">/dev/full", ">&-"}) {
    SCOPED_TRACE(redirect);
    Outcome r = RunCaptured(ShellQuote(bin_) + " " + ShellQuote(file) + " " + redirect, tmp.dir());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("kestrel: write standard output: ")) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
}

#ifndef _WIN32
// A pipe whose reader is gone ends the program by SIGPIPE, as it ends any
// filter; when the caller ignores SIGPIPE, the failed write is the usual
// fatal line.
TEST_F(KestrelCommand, AClosedPipeEndsItBySigpipe) {
  const std::string file = tmp.Path("prog");
  WriteFileBytes(file, "MZ" + std::string(zuBuildPrefix) + "abc/def" + std::string(zuBuildEnd));
  for (bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE as by default");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, tmp.Path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &pipeOnly);
    posix_spawnattr_setflags(&attr, ignored ? 0 : POSIX_SPAWN_SETSIGDEF);
    struct sigaction ign = {}, old = {};
    ign.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ign, &old);  // what the child inherits unless reset
    std::vector<char*> argv = {bin_.data(), const_cast<char*>(file.c_str()), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, bin_.c_str(), &fa, &attr, argv.data(), environ), 0);
    sigaction(SIGPIPE, &old, nullptr);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    close(fds[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (ignored) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
      EXPECT_EQ(ReadFileBytes(tmp.Path("err")), "kestrel: write standard output: Broken pipe\n");
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
      EXPECT_EQ(ReadFileBytes(tmp.Path("err")), "");
    }
  }
}
#endif

// A FIFO with no writer: the open does not wait for one, and the FIFO is
// refused because it cannot be read at an offset.
TEST_F(KestrelCommand, AFifoFailsAtOnce) {
  const std::string fifo = tmp.Path("fifo");
  ZU_ASSERT_RUN("mkfifo " + ShellQuote(fifo));
  for (const char* opt : {"", "-w "}) {
    SCOPED_TRACE(opt);
    Outcome r = RunCaptured("timeout 20 " + ShellQuote(bin_) + " " + opt + ShellQuote(fifo), tmp.dir());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kestrel: open " + fifo +
                         ": not a file that can be read at an offset (a pipe, FIFO, socket or terminal)\n");
  }
}

}  // namespace
}  // namespace zu::kestrel
