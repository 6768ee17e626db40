// The -test.run patterns that run exactly a set of tests: grouping into
// products of names, the user's pattern, and cutting to the length limit.
#include "report/run_plan.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "base/utf8.h"
#include "report/test_pattern.h"

namespace zu::report {

namespace {

// The quoted form goes into the pattern and its length counts toward the limit; the raw form is
// used only to rebuild test names.
struct Alt {
  std::string raw, quoted;
};

// The tests a pattern runs are the product of its parts' names; `suffix`
// is the user's deeper parts, appended as they are.
struct Group {
  // One list of alternatives for each depth of the name. It must hold at least one part, since
  // groupLength subtracts one from its size.
  std::vector<std::vector<Alt>> parts;
  std::string suffix;
};

// Must count exactly the bytes render writes for this part, or fit would cut against a wrong
// length. TestA and TestB give 4 + 1 + 10 = 15, the length of `^(TestA|TestB)$`.
size_t partLength(const std::vector<Alt>& alts) {
  if (alts.size() == 1) return alts[0].quoted.size() + 2;  // ^x$
  size_t n = 4 + alts.size() - 1;                          // ^(x|y)$
  for (const Alt& a : alts) n += a.quoted.size();
  return n;
}

size_t groupLength(const Group& g) {
  // The slashes between parts are one fewer than the parts; the suffix brings its own leading
  // slash. `^TestA$/^x$` counts 1 + 7 + 3 = 11.
  size_t n = g.parts.size() - 1 + g.suffix.size();
  for (const auto& p : g.parts) n += partLength(p);
  return n;
}

std::string render(const Group& g) {
  std::string out;
  for (const auto& p : g.parts) {
    if (!out.empty()) out += '/';
    out += p.size() == 1 ? "^" : "^(";
    for (size_t i = 0; i < p.size(); i++) {
      if (i) out += '|';
      out += p[i].quoted;
    }
    out += p.size() == 1 ? "$" : ")$";
  }
  return out + g.suffix;
}

// Builds the names depth by depth, joining each prefix with each alternative: {TestA, TestB} and
// {x} give TestA/x and TestB/x. The user's suffix is not part of these names.
std::vector<std::string> products(const Group& g) {
  std::vector<std::string> names = {""};
  for (size_t depth = 0; depth < g.parts.size(); depth++) {
    std::vector<std::string> longer;
    for (const std::string& prefix : names) {
      for (const Alt& a : g.parts[depth]) longer.push_back(depth ? prefix + "/" + a.raw : a.raw);
    }
    names = std::move(longer);
  }
  std::sort(names.begin(), names.end());
  return names;
}

Alt alt(std::string_view raw) { return {std::string(raw), QuoteNamePart(raw)}; }

bool validUtf8(std::string_view s) {
  while (!s.empty()) {
    const base::Rune r = base::DecodeRune(s);
    // The size tells a failed decode, which takes one byte, from a valid U+FFFD in the text, which
    // takes three.
    if (r.r == base::kRuneError && r.size == 1) return false;
    s.remove_prefix(r.size);
  }
  return true;
}

// Whether `part` holds a `|` outside brackets and groups, which a program
// could read as an alternation of whole patterns.
bool hasOuterBar(std::string_view part) {
  bool inClass = false;
  int groups = 0;
  for (size_t i = 0; i < part.size(); i++) {
    const char c = part[i];
    if (c == '\\') {
      // Skips the escaped character, so `\|`, `\(` or `\[` changes no state.
      i++;
    } else if (inClass) {
      inClass = c != ']';
    } else if (c == '[') {
      inClass = true;
    } else if (c == '(') {
      groups++;
    } else if (c == ')') {
      groups--;
    } else if (c == '|' && groups == 0) {
      return true;
    }
  }
  return false;
}

class Planner {
 public:
  Planner(RunPlan& plan, size_t maxLength) : plan_(plan), max_(maxLength) {}

  // Emits `g`, cut at its longest alternation until each piece fits.
  void fit(const Group& g) {
    if (groupLength(g) <= max_) {
      // The two lists grow together, so that tests[i] always belongs to patterns[i].
      plan_.patterns.push_back(render(g));
      plan_.tests.push_back(products(g));
      return;
    }
    // The size of the parts stands for "none found": a part with a single alternative cannot be
    // cut.
    size_t widest = g.parts.size();
    for (size_t i = 0; i < g.parts.size(); i++) {
      if (g.parts[i].size() > 1 && (widest == g.parts.size() || partLength(g.parts[i]) > partLength(g.parts[widest]))) {
        widest = i;
      }
    }
    if (widest == g.parts.size()) {
      // Each part has one alternative here, so the product is exactly one name.
      const std::string name = products(g)[0];
      plan_.unselectable.push_back({name, "its pattern is " + std::to_string(groupLength(g)) +
                                              " bytes, over the limit of " + std::to_string(max_)});
      return;
    }
    // What a piece needs besides the part being cut: the other parts, the slashes and the suffix.
    const size_t rest = groupLength(g) - partLength(g.parts[widest]);
    Group piece = g;
    std::vector<Alt>& chunk = piece.parts[widest];
    chunk.clear();
    size_t bytes = 0;  // of the chunk's alternatives, without bars
    for (const Alt& a : g.parts[widest]) {
      // The part's length if this name joined the chunk; chunk.size() is then the number of bars.
      // With TestA held and TestB next, 4 + 5 + 5 + 1 = 15.
      const size_t longer = chunk.empty() ? a.quoted.size() + 2 : 4 + bytes + a.quoted.size() + chunk.size();
      if (!chunk.empty() && rest + longer > max_) {
        // The piece may still be too long when one name alone exceeds the room, so it goes through
        // fit again, to be cut at another part or reported. The recursion ends because each piece
        // has fewer alternatives than the group.
        fit(piece);
        chunk.clear();
        bytes = 0;
      }
      chunk.push_back(a);
      bytes += a.quoted.size();
    }
    fit(piece);
  }

 private:
  RunPlan& plan_;
  size_t max_;
};

}  // namespace

base::Result<RunPlan> PlanRuns(const std::vector<std::string>& tests, std::string_view userRun, size_t maxLength) {
  RunPlan plan;
  // Holds the user's pattern, or nothing when none was given.
  std::vector<RunPattern> user;
  if (!userRun.empty()) {
    base::Result<RunPattern> p = RunPattern::Parse(userRun);
    if (!p) return p.error();
    user.push_back(std::move(p).value());
  }

  // The set drops duplicates and sorts by bytes; the order of the alternatives and of the leaves
  // below comes from it.
  std::set<std::string> wanted;
  for (const std::string& t : tests) {
    if (!validUtf8(t)) {
      plan.unselectable.push_back({t, "its name is not valid UTF-8"});
    } else if (!user.empty() && !user[0].Runs(t)) {
      plan.excluded.push_back(t);
    } else {
      wanted.insert(t);
    }
  }
  std::sort(plan.excluded.begin(), plan.excluded.end());
  plan.excluded.erase(std::unique(plan.excluded.begin(), plan.excluded.end()), plan.excluded.end());

  // Top-level tests wanted whole, and the other tests by (depth, middle
  // parts, names below the parent) to the top-level tests that have them.
  std::vector<Alt> whole;
  std::map<std::string, std::vector<std::string>> leavesOf;  // parent name -> subtest parts
  for (const std::string& t : wanted) {
    bool covered = false;
    // Looks up each ancestor, not just the direct parent: for TestA/x/y first TestA, then TestA/x.
    for (size_t slash = t.find('/'); slash != std::string::npos && !covered; slash = t.find('/', slash + 1)) {
      covered = wanted.count(t.substr(0, slash)) != 0;
    }
    if (covered) continue;
    const size_t last = t.rfind('/');
    if (last == std::string::npos) {
      whole.push_back(alt(t));
    } else {
      leavesOf[t.substr(0, last)].push_back(t.substr(last + 1));
    }
  }
  using Key = std::tuple<size_t, std::string, std::vector<std::string>>;
  // TestA/x and TestB/x share the key (1, "", {x}) and so one group. The leaves compare equal
  // because both lists were filled in sorted order. The depth is needed too: the middle is empty
  // both for a parent without a slash and for one that ends at its first slash.
  std::map<Key, std::vector<std::string>> topsOf;
  for (auto& [parent, leaves] : leavesOf) {
    const size_t first = parent.find('/');
    const std::string top = parent.substr(0, first);
    const std::string middle = first == std::string::npos ? "" : parent.substr(first + 1);
    const size_t depth = NameParts(parent).size();
    topsOf[{depth, middle, std::move(leaves)}].push_back(top);
  }

  // Takes the user's parts from index `parts` on, those the group does not spell out itself. With
  // the user's `Test/x`, a group of whole tests gets `/x` and a group of two parts gets nothing.
  auto suffixFor = [&](size_t parts) {
    std::string s;
    for (size_t i = parts; !user.empty() && i < user[0].size(); i++) {
      const std::string& text = user[0].text(i);
      s += hasOuterBar(text) ? "/(" + text + ")" : "/" + text;
    }
    return s;
  };

  Planner planner(plan, maxLength);
  if (!whole.empty()) planner.fit({{std::move(whole)}, suffixFor(1)});
  for (const auto& [key, tops] : topsOf) {
    const auto& [depth, middle, leaves] = key;
    Group g;
    g.parts.emplace_back();
    for (const std::string& t : tops) g.parts.back().push_back(alt(t));
    // At depth 1 the parent is the top-level test itself, so only the tops and the leaves become
    // parts.
    if (depth > 1) {
      for (std::string_view m : NameParts(middle)) g.parts.push_back({alt(m)});
    }
    g.parts.emplace_back();
    for (const std::string& l : leaves) g.parts.back().push_back(alt(l));
    g.suffix = suffixFor(g.parts.size());
    planner.fit(g);
  }
  return plan;
}

}  // namespace zu::report
