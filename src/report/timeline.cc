// Drawing the timeline: lanes in the order the tests started, bars in the
// colour of each outcome, paused stretches thin and grey, ticks at a round
// step of seconds.
#include "report/timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "report/outcome_text.h"
#include "report/svg_number.h"
#include "report/xml_text.h"

namespace zu::report {

namespace {

using L = TimelineLayout;

// A round step for about eight ticks over `span` seconds.
double tickStep(double span) {
  // The span must be positive for the logarithm; the caller keeps it at 1 ms or more. A span of 30
  // gives raw 3.75 and magnitude 1, so the step is 5; a span of 60 gives raw 7.5, which 5 does not
  // reach, so it is 10.
  const double raw = span / 8;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0}) {
    if (m * mag >= raw) return m * mag;
  }
  return 10 * mag;
}

std::string tickLabel(double v, double step) {
  // Just enough decimals to tell neighbouring ticks apart: a step of 0.5 gets one, 0.01 two, 5 or
  // 20 none. The 1e-9 keeps a logarithm that lands a hair below a whole number from adding a
  // decimal.
  const int decimals = std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 0, 6);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f s", decimals, v);
  return buf;
}

// The last `n` characters of a name; `cut` tells whether any went.
std::string_view tail(std::string_view s, size_t n, bool& cut) {
  // Walks back from the end, with `at` on the first byte of the earliest character kept, so a cut
  // does not split a UTF-8 character. Only finding one character more than `n` counts as a cut: a
  // name of exactly `n` comes back whole.
  size_t chars = 0, at = s.size();
  for (size_t i = s.size(); i-- > 0;) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;  // inside a character
    if (chars == n) {
      cut = true;
      return s.substr(at);
    }
    chars++;
    at = i;
  }
  cut = false;
  return s;
}

void rect(std::string& out, const char* cls, double x, double y, double w, double h) {
  out.append("<rect class=\"");
  out.append(cls);
  out.append("\" x=\"");
  AppendCoord(out, x);
  out.append("\" y=\"");
  AppendCoord(out, y);
  out.append("\" width=\"");
  AppendCoord(out, w);
  out.append("\" height=\"");
  AppendCoord(out, h);
  out.append("\"/>");
}

}  // namespace

size_t AppendTimeline(std::string& out, const RunRecord& rec, const std::function<void()>& spill) {
  const std::vector<TestRun>& tests = rec.tests();
  std::vector<size_t> lanes;
  for (size_t i = 0; i < tests.size(); i++) {
    if (rec.StartOf(tests[i])) lanes.push_back(i);
  }
  if (lanes.empty() || !rec.first()) return 0;
  // Lanes hold indices into `tests`, and the stable sort leaves tests that started together in the
  // record's order.
  std::stable_sort(lanes.begin(), lanes.end(),
                   [&](size_t a, size_t b) { return *rec.StartOf(tests[a]) < *rec.StartOf(tests[b]); });

  const bool labelled = lanes.size() <= L::kMostLabelled;
  const int lane = labelled ? L::kLane : L::kThinLane;
  const double barH = labelled ? 12 : 4, pauseH = labelled ? 4 : 2;
  const double left = labelled ? L::kLabelled : 10;
  const double plotW = L::kWidth - left - L::kRight;
  const int64_t t0 = *rec.first();
  // Times are in nanoseconds. The floor of 1 ms keeps the scale finite when all events share one
  // instant.
  const double span = std::max(1e-3, static_cast<double>(*rec.last() - t0) / 1e9);
  const double scale = plotW / span;
  auto x = [&](int64_t t) { return left + static_cast<double>(t - t0) / 1e9 * scale; };
  const int height = L::kAxis + static_cast<int>(lanes.size()) * lane + 4;

  out.append("<svg class=\"timeline\" xmlns=\"http://www.w3.org/2000/svg\" width=\"");
  out.append(std::to_string(L::kWidth));
  out.append("\" height=\"");
  out.append(std::to_string(height));
  out.append("\" viewBox=\"0 0 ");
  out.append(std::to_string(L::kWidth) + " " + std::to_string(height));
  out.append("\" role=\"img\" aria-label=\"timeline of ");
  out.append(std::to_string(lanes.size()));
  out.append(" tests\">\n");
  // SVG paints in document order, so the stripes come first to lie beneath ticks and bars.
  for (size_t i = 1; i < lanes.size(); i += 2) {
    rect(out, "stripe", 0, L::kAxis + static_cast<double>(i) * lane, L::kWidth, lane);
  }
  out.append("\n");
  const double step = tickStep(span);
  // The small tolerance keeps a last tick that falls on the end of the span from being lost to
  // rounding. A span of 10 has step 2 and ticks at 0, 2, 4, 6, 8 and 10.
  for (int k = 0; k * step <= span * (1 + 1e-9) && k <= 20; k++) {
    const double tx = left + k * step * scale;
    rect(out, "tick", tx, L::kAxis - 6, 1, height - L::kAxis + 6);
    out.append("<text class=\"tick\" x=\"");
    AppendCoord(out, tx);
    out.append("\" y=\"16\">" + tickLabel(k * step, step) + "</text>\n");
  }
  for (size_t i = 0; i < lanes.size(); i++) {
    const TestRun& t = tests[lanes[i]];
    const int64_t start = *rec.StartOf(t), end = rec.EndOf(t);
    const double top = L::kAxis + static_cast<double>(i) * lane;
    const char* cls = OutcomeClass(t.outcome);
    out.append("<g class=\"bar ");
    out.append(cls);
    out.append("\"><title>");
    AppendXml(out, t.name, false);
    out.append(" \xe2\x80\x94 ");
    out.append(OutcomeWord(t.outcome));
    if (t.elapsed) out.append(" in " + Seconds(*t.elapsed));
    out.append("; from " + Seconds(static_cast<double>(start - t0) / 1e9) + " to " +
               Seconds(static_cast<double>(end - t0) / 1e9));
    double paused = 0;
    for (const Stretch& p : t.pauses) paused += static_cast<double>(p.to - p.from) / 1e9;
    if (paused > 0) out.append(", paused " + Seconds(paused));
    out.append("</title>");
    // The stretches it ran, full height, and those it was paused, thin.
    int64_t from = start;
    auto active = [&](int64_t a, int64_t b) {
      // At least one unit wide, so that a very short stretch still shows.
      rect(out, cls, x(a), top + (lane - barH) / 2, std::max(1.0, x(b) - x(a)), barH);
    };
    // Each pause is clipped to what is left of the run, so overlapping pauses are not drawn twice.
    // In a run from 0 to 10 with pauses 2 to 4 and 3 to 6, the second is drawn from 4 to 6, and
    // the last active bar goes from 6 to 10.
    for (const Stretch& p : t.pauses) {
      const int64_t pa = std::clamp(p.from, from, end), pb = std::clamp(p.to, pa, end);
      // A pause right at the start still gets a minimal active bar before it, which marks where
      // the test began.
      if (pa > from || from == start) active(from, pa);
      if (pb > pa) rect(out, "pz", x(pa), top + (lane - pauseH) / 2, x(pb) - x(pa), pauseH);
      from = pb;
    }
    // A run that ends paused gets no closing bar, while one without pauses gets its bar even when
    // it starts and ends at the same instant.
    if (end > from || t.pauses.empty()) active(from, end);
    if (labelled) {
      bool cut = false;
      // The label keeps the end of a long name; the title above holds the whole of it.
      const std::string_view name = tail(t.name, 44, cut);
      out.append("<text x=\"");
      AppendCoord(out, left - 6);
      out.append("\" y=\"");
      AppendCoord(out, top + lane - 5);
      out.append("\">");
      if (cut) out.append("\xe2\x80\xa6");
      AppendXml(out, name, false);
      out.append("</text>");
    }
    out.append("</g>\n");
    // The lane's group is closed by now and nothing here reads `out` back, so the callback may
    // empty it.
    if (spill) spill();
  }
  out.append("</svg>\n");
  return lanes.size();
}

}  // namespace zu::report
