// End-to-end tests of the trovel binary: options and usage, standard-input
// mode, child mode with a stand-in test program (merged streams, early
// closes, grandchildren, signals, lookup failures), live streaming, signals
// sent to trovel itself, and standard streams left non-blocking.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testing/support.h"

// POSIX leaves this declaration to the program. Spawn copies the variables from here into the
// environment it hands to the command.
extern char** environ;

// The cases below name only the fields they set; GCC 12 warns about the
// fields left to their defaults even then.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

namespace fs = std::filesystem;
using zu::testing::ReadFileBytes;
using zu::testing::TempDir;

// Has to equal the text that usage() in main.cc writes, byte for byte, because the option tests
// compare the whole of standard error with it.
const std::string kUsage = "usage: zu tool trovel [-p pkg] [-t] [./pkg.test -test.v]\n";
const std::string kProg = TROVEL_TESTPROG;

// Without ZU_BIN_DIR the path is the relative "bin/trovel". Spawn changes directory before it
// executes the path, so a case that sets `cwd` works only with an absolute ZU_BIN_DIR.
std::string TrovelPath() {
  const char* dir = std::getenv("ZU_BIN_DIR");
  return std::string(dir ? dir : "bin") + "/trovel";
}

// Where the command's standard output goes.
enum class Stdout {
  file,        // a file the outcome holds
  full,        // /dev/full: every write fails
  closed,      // no descriptor at all
  brokenPipe,  // a pipe whose reader has gone
};

// Many cases fill this by position as {args, input}, others by field name, so the order of the
// fields is part of how the tests are written.
struct Invocation {
  std::vector<std::string> args;
  std::string input;
  std::string path;  // PATH for the command; empty: inherited
  fs::path cwd;      // empty: inherited
  Stdout out = Stdout::file;
};

struct Outcome {
  // An exit with 3 gives 3, while death by SIGTERM (15) gives 143. The -1 marks an outcome that
  // Wait has not filled in yet.
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Starts the command with the given environment and standard streams (a
// negative descriptor: that stream closed), and the default actions of the
// signals it relays whatever the test inherited; a guard alarm ends it if it
// hangs.
pid_t Spawn(const std::vector<std::string>& args, const std::string& path, const fs::path& cwd, int in, int out,
            int err) {
  // Both argument and environment arrays are built before the fork, so that the child allocates no
  // memory and makes little more than system calls before execve.
  std::vector<std::string> env;
  for (char** e = environ; *e; e++) {
    // The inherited PATH is left out when the case brings its own. With two entries of that name,
    // which one the command sees would depend on how it searches.
    if (!path.empty() && std::strncmp(*e, "PATH=", 5) == 0) continue;
    env.push_back(*e);
  }
  if (!path.empty()) env.push_back("PATH=" + path);
  std::vector<std::string> argv = {TrovelPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  // These arrays point into the strings of `argv` and `env`, so neither vector may change from
  // here until execve.
  std::vector<char*> cargv, cenv;
  for (std::string& a : argv) cargv.push_back(a.data());
  for (std::string& e : env) cenv.push_back(e.data());
  // execve finds the end of each array by its null pointer.
  cargv.push_back(nullptr);
  cenv.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid == 0) {
    // The statuses 120 here and 121 after a failed execve lie outside the 0, 1 and 2 that trovel
    // returns, so a broken setup cannot pass for a result. `_exit` keeps the child from running
    // the exit handlers and flushing the buffers it shares with the test process.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(120);
    // The copies are made in this order, so a source descriptor numbered 0 or 1 could be
    // overwritten before its turn. The tests rely on their own standard streams being open, which
    // puts new descriptors above 2.
    const std::pair<int, int> streams[] = {{in, 0}, {out, 1}, {err, 2}};
    for (const auto& [from, to] : streams) {
      // dup2 gives a copy without the close-on-exec flag, so a pipe end opened with O_CLOEXEC
      // survives execve only as the stream it was meant for.
      if (from >= 0) {
        ::dup2(from, to);
      } else {
        ::close(to);
      }
    }
    // An ignored signal stays ignored across execve, so a test started with SIGHUP ignored, for
    // instance, would otherwise pass that on and the signal tests would hang or fail.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, SIG_DFL);
    // The signal mask also survives execve, and a blocked signal would never reach trovel's relay.
    // The pending alarm survives too: a hung command dies of SIGALRM after 60 seconds and shows as
    // 128 + 14 = 142.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::alarm(60);
    ::execve(cargv[0], cargv.data(), cenv.data());
    ::_exit(121);
  }
  return pid;
}

// Reaps the process, so it is called once for each Spawn. A wait broken off by a signal in the
// test process is simply repeated.
int Wait(pid_t pid) {
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Runs one invocation to its end. Input and output are regular files rather than pipes, so the
// test can wait first and read afterwards, with no pipe that could fill up and block the command.
Outcome RunTrovel(const Invocation& inv) {
  TempDir tmp;
  const fs::path in = tmp.Write("in", inv.input), out = tmp.Path("out"), err = tmp.Path("err");
  int inFd = ::open(in.c_str(), O_RDONLY);
  // Stays negative for Stdout::closed, which tells Spawn to close the stream instead of replacing
  // it.
  int outFd = -1;
  switch (inv.out) {
    case Stdout::file: outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600); break;
    case Stdout::full: outFd = ::open("/dev/full", O_WRONLY); break;
    case Stdout::closed: break;
    // The read end is closed before the command starts, so its very first write already meets a
    // pipe without a reader and the outcome does not depend on timing.
    case Stdout::brokenPipe: {
      int pipeFds[2];
      EXPECT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
      ::close(pipeFds[0]);
      outFd = pipeFds[1];
      break;
    }
  }
  int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = Spawn(inv.args, inv.path, inv.cwd, inFd, outFd, errFd);
  ::close(inFd);
  if (outFd >= 0) ::close(outFd);
  ::close(errFd);
  Outcome o;
  // The files are read only after this wait, when the command has written all it will write.
  o.status = Wait(pid);
  o.out = ReadFileBytes(out.string());
  o.err = ReadFileBytes(err.string());
  return o;
}

// The Output values of an event stream, decoded and concatenated. Every
// line must be a JSON object; the decoder knows only what the events use.
std::string OutputText(const std::string& events) {
  std::string text;
  std::istringstream lines(events);
  std::string line;
  const std::string key = "\"Output\":\"";
  while (std::getline(lines, line)) {
    EXPECT_TRUE(line.starts_with("{") && line.ends_with("}")) << line;
    // The key cannot be found inside a text value, because a quote there is always preceded by a
    // backslash and the key has quotes with none.
    size_t at = line.find(key);
    if (at == std::string::npos) continue;
    // The first bare quote ends the value. An escaped one never reaches this test, since the body
    // steps over the backslash and the character after it together.
    for (size_t i = at + key.size(); i < line.size() && line[i] != '"'; i++) {
      if (line[i] != '\\') {
        text += line[i];
        continue;
      }
      char c = line[++i];
      switch (c) {
        case 'n': text += '\n'; break;
        case 't': text += '\t'; break;
        case 'r': text += '\r'; break;
        case 'u': {
          unsigned v = std::stoul(line.substr(i + 1, 4), nullptr, 16);
          i += 4;
          // Writes the code point as UTF-8 in one, two or three bytes. U+2028, for example,
          // becomes E2 80 A8: 0xE0 | 2, 0x80 | 0, 0x80 | 0x28. Two escapes that form a surrogate
          // pair are not joined.
          if (v < 0x80)
            text += static_cast<char>(v);
          else if (v < 0x800)
            text += {static_cast<char>(0xC0 | v >> 6), static_cast<char>(0x80 | (v & 0x3F))};
          else
            text += {static_cast<char>(0xE0 | v >> 12), static_cast<char>(0x80 | ((v >> 6) & 0x3F)),
                     static_cast<char>(0x80 | (v & 0x3F))};
          break;
        }
        // An escaped quote or backslash stands for itself.
        default: text += c;
      }
    }
  }
  return text;
}

// The second line holds <, >, & and quotes, and the last one tabs, so the expected events cover
// the escapes as well as the verdicts. With no change of these five lines come eight events.
const char kTranscript[] =
    "=== RUN   TestA\n"
    "    a_test.zu:9: got <nil> & \"x\"\n"
    "--- FAIL: TestA (0.25s)\n"
    "FAIL\n"
    "FAIL\tpkg\t0.30s\n";

// The status is 0 even for a failing test: in this mode main looks only at whether standard output
// could be written, and the verdict travels in the events. Without -t the events carry neither
// Time nor Elapsed, which is what allows an exact comparison.
TEST(TrovelCmdTest, StandardInputMode) {
  struct Case {
    const char* name;
    Invocation inv;
    std::string want;
  } cases[] = {
      {"empty input", {{}, ""}, ""},
      {"a failing test still exits 0",
       {{"-p", "pkg"}, kTranscript},
       R"({"Action":"run","Package":"pkg","Test":"TestA"})"
       "\n"
       R"({"Action":"output","Package":"pkg","Test":"TestA","Output":"=== RUN   TestA\n"})"
       "\n"
       R"({"Action":"output","Package":"pkg","Test":"TestA","Output":"    a_test.zu:9: got \u003cnil\u003e \u0026 \"x\"\n"})"
       "\n"
       R"({"Action":"output","Package":"pkg","Test":"TestA","Output":"--- FAIL: TestA (0.25s)\n"})"
       "\n"
       R"({"Action":"fail","Package":"pkg","Test":"TestA"})"
       "\n"
       R"({"Action":"output","Package":"pkg","Output":"FAIL\n"})"
       "\n"
       R"({"Action":"output","Package":"pkg","Output":"FAIL\tpkg\t0.30s\n"})"
       "\n"
       R"({"Action":"fail","Package":"pkg"})"
       "\n"},
      {"the last -p wins; -t=false and two dashes are accepted",
       {{"-p", "a", "--p=b", "-t=false"}, "PASS\n"},
       R"({"Action":"output","Package":"b","Output":"PASS\n"})"
       "\n"
       R"({"Action":"pass","Package":"b"})"
       "\n"},
      {"an unfinished last line",
       {{}, "no line feed"},
       R"({"Action":"output","Output":"no line feed"})"
       "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = RunTrovel(c.inv);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, c.want);
    EXPECT_EQ(o.err, "");
  }
}

TEST(TrovelCmdTest, TimestampsOnEveryEvent) {
  Outcome o = RunTrovel({{"-t"}, kTranscript});
  EXPECT_EQ(o.status, 0);
  std::istringstream lines(o.out);
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    n++;
    // Only the first two digits of the year are fixed, so the check holds whenever the test runs.
    EXPECT_TRUE(line.starts_with("{\"Time\":\"20")) << line;
  }
  // Each of the five transcript lines gives an output event; the run event, the failure of TestA
  // and the final failure make up the other three.
  EXPECT_EQ(n, 8);
  // The 0.25 comes from the "(0.25s)" of the transcript's FAIL line. The value in the final event
  // is left open, so only its key is looked for.
  EXPECT_NE(o.out.find(R"("Action":"fail","Test":"TestA","Elapsed":0.25})"), std::string::npos);
  EXPECT_NE(o.out.find(R"("Action":"fail","Elapsed":)"), std::string::npos);
}

// Every case, help included, ends with status 2 and no events although a PASS line waits on
// standard input: main returns before it reads input or starts a program. The first case also
// shows that options meant for the test program must come after its name.
TEST(TrovelCmdTest, OptionErrorsAndHelp) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-test.v", "./pkg.test"}, "flag provided but not defined: -test.v\n" + kUsage},
      {{"-p"}, "flag needs an argument: -p\n" + kUsage},
      {{"-t=maybe"}, "invalid boolean value \"maybe\" for -t: parse error\n" + kUsage},
      {{"---p=x"}, "bad flag syntax: ---p=x\n" + kUsage},
      {{"-h"}, kUsage},
      {{"--help", kProg}, kUsage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Outcome o = RunTrovel({c.args, "PASS\n"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, c.err);
  }
}

// A message from trovel itself appears only if the program failed without writing anything: `exit
// 3` alone yields "exit status 3", while the same kind of failure after some output yields just
// the fail event.
TEST(TrovelCmdTest, ChildMode) {
  TempDir tmp;
  // The path is pasted unescaped into the expected JSON further down, so it must hold no character
  // that JSON would escape.
  const std::string plain = tmp.Write("not-executable", "data\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string want;
    // The status of trovel, not of the program: a program that exits with 3 or dies by a signal
    // gives 1 here.
    int status;
  } cases[] = {
      {"output and a failing exit: no message",
       {kProg, "out", "hello\n", "exit", "1"},
       R"({"Action":"output","Output":"hello\n"})"
       "\n"
       R"({"Action":"fail"})"
       "\n",
       1},
      {"a failure reported before an exit without a verdict line stays a failure",
       {kProg, "out", "=== RUN   TestX\n--- FAIL: TestX (0.00s)\n", "exit", "0"},
       R"({"Action":"run","Test":"TestX"})"
       "\n"
       R"({"Action":"output","Test":"TestX","Output":"=== RUN   TestX\n"})"
       "\n"
       R"({"Action":"output","Test":"TestX","Output":"--- FAIL: TestX (0.00s)\n"})"
       "\n"
       R"({"Action":"fail","Test":"TestX"})"
       "\n"
       R"({"Action":"pass"})"
       "\n",
       0},
      {"silent failing exit",
       {kProg, "exit", "3"},
       R"({"Action":"output","Output":"trovel: exit status 3\n"})"
       "\n"
       R"({"Action":"fail"})"
       "\n",
       1},
      {"silent success",
       {kProg, "exit", "0"},
       R"({"Action":"pass"})"
       "\n",
       0},
      {"arguments after the name reach the program; standard input is empty",
       {"-p", "p", kProg, "stdin", "args", "-test.v", "-p"},
       R"({"Action":"output","Package":"p","Output":"stdin read 0\n"})"
       "\n"
       R"({"Action":"output","Package":"p","Output":"arg -test.v\n"})"
       "\n"
       R"({"Action":"output","Package":"p","Output":"arg -p\n"})"
       "\n"
       R"({"Action":"pass","Package":"p"})"
       "\n",
       0},
      {"a verdict in the text loses to the exit",
       {kProg, "out", "PASS\n", "exit", "2"},
       R"({"Action":"output","Output":"PASS\n"})"
       "\n"
       R"({"Action":"fail"})"
       "\n",
       1},
      {"silent death by a signal",
       {kProg, "kill", "9"},
       R"({"Action":"output","Output":"trovel: signal: Killed\n"})"
       "\n"
       R"({"Action":"fail"})"
       "\n",
       1},
      {"death by a signal after output",
       {kProg, "out", "x\n", "kill", "15"},
       R"({"Action":"output","Output":"x\n"})"
       "\n"
       R"({"Action":"fail"})"
       "\n",
       1},
      {"standard output closed early, standard error goes on",
       {kProg, "out", "before\n", "closeout", "sleep", "50", "err", "after\n"},
       R"({"Action":"output","Output":"before\n"})"
       "\n"
       R"({"Action":"output","Output":"after\n"})"
       "\n"
       R"({"Action":"pass"})"
       "\n",
       0},
      {"a grandchild holding the pipe delays the end",
       {kProg, "out", "parent\n", "grandchild", "300", "late\n"},
       R"({"Action":"output","Output":"parent\n"})"
       "\n"
       R"({"Action":"output","Output":"late\n"})"
       "\n"
       R"({"Action":"pass"})"
       "\n",
       0},
      {"a bare name found nowhere",
       {"no-such-program-here"},
       R"({"Action":"output","Output":"trovel: exec: \"no-such-program-here\": executable file not found in $PATH\n"})"
       "\n"
       R"({"Action":"fail"})"
       "\n",
       1},
      {"a path that does not exist",
       {"./no-such-program-here", "-test.v"},
       R"({"Action":"output","Output":"trovel: exec: \"./no-such-program-here\": file does not exist\n"})"
       "\n"
       R"({"Action":"fail"})"
       "\n",
       1},
      {"a file the system refuses to start",
       {plain},
       R"({"Action":"output","Output":"trovel: fork/exec )" + plain +
           R"(: Permission denied\n"})"
           "\n"
           R"({"Action":"fail"})"
           "\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This input must not show up anywhere. The case with the `stdin` step confirms that the
    // program reads 0 bytes.
    Outcome o = RunTrovel({c.args, "ignored\n"});
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.out, c.want);
    // The program's standard error belongs in the events, as the `err` step shows, so nothing may
    // leak to trovel's own.
    EXPECT_EQ(o.err, "");
  }
}

TEST(TrovelCmdTest, BothStreamsOfAFloodArriveWholeAndInOrder) {
  const long kLines = 120000;  // about 5 MB, half of it on standard error
  Outcome o = RunTrovel({{"-p", "p", kProg, "flood", std::to_string(kLines)}, ""});
  EXPECT_EQ(o.status, 0);
  std::string want;
  for (long i = 0; i < kLines; i++) {
    // Even lines go to standard output and odd ones to standard error. Such strict alternation can
    // be relied on only when both streams share one pipe. The <&> is escaped in every event and
    // restored by OutputText.
    want += (i % 2 ? "err " : "out ") + std::to_string(i) + " <&> padding padding padding padding\n";
  }
  EXPECT_GT(want.size(), size_t{5000000});
  EXPECT_TRUE(OutputText(o.out) == want);  // not EXPECT_EQ: megabytes of diff
  EXPECT_TRUE(o.out.ends_with("{\"Action\":\"pass\",\"Package\":\"p\"}\n"));
}

// The cases run with the temporary directory as working directory. A PATH entry "bin" is relative,
// and the empty entry after the colon in "/nonexistent:" means the current directory, so both
// finds are refused. A name with a slash skips the PATH search, and an absolute entry is accepted.
TEST(TrovelCmdTest, ProgramFoundThroughARelativePathIsRefused) {
  TempDir tmp;
  fs::create_directory(tmp.Path("bin"));
  fs::create_symlink(kProg, fs::path(tmp.Path("bin")) / "prog");
  fs::create_symlink(kProg, tmp.Path("prog"));
  struct Case {
    std::string path;
    std::string name;
    std::string want;
    int status;
  } cases[] = {
      {"bin", "prog",
       R"({"Action":"output","Output":"trovel: prog resolves to executable relative to current directory (./bin/prog)\n"})"
       "\n"
       R"({"Action":"fail"})"
       "\n",
       1},
      {"/nonexistent:", "prog",
       R"({"Action":"output","Output":"trovel: prog resolves to executable relative to current directory (./prog)\n"})"
       "\n"
       R"({"Action":"fail"})"
       "\n",
       1},
      {"bin", "./bin/prog",
       R"({"Action":"pass"})"
       "\n",
       0},
      {tmp.Path("bin"), "prog",
       R"({"Action":"pass"})"
       "\n",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.name);
    Outcome o = RunTrovel({.args = {c.name, "exit", "0"}, .path = c.path, .cwd = tmp.dir()});
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.out, c.want);
  }
}

TEST(TrovelCmdTest, StandardOutputThatCannotBeWrittenIsReportedOnce) {
  struct Case {
    Stdout out;
    std::string cause;
  } cases[] = {
      {Stdout::full, "No space left on device"},
      {Stdout::closed, "Bad file descriptor"},
      {Stdout::brokenPipe, "Broken pipe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    // The comparison is with the whole of standard error, so a second report of the same failure
    // would break it.
    const std::string err = "trovel: write standard output: " + c.cause + "\n";
    // Standard input: however many writes the input would make.
    Outcome o = RunTrovel({.input = std::string(200000, 'x') + "\nPASS\n", .out = c.out});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, err);
    // A program: it runs to its end, with every byte of its output read,
    // and its success does not hide the failure.
    TempDir tmp;
    // The pidfile step comes after the flood, so this file exists only if the program got all its
    // output out. Were trovel to stop reading, the program would block on a full pipe before
    // reaching that step.
    const fs::path done = tmp.Path("done");
    o = RunTrovel({.args = {kProg, "flood", "20000", "pidfile", done.string(), "exit", "0"}, .out = c.out});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, err);
    EXPECT_TRUE(fs::exists(done)) << "the program did not run to its end";
  }
  // Nothing to write is no failure.
  Outcome o = RunTrovel({.out = Stdout::closed});
  // An empty input yields no events, so the closed stream is never written to and no error arises.
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
}

// Reads one line from `fd`, waiting at most 20 seconds for it.
std::string ReadLine(int fd) {
  std::string line;
  char c;
  while (line.empty() || line.back() != '\n') {
    pollfd p = {fd, POLLIN, 0};
    // Reading single bytes leaves everything after the line feed in the pipe for the next call.
    // The time limit applies to each byte awaited. On a timeout or at the end of the stream the
    // caller gets what has arrived so far, possibly nothing, and its comparison fails.
    if (::poll(&p, 1, 20000) <= 0 || ::read(fd, &c, 1) != 1) break;
    line += c;
  }
  return line;
}

TEST(TrovelCmdTest, EventsLeaveBeforeTheNextRead) {
  // Standard input: each line's events come back while the input is open.
  {
    int in[2], out[2];
    // O_CLOEXEC matters here: if trovel inherited the write end of its own input pipe, closing
    // in[1] in the test would never bring it to the end of its input.
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    int devnull = ::open("/dev/null", O_WRONLY);
    pid_t pid = Spawn({}, "", "", in[0], out[1], devnull);
    ::close(in[0]);
    ::close(out[1]);
    ::close(devnull);
    const std::string run = "=== RUN   TestA\n", log = "log\n";
    ASSERT_EQ(::write(in[1], run.data(), run.size()), static_cast<ssize_t>(run.size()));
    EXPECT_EQ(ReadLine(out[0]), R"({"Action":"run","Test":"TestA"})"
                                "\n");
    EXPECT_EQ(ReadLine(out[0]), R"({"Action":"output","Test":"TestA","Output":"=== RUN   TestA\n"})"
                                "\n");
    ASSERT_EQ(::write(in[1], log.data(), log.size()), static_cast<ssize_t>(log.size()));
    EXPECT_EQ(ReadLine(out[0]), R"({"Action":"output","Test":"TestA","Output":"log\n"})"
                                "\n");
    ::close(in[1]);
    EXPECT_EQ(Wait(pid), 0);
    ::close(out[0]);
  }
  // Child mode: the program waits until the test has seen its first event.
  {
    TempDir tmp;
    // The program holds back its second line until this file exists, and the test creates it only
    // after reading the first event. If trovel kept events until the program ended, the first
    // ReadLine would time out.
    const fs::path flag = tmp.Path("seen");
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    int devnull = ::open("/dev/null", O_RDWR);
    pid_t pid = Spawn({kProg, "out", "first\n", "waitfile", flag.string(), "out", "second\n"}, "", "", devnull, out[1],
                      devnull);
    ::close(out[1]);
    ::close(devnull);
    EXPECT_EQ(ReadLine(out[0]), R"({"Action":"output","Output":"first\n"})"
                                "\n");
    zu::testing::WriteFileBytes(flag.string(), "");
    EXPECT_EQ(ReadLine(out[0]), R"({"Action":"output","Output":"second\n"})"
                                "\n");
    EXPECT_EQ(ReadLine(out[0]), R"({"Action":"pass"})"
                                "\n");
    EXPECT_EQ(Wait(pid), 0);
    ::close(out[0]);
  }
}

// Polls `done` every few milliseconds for at most 20 seconds.
template <typename F>
bool Eventually(F done) {
  // 2000 pauses of 10 ms make the 20 seconds. The call after the loop catches a change during the
  // last pause.
  for (int i = 0; i < 2000; i++) {
    if (done()) return true;
    ::usleep(10000);
  }
  return done();
}

// The state letter of a process ('S' sleeping, 'Z' ended but not reaped),
// or 0 when there is no such process.
char ProcessState(pid_t pid) {
  std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
  // The program name stands in parentheses and may itself contain spaces or parentheses, so the
  // search runs from the end. In "12 (a) b) S 1" the last ')' is followed by a space and then the
  // state, hence the + 2.
  size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? 0 : stat[paren + 2];
}

bool Ended(pid_t pid) {
  char state = ProcessState(pid);
  return state == 0 || state == 'Z' || state == 'X';
}

// The pid a stand-in program wrote with its pidfile step, once it is there.
pid_t WaitForPid(const fs::path& file) {
  pid_t pid = 0;
  Eventually([&] {
    // An absent or empty file gives 0, and the polling goes on. After a timeout the result is
    // still 0, which callers must rule out before using it with kill, where 0 means the caller's
    // whole process group.
    pid = static_cast<pid_t>(std::atol(ReadFileBytes(file.string()).c_str()));
    return pid > 0;
  });
  return pid;
}

// Returns once every copy of the write end is closed, so the test must have closed its own copy
// first.
std::string ReadAll(int fd) {
  std::string all;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) all.append(buf, static_cast<size_t>(n));
  return all;
}

// Trovel started in child mode with its standard output on a pipe.
struct Started {
  // The caller reaps this process with Wait and closes `out`.
  pid_t trovel;
  int out;
};

Started StartChildMode(const std::vector<std::string>& args) {
  int out[2];
  EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
  // Opened for reading and writing because it serves as both standard input and standard error.
  int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  pid_t pid = Spawn(args, "", "", devnull, out[1], devnull);
  ::close(out[1]);
  ::close(devnull);
  return {pid, out[0]};
}

// The signal is sent to trovel alone, not to a process group, so the program can receive it only
// through the relay. It traps just signal 15: SIGINT and SIGHUP kill it, whereas SIGTERM makes it
// print "caught", cuts the sleep short and lets the remaining steps run.
TEST(TrovelCmdTest, SignalsGoOnToTheProgramAndTheStreamEndsWithItsResult) {
  struct Case {
    int sig;
    std::vector<std::string> steps;
    std::string want;
  } cases[] = {
      {SIGINT,
       {"sleep", "60000"},
       R"({"Action":"output","Output":"trovel: signal: Interrupt\n"})"
       "\n"
       R"({"Action":"fail"})"
       "\n"},
      {SIGHUP,
       {"sleep", "60000"},
       R"({"Action":"output","Output":"trovel: signal: Hangup\n"})"
       "\n"
       R"({"Action":"fail"})"
       "\n"},
      // A program that catches the signal still has its last words converted.
      {SIGTERM,
       {"sleep", "60000", "out", "last words\n", "exit", "0"},
       R"({"Action":"output","Output":"caught\n"})"
       "\n"
       R"({"Action":"output","Output":"last words\n"})"
       "\n"
       R"({"Action":"pass"})"
       "\n"},
      {SIGTERM,
       {"sleep", "60000", "exit", "3"},
       R"({"Action":"output","Output":"caught\n"})"
       "\n"
       R"({"Action":"fail"})"
       "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    TempDir tmp;
    const fs::path pidFile = tmp.Path("pid");
    // `trap` comes before `pidfile`, so once the pid can be read the signal is already being
    // caught.
    std::vector<std::string> args = {kProg, "trap", "15", "caught\n", "pidfile", pidFile.string()};
    args.insert(args.end(), c.steps.begin(), c.steps.end());
    Started t = StartChildMode(args);
    const pid_t prog = WaitForPid(pidFile);
    ASSERT_GT(prog, 0);
    ::kill(t.trovel, c.sig);
    EXPECT_EQ(ReadAll(t.out), c.want);
    // The expected status follows from the last event: 0 if the stream ends with a pass, otherwise
    // 1.
    EXPECT_EQ(Wait(t.trovel), c.want.ends_with("pass\"}\n") ? 0 : 1);
    EXPECT_TRUE(Ended(prog));
    ::close(t.out);
  }
}

TEST(TrovelCmdTest, TrovelEndingAtOnceTakesTheProgramWithIt) {
  struct Case {
    const char* name;
    int sig;
    int twice;  // sent again once the program has caught the first
  } cases[] = {
      {"killed", SIGKILL, 0},
      {"a second termination request", SIGTERM, 1},
      {"a second interrupt", SIGINT, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const fs::path pidFile = tmp.Path("pid");
    // The first caught signal ends the first sleep only. The second sleep keeps the program alive,
    // so its end within the 20 seconds allowed below must come from trovel's.
    Started t = StartChildMode({kProg, "trap", std::to_string(c.sig), "caught\n", "pidfile", pidFile.string(), "sleep",
                                "60000", "sleep", "60000"});
    const pid_t prog = WaitForPid(pidFile);
    ASSERT_GT(prog, 0);
    ::kill(t.trovel, c.sig);
    if (c.twice) {
      // Waiting for this event separates the two signals. Sent back to back, the second could
      // merge with a first one still pending and be lost.
      EXPECT_EQ(ReadLine(t.out), R"({"Action":"output","Output":"caught\n"})"
                                 "\n");
      ::kill(t.trovel, c.sig);
    }
    EXPECT_EQ(Wait(t.trovel), 128 + c.sig);
    EXPECT_TRUE(Eventually([&] { return Ended(prog); })) << "the program outlived trovel";
    // Keeps a failed check from leaving the sleeping program behind.
    if (!Ended(prog)) ::kill(prog, SIGKILL);
    ::close(t.out);
  }
}

TEST(TrovelCmdTest, StandardInputModeKeepsTheDefaultSignalActions) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    int in[2], out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_t pid = Spawn({}, "", "", in[0], out[1], devnull);
    ::close(in[0]);
    ::close(out[1]);
    ::close(devnull);
    ASSERT_EQ(::write(in[1], "x\n", 2), 2);
    // Receiving this event proves that trovel has started up and is in its read loop when the
    // signal comes. Its input stays open until after the wait, so only the signal can end it.
    EXPECT_EQ(ReadLine(out[0]), R"({"Action":"output","Output":"x\n"})"
                                "\n");
    ::kill(pid, sig);
    EXPECT_EQ(Wait(pid), 128 + sig);
    ::close(in[1]);
    ::close(out[0]);
  }
}

// The flag belongs to the open file description, which dup2 and fork share. Set before Spawn, it
// therefore holds for trovel's own stream as well.
void SetNonBlocking(int fd) { ASSERT_EQ(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK), 0); }

TEST(TrovelCmdTest, NonBlockingStandardOutputLosesAndTearsNothing) {
  // Many short events, and long lines whose escaped pieces exceed the pipe.
  std::string input;
  for (int i = 0; i < 20000; i++) {
    input += "line " + std::to_string(i) + "\n";
    if (i % 2000 == 0) input += std::string(5000, '<') + "\n";
  }
  // The same input written to a regular file, which never asks the writer to wait, is the
  // reference for the run through the pipe.
  Outcome want = RunTrovel({{"-p", "p"}, input});
  ASSERT_EQ(want.status, 0);

  TempDir tmp;
  const fs::path in = tmp.Write("in", input);
  int inFd = ::open(in.c_str(), O_RDONLY | O_CLOEXEC);
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  ::fcntl(out[1], F_SETPIPE_SZ, 4096);
  // The two ends of a pipe have separate descriptions, so the test's own reads still block.
  SetNonBlocking(out[1]);
  int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_t pid = Spawn({"-p", "p"}, "", "", inFd, out[1], devnull);
  ::close(inFd);
  ::close(out[1]);
  ::close(devnull);
  // A slow reader: small reads of a small pipe.
  std::string got;
  char buf[512];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  EXPECT_EQ(Wait(pid), 0);
  // Comparing the sizes first gives a short, readable message; the full comparison below
  // deliberately prints no content.
  EXPECT_EQ(got.size(), want.out.size());
  EXPECT_TRUE(got == want.out);
}

TEST(TrovelCmdTest, NonBlockingStandardInputIsWaitedFor) {
  int in[2], out[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  SetNonBlocking(in[0]);
  int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_t pid = Spawn({}, "", "", in[0], out[1], devnull);
  ::close(in[0]);
  ::close(out[1]);
  ::close(devnull);
  // Each line is written only once trovel waits on the empty pipe (or has
  // given up on it, which is the fault).
  auto state = [&] {
    // A trovel that took the empty pipe for a read error would leave copyStdin and end, giving
    // 'Z'. One that kept retrying without sleeping would be seen running, and the assertion below
    // would fail after the timeout.
    char st = 0;
    Eventually([&] {
      st = ProcessState(pid);
      return st == 'S' || st == 'Z';
    });
    return st;
  };
  const std::string lines[] = {"=== RUN   TestA\n", "--- PASS: TestA (0.01s)\n", "PASS\n"};
  for (const std::string& line : lines) {
    ASSERT_EQ(state(), 'S') << "trovel gave up on the empty pipe";
    ASSERT_EQ(::write(in[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  ::close(in[1]);
  EXPECT_EQ(ReadAll(out[0]), R"({"Action":"run","Test":"TestA"})"
                             "\n"
                             R"({"Action":"output","Test":"TestA","Output":"=== RUN   TestA\n"})"
                             "\n"
                             R"({"Action":"output","Test":"TestA","Output":"--- PASS: TestA (0.01s)\n"})"
                             "\n"
                             R"({"Action":"pass","Test":"TestA"})"
                             "\n"
                             R"({"Action":"output","Output":"PASS\n"})"
                             "\n"
                             R"({"Action":"pass"})"
                             "\n");
  EXPECT_EQ(Wait(pid), 0);
  ::close(out[0]);
}

TEST(TrovelCmdTest, AReaderThatLeavesEarly) {
  TempDir tmp;
  const fs::path errFile = tmp.Path("err"), done = tmp.Path("done");
  // Reads the first 100 bytes of the events, then closes its end of the
  // pipe, as `head -c 100` would.
  const auto readAndLeave = [](int fd) {
    char buf[100];
    size_t got = 0;
    // A read may return fewer bytes than asked for, so the loop goes on until the buffer is full
    // or the stream ends.
    for (ssize_t n; got < sizeof buf && (n = ::read(fd, buf + got, sizeof buf - got)) > 0;) got += size_t(n);
    EXPECT_EQ(got, sizeof buf);
    ::close(fd);
  };
  // Standard input: trovel stops reading and ends while its input is still
  // open. The events of the input written so far fill the pipe many times.
  {
    int in[2], out[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    // O_CLOEXEC also keeps the read end out of trovel. With a reader of its own still open, the
    // pipe would never count as broken.
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    int errFd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_t pid = Spawn({}, "", "", in[0], out[1], errFd);
    ::close(in[0]);
    ::close(out[1]);
    ::close(errFd);
    std::string lines;
    // The input is 30000 bytes, which a Linux pipe of the default 64 KB takes without blocking
    // this write. The events are far larger: "0" and its line feed become 35 bytes, and the whole
    // comes to over 200000.
    for (int i = 0; lines.size() < 30000; i++) lines += std::to_string(i) + "\n";
    ASSERT_EQ(::write(in[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    readAndLeave(out[0]);
    // in[1] is still open here, so the end of input cannot be the reason trovel stops; only the
    // failed output can.
    EXPECT_TRUE(Eventually([&] { return Ended(pid); })) << "trovel went on reading";
    if (!Ended(pid)) ::kill(pid, SIGKILL);
    EXPECT_EQ(Wait(pid), 1);
    EXPECT_EQ(ReadFileBytes(errFile.string()), "trovel: write standard output: Broken pipe\n");
    ::close(in[1]);
  }
  // A program: it writes far more than a pipe holds after the reader has
  // gone, and still runs to its end.
  {
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int errFd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The flood is over 2 MB and `pidfile` follows it, so the file `done` proves that trovel went
    // on reading after its own output had failed. The program's exit 0 still leaves trovel with
    // status 1.
    pid_t pid = Spawn({kProg, "flood", "50000", "pidfile", done.string(), "exit", "0"}, "", "", devnull, out[1], errFd);
    ::close(out[1]);
    ::close(devnull);
    ::close(errFd);
    readAndLeave(out[0]);
    EXPECT_EQ(Wait(pid), 1);
    EXPECT_TRUE(fs::exists(done)) << "the program did not run to its end";
    EXPECT_EQ(ReadFileBytes(errFile.string()), "trovel: write standard output: Broken pipe\n");
  }
}

}  // namespace
