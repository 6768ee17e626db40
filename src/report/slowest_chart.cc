// Drawing the slowest tests: each row its time, then its bar (the longest
// one SlowestLayout::kLongest wide, the others their share of it), then
// its name; the drawing is as wide as its widest row.
#include "report/slowest_chart.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "report/svg_number.h"
#include "report/timeline.h"
#include "report/xml_text.h"

namespace zu::report {

namespace {

using L = SlowestLayout;

// A name as the chart shows it: its end, when it is long.
std::string shown(std::string_view name) {
  // Counts characters from the end, passing over UTF-8 continuation bytes (10xxxxxx), so the cut
  // falls on the first byte of a character.
  size_t chars = 0;
  for (size_t i = name.size(); i-- > 0;) {
    if ((static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) continue;
    // Reaching the 80th character at index 0 means the name fits exactly and stays whole; a name
    // of 81 characters loses its first one to an ellipsis.
    if (++chars == L::kNameChars) return i == 0 ? std::string(name) : "\xe2\x80\xa6" + std::string(name.substr(i));
  }
  return std::string(name);
}

size_t chars(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

size_t AppendSlowestChart(std::string& out, const RunRecord& rec, size_t n) {
  const std::vector<TestRun>& tests = rec.tests();
  std::vector<size_t> order;
  for (size_t i = 0; i < tests.size(); i++) {
    // A NaN would break the ordering that the sort relies on, and an infinite time would shrink
    // the finite bars to nothing.
    if (tests[i].elapsed && std::isfinite(*tests[i].elapsed) && *tests[i].elapsed >= 0) order.push_back(i);
  }
  auto slower = [&](size_t a, size_t b) { return *tests[a].elapsed > *tests[b].elapsed; };
  n = std::min(n, order.size());
  if (n == 0) return 0;
  // The sort is not stable by itself, so equal times are settled by index.
  std::partial_sort(order.begin(), order.begin() + static_cast<ptrdiff_t>(n), order.end(),
                    [&](size_t a, size_t b) { return slower(a, b) || (!slower(b, a) && a < b); });
  // The floor keeps the division below from being 0/0 when the longest time is zero.
  const double longest = std::max(*tests[order[0]].elapsed, 1e-9);
  std::string rows;
  double width = 600;
  for (size_t i = 0; i < n; i++) {
    const TestRun& t = tests[order[i]];
    const double top = static_cast<double>(i * L::kRow);
    // With a longest time of 4 s, a test of 1 s gets a bar 125 wide; a test of 0 s still gets 1,
    // so that it can be seen.
    const double w = std::max(1.0, *t.elapsed / longest * L::kLongest);
    const std::string name = shown(t.name);
    width = std::max(width, L::kBars + w + 8 + static_cast<double>(chars(name)) * TimelineLayout::kCharWidth + 10);
    rows.append("<g><title>");
    // The title holds the whole name, even where the visible text is shortened.
    AppendXml(rows, t.name, false);
    rows.append(" \xe2\x80\x94 " + Seconds(*t.elapsed) + "</title><text class=\"secs\" x=\"" +
                std::to_string(L::kTimes) + "\" y=\"");
    AppendCoord(rows, top + 16);
    rows.append("\">" + Seconds(*t.elapsed) + "</text><rect class=\"slow\" x=\"" + std::to_string(L::kBars) +
                "\" y=\"");
    AppendCoord(rows, top + 4);
    rows.append("\" width=\"");
    AppendCoord(rows, w);
    rows.append("\" height=\"14\"/><text class=\"name\" x=\"");
    AppendCoord(rows, L::kBars + w + 8);
    rows.append("\" y=\"");
    AppendCoord(rows, top + 16);
    rows.append("\">");
    AppendXml(rows, name, false);
    rows.append("</text></g>\n");
  }
  const std::string wide = std::to_string(static_cast<int>(std::ceil(width)));
  const std::string height = std::to_string(n * L::kRow + 4);
  out.append("<svg class=\"slowest\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + wide + "\" height=\"" + height +
             "\" viewBox=\"0 0 " + wide + " " + height + "\" role=\"img\" aria-label=\"the " + std::to_string(n) +
             " slowest tests\">\n");
  // The rows are built apart because the opening tag needs the width, which is known only after
  // the last row.
  out.append(rows);
  out.append("</svg>\n");
  return n;
}

}  // namespace zu::report
