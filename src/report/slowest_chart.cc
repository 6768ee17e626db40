// Drawing the slowest tests: the longest bar takes the chart's width, the
// others their share of it, each with its name and its time.
#include "report/slowest_chart.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "report/svg_number.h"
#include "report/xml_text.h"

namespace zu::report {

// Appends an SVG of up to n tests with the longest elapsed times and returns how many it drew. It
// filters indices into the recorder's tests, sorts only the part it needs, then writes one row for
// each. With nothing to draw, out stays untouched.
size_t AppendSlowestChart(std::string& out, const RunRecord& rec, size_t n) {
  const std::vector<TestRun>& tests = rec.tests();
  std::vector<size_t> order;
  for (size_t i = 0; i < tests.size(); i++) {
    // NaN must not reach the sort, where it would break the ordering.
    if (tests[i].elapsed && std::isfinite(*tests[i].elapsed) && *tests[i].elapsed >= 0) order.push_back(i);
  }
  auto slower = [&](size_t a, size_t b) { return *tests[a].elapsed > *tests[b].elapsed; };
  n = std::min(n, order.size());
  if (n == 0) return 0;
  // Equal times fall back to the recorded order, since partial_sort is not stable.
  std::partial_sort(order.begin(), order.begin() + static_cast<ptrdiff_t>(n), order.end(),
                    [&](size_t a, size_t b) { return slower(a, b) || (!slower(b, a) && a < b); });
  constexpr int kRow = 20, kLeft = 300, kBar = 560;
  // The floor avoids dividing zero by zero when every time is 0.
  const double longest = std::max(*tests[order[0]].elapsed, 1e-9);
  const int height = static_cast<int>(n) * kRow + 4;
  out.append("<svg class=\"slowest\" xmlns=\"http://www.w3.org/2000/svg\" width=\"1000\" height=\"" +
             std::to_string(height) + "\" viewBox=\"0 0 1000 " + std::to_string(height) + "\" role=\"img\">\n");
  for (size_t i = 0; i < n; i++) {
    const TestRun& t = tests[order[i]];
    const double top = static_cast<double>(i) * kRow;
    // With a longest time of 4 s, a 1 s test gets 140 of 560; a 0 s test still shows, 1 wide.
    const double w = std::max(1.0, *t.elapsed / longest * kBar);
    out.append("<g><title>");
    AppendXml(out, t.name, false);
    out.append(" \xe2\x80\x94 " + Seconds(*t.elapsed) + "</title><text x=\"" + std::to_string(kLeft - 6) + "\" y=\"");
    AppendCoord(out, top + 14);
    out.append("\">");
    AppendXml(out, t.name, false);
    out.append("</text><rect class=\"slow\" x=\"" + std::to_string(kLeft) + "\" y=\"");
    AppendCoord(out, top + 3);
    out.append("\" width=\"");
    AppendCoord(out, w);
    out.append("\" height=\"14\"/><text class=\"secs\" x=\"");
    // The longest bar's time starts at 300 + 560 + 6 = 866, leaving 134 for its text.
    AppendCoord(out, kLeft + w + 6);
    out.append("\" y=\"");
    AppendCoord(out, top + 14);
    out.append("\">" + Seconds(*t.elapsed) + "</text></g>\n");
  }
  out.append("</svg>\n");
  return n;
}

}  // namespace zu::report
