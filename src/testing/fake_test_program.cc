// The tests' own test program: it prints the verbose progress text of a
// compiled test program for the tests a script describes, and selects them
// by -test.run, -test.skip and -test.list as such a program does.
//
// Command line: fake_test_program [-fake.script FILE] [-test.v] [-test.run
// PATTERN] [-test.skip PATTERN] [-test.list PATTERN]; options take one or
// two dashes and `=VALUE` or the next argument. Without -fake.script the
// script is named by ZU_FAKE_TEST_SCRIPT. Patterns are split at each `/`
// outside brackets; each part is a regular expression (std::regex,
// ECMAScript) searched in the name part at the same depth. -test.list
// prints the top-level tests whose names the whole pattern matches.
// Without -test.v only the FAIL report lines and the verdict are printed.
// Exit status: 0 passed, 1 failed (or a bad script or pattern), 2 a bad
// option, a crash or SIGQUIT.
//
// The script, one line each (# starts a comment):
//   package NAME       also print "ok  \tNAME\t0.012s" or "FAIL\tNAME\t..."
//   attempts FILE      where each test's attempts are counted (default: the
//                      script's path with ".attempts"), lines "COUNT NAME"
//   reject-run         exit 2 at once when -test.run is given
//   ignore-run         take -test.run and -test.skip but run every test
//   run-none           take -test.run but run no test when it is given
//   test NAME STEP...  a test; NAME/sub is a subtest of the test NAME,
//                      declared before it
// Steps: parallel (pause at the start, go on once the siblings are done),
// fail (every attempt), fail-on=1,3 (on those attempts of this test), skip,
// time=1.5 (the time to report), sleep=S, slow=S (a line each 0.1 s for S
// seconds), hang, hang-on=1,3 (so, on those attempts of this test),
// ignore-quit (SIGQUIT ignored from then on), spawn (leave
// a process holding the output for five minutes), crash (panic: the report
// lines up to the top and exit 2), crash-on=1,3 (so, on those attempts of
// this test), log=TEXT (TEXT is the rest of the line).
// SIGQUIT prints the running test's stack and exits 2.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testing/fake_test_host.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Step {
  enum Kind { kLog, kSleep, kSlow, kHang, kIgnoreQuit, kSpawn, kCrash } kind;
  std::string text;
  double seconds = 0;
  std::vector<int> on;  // a crash or a hang: the attempts it happens on, every one when empty
};

struct Test {
  std::string name, part;
  int line = 0, depth = 0;
  bool parallel = false, fail = false, skip = false;
  std::vector<int> failOn;
  double time = -1;  // reported time; negative: measured
  std::vector<Step> steps;
  std::vector<size_t> kids;
};

// A test that is running: what its subtests' reports add below its own.
struct Frame {
  const Test* test;
  Clock::time_point start;
  bool failed = false;
  std::string kidReports;
};

struct Script {
  std::string package, attemptsPath;
  bool rejectRun = false, ignoreRun = false, runNone = false;
  std::vector<Test> tests;
  std::vector<size_t> top;
};

bool verbose = false;
Script script;
std::map<std::string, int> attempts;
std::vector<Frame*> running;
char quitStack[4096] = "SIGQUIT: quit\n";
const char* quitText = quitStack;

[[noreturn]] void die(const std::string& message, int status = 1) {
  std::fprintf(stderr, "fake_test_program: %s\n", message.c_str());
  std::exit(status);
}

void put(const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fflush(stdout);
}

std::string indent(int depth) { return std::string(4 * static_cast<size_t>(depth), ' '); }

std::string fixed(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

std::string where(const Test& t) { return "fake_test.zu:" + std::to_string(t.line); }

double seconds(const std::string& v, int line) {
  char* end = nullptr;
  const double s = std::strtod(v.c_str(), &end);
  if (v.empty() || *end != '\0' || s < 0) die("line " + std::to_string(line) + ": bad number " + v);
  return s;
}

void parseTest(std::istringstream& words, int line) {
  Test t;
  t.line = line;
  if (!(words >> t.name)) die("line " + std::to_string(line) + ": test without a name");
  const size_t slash = t.name.rfind('/');
  t.part = t.name.substr(slash == std::string::npos ? 0 : slash + 1);
  const size_t self = script.tests.size();
  if (slash == std::string::npos) {
    script.top.push_back(self);
  } else {
    const std::string parent = t.name.substr(0, slash);
    size_t p = 0;
    while (p < self && script.tests[p].name != parent) p++;
    if (p == self) die("line " + std::to_string(line) + ": parent " + parent + " is not declared");
    t.depth = script.tests[p].depth + 1;
    script.tests[p].kids.push_back(self);
  }
  for (std::string w; words >> w;) {
    const size_t eq = w.find('=');
    const std::string key = w.substr(0, eq), value = eq == std::string::npos ? "" : w.substr(eq + 1);
    if (key == "log") {
      std::string rest;
      std::getline(words, rest);
      t.steps.push_back({Step::kLog, value + rest, 0, {}});
    } else if (key == "parallel") {
      t.parallel = true;
    } else if (key == "fail") {
      t.fail = true;
    } else if (key == "fail-on") {
      std::istringstream list(value);
      for (std::string n; std::getline(list, n, ',');) t.failOn.push_back(static_cast<int>(seconds(n, line)));
    } else if (key == "skip") {
      t.skip = true;
    } else if (key == "time") {
      t.time = seconds(value, line);
    } else if (key == "sleep" || key == "slow") {
      t.steps.push_back({key == "sleep" ? Step::kSleep : Step::kSlow, "", seconds(value, line), {}});
    } else if (key == "hang" || key == "hang-on") {
      Step hang{Step::kHang, "", 0, {}};
      std::istringstream list(value);
      for (std::string n; key == "hang-on" && std::getline(list, n, ',');) {
        hang.on.push_back(static_cast<int>(seconds(n, line)));
      }
      t.steps.push_back(std::move(hang));
    } else if (key == "ignore-quit") {
      t.steps.push_back({Step::kIgnoreQuit, "", 0, {}});
    } else if (key == "spawn") {
      t.steps.push_back({Step::kSpawn, "", 0, {}});
    } else if (key == "crash" || key == "crash-on") {
      Step crash{Step::kCrash, "", 0, {}};
      std::istringstream list(value);
      for (std::string n; key == "crash-on" && std::getline(list, n, ',');) {
        crash.on.push_back(static_cast<int>(seconds(n, line)));
      }
      t.steps.push_back(std::move(crash));
    } else {
      die("line " + std::to_string(line) + ": unknown step " + w);
    }
  }
  script.tests.push_back(std::move(t));
}

void readScript(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read the script " + path);
  script.attemptsPath = path + ".attempts";
  int line = 0;
  for (std::string text; std::getline(in, text);) {
    line++;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    std::istringstream words(text);
    std::string word;
    if (!(words >> word) || word[0] == '#') continue;
    if (word == "package") {
      words >> script.package;
    } else if (word == "attempts") {
      words >> script.attemptsPath;
    } else if (word == "reject-run") {
      script.rejectRun = true;
    } else if (word == "ignore-run") {
      script.ignoreRun = true;
    } else if (word == "run-none") {
      script.runNone = true;
    } else if (word == "test") {
      parseTest(words, line);
    } else {
      die("line " + std::to_string(line) + ": unknown directive " + word);
    }
  }
}

void readAttempts() {
  std::ifstream in(script.attemptsPath, std::ios::binary);
  int count;
  std::string name;
  while (in >> count && std::getline(in >> std::ws, name)) attempts[name] = count;
}

// Counts one more attempt of `t` and records it at once, so that a crash
// or a kill later in the run loses nothing.
int nextAttempt(const Test& t) {
  const int n = ++attempts[t.name];
  std::ofstream out(script.attemptsPath, std::ios::binary | std::ios::trunc);
  for (const auto& [name, count] : attempts) out << count << ' ' << name << '\n';
  return n;
}

// A pattern cut at each `/` outside brackets, each part compiled.
std::vector<std::regex> splitPattern(const std::string& flag, const std::string& pattern) {
  std::vector<std::string> parts(1);
  bool inClass = false;
  for (size_t i = 0; i < pattern.size(); i++) {
    const char c = pattern[i];
    if (c == '/' && !inClass) {
      parts.emplace_back();
      continue;
    }
    parts.back() += c;
    if (c == '\\' && i + 1 < pattern.size()) {
      parts.back() += pattern[++i];
    } else if (c == '[') {
      inClass = true;
    } else if (c == ']') {
      inClass = false;
    }
  }
  std::vector<std::regex> out;
  for (size_t i = 0; i < parts.size(); i++) {
    try {
      out.emplace_back(parts[i], std::regex::ECMAScript);
    } catch (const std::regex_error& e) {
      die("invalid regexp for element " + std::to_string(i) + " of " + flag + " (\"" + parts[i] + "\"): " + e.what());
    }
  }
  return out;
}

std::vector<std::regex> runParts, skipParts;
bool haveSkip = false;

std::vector<std::string> nameParts(const std::string& name) {
  std::vector<std::string> parts(1);
  for (char c : name) {
    if (c == '/') {
      parts.emplace_back();
    } else {
      parts.back().push_back(c);
    }
  }
  return parts;
}

bool selected(const Test& t) {
  const std::vector<std::string> parts = nameParts(t.name);
  for (size_t i = 0; i < parts.size() && i < runParts.size(); i++) {
    if (!std::regex_search(parts[i], runParts[i])) return false;
  }
  if (!haveSkip || parts.size() < skipParts.size()) return true;
  for (size_t i = 0; i < skipParts.size(); i++) {
    if (!std::regex_search(parts[i], skipParts[i])) return true;
  }
  return false;
}

std::string report(const Frame& f, const char* verdict, double elapsed) {
  const Test& t = *f.test;
  std::string out;
  if (verbose || std::string_view(verdict) == "FAIL") {
    out = indent(t.depth) + "--- " + verdict + ": " + t.name + " (" + fixed(elapsed, 2) + "s)\n";
    if (t.skip) out += indent(t.depth + 1) + where(t) + ": skipped\n";
  }
  return out + f.kidReports;
}

// Prints a progress line; the stack SIGQUIT prints names the test from
// before its line is out.
void progress(const char* what, const Test& t) {
  std::snprintf(quitStack, sizeof quitStack, "SIGQUIT: quit\n\nstack of the test:\n\t%s\n\t\t%s\n", t.name.c_str(),
                where(t).c_str());
  if (verbose) put(std::string("=== ") + what + t.name + "\n");
}

void logLine(const Test& t, const std::string& text) {
  if (verbose) put("    " + where(t) + ": " + text + "\n");
}

[[noreturn]] void crash(Frame& f) {
  std::string block = report(f, "FAIL", 0);
  for (size_t i = running.size() - 1; i-- > 0;) {
    running[i]->kidReports += block;
    block = report(*running[i], "FAIL", 0);
  }
  put(block + "panic: " + f.test->name + " crashed [recovered]\n\n" + "stack of the test:\n\t" + f.test->name +
      "\n\t\t" + where(*f.test) + "\n");
  std::exit(2);
}

void sleepFor(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// Runs `t` after its progress line: its steps, then its subtests, paused
// ones last. The result is its report block, for the parent or the output.
std::string runTest(const Test& t, bool& failed) {
  Frame f{&t, Clock::now(), false, ""};
  running.push_back(&f);
  const int attempt = nextAttempt(t);
  for (const Step& s : t.steps) {
    switch (s.kind) {
      case Step::kLog: logLine(t, s.text); break;
      case Step::kSleep: sleepFor(s.seconds); break;
      case Step::kSlow:
        for (int i = 1; i <= static_cast<int>(s.seconds * 10); i++) {
          sleepFor(0.1);
          logLine(t, "still running (" + std::to_string(i) + ")");
        }
        break;
      case Step::kHang:
        if (!s.on.empty() && std::find(s.on.begin(), s.on.end(), attempt) == s.on.end()) break;
        for (;;) sleepFor(3600);
      case Step::kIgnoreQuit: zu::testing::fake::IgnoreQuit(); break;
      case Step::kSpawn:
        if (!zu::testing::fake::SpawnHolder()) logLine(t, "spawn: not supported on this host"), f.failed = true;
        break;
      case Step::kCrash:
        if (s.on.empty() || std::find(s.on.begin(), s.on.end(), attempt) != s.on.end()) crash(f);
        break;
    }
  }
  std::vector<const Test*> paused;
  for (size_t k : t.skip ? std::vector<size_t>() : t.kids) {
    const Test& kid = script.tests[k];
    if (!selected(kid)) continue;
    progress("RUN   ", kid);
    if (kid.parallel) {
      progress("PAUSE ", kid);
      paused.push_back(&kid);
      continue;
    }
    f.kidReports += runTest(kid, f.failed);
  }
  for (const Test* kid : paused) {
    progress("CONT  ", *kid);
    f.kidReports += runTest(*kid, f.failed);
  }
  bool own = t.fail;
  for (int n : t.failOn) own = own || n == attempt;
  if (own) logLine(t, "failed on attempt " + std::to_string(attempt));
  f.failed = f.failed || own;
  running.pop_back();
  const double elapsed = t.time >= 0 ? t.time : std::chrono::duration<double>(Clock::now() - f.start).count();
  failed = failed || f.failed;
  return report(f, f.failed ? "FAIL" : t.skip ? "SKIP" : "PASS", elapsed);
}

bool boolValue(const std::string& v) {
  if (v == "" || v == "1" || v == "t" || v == "T" || v == "true" || v == "TRUE" || v == "True") return true;
  if (v == "0" || v == "f" || v == "F" || v == "false" || v == "FALSE" || v == "False") return false;
  die("invalid boolean value \"" + v + "\" for -test.v", 2);
}

}  // namespace

int main(int argc, char** argv) {
  zu::testing::fake::BinaryOutput();
  const auto start = Clock::now();
  std::string scriptPath, run, skip, list;
  bool haveRun = false, haveList = false;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "--" || arg.size() < 2 || arg[0] != '-') break;
    arg.erase(0, arg[1] == '-' ? 2 : 1);
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    const bool attached = eq != std::string::npos;
    std::string value = attached ? arg.substr(eq + 1) : "";
    if (name == "test.v") {
      verbose = boolValue(value);
      continue;
    }
    if (name != "fake.script" && name != "test.run" && name != "test.skip" && name != "test.list") {
      die("flag provided but not defined: -" + name, 2);
    }
    if (!attached) {
      if (i + 1 >= argc) die("flag needs an argument: -" + name, 2);
      value = argv[++i];
    }
    if (name == "fake.script") scriptPath = value;
    if (name == "test.run") run = value, haveRun = true;
    if (name == "test.skip") skip = value, haveSkip = true;
    if (name == "test.list") list = value, haveList = true;
  }
  if (scriptPath.empty()) {
    const char* env = std::getenv("ZU_FAKE_TEST_SCRIPT");
    if (env == nullptr || *env == '\0') die("no script: give -fake.script FILE or set ZU_FAKE_TEST_SCRIPT");
    scriptPath = env;
  }
  readScript(scriptPath);
  if (script.rejectRun && haveRun) die("flag provided but not defined: -test.run", 2);
  if (haveList) {
    std::regex whole;
    try {
      whole = std::regex(list, std::regex::ECMAScript);
    } catch (const std::regex_error& e) {
      die("invalid regexp for -test.list (\"" + list + "\"): " + e.what());
    }
    for (size_t k : script.top) {
      if (std::regex_search(script.tests[k].name, whole)) put(script.tests[k].name + "\n");
    }
    return 0;
  }
  if (script.ignoreRun) haveRun = haveSkip = false;
  if (haveRun) runParts = splitPattern("-test.run", run);
  if (haveSkip) skipParts = splitPattern("-test.skip", skip);
  readAttempts();
  zu::testing::fake::PrintStackOnQuit(&quitText);

  bool failed = false, ranAny = false;
  std::vector<const Test*> paused;
  for (size_t k : script.top) {
    const Test& t = script.tests[k];
    if (!selected(t) || (script.runNone && haveRun)) continue;
    ranAny = true;
    progress("RUN   ", t);
    if (t.parallel) {
      progress("PAUSE ", t);
      paused.push_back(&t);
      continue;
    }
    put(runTest(t, failed));
  }
  for (const Test* t : paused) {
    progress("CONT  ", *t);
    put(runTest(*t, failed));
  }
  if (!ranAny) put("testing: no tests to run\n");
  const std::string took = fixed(std::chrono::duration<double>(Clock::now() - start).count(), 3) + "s\n";
  put(failed ? "FAIL\n" : "PASS\n");
  if (!script.package.empty()) put((failed ? "FAIL\t" : "ok  \t") + script.package + "\t" + took);
  return failed ? 1 : 0;
}
