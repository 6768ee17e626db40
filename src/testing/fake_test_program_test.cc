// Tests of the tests' own test program: its progress text (and that trovel
// reads it), selection by -test.run, -test.skip and -test.list, attempts
// counted across runs, crashes, a program without -test.run, and the quit
// signal, hangs and a process left holding the output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/process.h"
#include "testing/support.h"

namespace zu::testing {
namespace {

// Runs the fake test program as a child process on small scripts and compares its output and the
// way it ended with fixed text. Each test writes its scripts into its own TempDir, and most hand
// the path to `run`, whose result is cut up by `runLines` or `withoutLastLine`. The program counts
// attempts in a file beside the script, so runs that share a script build on one another and their
// order within a test matters. The signal and pipe tests go through the shell instead, because
// they need a background process or a reader at the other end of a pipe.
struct Ran {
  std::string out;  // standard output and standard error
  std::string err;  // how it ended: "" for status 0, else "exit status N"
};

Ran run(const std::string& script, std::vector<std::string> args) {
  args.insert(args.begin(), "-fake.script=" + script);
  CollectSink sink;
  const base::Error err = base::Run(base::MakeCommand(FAKE_TEST_PROGRAM, std::move(args)), sink);
  return {sink.data, err.message()};
}

// The names of the `=== RUN` lines, one a line.
std::string runLines(const std::string& out) {
  // The marker is 10 characters long, and the count takes in the newline: for "=== RUN
  // TestParse\n" at 0, `end` is 19 and 10 characters are taken, "TestParse\n". On a last line
  // without a newline `end + 1` wraps to 0, the count becomes huge, substr stops at the end of the
  // text, and the next find from npos ends the loop.
  std::string names;
  for (size_t at = 0; (at = out.find("=== RUN   ", at)) != std::string::npos;) {
    const size_t end = out.find('\n', at);
    names += out.substr(at + 10, end + 1 - at - 10);
    at = end;
  }
  return names;
}

// Starting at size - 2 steps over the final newline, so the one found ends the line before:
// "a\nb\n" gives "a\n". With a single line rfind returns npos, npos + 1 is 0, and the result is
// empty.
std::string withoutLastLine(const std::string& s) { return s.substr(0, s.rfind('\n', s.size() - 2) + 1); }

const char kScript[] =
    "package example.com/fake\n"
    "test TestParse time=0.02\n"
    "test TestParse/empty time=0\n"
    "test TestParse/nested time=0 log=input parsed in 3 steps\n"
    "test TestServer parallel skip time=0\n"
    "# a test that fails every time\n"
    "test TestClient fail time=1.5 log=dialing \"localhost:0\"\n"
    "test TestSub time=0\n"
    "test TestSub/a parallel time=0\n"
    "test TestSub/b fail-on=1 time=0\n";

TEST(FakeTestProgram, PrintsTheProgressText) {
  TempDir dir;
  const std::string script = dir.Write("s.fake", kScript);
  Ran r = run(script, {"-test.v"});
  EXPECT_EQ(r.err, "exit status 1");
  // Parallel tests pause and go on only after their sequential siblings: TestSub/a after
  // TestSub/b, TestServer after TestSub. Results of subtests follow in the order they finished, so
  // b comes before a. TestSub has no fault of its own in the script and fails through b.
  EXPECT_EQ(withoutLastLine(r.out),
            "=== RUN   TestParse\n"
            "=== RUN   TestParse/empty\n"
            "=== RUN   TestParse/nested\n"
            "    fake_test.zu:4: input parsed in 3 steps\n"
            "--- PASS: TestParse (0.02s)\n"
            "    --- PASS: TestParse/empty (0.00s)\n"
            "    --- PASS: TestParse/nested (0.00s)\n"
            "=== RUN   TestServer\n"
            "=== PAUSE TestServer\n"
            "=== RUN   TestClient\n"
            "    fake_test.zu:7: dialing \"localhost:0\"\n"
            "    fake_test.zu:7: failed on attempt 1\n"
            "--- FAIL: TestClient (1.50s)\n"
            "=== RUN   TestSub\n"
            "=== RUN   TestSub/a\n"
            "=== PAUSE TestSub/a\n"
            "=== RUN   TestSub/b\n"
            "    fake_test.zu:10: failed on attempt 1\n"
            "=== CONT  TestSub/a\n"
            "--- FAIL: TestSub (0.00s)\n"
            "    --- FAIL: TestSub/b (0.00s)\n"
            "    --- PASS: TestSub/a (0.00s)\n"
            "=== CONT  TestServer\n"
            "--- SKIP: TestServer (0.00s)\n"
            "    fake_test.zu:5: skipped\n"
            "FAIL\n");
  // Only the first 22 characters of the last line are compared, up to and including the second
  // tab; what follows the tab is left open.
  EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1, 22), "FAIL\texample.com/fake\t");

  // The second attempt: TestSub/b passes now, TestClient fails again.
  r = run(script, {"-test.v"});
  EXPECT_NE(r.out.find("    fake_test.zu:7: failed on attempt 2\n--- FAIL: TestClient"), std::string::npos);
  EXPECT_NE(r.out.find("--- PASS: TestSub (0.00s)\n    --- PASS: TestSub/b (0.00s)\n"), std::string::npos);
  // The counts are sorted by name, not in script order, and the skipped TestServer is counted like
  // the others.
  EXPECT_EQ(ReadFileBytes(script + ".attempts"),
            "2 TestClient\n2 TestParse\n2 TestParse/empty\n2 TestParse/nested\n2 TestServer\n2 TestSub\n"
            "2 TestSub/a\n2 TestSub/b\n");

  // Without -test.v only the failures and the verdict.
  r = run(script, {});
  // This is the third attempt, so TestSub/b passes and TestClient is the one failure left.
  EXPECT_EQ(withoutLastLine(r.out), "--- FAIL: TestClient (1.50s)\nFAIL\n");

  // A passing run without a package ends with PASS alone.
  const std::string passing = dir.Write("p.fake", "test TestOk\n");
  r = run(passing, {"-test.v"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.substr(r.out.size() - 5), "PASS\n");
}

TEST(FakeTestProgram, TrovelReadsIt) {
  TempDir dir;
  const std::string script = dir.Write("s.fake", kScript);
  CollectSink sink;
  const base::Error err = base::Run(
      base::MakeCommand(TROVEL_PROGRAM, {"-p", "pkg", FAKE_TEST_PROGRAM, "-fake.script=" + script, "-test.v"}), sink);
  EXPECT_EQ(err.message(), "exit status 1");
  // The newline added to each event makes its closing brace end the line, so a further field after
  // the last one shown would not match. Order is not checked. The package is the "pkg" given with
  // -p, not the one named in the script, and the last event has no test because it is the verdict
  // on the package.
  for (const char* event : {
           R"({"Action":"pass","Package":"pkg","Test":"TestParse/nested"})",
           R"({"Action":"pass","Package":"pkg","Test":"TestParse"})",
           R"({"Action":"pause","Package":"pkg","Test":"TestServer"})",
           R"({"Action":"skip","Package":"pkg","Test":"TestServer"})",
           R"({"Action":"fail","Package":"pkg","Test":"TestClient"})",
           R"({"Action":"cont","Package":"pkg","Test":"TestSub/a"})",
           R"({"Action":"fail","Package":"pkg","Test":"TestSub/b"})",
           R"({"Action":"pass","Package":"pkg","Test":"TestSub/a"})",
           R"({"Action":"fail","Package":"pkg","Test":"TestSub"})",
           R"({"Action":"fail","Package":"pkg"})",
       }) {
    EXPECT_NE(sink.data.find(std::string(event) + "\n"), std::string::npos) << event;
  }
}

TEST(FakeTestProgram, SelectsByRunSkipAndList) {
  TempDir dir;
  const std::string script = dir.Write("s.fake", kScript);
  struct Case {
    std::vector<std::string> args;
    const char* ran;
  };
  // Patterns are split at slashes, one element for each level of the test name, and a parent runs
  // whenever its subtests may be selected: "Sub/b" runs TestSub and then TestSub/b. Names come out
  // in script order, so "Client|Server" gives TestServer first. Skipping TestSub/a leaves its
  // parent and sibling running. The flags are spelled with a separate value, with `=` and with two
  // dashes to cover each form.
  const Case cases[] = {
      {{"-test.run", "Sub/b"}, "TestSub\nTestSub/b\n"},
      {{"-test.run=^TestParse$/nested"}, "TestParse\nTestParse/nested\n"},
      {{"--test.run", "Client|Server"}, "TestServer\nTestClient\n"},
      {{"-test.run", "[PS]u[/]?b"}, "TestSub\nTestSub/a\nTestSub/b\n"},  // one part: the slash is in brackets
      {{"-test.run", "^Test(Parse|Sub)$/^a$|empty"}, "TestParse\nTestParse/empty\nTestSub\nTestSub/a\n"},
      {{"-test.skip", "TestSub/a"},
       "TestParse\nTestParse/empty\nTestParse/nested\nTestServer\nTestClient\nTestSub\n"
       "TestSub/b\n"},
      {{"-test.skip", "Parse|Sub|Client"}, "TestServer\n"},
      {{"-test.run", "Sub", "-test.skip", "Sub/b"}, "TestSub\nTestSub/a\n"},
      {{"-test.run", "Nothing"}, ""},
  };
  // The cases share one script, so attempts add up and TestSub/b changes its result along the way.
  // That does no harm here, since only the RUN lines are compared; -test.v is added because those
  // lines need it.
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("-test.v");
    EXPECT_EQ(runLines(run(script, args).out), c.ran) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
  }
  EXPECT_NE(run(script, {"-test.run", "Nothing"}).out.find("testing: no tests to run\nPASS\n"), std::string::npos);

  // A fresh copy is needed because the runs above have already counted attempts for s.fake.
  // Listing prints top-level names only, in script order.
  const std::string listed = dir.Write("l.fake", kScript);
  Ran r = run(listed, {"-test.list", "Sub|Parse"});
  EXPECT_EQ(r.out, "TestParse\nTestSub\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(run(listed, {"-test.list=."}).out, "TestParse\nTestServer\nTestClient\nTestSub\n");
  EXPECT_EQ(ReadFileBytes(listed + ".attempts"), "");  // listing runs nothing

  // Elements count from 0, so the broken "(b" is element 1. A bad pattern ends with status 1, an
  // unknown flag with status 2.
  r = run(script, {"-test.run", "Sub/(b"});
  EXPECT_EQ(r.err, "exit status 1");
  EXPECT_NE(r.out.find("invalid regexp for element 1 of -test.run (\"(b\")"), std::string::npos) << r.out;
  r = run(script, {"-test.bogus"});
  EXPECT_EQ(r.err, "exit status 2");
  EXPECT_NE(r.out.find("flag provided but not defined: -test.bogus"), std::string::npos);
}

TEST(FakeTestProgram, ProgramsThatDoNotSelect) {
  TempDir dir;
  const std::string rejecting = dir.Write("r.fake", "reject-run\ntest TestA\n");
  Ran r = run(rejecting, {"-test.v", "-test.run", "TestA"});
  EXPECT_EQ(r.err, "exit status 2");
  EXPECT_EQ(r.out, "fake_test_program: flag provided but not defined: -test.run\n");
  // The same script passes without -test.run, so it is the flag that is refused, not the script.
  EXPECT_EQ(run(rejecting, {"-test.v"}).err, "");

  const std::string ignoring = dir.Write("i.fake", "ignore-run\ntest TestA\ntest TestB\n");
  EXPECT_EQ(runLines(run(ignoring, {"-test.v", "-test.run", "^TestB$"}).out), "TestA\nTestB\n");

  // The pattern names a test that exists, yet nothing runs and the status is still 0: only the
  // text tells this from a real pass.
  const std::string none = dir.Write("n.fake", "run-none\ntest TestA\n");
  r = run(none, {"-test.v", "-test.run", "^TestA$"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "testing: no tests to run\nPASS\n");
  EXPECT_EQ(runLines(run(none, {"-test.v"}).out), "TestA\n");
}

TEST(FakeTestProgram, CrashesInTheMiddle) {
  TempDir dir;
  const std::string script = dir.Write(
      "c.fake", "test TestA time=0\ntest TestP time=0\ntest TestP/x time=0\ntest TestP/y crash\ntest TestQ\n");
  const Ran r = run(script, {"-test.v"});
  EXPECT_EQ(r.err, "exit status 2");
  EXPECT_EQ(r.out,
            "=== RUN   TestA\n"
            "--- PASS: TestA (0.00s)\n"
            "=== RUN   TestP\n"
            "=== RUN   TestP/x\n"
            "=== RUN   TestP/y\n"
            "--- FAIL: TestP (0.00s)\n"
            "    --- PASS: TestP/x (0.00s)\n"
            "    --- FAIL: TestP/y (0.00s)\n"
            "panic: TestP/y crashed [recovered]\n"
            "\n"
            "stack of the test:\n"
            "\tTestP/y\n"
            "\t\tfake_test.zu:4\n");
}

TEST(FakeTestProgram, SlowTestPrintsAsItGoes) {
  TempDir dir;
  const std::string script = dir.Write("s.fake", "test TestSlow slow=0.3 time=0\n");
  // slow=0.3 gives three progress lines, while time=0 still sets the printed duration to 0.00s.
  // The line cut off is the verdict.
  EXPECT_EQ(withoutLastLine(run(script, {"-test.v"}).out),
            "=== RUN   TestSlow\n"
            "    fake_test.zu:1: still running (1)\n"
            "    fake_test.zu:1: still running (2)\n"
            "    fake_test.zu:1: still running (3)\n"
            "--- PASS: TestSlow (0.00s)\n");
}

// Starts the program in the background on `script`, waits until it has
// printed `text`, sends SIGQUIT and reports what follows.
ShResult quitWhileRunning(const TempDir& dir, const std::string& script, const std::string& text,
                          const std::string& after) {
  // The output goes to a file that grep can poll while the program runs. The loop gives up after
  // 1500 rounds of 0.02 s, about 30 s, and sends the signal anyway, so a missing text shows up as
  // a failed comparison. `after` runs before the wait, hence its output comes ahead of the status
  // line.
  return Sh("cd " + ShellQuote(dir.dir()) + " && { " + ShellQuote(FAKE_TEST_PROGRAM) +
            " -fake.script=" + ShellQuote(script) + " -test.v >out 2>&1 & pid=$!; i=0; until grep -qF " +
            ShellQuote(text) + " out; do sleep 0.02; i=$((i+1)); [ $i -lt 1500 ] || break; done; kill -QUIT $pid; " +
            after + "; wait $pid; echo status=$?; cat out; }");
}

TEST(FakeTestProgram, QuitSignalPrintsTheStack) {
  ZU_SKIP_WITHOUT_HOST_TOOLS();
  TempDir dir;
  const std::string script = dir.Write("h.fake", "test TestA time=0\ntest TestHang hang\ntest TestAfter\n");
  // "true" does nothing but is needed: an empty `after` would leave two semicolons in a row, a
  // syntax error in the shell.
  const ShResult r = quitWhileRunning(dir, script, "RUN   TestHang", "true");
  EXPECT_EQ(r.out,
            "status=2\n"
            "=== RUN   TestA\n"
            "--- PASS: TestA (0.00s)\n"
            "=== RUN   TestHang\n"
            "SIGQUIT: quit\n"
            "\n"
            "stack of the test:\n"
            "\tTestHang\n"
            "\t\tfake_test.zu:2\n");
}

TEST(FakeTestProgram, QuitSignalIgnored) {
  ZU_SKIP_WITHOUT_HOST_TOOLS();
  TempDir dir;
  // The signal goes once the test prints, after it has set it aside.
  const std::string script = dir.Write("h.fake", "test TestStubborn ignore-quit slow=60\n");
  // `kill -0` sends no signal and only asks whether the process is there. The KILL then ends it,
  // so that the wait does not last the script's 60 s.
  const ShResult r =
      quitWhileRunning(dir, script, "still running (1)", "sleep 0.3; kill -0 $pid && echo alive; kill -KILL $pid");
  // (The shell may say "Killed" in between.)
  EXPECT_EQ(r.out.substr(0, 6), "alive\n");
  // 137 is 128 + 9, the shell's status for a process ended by SIGKILL, which shows that the
  // earlier SIGQUIT did not end it.
  EXPECT_NE(r.out.find("status=137\n=== RUN   TestStubborn\n"), std::string::npos) << r.out;
}

// A process the program left behind keeps its output open: a reader of
// the pipe waits until the time-out ends them all.
TEST(FakeTestProgram, SpawnLeavesAHolder) {
  ZU_SKIP_WITHOUT_HOST_TOOLS();
  ZU_SKIP_WITHOUT_TOOLS("timeout");
  TempDir dir;
  const std::string holding = dir.Write("h.fake", "test TestSpawn spawn\n");
  const std::string plain = dir.Write("p.fake", "test TestPlain\n");
  // Two shells read the command, so it is quoted twice: the inner quotes are for `sh -c`, the
  // outer ones for the shell that Sh starts. `cat` ends only when every writer has closed the
  // pipe.
  auto piped = [&](const std::string& script) {
    return Sh("timeout 1 sh -c " +
              ShellQuote(ShellQuote(FAKE_TEST_PROGRAM) + " -fake.script=" + ShellQuote(script) + " | cat >/dev/null") +
              "; echo $?")
        .out;
  };
  // 124 is the status `timeout` gives when the time ran out. The plain script is the control: the
  // same pipe ends by itself with 0.
  EXPECT_EQ(piped(holding), "124\n");
  EXPECT_EQ(piped(plain), "0\n");
}

}  // namespace
}  // namespace zu::testing
