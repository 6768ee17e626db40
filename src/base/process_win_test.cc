// Tests of running a child program on Windows: arguments through the quoting
// rules, the merged pipe, NUL as input, exit codes, waiting for every holder
// of the pipe, the program's end with its parent, and the host lookup.
#include "base/process.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "base/lookup.h"
#include "base/win_text.h"
#include "testing/support.h"
#include "testing/win_test_child.h"

namespace zu::base {
namespace {

namespace fs = std::filesystem;
using testing::CollectSink;
using testing::FailingSink;
using testing::Repeat;
using testing::TempDir;
using testing::wintest::ChildArgs;
using testing::wintest::SelfPath;

// Runs child programs for real and compares the merged output and the error that Run gives back.
// RunChild starts the program at SelfPath with the name of an act and its arguments, and the sink
// gathers what comes through the pipe until Run returns. The kill test runs on a second thread and
// follows two processes by the ids they leave in files. The lookup tests start nothing and call
// LookPath on a prepared directory. Environment and current directory belong to the whole process,
// so tests that change them put them back.
Error RunChild(const std::string& act, std::vector<std::string> args, Writer& sink) {
  return Run(MakeCommand(SelfPath(), ChildArgs(act, std::move(args))), sink);
}

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  // An empty `value` removes the variable for the test, since a null pointer deletes it; an empty
  // string is passed on as a value.
  ScopedEnv(const std::wstring& name, const std::optional<std::wstring>& value) : name_(name) {
    wchar_t buf[32768];
    DWORD n = GetEnvironmentVariableW(name.c_str(), buf, 32768);
    // A count of 0 can mean an empty value as well as a missing variable, so the last error
    // decides; old_ stays unset only for a missing one, which the destructor then removes again.
    if (n != 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND) old_ = std::wstring(buf, n);
    SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
  }
  ~ScopedEnv() { SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr); }

 private:
  std::wstring name_;
  std::optional<std::wstring> old_;
};

TEST(RunWinTest, ArgumentsArriveUnchanged) {
  // A backslash matters only before a quote: the last one in "trailing space\" would escape the
  // closing quote if it were not doubled. The star and %PATH% must arrive unexpanded.
  const std::vector<std::string> args = {
      "plain", "",         "a b",  "tab\there", "\"",     "say \"hi\"", "back\\slash", "trailing\\", "trailing space\\",
      "\\\"",  "a\\\\\"b", "\\\\", "*",         "%PATH%", "semi;colon", "new\nline",
  };
  std::string want;
  for (const std::string& a : args) want += "[" + a + "]\n";
  CollectSink sink;
  Error err = RunChild("args", args, sink);
  ASSERT_FALSE(err) << err.message();
  // The C runtime's split and CommandLineToArgvW agree with each other.
  EXPECT_EQ(sink.data, want + "--\n" + want);
}

TEST(RunWinTest, BothStreamsArriveMergedInWriteOrder) {
  CollectSink sink;
  Error err = RunChild("mixed", {}, sink);
  EXPECT_FALSE(err) << err.message();
  // out2 and err2 share a line, so the order holds for single writes and not just for whole lines.
  EXPECT_EQ(sink.data, "out1\nerr1\nout2err2\nout3\n");
}

TEST(RunWinTest, MegabytesInChunksOfAtMost32K) {
  CollectSink sink;
  Error err = RunChild("big", {"3000000", "2000001"}, sink);
  EXPECT_FALSE(err) << err.message();
  // The act's numbers count bytes, not repeats: 3000000 + 2000001 + 4 for the closing "end\n"
  // makes 5000005.
  EXPECT_EQ(sink.data.size(), 5000005u);
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text.
  EXPECT_TRUE(sink.data == Repeat("abc\n", 3000000) + Repeat("XY\n", 2000001) + "end\n");
  EXPECT_LE(sink.largest, kReadChunk);
}

TEST(RunWinTest, NulInputInheritedEnvironmentAndDirectory) {
  ScopedEnv env(L"ZU_PROCESS_TEST", L"inherited \xe9");
  CollectSink sink;
  // The name is asked for in lower case because Windows ignores case in variable names; the wide
  // \xe9 comes back as the UTF-8 bytes c3 a9.
  Error err = RunChild("env", {"zu_process_test"}, sink);
  EXPECT_FALSE(err) << err.message();
  EXPECT_EQ(sink.data, "stdin empty\ninherited \xc3\xa9\n" + fs::current_path().string() + "\n");
}

TEST(RunWinTest, WaitsForEveryHolderOfThePipe) {
  CollectSink sink;
  Error err = RunChild("spawn", {}, sink);
  EXPECT_FALSE(err) << err.message();
  // The second line arrives only if Run reads on until the grandchild, too, has let go of the
  // pipe.
  EXPECT_EQ(sink.data, "child\ngrandchild\n");
}

TEST(RunWinTest, ExitCodes) {
  struct Case {
    const char* code;
    std::string want;
  };
  // Codes up to 65535 are printed in decimal and larger ones in hex, so 65536 becomes 0x10000;
  // code 0 is no error and has an empty message.
  const Case cases[] = {
      {"0", ""},
      {"1", "exit status 1"},
      {"3", "exit status 3"},
      {"65535", "exit status 65535"},
      {"65536", "exit status 0x10000"},
      {"0xc0000005", "exit status 0xc0000005"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    CollectSink sink;
    EXPECT_EQ(RunChild("exit", {c.code}, sink).message(), c.want);
    EXPECT_EQ(sink.data, "");
  }
}

TEST(RunWinTest, AFailedSinkStillDrainsTheChild) {
  FailingSink sink;
  Error err = RunChild("big", {"1000000", "10"}, sink);
  EXPECT_TRUE(err.Is(sink.failure)) << err.message();
  // One write means the sink is left alone after its failure, while the child's remaining output,
  // about a million bytes, is still read so that it can finish.
  EXPECT_EQ(sink.writes, 1);
}

TEST(RunWinTest, StartFailureIsAForkExecPathError) {
  TempDir dir;
  std::string bogus = dir.Path("bogus.exe");
  // The temporary stream closes at the end of this statement, so the file is complete and no
  // longer open when Run tries to start it.
  std::ofstream(bogus, std::ios::binary) << "not a program";
  CollectSink sink;
  // Qualified because a plain Run inside a test body would find the member of testing::Test.
  Error err = base::Run(MakeCommand(bogus, {}), sink);
  EXPECT_TRUE(err.IsPathError()) << err.message();
  EXPECT_EQ(err.op(), "fork/exec");
  EXPECT_EQ(err.path(), bogus);
  EXPECT_FALSE(err.cause().message().empty());
}

TEST(RunWinTest, LookupErrorsComeBackFromRun) {
  CollectSink sink;
  Command cmd = MakeCommand("zu-no-such-program-anywhere", {});
  EXPECT_EQ(base::Run(cmd, sink).message(),
            "exec: \"zu-no-such-program-anywhere\": executable file not found in %PATH%");
  cmd = MakeCommand("C:\\zu\\no\\such", {});
  // A name with separators is not searched for in PATH, hence the other message; quoting doubles
  // its backslashes.
  EXPECT_EQ(base::Run(cmd, sink).message(), "exec: \"C:\\\\zu\\\\no\\\\such\": file does not exist");
}

// The id a child act wrote to `path`, waiting at most 20 seconds for it.
DWORD WaitForPid(const std::string& path) {
  for (int i = 0; i < 2000; ++i) {
    // Opened anew each round, as the file may not exist or may still be empty; both leave no
    // usable id and lead to another try.
    std::ifstream f(path);
    DWORD pid = 0;
    if (f >> pid && pid != 0) return pid;
    Sleep(10);
  }
  return 0;
}

TEST(RunWinTest, TheProgramEndsWhenItsParentIsKilled) {
  TempDir dir;
  CollectSink sink;
  // RunChild blocks until the runner is gone, so it needs its own thread; that thread uses dir and
  // sink by reference and must be joined before they go.
  std::thread run([&] { (void)RunChild("runner", {dir.dir()}, sink); });
  const DWORD runner = WaitForPid(dir.Path("runner.pid"));
  const DWORD sleeper = WaitForPid(dir.Path("sleeper.pid"));
  // Both handles are taken before the kill, so the later wait is on this very process even if its
  // id is given out again.
  win::ownedHandle r(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, runner));
  win::ownedHandle s(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, sleeper));
  // Not an ASSERT: returning here would destroy a thread that is still joinable, which ends the
  // whole test program.
  EXPECT_TRUE(r.valid() && s.valid()) << "runner " << runner << ", sleeper " << sleeper;
  if (r.valid()) {
    EXPECT_TRUE(TerminateProcess(r.get(), 9));
  }
  run.join();
  if (s.valid()) {
    EXPECT_EQ(WaitForSingleObject(s.get(), 20000), WAIT_OBJECT_0) << "the program outlived its parent";
    // Cleans up a sleeper that survived; if it has already ended the call merely fails, and the
    // result is ignored.
    TerminateProcess(s.get(), 1);
  }
}

// The host lookup: "path" matched whatever its case, PATHEXT honoured, and a
// program of the current directory refused under its bare name.
class LookPathWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "bin");
    for (const char* name : {"bin\\tool.exe", "bin\\script.zux", "here.exe"}) {
      std::ofstream(dir_ / name) << "x";
    }
    fs::create_directories(dir_ / "bin" / "folder.exe");
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);
  }
  // Runs before tmp_ is destroyed; Windows does not remove a directory that is still a process's
  // current one.
  void TearDown() override { fs::current_path(old_cwd_); }

  // Must stay declared before dir_, which is initialized from it.
  TempDir tmp_{"zu-proc"};
  fs::path dir_{tmp_.dir()};
  fs::path old_cwd_;
};

TEST_F(LookPathWinTest, HostEnvironmentAndFiles) {
  const std::string bin = (dir_ / "bin").string();
  ScopedEnv path(L"PATH", *win::widen(bin));
  ScopedEnv pathext(L"PATHEXT", L".ZUX;.EXE");

  Result<std::string> r = LookPath("tool");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r.value(), bin + "\\tool.exe");

  r = LookPath("script");
  ASSERT_TRUE(r.ok()) << r.error().message();
  // Found only because PATHEXT lists .ZUX; the expected path has the extension in lower case all
  // the same.
  EXPECT_EQ(r.value(), bin + "\\script.zux");

  // A directory is never a program.
  r = LookPath("folder");
  EXPECT_EQ(ErrorOf(r).message(), "exec: \"folder\": executable file not found in %PATH%");

  r = LookPath("here");
  // PATH holds only bin, so this match comes from the current directory and is refused with an
  // error that names it.
  EXPECT_EQ(ErrorOf(r).message(), "here resolves to executable relative to current directory (.\\here.exe)");

  // Spelling out the directory makes the same file acceptable, and the extension is still filled
  // in.
  r = LookPath(".\\here");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r.value(), ".\\here.exe");
}

}  // namespace
}  // namespace zu::base
