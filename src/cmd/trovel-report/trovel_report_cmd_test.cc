// End-to-end tests of the trovel-report binary: options and exit statuses,
// the replacement of the JUnit file and the page, run mode through the
// converter with a stand-in test program, signals, and the status line and
// colour on a real terminal.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "testing/support.h"

namespace {

using zu::testing::ShellQuote;

std::string binDir() {
  const char* dir = std::getenv("ZU_BIN_DIR");
  return dir ? dir : "bin";
}
const std::string kReport = binDir() + "/trovel-report";
const std::string kTrovel = binDir() + "/trovel";
const std::string kProg = TROVEL_TESTPROG;

std::string ev(std::string_view action, std::string_view test = "", std::string_view output = "") {
  std::string s = "{\"Action\":\"" + std::string(action) + "\",\"Package\":\"p\"";
  if (!test.empty()) s += ",\"Test\":\"" + std::string(test) + "\"";
  if (!output.empty()) s += ",\"Output\":\"" + std::string(output) + "\"";
  return s + "}\n";
}

const std::string kPassing = ev("run", "TestA") + ev("pass", "TestA") + ev("pass");

TEST(TrovelReportCmd, OptionsAndExitStatuses) {
  zu::testing::TempDir dir;
  const std::string passing = dir.Write("passing.json", kPassing);
  const struct {
    std::string args, input;
    int status;
    std::string out, err;  // expected beginning of each ("" for empty)
  } cases[] = {
      // A line per test as it ends, then the summary.
      {"", kPassing, 0, "PASS  p  TestA\n\nok        p", ""},
      {"-quiet", kPassing, 0, "Total: 1 test (1 passed, 0 failed, 0 skipped) in 0.00 s\n", ""},
      {"-lines packages", kPassing, 0, "ok        p  1 passed, 0 failed, 0 skipped (0.00s)\n\nok        p", ""},
      {"-lines dots", kPassing + kPassing, 0, "..\n\nok        p", ""},
      {"-lines output",
       ev("run", "TestA") + ev("output", "TestA", "=== RUN   TestA\\n") + ev("pass", "TestA") + ev("pass"), 0,
       "=== RUN   TestA\n\nok        p", ""},
      {ShellQuote(passing) + " - " + ShellQuote(passing), kPassing, 0, "PASS  p  TestA\nPASS  p  TestA\nPASS", ""},
      {"", ev("run", "TestA") + ev("fail", "TestA") + ev("fail"), 1, "FAIL  p  TestA\n\nFAIL      p", ""},
      {"", "", 1, "Total: 0 tests", ""},
      {"", kPassing + "garbage\n", 1, "PASS  p  TestA\n\nok        p", ""},
      {"", ev("run", "TestA") + ev("pass", "TestA"), 1, "PASS  p  TestA\n\nFAIL      p  0.00 s  (no final event)", ""},
      // A package that fails with no failing test, and a test that never ends.
      {"", ev("run", "TestA") + ev("pass", "TestA") + ev("fail"), 1, "PASS  p  TestA\n\nFAIL      p", ""},
      {"", ev("run", "TestA") + ev("pass"), 1,
       "FAIL  p  TestA (did not finish)\n\nFAIL      p  0.00 s\n\n--- DID NOT FINISH: TestA (p)", ""},
      // Attempts: a test that passed when run again passes unless -flaky fail; so
      // does one whose first attempt crashed; the last stream decides.
      {"-lines packages",
       ev("run", "TestA") + ev("fail", "TestA") + ev("fail") + ev("run", "TestA") + ev("pass", "TestA") + ev("pass"), 0,
       "FAIL      p  0 passed, 1 failed, 0 skipped (0.00s)\nok        p  0 passed, 1 flaky, 0 failed, 0 skipped "
       "(0.00s)\n\n"
       "ok        p  0.00 s  (2 attempts)\n\n--- FLAKY: TestA (p; passed on attempt 2/2)\n",
       ""},
      {"-flaky fail",
       ev("run", "TestA") + ev("fail", "TestA") + ev("fail") + ev("run", "TestA") + ev("pass", "TestA") + ev("pass"), 1,
       "FAIL  p  TestA\nPASS  p  TestA\n\nFAIL      p  0.00 s  (2 attempts)", ""},
      {"-flaky pass -quiet", ev("run", "TestA") + ev("fail") + ev("run", "TestA") + ev("pass", "TestA") + ev("pass"), 0,
       "\n--- FLAKY: TestA (p; passed on attempt 2/2)", ""},
      {"-lines dots", ev("run", "TestA") + ev("fail", "TestA") + ev("fail") + ev("run", "TestA") + ev("pass", "TestA"),
       1, "F.\n\nFAIL      p  0.00 s  (2 attempts)  (no final event)", ""},
      {"-flaky sometimes", "", 2, "", "trovel-report: invalid value \"sometimes\" for -flaky\nusage:"},
      {"-version", "", 0, "trovel-report 2.0.0\n", ""},
      {"-h", "", 2, "", "usage: trovel-report [options] [file ...]\n"},
      {"-nosuch", "", 2, "", "flag provided but not defined: -nosuch\nusage:"},
      {"-parents some", "", 2, "", "trovel-report: invalid value \"some\" for -parents\nusage:"},
      {"-slowest x", "", 2, "", "trovel-report: invalid value \"x\" for -slowest\nusage:"},
      {"-color blue", "", 2, "", "trovel-report: invalid value \"blue\" for -color\nusage:"},
      {"-lines all", "", 2, "", "trovel-report: invalid value \"all\" for -lines\nusage:"},
      {"-max-output 1k", "", 2, "", "trovel-report: invalid value \"1k\" for -max-output\nusage:"},
      {"-max-output 1073741825", "", 2, "", "trovel-report: invalid value \"1073741825\" for -max-output\nusage:"},
      {"-json x.json", "", 2, "", "trovel-report: -json needs a program"},
      {"-shard 1/2", "", 2, "", "trovel-report: -shard needs a program"},
      {"-test-timeout 1s -slow 1m -- true", "", 0, "no tests", ""},
      {"-test-timeout 5x -- true", "", 2, "", "trovel-report: -test-timeout \"5x\": unknown unit x"},
      {"-shard 3/2 -- true", "", 2, "", "trovel-report: -shard \"3/2\": K must be from 1 to N"},
      {"-shard-times t.json -- true", "", 2, "", "trovel-report: -shard-times needs -shard"},
      {"-retries 2", "", 2, "", "trovel-report: -retries needs a program"},
      {"-retries x -- true", "", 2, "", "trovel-report: invalid value \"x\" for -retries\nusage:"},
      {"-retries 1 -retries-max 0 -- true", "", 0, "no tests", ""},
      {"--", "", 2, "", "trovel-report: no program after --\nusage:"},
      {ShellQuote(passing) + " nosuch.json", "", 2, "", "trovel-report: open nosuch.json: No such file or directory\n"},
      {".", "", 2, "Total: 0 tests", "trovel-report: read .: Is a directory\n"},
      {"-json no/such/x.json -- " + ShellQuote(kProg), "", 2, "", "trovel-report: open no/such/x.json."},
      {"-junit " + ShellQuote(dir.Path("no/such/dir/r.xml")), kPassing, 2, "",
       "trovel-report: open " + dir.Path("no/such/dir/r.xml.")},
      // The page is written at the end: the summary comes all the same.
      {"-html " + ShellQuote(dir.Path("no/such/dir/r.html")), kPassing, 2, "PASS  p  TestA\n\nok        p",
       "trovel-report: open " + dir.Path("no/such/dir/r.html.")},
  };
  for (const auto& c : cases) {
    const std::string in = dir.Write("stdin", c.input);
    const zu::testing::Outcome o =
        zu::testing::RunCaptured(ShellQuote(kReport) + " " + c.args + " <" + ShellQuote(in), dir.dir());
    EXPECT_EQ(o.status, c.status) << c.args << "\n" << o.out << o.err;
    EXPECT_TRUE(o.out.starts_with(c.out)) << c.args << "\n" << o.out;
    EXPECT_TRUE(o.err.starts_with(c.err)) << c.args << "\n" << o.err;
    if (c.err.empty()) {
      EXPECT_EQ(o.err, "") << c.args;
    }
    if (c.out.empty()) {
      EXPECT_EQ(o.out, "") << c.args;
    }
  }
}

TEST(TrovelReportCmd, TheJUnitFileIsReplacedWholeOrNotAtAll) {
  zu::testing::TempDir dir;
  const std::string xml = dir.Write("r.xml", "old report");
  const std::string fifo = dir.Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // While the events still come, readers of r.xml see the old report.
  const std::string script = ShellQuote(kReport) + " -junit r.xml fifo >/dev/null & exec 3>fifo; printf %s " +
                             ShellQuote(ev("run", "TestA")) + " >&3; sleep 0.3; cat r.xml; echo; printf %s " +
                             ShellQuote(ev("pass", "TestA") + ev("pass")) + " >&3; exec 3>&-; wait $!";
  zu::testing::Outcome o = zu::testing::RunCaptured("cd " + ShellQuote(dir.dir()) + "; " + script, dir.dir());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "old report\n");
  EXPECT_NE(zu::testing::ReadFileBytes(xml).find("<testcase classname=\"p\" name=\"TestA\""), std::string::npos);

  // A name that may not take the report (a directory) fails with 2,
  // before anything is read.
  ASSERT_TRUE(dir.Run("mkdir taken && echo keep >taken/f"));
  o = zu::testing::RunCaptured("cd " + ShellQuote(dir.dir()) + " && " + ShellQuote(kReport) + " -junit taken <" +
                                   ShellQuote(dir.Write("in", kPassing)),
                               dir.dir());
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.out, "");
  EXPECT_TRUE(o.err.starts_with("trovel-report: write taken: is a directory; a report replaces only")) << o.err;
  EXPECT_EQ(zu::testing::ReadFileBytes(dir.Path("taken/f")), "keep\n");

  // A report that cannot be written whole (here the file size limit stops
  // it, with SIGXFSZ ignored) fails with 2 and leaves the old report.
  std::string big = ev("run", "TestBig");
  for (int i = 0; i < 2000; i++) big += ev("output", "TestBig", std::string(400, 'x') + "\\n");
  big += ev("fail", "TestBig") + ev("fail");
  dir.Write("big.json", big);
  o = zu::testing::RunCaptured("cd " + ShellQuote(dir.dir()) + " && trap '' XFSZ && ulimit -f 200 && " +
                                   ShellQuote(kReport) + " -junit r.xml big.json >/dev/null",
                               dir.dir());
  EXPECT_EQ(o.status, 2);
  EXPECT_TRUE(o.err.starts_with("trovel-report: write r.xml.")) << o.err;
  EXPECT_TRUE(o.err.ends_with(": File too large\n")) << o.err;
  EXPECT_NE(zu::testing::ReadFileBytes(xml).find("name=\"TestA\""), std::string::npos);

  // No temporary file is left behind by either failure.
  for (const auto& f : std::filesystem::directory_iterator(dir.dir())) {
    const std::string name = f.path().filename().string();
    EXPECT_FALSE(name.starts_with("taken.") || name.starts_with("r.xml.")) << name;
  }
}

TEST(TrovelReportCmd, ThePageIsReplacedWholeOrNotAtAll) {
  zu::testing::TempDir dir;
  const std::string page = dir.Write("r.html", "old page");
  const std::string in = dir.Write("in", kPassing);
  auto run = [&](const std::string& args) {
    return zu::testing::RunCaptured(
        "cd " + ShellQuote(dir.dir()) + " && " + ShellQuote(kReport) + " " + args + " >/dev/null", dir.dir());
  };
  // Beside the JUnit file, and without times, without a timeline.
  zu::testing::Outcome o = run("-junit r.xml -html r.html in");
  EXPECT_EQ(o.status, 0) << o.err;
  std::string html = zu::testing::ReadFileBytes(page);
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>")) << html;
  EXPECT_TRUE(html.ends_with("</html>\n"));
  EXPECT_NE(html.find("<td class=\"n\">TestA</td><td class=\"r\">passed</td>"), std::string::npos);
  EXPECT_NE(html.find("class=\"notimes\""), std::string::npos);
  EXPECT_NE(zu::testing::ReadFileBytes(dir.Path("r.xml")).find("name=\"TestA\""), std::string::npos);

  // A name that may not take the page fails with 2 before anything is
  // read: no report is written.
  ASSERT_TRUE(dir.Run("rm r.xml && mkdir taken && echo keep >taken/f"));
  o = run("-junit r.xml -html taken in");
  EXPECT_EQ(o.status, 2);
  EXPECT_TRUE(o.err.starts_with("trovel-report: write taken: is a directory;")) << o.err;
  EXPECT_EQ(zu::testing::ReadFileBytes(dir.Path("taken/f")), "keep\n");
  EXPECT_FALSE(std::filesystem::exists(dir.Path("r.xml")));

  // A page that cannot be written whole leaves the old one.
  std::string big = ev("run", "TestBig");
  for (int i = 0; i < 2000; i++) big += ev("output", "TestBig", std::string(400, 'x') + "\\n");
  big += ev("fail", "TestBig") + ev("fail");
  dir.Write("big.json", big);
  o = zu::testing::RunCaptured("cd " + ShellQuote(dir.dir()) + " && trap '' XFSZ && ulimit -f 200 && " +
                                   ShellQuote(kReport) + " -html r.html big.json >/dev/null",
                               dir.dir());
  EXPECT_EQ(o.status, 2);
  EXPECT_TRUE(o.err.starts_with("trovel-report: write r.html.")) << o.err;
  EXPECT_EQ(zu::testing::ReadFileBytes(page), html);
  for (const auto& f : std::filesystem::directory_iterator(dir.dir())) {
    const std::string name = f.path().filename().string();
    EXPECT_FALSE(name.starts_with("taken.") || name.starts_with("r.html.") || name.starts_with("r.xml.")) << name;
  }
}

// The report files as a user other than root (CI runs as root, which may
// write where others may not): the null device and a FIFO written where
// they are, a link followed to the file it names, standard output, and a
// block device refused.
TEST(TrovelReportCmd, ReportFilesReplaceOnlyRegularFiles) {
  // A command as the user "nobody", through setpriv when this is root.
  std::string prefix;
  if (::geteuid() == 0) {
    prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups -- ";
    if (zu::testing::RunCaptured(prefix + "true", zu::testing::TempDir().dir()).status != 0) {
      GTEST_SKIP() << "cannot leave root here";
    }
  }
  zu::testing::TempDir dir, tmp, capture;
  ASSERT_TRUE(dir.Run("chmod 777 . && mkdir -m 777 sub && ln -s sub/r.xml link && mkfifo -m 666 fifo"));
  ASSERT_TRUE(tmp.Run("chmod 777 ."));
  const std::string in = dir.Write("in.json", kPassing);
  // A block device: made here by root, or the first loop device.
  std::string block;
  if (::geteuid() == 0 && dir.Run("mknod block b 7 200")) {
    block = dir.Path("block");
  } else if (struct stat st; ::stat("/dev/loop0", &st) == 0 && S_ISBLK(st.st_mode)) {
    block = "/dev/loop0";
  }
  auto run = [&](const std::string& args) {
    return zu::testing::RunCaptured("cd " + ShellQuote(dir.dir()) + " && TMPDIR=" + ShellQuote(tmp.dir()) + " " +
                                        prefix + ShellQuote(kReport) + " " + args,
                                    capture.dir());
  };
  ASSERT_NE(zu::testing::RunCaptured(prefix + "id -u", capture.dir()).out, "0\n");

  // The null device takes the report and stays the null device.
  zu::testing::Outcome o = run("-junit /dev/null -html /dev/null in.json");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(o.out.starts_with("PASS  p  TestA\n\nok        p")) << o.out;
  struct stat st;
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  // A FIFO with a reader gets the report; a link's file is replaced and
  // the link stays.
  o = run("-junit fifo in.json & timeout 10 cat " + ShellQuote(dir.Path("fifo")) + " >" + ShellQuote(dir.Path("got")) +
          "; wait $!");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(zu::testing::ReadFileBytes(dir.Path("got")).starts_with("<?xml")) << o.err;
  o = run("-junit link in.json");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("link")));
  EXPECT_NE(zu::testing::ReadFileBytes(dir.Path("sub/r.xml")).find("name=\"TestA\""), std::string::npos);

  // "-" is standard output, and the summary goes to standard error; two
  // reports cannot share it.
  o = run("-junit - in.json");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(o.out.starts_with("<?xml version=\"1.0\"")) << o.out;
  EXPECT_TRUE(o.out.ends_with("</testsuites>\n"));
  EXPECT_TRUE(o.err.starts_with("PASS  p  TestA\n\nok        p")) << o.err;
  o = run("-html /dev/stdout in.json");
  EXPECT_TRUE(o.out.starts_with("<!DOCTYPE html>")) << o.out;
  EXPECT_NE(o.err.find("Total: 1 test ("), std::string::npos) << o.err;
  o = run("-junit - -html /dev/stdout in.json");
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "trovel-report: at most one of -junit, -html, -markdown and -json can go to standard output\n");

  // A block device is refused before anything is read.
  if (!block.empty()) {
    o = run("-junit " + ShellQuote(block) + " in.json");
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(o.err.starts_with("trovel-report: write " + block + ": is a block device; ")) << o.err;
  }

  // Nothing was made beside any of them, nor left in the temporary
  // directory the null device's and the FIFO's spools went to.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.dir())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::vector<std::string> want = {"fifo", "got", "in.json", "link", "sub"};
  if (block == dir.Path("block")) want.insert(want.begin(), "block");
  EXPECT_EQ(names, want);
  for (const auto& e : std::filesystem::directory_iterator(dir.Path("sub"))) {
    EXPECT_EQ(e.path().filename(), "r.xml");
  }
  EXPECT_TRUE(std::filesystem::is_empty(tmp.dir()));
  for (const auto& e : std::filesystem::directory_iterator("/dev")) {
    EXPECT_FALSE(e.path().filename().string().starts_with("null.")) << e.path();
  }
}

// The event lines with every time stamp blanked out, and the run's own
// elapsed time on the final event (the one without a test): what differs
// from one run to the next.
std::string withoutTimes(const std::string& events) {
  const std::string s = std::regex_replace(events, std::regex(R"re("Time":"[^"]*")re"), "\"Time\":\"\"");
  std::string out;
  for (size_t at = 0; at < s.size();) {
    const size_t end = std::min(s.find('\n', at), s.size());
    std::string line = s.substr(at, end - at);
    const size_t e = line.find("\"Elapsed\":");
    if (e != std::string::npos && line.find("\"Test\":") == std::string::npos) {
      line = line.substr(0, e) + "\"Elapsed\":0}";
    }
    out += line + "\n";
    at = end + 1;
  }
  return out;
}

TEST(TrovelReportCmd, RunMode) {
  zu::testing::TempDir dir;
  const std::string text =
      "=== RUN   TestA\n    a.t:3: got <nil>\n--- FAIL: TestA (0.25s)\n=== RUN   TestB\n--- PASS: TestB (0.00s)\n"
      "FAIL\n";
  const struct {
    std::string program;  // the program and its arguments, quoted
    int status;
    std::string inXml;
  } cases[] = {
      {ShellQuote(kProg) + " out " + ShellQuote(text) + " exit 1", 1,
       "<testcase classname=\"pkg\" name=\"TestA\" time=\"0.250\">\n      <failure message=\"Failed\" type=\"failed\">"
       "=== RUN   TestA\n    a.t:3: got &lt;nil&gt;\n--- FAIL: TestA (0.25s)\n</failure>"},
      {ShellQuote(kProg) + " out " + ShellQuote("=== RUN   TestA\n--- PASS: TestA (0.00s)\nPASS\n"), 0,
       "<testsuites tests=\"1\" failures=\"0\" errors=\"0\" skipped=\"0\""},
      // Killed in the middle of a test: the test did not finish, and the
      // program's end is said after its output.
      {ShellQuote(kProg) + " out " + ShellQuote("=== RUN   TestHang\nworking\n") + " kill 9", 1,
       "name=\"TestHang\" time=\"0.000\">\n      <error message=\"did not finish\" type=\"unfinished\">=== RUN   "
       "TestHang\nworking\nkilled by signal KILL\n</error>"},
      // Every test passed and the program exited 3.
      {ShellQuote(kProg) + " out " + ShellQuote("=== RUN   TestA\n--- PASS: TestA (0.00s)\nPASS\n") + " exit 3", 1,
       "<failure message=\"Failed\" type=\"package-failed\">PASS\nexit status 3\n</failure>"},
      // A program that cannot start fails as a package.
      {"./no-such-program", 1, "name=\"(package)\""},
  };
  const std::string progName = kProg.substr(kProg.rfind('/') + 1);
  for (const auto& c : cases) {
    const zu::testing::Outcome o =
        zu::testing::RunCaptured("cd " + ShellQuote(dir.dir()) + " && " + ShellQuote(kReport) +
                                     " -junit r.xml -html r.html -json r.json -p pkg -- " + c.program,
                                 dir.dir());
    EXPECT_EQ(o.status, c.status) << c.program << o.out << o.err;
    EXPECT_EQ(o.err, "");
    const std::string xml = zu::testing::ReadFileBytes(dir.Path("r.xml"));
    EXPECT_NE(xml.find(c.inXml), std::string::npos) << xml;
    // Each suite names the program, without where it lives or its arguments.
    const std::string program = c.program.starts_with("./") ? "no-such-program" : progName;
    EXPECT_NE(
        xml.find("    <properties>\n      <property name=\"program\" value=\"" + program + "\"/>\n    </properties>\n"),
        std::string::npos)
        << xml;
    EXPECT_EQ(xml.find(kProg), std::string::npos) << xml;
    // The events of a run have times, so the page has its timeline.
    const std::string html = zu::testing::ReadFileBytes(dir.Path("r.html"));
    EXPECT_NE(html.find("<section id=\"timeline\">"), std::string::npos) << c.program;
    EXPECT_EQ(html.find("class=\"notimes\""), std::string::npos) << c.program;
    // The kept events are those trovel writes, time stamps aside.
    const zu::testing::ShResult trovel = zu::testing::Sh("cd " + ShellQuote(dir.dir()) + " && " + ShellQuote(kTrovel) +
                                                         " -t -p pkg " + c.program + " 2>/dev/null");
    EXPECT_EQ(withoutTimes(zu::testing::ReadFileBytes(dir.Path("r.json"))), withoutTimes(trovel.out)) << c.program;
  }
  // Without -p the package is the program's file name without .test: in
  // the reports and in the kept events, as -p would give it.
  ASSERT_TRUE(dir.Run("cp " + ShellQuote(kProg) + " demo.test"));
  const zu::testing::Outcome o = zu::testing::RunCaptured(
      "cd " + ShellQuote(dir.dir()) + " && " + ShellQuote(kReport) + " -junit r.xml -json r.json -- ./demo.test out " +
          ShellQuote("=== RUN   TestA\n--- PASS: TestA (0.00s)\nPASS\n"),
      dir.dir());
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("PASS  demo  TestA (0.00s)\n\nok        demo  "), std::string::npos) << o.out;
  EXPECT_NE(zu::testing::ReadFileBytes(dir.Path("r.xml")).find("<testsuite name=\"demo\""), std::string::npos);
  const zu::testing::ShResult trovel =
      zu::testing::Sh("cd " + ShellQuote(dir.dir()) + " && " + ShellQuote(kTrovel) + " -t -p demo ./demo.test out " +
                      ShellQuote("=== RUN   TestA\n--- PASS: TestA (0.00s)\nPASS\n"));
  EXPECT_EQ(withoutTimes(zu::testing::ReadFileBytes(dir.Path("r.json"))), withoutTimes(trovel.out));
}

TEST(TrovelReportCmd, SignalsStillGiveTheReport) {
  zu::testing::TempDir dir;
  const std::string begun = ev("run", "TestA") + ev("output", "TestA", "half way\\n");
  // Reading a FIFO that stays open: the reporter itself is stopped.
  auto fileMode = [&](const std::string& signal) {
    return "mkfifo fifo; " + ShellQuote(kReport) + " -junit r.xml -html r.html fifo >out & exec 3>fifo; printf %s " +
           ShellQuote(begun) + " >&3; sleep 0.3; kill -" + signal + " $!; wait $!; echo status $?";
  };
  // Run mode with a program that outlives the first signal: it catches
  // SIGTERM, and names each stage in a pid file so that the script sends the
  // second signal only after the first has reached it. The second kills it,
  // and then the report is written as for the first. A grandchild holding
  // the pipe (its "late-grandchild" would come three seconds on) is not waited
  // for.
  const std::string outlives = " out " + ShellQuote("=== RUN   TestA\nhalf way\n") +
                               " trap 15 'got TERM\n' pidfile p1 sleep 20000 pidfile p2 sleep 20000";
  auto twice = [&](const std::string& before, const std::string& signal) {
    return ShellQuote(kReport) + " -junit r.xml -html r.html -- " + ShellQuote(kProg) + before + outlives +
           " >out & until [ -s p1 ]; do sleep 0.01; done; kill -" + signal +
           " $!; until [ -s p2 ]; do sleep 0.01; done; kill -" + signal + " $!; wait $!; echo status $?";
  };
  const struct {
    const char* what;
    std::string script;
    std::string alsoInXml;
  } cases[] = {
      {"file mode, TERM", fileMode("TERM"), ""},
      {"file mode, HUP", fileMode("HUP"), ""},
      {"file mode, INT", fileMode("INT"), ""},
      // The signal goes on to the program, which ends; then the report. (A
      // shell starts background jobs with SIGINT ignored, which the relay
      // then leaves alone, as the program would.)
      {"run mode",
       ShellQuote(kReport) + " -junit r.xml -html r.html -- " + ShellQuote(kProg) + " out " +
           ShellQuote("=== RUN   TestA\nhalf way\n") +
           " sleep 20000 >out & sleep 0.5; kill -TERM $!; "
           "wait $!; echo status $?",
       ""},
      {"run mode, TERM twice", twice("", "TERM"), "got TERM\n"},
      {"run mode, a grandchild holds the pipe", twice(" grandchild 3000 late-grandchild", "TERM"), "got TERM\n"},
      // timeout signals its child, then the whole process group: two at once.
      {"run mode under timeout",
       "timeout --preserve-status -s TERM 0.5 " + ShellQuote(kReport) + " -junit r.xml -html r.html -- " +
           ShellQuote(kProg) + outlives + " >out; echo status $?",
       ""},
  };
  for (const auto& c : cases) {
    (void)dir.Run("rm -f fifo r.xml r.html out p1 p2");
    const zu::testing::Outcome o = zu::testing::RunCaptured("cd " + ShellQuote(dir.dir()) + "; " + c.script, dir.dir());
    EXPECT_EQ(o.out, "status 1\n") << c.what << o.err;
    const std::string xml = zu::testing::ReadFileBytes(dir.Path("r.xml"));
    EXPECT_NE(xml.find("<error message=\"did not finish\" type=\"unfinished\">"), std::string::npos) << c.what << xml;
    EXPECT_NE(xml.find("half way\n"), std::string::npos) << c.what;
    EXPECT_NE(xml.find(c.alsoInXml), std::string::npos) << c.what << xml;
    EXPECT_EQ(xml.find("late-grandchild"), std::string::npos) << c.what << xml;
    // The page as well, with the test that did not finish.
    const std::string html = zu::testing::ReadFileBytes(dir.Path("r.html"));
    EXPECT_NE(html.find("--- DID NOT FINISH:</span> TestA"), std::string::npos) << c.what << html;
    EXPECT_NE(zu::testing::ReadFileBytes(dir.Path("out")).find("1 did not finish"), std::string::npos) << c.what;
    // Each report says that the run was interrupted, and by what.
    const std::string out = zu::testing::ReadFileBytes(dir.Path("out"));
    EXPECT_NE(out.find("\ninterrupted by SIG"), std::string::npos) << c.what << out;
    EXPECT_NE(xml.find("interrupted by SIG"), std::string::npos) << c.what;
    EXPECT_NE(html.find("interrupted by SIG"), std::string::npos) << c.what;
    // Nothing is left beside the report.
    EXPECT_TRUE(dir.Run("! ls | grep -e '\\.spool$' -e '\\.tmp$'")) << c.what;
  }
}

// Reads what arrives on `fd` for `ms` milliseconds, or up to its end. (The
// status line is redrawn all the while, so a pause never comes.)
std::string readFor(int fd, int ms) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return got;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return got;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return got;
    got.append(buf, static_cast<size_t>(n));
  }
}

TEST(TrovelReportCmd, StatusLineOnATerminal) {
  zu::testing::TempDir dir;
  const std::string fifo = dir.Path("fifo");
  const std::string out = dir.Path("out");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int term = -1;
  const pid_t pid = ::forkpty(&term, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Standard error stays on the terminal; the summary goes to a file.
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 1);
    ::execl(kReport.c_str(), kReport.c_str(), fifo.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const int events = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(events, 0);
  const std::string first = ev("run", "TestOK") + ev("pass", "TestOK") + ev("run", "TestSlow");
  const auto written = std::chrono::steady_clock::now();
  ASSERT_EQ(::write(events, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  const std::string during = readFor(term, 600);
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - written).count();
  // The test's time counts from its run event: it grows, and never passes
  // the time since the event was written.
  std::vector<double> shown;
  const std::regex line("\r\x1b\\[K1 passed, 0 failed, 0 skipped; running TestSlow \\(([0-9]+\\.[0-9]{2}) s\\)");
  for (auto it = std::sregex_iterator(during.begin(), during.end(), line); it != std::sregex_iterator(); ++it) {
    shown.push_back(std::stod((*it)[1].str()));
  }
  ASSERT_FALSE(shown.empty()) << during;
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << during;
  EXPECT_GE(shown.back(), 0.1) << during;
  EXPECT_LE(shown.back(), waited + 0.01) << during;
  // At most ten redraws a second.
  size_t redraws = 0;
  for (size_t at = during.find("\r\x1b[K"); at != std::string::npos; at = during.find("\r\x1b[K", at + 1)) redraws++;
  EXPECT_LE(redraws, 7u);
  const std::string last = ev("pass", "TestSlow") + ev("pass");
  ASSERT_EQ(::write(events, last.data(), last.size()), static_cast<ssize_t>(last.size()));
  ::close(events);
  const std::string after = readFor(term, 2000);
  int st = 0;
  ASSERT_EQ(::waitpid(pid, &st, 0), pid);
  ::close(term);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  // The line is cleared at the end, and the summary is not on the terminal.
  EXPECT_TRUE((during + after).ends_with("\r\x1b[K")) << during + after;
  EXPECT_NE(zu::testing::ReadFileBytes(out).find("Total: 2 tests (2 passed"), std::string::npos);
}

// A transcript that tries to drive the terminal from every place the
// reports show: test and package names, output, and lines that are not
// events; and enough failures to pass the Markdown's size.
TEST(TrovelReportCmd, HostileTranscript) {
  zu::testing::TempDir dir;
  const std::string name = "Test\\u001b]0;pwned\\u0007\\u001b[2J\\u202eevil\\nFAIL";
  std::string in = ev("run", name) +
                   ev("output", name,
                      "\\u001b[1A\\u001b[2K\\u001b[31mred\\u001b[0m\\rcover\\u0000\\u0007\\u009b2J\\u009d0;t\\u0007"
                      "\\u2066x\\u2069 ```\\n</details>\\n") +
                   ev("fail", name) + "make: *** [all] Error 1\n" + "\x1b]0;title\x07\x1b[2Jjunk \xff\xc2\x9b" +
                   "6n\n" + std::string(300, 'z') + "\n";
  for (int i = 0; i < 2500; i++) {
    const std::string t = "TestMany" + std::to_string(i);
    in += ev("run", t) + ev("output", t, std::string(1000, 'o') + "\\n") + ev("fail", t);
  }
  in += ev("fail");
  dir.Write("in.json", in);
  const zu::testing::Outcome o = zu::testing::RunCaptured(
      "cd " + ShellQuote(dir.dir()) + " && " + ShellQuote(kReport) + " -color always -markdown s.md in.json",
      dir.dir());
  EXPECT_EQ(o.status, 1) << o.err;
  // Standard output holds colours and text only: the title, the erases,
  // the C1 CSI and OSC gone; NUL, BEL, the CR inside the line, the bidi
  // characters and the byte that is not UTF-8 shown.
  const std::string rid = std::regex_replace(o.out, std::regex("\x1b\\[[0-9;]*m"), "");
  EXPECT_EQ(rid.find('\x1b'), std::string::npos);
  EXPECT_EQ(rid.find('\x07'), std::string::npos);
  EXPECT_EQ(rid.find('\0'), std::string::npos);
  EXPECT_EQ(rid.find("\xc2\x9b"), std::string::npos);
  EXPECT_EQ(rid.find("\r"), std::string::npos);
  EXPECT_NE(rid.find("FAIL  p  Test\\u202eevil\\nFAIL\n"), std::string::npos) << rid.substr(0, 400);
  EXPECT_NE(rid.find("--- FAIL: Test\\u202eevil\\nFAIL (p)\nred\\rcover\\x00\\x07\\u2066x\\u2069 ```\n</details>\n"),
            std::string::npos)
      << rid.substr(0, 2000);
  // The lines that are not events, with what they said, made safe, the
  // long one cut.
  EXPECT_NE(rid.find("  in.json:4: not valid JSON: make: *** [all] Error 1\n"), std::string::npos);
  EXPECT_NE(rid.find("  in.json:5: not valid JSON: junk \\xff\n"), std::string::npos);
  EXPECT_NE(rid.find("  in.json:6: not valid JSON: " + std::string(200, 'z') + " [...]\n"), std::string::npos);
  EXPECT_NE(rid.find("Total: 2501 tests (0 passed, 2501 failed, 0 skipped) in 0.00 s; 3 lines that are not events\n"),
            std::string::npos);
  // The Markdown: within 1 MiB with a line saying what it left out, no
  // HTML outside its fences, and the fences closed.
  const std::string md = zu::testing::ReadFileBytes(dir.Path("s.md"));
  EXPECT_LE(md.size(), size_t{1} << 20);
  EXPECT_GT(md.size(), size_t{1} << 19);
  EXPECT_NE(md.find("\n_Left out to keep this page within 1048576 bytes: "), std::string::npos);
  EXPECT_EQ(md.find('\x1b'), std::string::npos);
  EXPECT_NE(md.find("#### FAIL: Test\\\\u202eevil\\\\nFAIL (p)\n\n````text\n"), std::string::npos) << md.substr(0, 800);
  std::string fence;
  for (size_t at = 0; at < md.size();) {
    const size_t nl = md.find('\n', at);
    const std::string line = md.substr(at, nl - at);
    at = nl + 1;
    if (fence.empty() && line.starts_with("```")) {
      fence = line.substr(0, line.find_first_not_of('`'));
    } else if (!fence.empty() && line == fence) {
      fence.clear();
    } else if (fence.empty()) {
      EXPECT_EQ(line.find('<'), std::string::npos) << line;
    }
  }
  EXPECT_TRUE(fence.empty());
}

// The columns a line of the terminal's text takes: SGR sequences none,
// every other character one (the test's names are ASCII).
size_t columnsOf(const std::string& s) {
  const std::string plain = std::regex_replace(s, std::regex("\x1b\\[[0-9;]*m"), "");
  size_t n = 0;
  for (char c : plain) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The status lines in `out`: each text drawn after "\r\x1b[K" up to the
// next carriage return or line feed, when it holds the counts.
std::vector<std::string> statusLines(const std::string& out) {
  std::vector<std::string> lines;
  for (size_t at = out.find("\r\x1b[K"); at != std::string::npos; at = out.find("\r\x1b[K", at + 1)) {
    const size_t from = at + 4;
    const std::string line = out.substr(from, out.find_first_of("\r\n", from) - from);
    if (line.find(" passed") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// Lines as tests finish, and the status line below them, on one terminal:
// each line written as its event is read, the status line cleared before
// it, fitted to the width (and to a new one after a resize), a paused test
// counted as paused, and no test's name or output able to drive the
// terminal.
TEST(TrovelReportCmd, LinesAndStatusLineOnATerminal) {
  zu::testing::TempDir dir;
  const std::string fifo = dir.Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  winsize ws{};
  ws.ws_col = 60;
  ws.ws_row = 24;
  int term = -1;
  const pid_t pid = ::forkpty(&term, nullptr, nullptr, &ws);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::unsetenv("NO_COLOR");
    ::execl(kReport.c_str(), kReport.c_str(), fifo.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const int events = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(events, 0);
  auto send = [&](const std::string& s) {
    ASSERT_EQ(::write(events, s.data(), s.size()), static_cast<ssize_t>(s.size()));
  };
  // A name that sets the title, rings, clears the screen and holds a line
  // feed, and is longer than the terminal is wide.
  const std::string hostile = "TestLong/" + std::string(97, 'x') + "\\u001b]0;pwned\\u0007\\u0007\\u001b[2J\\nFAIL";
  send(ev("run", "TestOK") + ev("pass", "TestOK"));
  const std::string first = readFor(term, 800);
  EXPECT_NE(first.find("PASS\x1b[0m  p  TestOK\r\n"), std::string::npos) << first;
  send(ev("run", hostile) + ev("run", "TestP") + ev("pause", "TestP"));
  const std::string wide = readFor(term, 700);
  ws.ws_col = 40;
  ASSERT_EQ(::ioctl(term, TIOCSWINSZ, &ws), 0);
  (void)readFor(term, 300);  // a redraw may be on its way at the old width
  const std::string narrow = readFor(term, 600);
  send(ev("output", hostile, "\\u001b[1A\\u001b[2Kerased\\u001b]0;t\\u001b\\\\\\u009b2J\\n") + ev("fail", hostile) +
       ev("cont", "TestP") + ev("pass", "TestP") + ev("pass"));
  ::close(events);
  const std::string rest = readFor(term, 3000);
  int st = 0;
  ASSERT_EQ(::waitpid(pid, &st, 0), pid);
  ::close(term);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1);

  // The status line fits, then fits the new width, and counts the pause.
  const std::vector<std::string> before = statusLines(wide), after = statusLines(narrow);
  ASSERT_FALSE(before.empty()) << wide;
  ASSERT_FALSE(after.empty()) << narrow;
  for (const std::string& l : before) {
    EXPECT_LE(columnsOf(l), 59u) << l;
    EXPECT_NE(l.find("; TestLong/xxx"), std::string::npos) << l;
    EXPECT_NE(l.find("; 1 paused"), std::string::npos) << l;
  }
  for (const std::string& l : after) EXPECT_LE(columnsOf(l), 39u) << l;
  // Each line written while a status line was shown came after it was
  // cleared: no line holds both.
  const std::string all = first + wide + narrow + rest;
  for (size_t at = all.find("  p  Test"); at != std::string::npos; at = all.find("  p  Test", at + 1)) {
    const size_t lineStart = all.rfind('\n', at);
    std::string line = all.substr(lineStart == std::string::npos ? 0 : lineStart + 1, at - lineStart);
    const size_t cleared = line.rfind("\r\x1b[K");
    if (cleared != std::string::npos) line = line.substr(cleared);
    EXPECT_EQ(line.find(" passed"), std::string::npos) << line;
  }
  EXPECT_NE(rest.find("FAIL\x1b[0m  p  TestLong/" + std::string(97, 'x') + "\\x07\\nFAIL\r\n"), std::string::npos)
      << rest;
  EXPECT_NE(rest.find("erased\r\n"), std::string::npos) << rest;
  // Nothing reaches the terminal but text, colours and the status line's
  // own clearing.
  const std::string rid = std::regex_replace(all, std::regex("\x1b\\[[0-9;]*m|\r\x1b\\[K"), "");
  EXPECT_EQ(rid.find('\x1b'), std::string::npos) << rid;
  EXPECT_EQ(rid.find('\x07'), std::string::npos);
  EXPECT_EQ(rid.find("\xc2\x9b"), std::string::npos);
  EXPECT_NE(rid.find("Total: 3 tests (2 passed, 1 failed"), std::string::npos) << rid;
}

TEST(TrovelReportCmd, ColourOnATerminalUnlessNoColor) {
  zu::testing::TempDir dir;
  const std::string events = dir.Write("events.json", kPassing);
  const struct {
    const char* noColor;  // NO_COLOR's value, or null for unset
    const char* option;
    bool colour;
  } cases[] = {
      {nullptr, "-color=auto", true}, {"", "-color=auto", false},       {"1", "-color=auto", false},
      {"1", "-color=always", true},   {nullptr, "-color=never", false},
  };
  for (const auto& c : cases) {
    int term = -1;
    const pid_t pid = ::forkpty(&term, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (c.noColor) {
        ::setenv("NO_COLOR", c.noColor, 1);
      } else {
        ::unsetenv("NO_COLOR");
      }
      ::execl(kReport.c_str(), kReport.c_str(), c.option, events.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const std::string got = readFor(term, 5000);
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    ::close(term);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << c.option;
    EXPECT_NE(got.find("Total: 1 test ("), std::string::npos) << got;
    EXPECT_EQ(got.find("\x1b[32m") != std::string::npos, c.colour)
        << c.option << " NO_COLOR=" << (c.noColor ? c.noColor : "(unset)") << "\n"
        << got;
  }
}

}  // namespace
