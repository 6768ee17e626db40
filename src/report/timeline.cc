// Drawing the timeline: tests placed in lanes (timeline_lanes.h), bars in
// the colour and pattern of each outcome, paused stretches as a thin grey
// line at the foot of the lane, a test's name after its bar where the lane
// leaves room for it, and ticks at a round step of seconds.
#include "report/timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "report/outcome_text.h"
#include "report/svg_number.h"
#include "report/timeline_lanes.h"
#include "report/xml_text.h"

namespace zu::report {

namespace {

using L = TimelineLayout;

// A round step for about eight ticks over `span` seconds.
double tickStep(double span) {
  // The step comes out at least span / 8, so at most nine ticks fit, zero included. For a span of
  // 30 s, raw is 3.75 and mag 1; 1 and 2 are too small, so the step is 5.
  const double raw = span / 8;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0}) {
    if (m * mag >= raw) return m * mag;
  }
  // Reached when raw lies above 5 * mag: a span of 60 gives raw 7.5, mag 1 and a step of 10.
  return 10 * mag;
}

// Takes just enough decimals to tell neighbouring ticks apart: a step of 0.2 gives one, a step of
// 5 or 20 none. The 1e-9 keeps a power of ten whose logarithm rounds slightly low from gaining a
// decimal.
std::string tickLabel(double v, double step) {
  const int decimals = std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 0, 6);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f s", decimals, v);
  return buf;
}

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx), so that a name's width is not
// judged by its bytes.
size_t chars(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The last `n` characters of a name.
std::string_view tail(std::string_view s, size_t n) {
  // Counts lead bytes from the end, so the cut never splits a character. A name shorter than `n`
  // characters comes back whole, and so does any name when `n` is 0.
  size_t count = 0;
  for (size_t i = s.size(); i-- > 0;) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;  // inside a character
    if (++count == n) return s.substr(i);
  }
  return s;
}

// `cls` is written unescaped, so it must hold nothing that XML would need escaped.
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

// The axis: a label at each tick, at height `y`.
void axis(std::string& out, double left, double scale, double span, double y) {
  // Each position is k * step, not a running sum, so rounding does not build up; the 1e-9 slack
  // keeps a last tick that falls right on the span.
  const double step = tickStep(span);
  for (int k = 0; k * step <= span * (1 + 1e-9) && k <= 20; k++) {
    out.append("<text class=\"tick\" x=\"");
    AppendCoord(out, left + k * step * scale);
    out.append("\" y=\"");
    AppendCoord(out, y);
    out.append("\">" + tickLabel(k * step, step) + "</text>");
  }
  out.append("\n");
}

// One bar: an attempt of a test.
struct bar {
  // Borrowed from the record, as is `pauses`, so a bar must not outlive it.
  const TestRun* test;
  size_t attempt;  // 1 for the first
  // In nanoseconds, on the same clock as the record's first().
  int64_t start, end;
  const std::vector<Stretch>* pauses;
  Outcome outcome;
  std::optional<double> elapsed;
};

}  // namespace

TimelineDrawn AppendTimeline(std::string& out, const RunRecord& rec,
                             const std::function<std::optional<size_t>(const TestRun&)>& failureOf,
                             const std::function<void()>& spill) {
  std::vector<bar> order;
  for (const TestRun& t : rec.tests()) {
    for (size_t i = 0; i < t.earlier.size(); i++) {
      const EarlierRun& e = t.earlier[i];
      // An earlier attempt with no known start has no place on the axis and is left out.
      if (e.start) order.push_back({&t, i + 1, *e.start, e.end, &e.pauses, e.outcome, e.elapsed});
    }
    if (const std::optional<int64_t> start = rec.StartOf(t)) {
      order.push_back({&t, t.attempts, *start, rec.EndOf(t), &t.pauses, t.outcome, t.elapsed});
    }
  }
  // Leaves before anything is written; the code below dereferences first() and the largest lane.
  if (order.empty() || !rec.first()) return {};
  // AssignLanes wants tests in the order of their starts; the stable sort keeps equal starts in
  // record order.
  std::stable_sort(order.begin(), order.end(), [](const bar& a, const bar& b) { return a.start < b.start; });
  std::vector<std::vector<Stretch>> running;
  running.reserve(order.size());
  // From here `order`, `running` and `laneOf` share the index k. Each entry has at least one
  // stretch, which the later back() relies on.
  for (const bar& b : order) running.push_back(RunningStretches(b.start, b.end, *b.pauses));
  const std::vector<size_t> laneOf = AssignLanes(running);
  const size_t lanes = order.empty() ? 0 : *std::max_element(laneOf.begin(), laneOf.end()) + 1;
  // The starts of the stretches in each lane, for the room after a bar.
  std::vector<std::vector<int64_t>> startsIn(lanes);
  for (size_t k = 0; k < order.size(); k++) {
    for (const Stretch& s : running[k]) startsIn[laneOf[k]].push_back(s.from);
  }
  for (auto& v : startsIn) std::sort(v.begin(), v.end());

  const double left = L::kLeft, plotW = L::kWidth - L::kLeft - L::kRight;
  const int64_t t0 = *rec.first();
  // At least a millisecond, so that a run of no length neither divides by zero nor takes the
  // logarithm of zero.
  const double span = std::max(1e-3, static_cast<double>(*rec.last() - t0) / 1e9);
  const double scale = plotW / span;
  // Subtracts as integers before converting, since a double cannot hold every large nanosecond
  // count exactly.
  auto x = [&](int64_t t) { return left + static_cast<double>(t - t0) / 1e9 * scale; };
  const int lanesH = static_cast<int>(lanes) * L::kLane;
  const int height = 2 * L::kAxis + lanesH;

  out.append("<svg class=\"timeline\" xmlns=\"http://www.w3.org/2000/svg\" width=\"");
  out.append(std::to_string(L::kWidth));
  out.append("\" height=\"");
  out.append(std::to_string(height));
  out.append("\" viewBox=\"0 0 ");
  out.append(std::to_string(L::kWidth) + " " + std::to_string(height));
  out.append("\" role=\"img\" aria-label=\"timeline of ");
  out.append(std::to_string(order.size()) + (order.size() == rec.tests().size() ? " tests in " : " test runs in ") +
             std::to_string(lanes) + " lanes\">\n");
  // Stripes and tick lines are written before the bars because SVG paints later elements on top.
  for (size_t i = 1; i < lanes; i += 2) {
    rect(out, "stripe", 0, L::kAxis + static_cast<double>(i * L::kLane), L::kWidth, L::kLane);
  }
  out.append("\n");
  // Must step exactly as axis() does, or the lines and their labels drift apart.
  const double step = tickStep(span);
  for (int k = 0; k * step <= span * (1 + 1e-9) && k <= 20; k++) {
    rect(out, "tick", left + k * step * scale, L::kAxis - 6, 1, lanesH + 12);
  }
  axis(out, left, scale, span, 20);
  for (size_t k = 0; k < order.size(); k++) {
    const bar& b = order[k];
    const TestRun& t = *b.test;
    const int64_t start = b.start, end = b.end;
    const double top = L::kAxis + static_cast<double>(laneOf[k] * L::kLane);
    // The last attempt of a test that passed when run again is flaky.
    const bool last = b.attempt == t.attempts;
    const char* cls = last && t.flaky() ? "fl" : OutcomeClass(b.outcome);
    const std::optional<size_t> failure = failureOf ? failureOf(t) : std::nullopt;
    // The closing tag at the end of the loop body depends on the same `failure`.
    out.append(failure ? "<a class=\"bar " : "<g class=\"bar ");
    out.append(cls);
    if (failure) out.append("\" href=\"#f" + std::to_string(*failure));
    // Closes whichever attribute is still open: href in a link, class in a plain group.
    out.append("\"><title>");
    AppendXml(out, t.name, false);
    out.append(" \xe2\x80\x94 ");
    if (t.attempts > 1) out.append("attempt " + std::to_string(b.attempt) + "/" + std::to_string(t.attempts) + " ");
    out.append(OutcomeWord(b.outcome));
    if (b.elapsed) out.append(" in " + Seconds(*b.elapsed));
    out.append("; from " + Seconds(static_cast<double>(start - t0) / 1e9) + " to " +
               Seconds(static_cast<double>(end - t0) / 1e9));
    double paused = 0;
    for (const Stretch& p : *b.pauses) {
      // Cuts the pause to the bar: with a bar from 0 to 10 s, a pause from 8 to 12 s counts 2 s.
      // Clamping needs start <= end.
      const int64_t from = std::clamp(p.from, start, end), to = std::clamp(p.to, from, end);
      paused += static_cast<double>(to - from) / 1e9;
    }
    if (paused > 0) out.append(", paused " + Seconds(paused));
    out.append("</title>");
    for (const Stretch& p : *b.pauses) {
      const int64_t from = std::clamp(p.from, start, end), to = std::clamp(p.to, from, end);
      if (to > from) rect(out, "pz", x(from), top + L::kPauseTop, x(to) - x(from), L::kPause);
    }
    for (const Stretch& s : running[k]) {
      // At least one pixel wide, so that a very short stretch still shows.
      rect(out, cls, x(s.from), top + L::kBarTop, std::max(1.0, x(s.to) - x(s.from)), L::kBar);
    }
    // Its name after its bar, up to the next stretch in its lane.
    const std::vector<int64_t>& starts = startsIn[laneOf[k]];
    // Searches from this bar's last running stretch, not its end: another test may start in the
    // lane while this one is paused at its end. The room then turns negative and no name is drawn.
    const auto next = std::upper_bound(starts.begin(), starts.end(), running[k].back().from);
    const double labelX = std::max(x(end), x(running[k].back().from) + 1) + 6;
    const double room = (next == starts.end() ? L::kWidth - 4 : x(*next) - 8) - labelX;
    // At about 8.43 pixels a character, a room of 100 holds 11.
    const size_t fits = room > 0 ? static_cast<size_t>(room / L::kCharWidth) : 0;
    const size_t n = chars(t.name);
    // A name is drawn whole if it fits, otherwise cut only when at least ten characters fit.
    if (n > 0 && (fits >= n || fits >= 10)) {
      out.append("<text class=\"name\" x=\"");
      AppendCoord(out, labelX);
      out.append("\" y=\"");
      AppendCoord(out, top + L::kBarTop + 12);
      out.append("\">");
      if (fits < n) out.append("\xe2\x80\xa6");
      // The ellipsis takes one place: with room for 11, the name's last 10 characters follow it.
      AppendXml(out, fits < n ? tail(t.name, fits - 1) : std::string_view(t.name), false);
      out.append("</text>");
    }
    out.append(failure ? "</a>\n" : "</g>\n");
    // The bar's element is closed by now and nothing here reads `out` back, so the caller may
    // empty it.
    if (spill) spill();
  }
  axis(out, left, scale, span, L::kAxis + lanesH + 20);
  out.append("</svg>\n");
  return {order.size(), lanes};
}

}  // namespace zu::report
