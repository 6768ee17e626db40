// Tests of running a child program on POSIX hosts: merged streams, waiting
// for the end of the pipe, exit and signal texts, start failures.
#include "base/process.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "testing/support.h"

namespace zu::base {
namespace {

namespace fs = std::filesystem;
using testing::CollectSink;
using testing::FailingSink;
using testing::Repeat;

// Runs the script as sh -c with default run options, so both of its streams end up in the sink.
Error Sh(const std::string& script, Writer& sink) { return base::Run(MakeCommand("sh", {"-c", script}), sink); }

TEST(RunTest, BothStreamsArriveMergedInWriteOrder) {
  CollectSink sink;
  Error err = Sh("echo out1; echo err1 >&2; printf out2; echo err2 >&2; echo out3", sink);
  EXPECT_FALSE(err) << err.message();
  // printf adds no newline, so err2 follows out2 on the same line. An exact match needs both
  // streams in one pipe.
  EXPECT_EQ(sink.data, "out1\nerr1\nout2err2\nout3\n");
}

TEST(RunTest, MegabytesThroughBothStreamsInChunksOfAtMost32K) {
  CollectSink sink;
  Error err = Sh("yes abc | head -c 3000000; yes XY | head -c 2000001 >&2; echo end", sink);
  EXPECT_FALSE(err) << err.message();
  // 3000000 + 2000001 + 4 for "end\n"; both counts are whole lines (750000 of 4 bytes, 666667 of
  // 3), so no line is cut.
  EXPECT_EQ(sink.data.size(), 5000005u);
  EXPECT_TRUE(sink.data == Repeat("abc\n", 3000000) + Repeat("XY\n", 2000001) + "end\n");
  EXPECT_LE(sink.largest, kReadChunk);
  // The division rounds down, so chunks within the limit need more writes than this quotient.
  EXPECT_GT(sink.writes, 5000000 / kReadChunk);
}

TEST(RunTest, ArgumentsStdinEnvironmentAndDirectory) {
  setenv("ZU_PROCESS_TEST", "inherited", 1);
  CollectSink sink;
  const char* script =
      "printf '[%s]' \"$0\" \"$@\"; echo; "
      "if read line; then echo stdin has data; else echo stdin empty; fi; "
      "echo \"$ZU_PROCESS_TEST\"; pwd";
  // "zero" becomes $0 and the rest "$@"; printf repeats its format for each one. The blank, the
  // empty string and the star must arrive unsplit and unexpanded.
  Error err = base::Run(MakeCommand("sh", {"-c", script, "zero", "a b", "", "*"}), sink);
  unsetenv("ZU_PROCESS_TEST");
  EXPECT_FALSE(err) << err.message();
  EXPECT_EQ(sink.data, "[zero][a b][][*]\nstdin empty\ninherited\n" + fs::current_path().string() + "\n");
}

TEST(RunTest, WaitsForEveryHolderOfThePipe) {
  CollectSink sink;
  // The shell exits at once; its background child keeps the pipe open.
  Error err = Sh("(sleep 0.3; echo grandchild) & echo child", sink);
  EXPECT_FALSE(err) << err.message();
  // The second line is written about 0.3 seconds after the shell has exited, so a Run that stopped
  // reading at that exit would lose it.
  EXPECT_EQ(sink.data, "child\ngrandchild\n");
}

TEST(RunTest, AChildThatClosesStdoutEarlyStillDeliversStderr) {
  CollectSink sink;
  // Closing descriptor 1 leaves descriptor 2 open on the same pipe; the sleep gives a reader that
  // took the close for the end time to stop too early.
  Error err = Sh("echo before; exec 1>&-; sleep 0.1; echo after >&2", sink);
  EXPECT_FALSE(err) << err.message();
  EXPECT_EQ(sink.data, "before\nafter\n");
}

TEST(RunTest, ExitTexts) {
  const struct {
    // error is the message Run returns, empty for success; end is the text of ProgramEndText,
    // which words signals differently.
    const char *script, *error, *end;
  } cases[] = {
      {"exit 0", "", ""},
      {"echo x; exit 1", "exit status 1", "exit status 1"},
      {"exit 3", "exit status 3", "exit status 3"},
      {"exit 255", "exit status 255", "exit status 255"},
      {"kill -KILL $$", "signal: Killed", "killed by signal KILL"},
      {"kill -TERM $$", "signal: Terminated", "killed by signal TERM"},
      {"kill -SEGV $$", "signal: Segmentation fault", "killed by signal SEGV"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    CollectSink sink;
    ProgramEnd end;
    EXPECT_EQ(base::Run(MakeCommand("sh", {"-c", c.script}), sink, {.end = &end}).message(), c.error);
    EXPECT_TRUE(end.known);
    EXPECT_EQ(ProgramEndText(end), c.end);
  }
  // A program that never started has no end.
  CollectSink sink;
  ProgramEnd end;
  EXPECT_TRUE(base::Run(MakeCommand("zu-no-such-program", {}), sink, {.end = &end}));
  EXPECT_FALSE(end.known);
  EXPECT_EQ(ProgramEndText(end), "");
}

TEST(RunTest, TheChildGetsDefaultSigpipeWhileTheParentIgnoresIt) {
  // An ignored signal stays ignored across exec, so the child would inherit this unless it is
  // reset before the program starts.
  signal(SIGPIPE, SIG_IGN);
  CollectSink sink;
  // With SIGPIPE ignored, yes would live on and complain about EPIPE.
  Error err = Sh("yes | head -c 2", sink);
  EXPECT_FALSE(err) << err.message();
  EXPECT_EQ(sink.data, "y\n");
  signal(SIGPIPE, SIG_DFL);
}

TEST(RunTest, ExitStatusSurvivesAnIgnoredSigchld) {
  struct sigaction ign = {}, old;
  ign.sa_handler = SIG_IGN;
  // While SIGCHLD is ignored the kernel discards the status of children that end, and waiting for
  // them fails with ECHILD; Run has to obtain the 3 regardless.
  sigaction(SIGCHLD, &ign, &old);
  CollectSink sink;
  Error err = Sh("exit 3", sink);
  sigaction(SIGCHLD, &old, nullptr);
  EXPECT_EQ(err.message(), "exit status 3");
}

TEST(RunTest, AFailingSinkDoesNotStallTheChild) {
  FailingSink sink;
  // 500000 bytes exceed the usual pipe capacity of 64K, so the child would block forever if
  // reading stopped at the sink's error.
  Error err = Sh("echo first; sleep 0.05; yes | head -c 500000", sink);
  // The pipeline itself exits with 0, which leaves the sink's error as the one to report.
  EXPECT_TRUE(err == sink.failure) << err.message();
  EXPECT_EQ(sink.writes, 1);

  // The child's own failure comes first.
  FailingSink again;
  EXPECT_EQ(Sh("echo x; exit 4", again).message(), "exit status 4");
}

// A sink another thread can wait on for a piece of text.
class WatchedSink final : public Writer {
 public:
  // Called on the thread inside Run while the test thread waits or reads, hence the lock around
  // data_.
  IoResult Write(std::string_view b) override {
    std::lock_guard<std::mutex> l(mu_);
    data_.append(b);
    cv_.notify_all();
    return {b.size(), Error()};
  }
  // Searches everything received so far, so text that came before the call or was split over
  // several writes is found. Gives false after ten seconds.
  bool WaitFor(std::string_view text) {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, std::chrono::seconds(10), [&] { return data_.find(text) != std::string::npos; });
  }
  std::string data() {
    std::lock_guard<std::mutex> l(mu_);
    return data_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::string data_;
};

// Signal 0 only probes for the process. A killed orphan still answers until it is reaped, so this
// polls for about two seconds (200 times 10 ms).
bool Gone(pid_t pid) {
  for (int i = 0; i < 200; i++) {
    if (::kill(pid, 0) != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(RunControlTest, QuitAndKillReachTheProgramsOwnGroup) {
  RunControl control;
  EXPECT_FALSE(control.Quit());  // nothing runs yet
  EXPECT_FALSE(control.Kill());
  WatchedSink sink;
  // The program leads a group of its own; its child is in it and holds the
  // pipe, and so does a child that left for a session of its own (and
  // says so once it has).
  const char* script =
      "echo group $(cut -d' ' -f5 /proc/$$/stat) of $$; "
      "trap 'echo quit seen' QUIT; "
      "sleep 60 & echo kid $!; "
      "setsid sh -c 'echo away $$; exec sleep 60' & "
      "echo ready; while :; do sleep 0.05; done";
  // Written by the run thread; read only after the join.
  Error err;
  std::thread run([&] {
    err = base::Run(MakeCommand("sh", {"-c", script}), sink, {.ownGroup = true, .control = &control});
  });
  // The trap is set and the kid's line written before "ready", so a quit sent from here on is
  // caught.
  ASSERT_TRUE(sink.WaitFor("ready\n"));
  // The process in its own session starts in the background and may report after "ready", so it
  // needs a wait of its own.
  ASSERT_TRUE(sink.WaitFor("away "));
  EXPECT_TRUE(control.Quit());
  // The trap only prints and the loop goes on, so the program is still running for Kill to end.
  EXPECT_TRUE(sink.WaitFor("quit seen"));
  EXPECT_TRUE(control.Kill());
  // The process that left still holds the pipe for up to 60 seconds. Run must return without
  // waiting for it, or the check below that it is alive would fail.
  run.join();
  EXPECT_EQ(err.message(), "signal: Killed");
  EXPECT_FALSE(control.Kill());  // reaped: its pid may name another process now

  const std::string out = sink.data();
  // The number right after the first occurrence of key, or -1 without one: in "group 712 of 712",
  // both "group " and " of " give 712.
  auto number = [&out](const std::string& key) {
    const size_t at = out.find(key);
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + key.size());
  };
  const int group = number("group "), self = number(" of "), kid = number("kid "), away = number("away ");
  ASSERT_GT(kid, 0);
  // Guards the kill calls below: a pid of -1 would signal every process this one may signal.
  ASSERT_GT(away, 0);
  // Field 5 of the stat line is the process group; a group equal to the pid marks its leader.
  EXPECT_EQ(group, self);
  EXPECT_TRUE(Gone(kid)) << "the group's member outlived the kill";
  EXPECT_EQ(::kill(away, 0), 0) << "a process outside the group was killed";
  ::kill(away, SIGKILL);
}

TEST(RunControlTest, ARunAfterOneThatKilledOnARepeatRelaysAgain) {
  const RunOptions relay{.relaySignals = true, .killOnRepeat = true, .ownGroup = true};
  CollectSink first;
  ASSERT_FALSE(base::Run(MakeCommand("true", {}), first, relay));  // leaves SIGTERM ignored
  RunControl control;
  RunOptions again = relay;
  again.control = &control;
  WatchedSink sink;
  Error err;
  std::thread run([&] {
    err =
        base::Run(MakeCommand("sh", {"-c", "trap 'echo term; exit 0' TERM; echo ready; while :; do sleep 0.05; done"}),
                  sink, again);
  });
  ASSERT_TRUE(sink.WaitFor("ready\n"));
  ::kill(::getpid(), SIGTERM);
  // If the signal was not relayed the loop never ends, so Kill lets the join return and the checks
  // below report the failure.
  if (!sink.WaitFor("term\n")) control.Kill();
  run.join();
  EXPECT_FALSE(err) << err.message();
  EXPECT_TRUE(control.Relayed());
  ::signal(SIGTERM, SIG_DFL);
}

TEST(RunControlTest, WithoutItsOwnGroupTheProgramSharesTheCallers) {
  CollectSink sink;
  EXPECT_FALSE(Sh("cut -d' ' -f5 /proc/$$/stat", sink));
  EXPECT_EQ(sink.data, std::to_string(::getpgrp()) + "\n");
}

class StartFailureTest : public ::testing::Test {
 protected:
  // chmod sets the mode exactly, whatever the umask.
  std::string Make(const std::string& name, const std::string& content, mode_t mode) {
    std::string path = tmp_.Write(name, content);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }

  testing::TempDir tmp_{"zu-run"};
  // Initialized from tmp_, so it must stay declared after it.
  fs::path dir_{tmp_.dir()};
};

// The iterator's own descriptor is counted too, equally in each call, so only the difference
// between two counts has meaning.
size_t OpenDescriptors() {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) n += e.exists() ? 1 : 0;
  return n;
}

TEST_F(StartFailureTest, TextsAndNothingRuns) {
  const size_t fdsBefore = OpenDescriptors();
  std::string plain = Make("plain", "#!/bin/sh\necho ran\n", 0644);
  // The literal is split because \x7f would otherwise take the E as another hex digit; the length
  // of 8 keeps the zero bytes.
  std::string garbage = Make("garbage",
                             std::string("\x7f"
                                         "ELF\0\0\0\0",
                                         8),
                             0755);
  std::string badInterp = Make("interp", "#!/nonexistent/shell\necho ran\n", 0755);
  // The length keeps the NUL inside the argument. As a C string it would end at "echo a", so the
  // start must be refused.
  Command nulArg = MakeCommand("sh", {"-c", std::string("echo a\0b", 8)});
  struct Case {
    Command cmd;
    std::string want;
  };
  // The first five fail when started and name the path after "fork/exec"; the last two fail in the
  // lookup, with "exec:".
  const Case cases[] = {
      {MakeCommand(plain, {}), "fork/exec " + plain + ": Permission denied"},
      {MakeCommand(dir_.string() + "/", {}), "fork/exec " + dir_.string() + "/: Permission denied"},
      {MakeCommand(garbage, {}), "fork/exec " + garbage + ": Exec format error"},
      {MakeCommand(badInterp, {}), "fork/exec " + badInterp + ": No such file or directory"},
      {nulArg, "fork/exec " + nulArg.path + ": Invalid argument"},
      {MakeCommand("zu-no-such-program", {}), R"(exec: "zu-no-such-program": executable file not found in $PATH)"},
      {MakeCommand(dir_.string() + "/missing", {}), "exec: \"" + dir_.string() + "/missing\": file does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    CollectSink sink;
    Error err = base::Run(c.cmd, sink);
    EXPECT_EQ(err.message(), c.want);
    EXPECT_EQ(sink.writes, 0u);
  }
  CollectSink sink;
  // A run that succeeds is included, so the descriptor count covers that path as well as the
  // failures.
  EXPECT_FALSE(Sh("echo ok", sink));
  EXPECT_EQ(OpenDescriptors(), fdsBefore) << "Run leaked a descriptor";
}

TEST(MakeCommandTest, KeepsNameArgumentsAndLookup) {
  Command cmd = MakeCommand("sh", {"-c", "true"});
  EXPECT_EQ(cmd.name, "sh");
  EXPECT_EQ(cmd.args, (std::vector<std::string>{"-c", "true"}));
  EXPECT_FALSE(cmd.lookupErr) << cmd.lookupErr.message();
  // name stays as given while path holds the absolute file that the lookup found.
  EXPECT_EQ(cmd.path.front(), '/');
}

}  // namespace
}  // namespace zu::base
