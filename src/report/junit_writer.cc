// The JUnit XML document: suites in the order of their packages' first
// events, each with its totals, where and when it ran, the run's
// properties, its cases from the spool and its output.
#include "report/junit_writer.h"

#include <cstdio>

#include "base/host_name.h"
#include "report/seconds_text.h"
#include "report/skip_reason.h"
#include "report/xml_text.h"

namespace zu::report {

namespace {

// `<element message="..." type="...">text</element>`, or empty when the
// text is.
void appendResult(std::string& x, std::string_view element, std::string_view message, std::string_view type,
                  std::string_view body) {
  x.append("      <");
  x.append(element);
  x.append(" message=\"");
  AppendXml(x, message, true);
  x.append("\"");
  if (!type.empty()) {
    x.append(" type=\"");
    x.append(type);  // one of FailureTypeName's, nothing to escape
    x.append("\"");
  }
  if (body.empty()) {
    x.append("/>\n");
    return;
  }
  x.append(">");
  AppendXml(x, body, false);
  x.append("</");
  x.append(element);
  x.append(">\n");
}

// An earlier attempt's element: its type, and its failure text as the
// stackTrace (present even when empty).
void appendAttempt(std::string& x, bool passedAtLast, const Attempt& a) {
  const std::string_view element =
      passedAtLast ? (a.error ? "flakyError" : "flakyFailure") : (a.error ? "rerunError" : "rerunFailure");
  x.append("      <");
  x.append(element);
  x.append(" message=\"");
  AppendXml(x, a.message, true);
  x.append("\" type=\"");
  x.append(FailureTypeName(a.type));
  x.append("\">\n        <stackTrace>");
  AppendXml(x, a.output, false);
  x.append("</stackTrace>\n      </");
  x.append(element);
  x.append(">\n");
}

// The local time of `unixNanos` as YYYY-MM-DDTHH:MM:SS; a leap second is
// shown as the second before it, which is all the attribute allows.
std::string localTimestamp(int64_t unixNanos) {
  const base::LocalTime t = base::LocalTimeAt(base::WallTimeOf(unixNanos));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second > 59 ? 59 : t.second);
  return buf;
}

}  // namespace

std::string_view FailureTypeName(FailureType t) {
  switch (t) {
    case FailureType::kFailed: return "failed";
    case FailureType::kUnfinished: return "unfinished";
    case FailureType::kPackageFailed: return "package-failed";
    case FailureType::kTimedOut: return "timed-out";
  }
  return "failed";
}

std::string ProgramName(std::string_view path) {
  const size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

void AppendCase(std::string& x, std::string_view xmlClassname, std::string_view name, Outcome outcome, FailureType type,
                std::string_view output, std::optional<double> elapsed, std::span<const Attempt> earlier,
                std::string_view givenMessage) {
  // At most one of skipped, failure and error.
  std::string_view element, message, body, systemOut;
  std::string skipMessage;
  switch (outcome) {
    case Outcome::kPass: systemOut = output; break;
    case Outcome::kSkip:
      element = "skipped";
      skipMessage = SkipReason(output);
      if (skipMessage.empty()) skipMessage = "Skipped";  // it logged no reason
      message = skipMessage;
      systemOut = output;
      break;
    case Outcome::kFail:
      element = "failure";
      message = "Failed";
      body = output;
      break;
    case Outcome::kUnfinished:
      element = "error";
      message = "did not finish";
      body = output;
      break;
  }
  if (!givenMessage.empty() && (outcome == Outcome::kFail || outcome == Outcome::kUnfinished)) message = givenMessage;
  x.append("    <testcase classname=\"");
  x.append(xmlClassname);
  x.append("\" name=\"");
  AppendXml(x, name, true);
  x.append("\" time=\"");
  AppendSeconds3(x, elapsed.value_or(0));
  x.append("\"");
  if (element.empty() && systemOut.empty() && earlier.empty()) {
    x.append("/>\n");
    return;
  }
  x.append(">\n");
  if (!element.empty()) {
    appendResult(x, element, message, outcome == Outcome::kSkip ? "" : FailureTypeName(type), body);
  }
  for (const Attempt& a : earlier) appendAttempt(x, outcome == Outcome::kPass || outcome == Outcome::kSkip, a);
  if (!systemOut.empty()) {
    x.append("      <system-out>");
    AppendXml(x, systemOut, false);
    x.append("</system-out>\n");
  }
  x.append("    </testcase>\n");
}

base::Error WriteJUnit(const Report& r, const JUnitOptions& o, base::Writer& w) {
  auto counts = [](std::string& x, const Counts& c) {
    x += " tests=\"" + std::to_string(c.tests) + "\" failures=\"" + std::to_string(c.failures) + "\" errors=\"" +
         std::to_string(c.errors) + "\" skipped=\"" + std::to_string(c.skipped) + "\" time=\"" + Seconds3(c.time) +
         "\"";
  };
  std::string host;
  AppendXml(host, o.hostname ? *o.hostname : base::HostName(), true);
  // The run's, the same for every suite, and a package's attempts when it
  // ran more than once.
  auto property = [](std::string& x, std::string_view name, std::string_view value) {
    x += "      <property name=\"";
    AppendXml(x, name, true);
    x += "\" value=\"";
    AppendXml(x, value, true);
    x += "\"/>\n";
  };
  std::string properties;
  for (const Property& p : o.properties) property(properties, p.name, p.value);
  std::string written;  // the time of writing, read once when a suite needs it

  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites";
  counts(x, r.totals());
  x += ">\n";
  for (size_t i = 0; i < r.packageCount(); i++) {
    const Package& p = r.packageAt(i);
    x += "  <testsuite name=\"";
    x += p.xmlName;
    x += "\"";
    counts(x, p.counts);
    if (p.timestamp.empty() && written.empty()) written = localTimestamp(o.clock());
    x += " timestamp=\"";
    x += p.timestamp.empty() ? written : p.timestamp;
    x += "\" hostname=\"";
    x += host;
    x += "\" id=\"" + std::to_string(i) + "\" package=\"";
    x += p.xmlName;
    x += "\">\n";
    if (o.properties.empty() && p.attempts <= 1) {
      x += "    <properties/>\n";
    } else {
      x += "    <properties>\n" + properties;
      if (p.attempts > 1) property(x, "attempts", std::to_string(p.attempts));
      x += "    </properties>\n";
    }
    if (base::Error err = w.Write(x).err) return err;
    x.clear();
    if (base::Error err = r.spool().CopyTo(p.index, w)) return err;
    if (p.out.empty()) {
      x += "    <system-out/>\n";
    } else {
      x += "    <system-out>";
      AppendXml(x, p.out.Text(), false);
      x += "</system-out>\n";
    }
    x += "    <system-err/>\n  </testsuite>\n";
  }
  x += "</testsuites>\n";
  return w.Write(x).err;
}

}  // namespace zu::report
