// The program's output through the converter into the report and the
// -json file, with the status line's ticker and the watch on running tests
// going meanwhile; the listing and the starts a shard needs.
#include "report/run_mode.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "base/clock.h"
#include "base/process.h"
#include "base/terminal.h"
#include "report/duration.h"
#include "report/program_args.h"
#include "report/program_package.h"
#include "report/run_plan.h"
#include "report/shard_times.h"
#include "report/status_ticker.h"
#include "report/test_pattern.h"
#include "trovel/run_program.h"
#include "zu/trovel/converter.h"

namespace zu::report {

namespace {

// How often the running tests are looked at against the limits.
constexpr auto kWatchPeriod = std::chrono::milliseconds(50);
// The most output -test.list may give: some millions of names.
constexpr size_t kMaxListing = size_t{256} << 20;

// The converter's destination: every event line goes to the -json file as
// it is and into the report.
//
// A rerun's lines are held back until a test starts: a program that takes
// no -test.run (it fails at once, or runs none of the tests asked for)
// then leaves no stream behind, and the earlier attempts' results stand.
class eventSink final : public base::Writer {
 public:
  eventSink(LiveReport& r, ReportFile* json, base::Error& jsonErr, std::string source, bool hold)
      : r_(r), json_(json), jsonErr_(jsonErr), source_(std::move(source)), holding_(hold) {}
  base::IoResult Write(std::string_view b) override {
    if (holding_) {
      held_.append(b);
      // The converter's own layout: an Output value has its quotes escaped.
      if (held_.find("\"Action\":\"run\"") == std::string::npos && held_.size() < kMaxHeld) return {b.size(), {}};
      holding_ = false;
      pass(held_);
      std::string().swap(held_);
      return {b.size(), base::Error()};
    }
    pass(b);
    return {b.size(), base::Error()};
  }
  // Whether the lines are still held: no test has started.
  bool holding() const { return holding_; }

 private:
  static constexpr size_t kMaxHeld = size_t{1} << 20;
  void pass(std::string_view b) {
    if (json_ && !jsonErr_) jsonErr_ = json_->Write(b).err;
    (void)r_.Feed(b, source_);  // after an interrupt the lines are read on and dropped
  }
  LiveReport& r_;
  ReportFile* json_;
  base::Error& jsonErr_;
  std::string source_;
  bool holding_;
  std::string held_;
};

// The watch on the running tests during one start: the slow notice, once
// for each test, and the time limit, which ends the program.
class watch {
 public:
  watch(LiveReport& r, base::RunControl& control, const RunModeOptions& o)
      : r_(r), control_(control), limit_(o.testTimeoutNanos), grace_(o.graceNanos), slow_(o.slowNanos) {
    if (limit_ > 0 || slow_ > 0) thread_ = std::thread([this] { loop(); });
  }
  ~watch() { stop(); }
  watch(const watch&) = delete;
  watch& operator=(const watch&) = delete;

  void stop() {
    {
      std::lock_guard<std::mutex> l(m_);
      stopped_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  // Whether the time limit ended the program.
  bool fired() const { return fired_; }

 private:
  void loop() {
    std::unique_lock<std::mutex> l(m_);
    int64_t quitAt = 0;
    bool killed = false;
    while (!cv_.wait_for(l, kWatchPeriod, [this] { return stopped_; })) {
      if (killed) continue;
      if (fired_) {
        if (base::MonotonicNanos() - quitAt < grace_) continue;
        killed = true;
        if (!control_.Kill()) continue;  // it has just ended
        r_.Use([&](Report& rep) {
          rep.AddNote("It did not end within " + DurationText(grace_) +
                      " of SIGQUIT, and was killed with what it started.");
        });
        continue;
      }
      look();
      if (!fired_) continue;
      // SIGQUIT first, for the stacks; a host without it ends the job.
      if (control_.Quit()) {
        quitAt = base::MonotonicNanos();
      } else {
        killed = true;
        if (control_.Kill()) r_.Use([](Report& rep) { rep.AddNote("Its job was ended (no SIGQUIT here)."); });
      }
    }
  }

  // The running tests against the slow notice's period and the limit.
  void look() {
    std::vector<std::string> lines;
    const int64_t floor = limit_ > 0 && (slow_ == 0 || limit_ < slow_) ? limit_ : slow_;
    r_.Use([&](Report& rep) {
      for (const RunningTest& t : rep.RunningFor(static_cast<double>(floor) / 1e9)) {
        const int64_t ran = static_cast<int64_t>(t.seconds * 1e9);
        if (slow_ > 0 && ran >= slow_ && announced_.insert(t.package + '\n' + t.test).second) {
          rep.NoteSlow({t.package, t.test, slow_});
          lines.push_back("SLOW  " + t.test + " (" + DurationText(slow_) + ")");
        }
        if (limit_ > 0 && ran >= limit_ && !fired_ && rep.TimedOut(t.package, t.test, limit_)) {
          fired_ = true;
          rep.AddNote("The program was ended for a time-out: " + t.test +
                      (t.package.empty() ? "" : " (" + t.package + ")") + " ran longer than " + DurationText(limit_) +
                      " (-test-timeout).");
        }
      }
    });
    for (const std::string& line : lines) r_.Notice(line);
  }

  LiveReport& r_;
  base::RunControl& control_;
  const int64_t limit_, grace_, slow_;
  std::mutex m_;  // guards stopped_
  std::condition_variable cv_;
  bool stopped_ = false;
  bool fired_ = false;  // the watch's own thread alone, until it is joined
  std::set<std::string> announced_;
  std::thread thread_;
};

// How one start of the program went.
struct started {
  base::Error err;       // Run's result
  bool relayed = false;  // an interrupt or termination came meanwhile
  bool timedOut = false;
  bool ranNone = false;  // a held start in which no test started: its lines were dropped

  // The program ended without its verdict: a crash, a signal, a time-out
  // (status 1 is failed tests; 0 passed ones).
  bool cutShort() const { return timedOut || (err && err.message() != "exit status 1"); }
};

// The program's starts, all into one report and one -json file.
class runner {
 public:
  runner(LiveReport& r, const RunModeOptions& o) : r_(r), o_(o) {}

  // One start; with `hold`, its lines wait for its first test.
  started start(const std::string& program, const std::vector<std::string>& args, bool hold = false) {
    eventSink sink(r_, o_.json, jsonErr_, program, hold);
    std::unique_ptr<trovel::Converter> c = trovel::NewConverter(sink, o_.pkg, trovel::Mode::WithTimes);
    base::Command cmd = base::MakeCommand(program, args);
    base::RunControl control;
    started s;
    {
      watch w(r_, control, o_);
      // The program's end is reported like any other, whatever ended it. (A
      // console's Ctrl+C reaches the program by itself.)
      base::OutliveConsoleInterrupts();
      base::ProgramEnd end;
      s.err = trovel::RunThroughConverter(
          *c, cmd, {.relaySignals = true, .killOnRepeat = true, .ownGroup = true, .control = &control, .end = &end}, {},
          [&](const base::Error&) {
            // A held start that ran no test leaves nothing behind, not even
            // its end; an interruption is told all the same.
            r_.ProgramEnded(o_.pkg, sink.holding() ? "" : base::ProgramEndText(end),
                            end.relayed ? "interrupted by " + base::InterruptName(end.relayed) : "");
          });
      w.stop();
      s.timedOut = w.fired();
    }
    s.relayed = control.Relayed();
    s.ranNone = sink.holding();
    r_.EndSource();
    return s;
  }

  const base::Error& jsonErr() const { return jsonErr_; }

 private:
  LiveReport& r_;
  const RunModeOptions& o_;
  base::Error jsonErr_;
};

// Collects what -test.list prints, up to kMaxListing bytes.
class listingSink final : public base::Writer {
 public:
  base::IoResult Write(std::string_view b) override {
    if (text.size() + b.size() > kMaxListing) return {0, base::Error::New("more than 256 MiB of test names")};
    text.append(b);
    return {b.size(), base::Error()};
  }
  std::string text;
};

// The top-level tests the program lists for `pattern`: each line without
// a blank, in its order.
base::Result<std::vector<std::string>> listTests(const std::string& program, const ProgramArgs& a,
                                                 const std::string& pattern) {
  std::vector<std::string> args = a.others;
  args.insert(std::find(args.begin(), args.end(), "--"), {"-test.list", pattern});
  listingSink sink;
  const base::Error err = base::Run(base::MakeCommand(program, args), sink, {.ownGroup = true});
  if (err) {
    std::string first = sink.text.substr(0, sink.text.find('\n'));
    if (first.size() > 200) first.resize(200);
    return base::Error::New("listing the tests with -test.list: " + err.message() +
                            (first.empty() ? "" : " (" + first + ")"));
  }
  std::vector<std::string> names;
  std::string_view rest = sink.text;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.find_first_of(" \t") != std::string_view::npos) continue;
    names.emplace_back(line);
  }
  return names;
}

// The longest pattern one start may take after `others`.
size_t patternRoom(const std::string& program, const ProgramArgs& a, const RunModeOptions& o) {
  if (o.patternLimit > 0) return o.patternLimit;
  std::vector<std::string> args = WithRunPattern(a, "");
  const size_t line = base::CommandLineLength(base::MakeCommand(program, args));
  if (line == 0) return kLinuxArgumentLimit;
  // The pattern's own quotes, and the blank before it, are on the line too.
  return line + 3 < kWindowsCommandLineLimit ? kWindowsCommandLineLimit - line - 3 : 0;
}

// This shard's top-level tests, and the -test.run patterns that run them,
// one start each; none when it has none. Notes go to the report.
struct shardPlan {
  std::vector<std::string> names, patterns;
};

// The first part of the user's -test.run, for -test.list.
std::string listPattern(const ProgramArgs& a) {
  return a.run && !a.run->empty() ? std::string(PatternParts(*a.run)[0]) : ".*";
}

base::Result<shardPlan> planShard(LiveReport& r, const std::string& program, const ProgramArgs& a,
                                  const RunModeOptions& o) {
  auto listed = listTests(program, a, listPattern(a));
  if (!listed) return listed.error();
  TestTimes times;
  if (base::Error err = ReadShardTimes(o.shardTimes, times)) return err;
  std::vector<ShardTest> tests;
  tests.reserve(listed.value().size());
  size_t timed = 0;
  for (std::string& name : listed.value()) {
    auto t = times.find(name);
    std::optional<double> seconds;
    if (t != times.end()) seconds = t->second, timed++;
    tests.push_back({std::move(name), seconds});
  }
  std::vector<std::string> names = ShardNames(tests, *o.shard);
  std::string note = "Shard " + ShardText(*o.shard) + ": " + std::to_string(names.size()) + " of " +
                     std::to_string(tests.size()) + " top-level tests";
  if (!o.shardTimes.empty()) note += ", split by the times of " + std::to_string(timed) + " of them";
  if (names.empty()) {
    r.Use([&](Report& rep) {
      rep.AddNote(note + "; this shard has no tests to run, and nothing was started.");
      rep.SetNothingToRun();
    });
    return shardPlan{};
  }
  auto plan = PlanRuns(names, a.run.value_or(""), patternRoom(program, a, o));
  if (!plan) return plan.error();
  note += plan.value().patterns.size() > 1 ? ", in " + std::to_string(plan.value().patterns.size()) + " runs." : ".";
  r.Use([&](Report& rep) {
    rep.AddNote(note);
    for (const Unselectable& u : plan.value().unselectable) rep.AddNote("Not run: " + u.name + ": " + u.reason);
  });
  return shardPlan{std::move(names), std::move(plan.value().patterns)};
}

// Names of a few tests, for a note: "TestA, TestB/x and 3 more".
std::string someNames(const std::vector<std::string>& names) {
  constexpr size_t kNamed = 5;
  std::string s;
  for (size_t i = 0; i < names.size() && i < kNamed; i++) s += (i ? ", " : "") + names[i];
  if (names.size() > kNamed) s += " and " + std::to_string(names.size() - kNamed) + " more";
  return s;
}

// The reruns: each attempt runs the tests still failing (and, after a
// start cut short, the top-level tests of `scope` without a result yet),
// until every one passed, the attempts are spent, or a reason ends them.
// False when the user's interrupt ended them.
bool rerun(LiveReport& r, runner& run, const std::string& program, const ProgramArgs& a, const RunModeOptions& o,
           const std::vector<std::string>* scope, bool cutShort, bool& failed) {
  for (size_t attempt = 2; attempt <= o.retries + 1; attempt++) {
    std::vector<FailingTest> failing;
    r.Use([&](Report& rep) {
      rep.EndStreams();
      failing = rep.FailingTests(o.pkg);
    });
    // A test whose failure a failed subtest explains runs again only to
    // host that subtest.
    std::vector<std::string> wanted;
    for (const FailingTest& f : failing) {
      if (!f.explained) wanted.push_back(f.test);
    }
    auto note = [&r](const std::string& line) { r.Use([&](Report& rep) { rep.AddNote(line); }); };
    if (wanted.size() > o.retriesMax) {
      note("Reruns skipped: " + std::to_string(wanted.size()) + " tests to run again, more than -retries-max " +
           std::to_string(o.retriesMax) + ".");
      return true;
    }
    if (cutShort) {
      // The program ended before its verdict: the tests it never reached.
      std::vector<std::string> listed;
      if (scope) {
        listed = *scope;
      } else if (auto l = listTests(program, a, listPattern(a))) {
        listed = std::move(l).value();
      } else {
        note("The tests that never ran are not run again: " + l.error().message());
      }
      std::set<std::string> known(wanted.begin(), wanted.end());
      r.Use([&](Report& rep) {
        for (const std::string& name : listed) {
          if (!rep.HasResult(o.pkg, name) && known.insert(name).second) wanted.push_back(name);
        }
      });
    }
    if (wanted.empty()) return true;
    auto plan = PlanRuns(wanted, a.run.value_or(""), patternRoom(program, a, o));
    if (!plan) {
      note("Reruns skipped: " + plan.error().message());
      return true;
    }
    note("Attempt " + std::to_string(attempt) + ": " + std::to_string(wanted.size()) +
         (wanted.size() == 1 ? " test" : " tests") + " run again (" + someNames(wanted) + ").");
    for (const Unselectable& u : plan.value().unselectable) note("Not run again: " + u.name + ": " + u.reason);
    if (!plan.value().excluded.empty()) {
      note("Not run again, as -test.run leaves them out: " + someNames(plan.value().excluded) + ".");
    }
    failed = false;
    cutShort = false;
    for (const std::string& pattern : plan.value().patterns) {
      const started s = run.start(program, WithRunPattern(a, pattern), true);
      if (s.relayed) return false;
      if (s.ranNone) {
        note("The program does not take -test.run (" +
             (s.err ? s.err.message() : "it ran none of the tests asked for") +
             "): the reruns end here, and the results before stand.");
        return true;
      }
      failed = failed || s.err;
      cutShort = cutShort || s.cutShort();
    }
  }
  return true;
}

}  // namespace

Conclusion RunProgram(LiveReport& r, const std::vector<std::string>& args, const RunModeOptions& given) {
  // The events' package: the one asked for, or the program's file name.
  RunModeOptions o = given;
  if (o.pkg.empty()) o.pkg = PackageOfProgram(args[0]);
  if (o.json) {
    if (base::Error err = o.json->Open()) return {2, {err}};
  }
  const std::string& program = args[0];
  const ProgramArgs programArgs = ReadProgramArgs(std::vector<std::string>(args.begin() + 1, args.end()));
  // Each start's arguments: the user's own, or the shard's patterns.
  std::vector<std::vector<std::string>> starts;
  shardPlan shard;
  if (o.shard) {
    auto plan = planShard(r, program, programArgs, o);
    if (!plan) {
      if (o.json) o.json->Abandon();
      return {2, {plan.error()}};
    }
    shard = std::move(plan).value();
    for (const std::string& p : shard.patterns) starts.push_back(WithRunPattern(programArgs, p));
  } else {
    starts.emplace_back(args.begin() + 1, args.end());
  }

  runner run(r, o);
  bool failed = false, cutShort = false, interrupted = false;
  {
    StatusTicker ticker(r);
    for (const std::vector<std::string>& a : starts) {
      const started s = run.start(program, a);
      failed = failed || s.err;
      cutShort = cutShort || s.cutShort();
      interrupted = s.relayed;
      if (interrupted) break;  // the user asked the run to end
    }
    if (!interrupted && o.retries > 0 && !starts.empty()) {
      interrupted = !rerun(r, run, program, programArgs, o, o.shard ? &shard.names : nullptr, cutShort, failed);
    }
  }
  failed = failed || interrupted;
  base::Error jsonErr = run.jsonErr();
  if (o.json) {
    if (jsonErr) {
      o.json->Abandon();
    } else {
      jsonErr = o.json->Commit();
    }
  }
  std::optional<Conclusion> done = r.Conclude(failed);
  Conclusion out = done ? std::move(*done) : Conclusion{1, {}};
  if (jsonErr) {
    out.errors.push_back(jsonErr);
    out.status = 2;
  }
  return out;
}

}  // namespace zu::report
