// The JUnit XML document: suites in the order of their packages' first
// events, each with its totals, its cases from the spool and its output.
#include "report/junit_writer.h"

#include "report/seconds_text.h"
#include "report/skip_reason.h"
#include "report/xml_text.h"

namespace zu::report {

void AppendCase(std::string& x, std::string_view xmlClassname, std::string_view name, Outcome outcome,
                std::string_view output, std::optional<double> elapsed) {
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
  x.append("    <testcase classname=\"");
  x.append(xmlClassname);
  x.append("\" name=\"");
  AppendXml(x, name, true);
  x.append("\" time=\"");
  AppendSeconds3(x, elapsed.value_or(0));
  x.append("\"");
  if (element.empty() && systemOut.empty()) {
    x.append("/>\n");
    return;
  }
  x.append(">\n");
  if (!element.empty()) {
    x.append("      <");
    x.append(element);
    x.append(" message=\"");
    AppendXml(x, message, true);
    if (body.empty()) {
      x.append("\"/>\n");
    } else {
      x.append("\">");
      AppendXml(x, body, false);
      x.append("</");
      x.append(element);
      x.append(">\n");
    }
  }
  if (!systemOut.empty()) {
    x.append("      <system-out>");
    AppendXml(x, systemOut, false);
    x.append("</system-out>\n");
  }
  x.append("    </testcase>\n");
}

base::Error WriteJUnit(const Report& r, base::Writer& w) {
  auto counts = [](std::string& x, const Counts& c) {
    x += " tests=\"" + std::to_string(c.tests) + "\" failures=\"" + std::to_string(c.failures) + "\" errors=\"" +
         std::to_string(c.errors) + "\" skipped=\"" + std::to_string(c.skipped) + "\" time=\"" + Seconds3(c.time) +
         "\"";
  };
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites";
  counts(x, r.totals());
  x += ">\n";
  for (size_t i = 0; i < r.packageCount(); i++) {
    const Package& p = r.packageAt(i);
    x += "  <testsuite name=\"";
    AppendXml(x, p.name, true);
    x += "\"";
    counts(x, p.counts);
    if (!p.timestamp.empty()) x += " timestamp=\"" + p.timestamp + "\"";
    x += ">\n";
    if (base::Error err = w.Write(x).err) return err;
    x.clear();
    if (base::Error err = r.spool().CopyTo(p.index, w)) return err;
    if (!p.out.empty()) {
      x += "    <system-out>";
      AppendXml(x, p.out.Text(), false);
      x += "</system-out>\n";
    }
    x += "  </testsuite>\n";
  }
  x += "</testsuites>\n";
  return w.Write(x).err;
}

}  // namespace zu::report
