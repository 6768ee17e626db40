// The program's output through the converter into the report and the
// -json file, with the status line's ticker running meanwhile.
#include "report/run_mode.h"

#include "base/process.h"
#include "base/terminal.h"
#include "report/program_package.h"
#include "report/status_ticker.h"
#include "trovel/run_program.h"
#include "zu/trovel/converter.h"

namespace zu::report {

namespace {

// The converter's destination: every event line goes to the -json file as
// it is and into the report.
class eventSink final : public base::Writer {
 public:
  eventSink(LiveReport& r, ReportFile* json, std::string source) : r_(r), json_(json), source_(std::move(source)) {}
  base::IoResult Write(std::string_view b) override {
    if (json_ && !jsonErr_) jsonErr_ = json_->Write(b).err;
    (void)r_.Feed(b, source_);  // after an interrupt the lines are read on and dropped
    return {b.size(), base::Error()};
  }
  const base::Error& jsonErr() const { return jsonErr_; }

 private:
  LiveReport& r_;
  ReportFile* json_;
  std::string source_;
  base::Error jsonErr_;
};

}  // namespace

Conclusion RunProgram(LiveReport& r, const std::vector<std::string>& args, const std::string& pkg, ReportFile* json) {
  if (json) {
    if (base::Error err = json->Open()) return {2, {err}};
  }
  eventSink sink(r, json, args[0]);
  const std::string package = pkg.empty() ? PackageOfProgram(args[0]) : pkg;
  std::unique_ptr<trovel::Converter> c = trovel::NewConverter(sink, package, trovel::Mode::WithTimes);
  base::Command cmd = base::MakeCommand(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
  base::Error err;
  {
    StatusTicker ticker(r);
    // The program's end is reported like any other, whatever ended it. (A
    // console's Ctrl+C reaches the program by itself.)
    base::OutliveConsoleInterrupts();
    base::ProgramEnd end;
    err = trovel::RunThroughConverter(
        *c, cmd, {.relaySignals = true, .killOnRepeat = true, .end = &end}, {}, [&](const base::Error&) {
          r.ProgramEnded(package, base::ProgramEndText(end),
                         end.relayed ? "interrupted by " + base::InterruptName(end.relayed) : "");
        });
  }
  base::Error jsonErr = sink.jsonErr();
  if (json) {
    if (jsonErr) {
      json->Abandon();
    } else {
      jsonErr = json->Commit();
    }
  }
  r.EndSource();
  std::optional<Conclusion> done = r.Conclude(static_cast<bool>(err));
  Conclusion out = done ? std::move(*done) : Conclusion{1, {}};
  if (jsonErr) {
    out.errors.push_back(jsonErr);
    out.status = 2;
  }
  return out;
}

}  // namespace zu::report
