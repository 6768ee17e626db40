// The regular expressions test programs select tests by: a parser into a
// small tree, a compiler into steps, and a breadth-first run over the text.
#include "report/name_regex.h"

#include <algorithm>
#include <map>
#include <utility>

#include "base/utf8.h"

namespace zu::report {

namespace {

using Range = NameRegex::Range;
using Inst = NameRegex::Inst;

// Upper bound for a count in braces. The compiler writes a repeat's body out once per required or
// optional turn, so a count directly multiplies the size of the program.
constexpr int kMaxCount = 1000;
constexpr char32_t kLineFeed = '\n';

// A tree node that owns its children by value. `set` is an index into Parser::sets and counts for
// kSet alone. A kRepeat has one child, a kAlt that leaves the parser has two or more, and a
// kConcat without children matches the empty text.
struct Node {
  enum Kind { kEmpty, kSet, kBegin, kEnd, kConcat, kAlt, kRepeat } kind = kEmpty;
  uint32_t set = 0;
  int min = 0, max = 0;  // kRepeat; max -1 for no upper bound
  std::vector<Node> kids;
};

// Sorts and merges `r`, then complements it over all characters when asked.
std::vector<Range> normalise(std::vector<Range> r, bool negate) {
  // Merging compares a range with the last merged one alone, so the ranges must come in order of
  // `lo`. Ranges that merely touch are joined too: a-c and d-f become a-f, since 'd' <= 'c' + 1.
  // inSet depends on this sorted, disjoint form.
  std::sort(r.begin(), r.end(), [](const Range& a, const Range& b) { return a.lo < b.lo; });
  std::vector<Range> merged;
  for (const Range& x : r) {
    if (!merged.empty() && x.lo <= merged.back().hi + 1) {
      merged.back().hi = std::max(merged.back().hi, x.hi);
    } else {
      merged.push_back(x);
    }
  }
  if (!negate) return merged;
  std::vector<Range> out;
  char32_t next = 0;
  for (const Range& x : merged) {
    // `next` is the first character not yet accounted for. Negating the line feed (10) gives 0-9,
    // then 11 to kMaxRune. The test also keeps `x.lo - 1` from wrapping when a range starts at 0.
    if (x.lo > next) out.push_back({next, x.lo - 1});
    next = x.hi + 1;
  }
  // When the last range ends at kMaxRune, `next` is one past it and no tail is added.
  if (next <= base::kMaxRune) out.push_back({next, base::kMaxRune});
  return out;
}

bool isPunct(char32_t c) {
  return c < 0x80 &&
         ((c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~'));
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A recursive descent over the pattern: alternation calls concatenation, which calls parseAtom and
// quantify, and a group leads back to alternation. They share the position `pos_` and the first
// error `err_`. Once an error is set, more() is false, so the loops end and the partial tree is
// dropped by parse.
class Parser {
 public:
  explicit Parser(std::string_view p) : p_(p) {}

  base::Result<Node> parse() {
    Node n = alternation(0);
    if (err_) return err_;
    // The outermost alternation stops without an error at the end or at a ')' that no group
    // opened, so text left over here means the latter.
    if (pos_ < p_.size()) return base::Error::New("unexpected )");
    return n;
  }

  std::vector<std::vector<Range>> sets;

 private:
  bool more() const { return pos_ < p_.size() && !err_; }
  // Keeps the first error, and returns false so that a caller can fail and return in one
  // statement.
  bool fail(std::string what) {
    if (!err_) err_ = base::Error::New(std::move(what));
    return false;
  }

  uint32_t addSet(std::vector<Range> r, bool negate = false) {
    sets.push_back(normalise(std::move(r), negate));
    return static_cast<uint32_t>(sets.size() - 1);
  }
  // Literals share one set per character.
  uint32_t literalSet(char32_t c) {
    auto [it, added] = literals_.try_emplace(c, 0);
    if (added) it->second = addSet({{c, c}});
    return it->second;
  }
  Node setNode(uint32_t set) {
    Node n;
    n.kind = Node::kSet;
    n.set = set;
    return n;
  }

  Node alternation(int depth) {
    Node alt;
    alt.kind = Node::kAlt;
    alt.kids.push_back(concatenation(depth));
    while (more() && p_[pos_] == '|') {
      pos_++;
      alt.kids.push_back(concatenation(depth));
    }
    // A lone branch is handed up without a kAlt around it, so a pattern or group without '|' costs
    // no extra steps.
    if (alt.kids.size() == 1) return std::move(alt.kids[0]);
    return alt;
  }

  Node concatenation(int depth) {
    Node cat;
    cat.kind = Node::kConcat;
    while (more() && p_[pos_] != '|' && p_[pos_] != ')') {
      Node atom;
      if (!parseAtom(depth, atom)) break;
      if (!quantify(atom)) break;
      cat.kids.push_back(std::move(atom));
    }
    return cat;
  }

  // Reads a count {n}, {n,} or {n,m} at the position; false, with the
  // position unchanged, when the text there is no count.
  bool count(int& min, int& max) {
    size_t i = pos_ + 1;
    // The value sticks at kMaxCount + 1, so a long row of digits cannot overflow and quantify
    // still sees it as too large: 99999 is read as 1001. Without a digit it returns false, which
    // makes {,5} no count and {3,} a count without upper bound.
    auto number = [&](int& v) {
      size_t start = i;
      long long n = 0;
      while (i < p_.size() && p_[i] >= '0' && p_[i] <= '9') {
        n = std::min<long long>(n * 10 + (p_[i] - '0'), kMaxCount + 1);
        i++;
      }
      v = static_cast<int>(n);
      return i > start;
    };
    if (!number(min)) return false;
    max = min;
    if (i < p_.size() && p_[i] == ',') {
      i++;
      if (!number(max)) max = -1;
    }
    if (i >= p_.size() || p_[i] != '}') return false;
    pos_ = i + 1;
    return true;
  }

  // Wraps `atom` in a kRepeat when an operator follows. The loop runs on after the first operator
  // just to refuse a second one: a** fails, while (a*)* passes because the group is an atom of its
  // own.
  bool quantify(Node& atom) {
    for (bool quantified = false; more();) {
      const char c = p_[pos_];
      int min = 0, max = -1;
      if (c == '*') {
        pos_++;
      } else if (c == '+') {
        min = 1, pos_++;
      } else if (c == '?') {
        max = 1, pos_++;
      } else if (c == '{') {
        const size_t at = pos_;
        // A brace that opens no count is left in place, and parseAtom then reads it as a literal,
        // as in a{x}.
        if (!count(min, max)) return true;
        if (min > kMaxCount || max > kMaxCount || (max >= 0 && max < min)) {
          return fail("invalid repeat count " + std::string(p_.substr(at, pos_ - at)));
        }
      } else {
        return true;
      }
      if (quantified) return fail("invalid nested repetition operator");
      quantified = true;
      if (more() && p_[pos_] == '?') pos_++;  // lazy: the same matches
      Node rep;
      rep.kind = Node::kRepeat;
      rep.min = min;
      rep.max = max;
      rep.kids.push_back(std::move(atom));
      atom = std::move(rep);
    }
    return true;
  }

  bool parseAtom(int depth, Node& out) {
    const char c = p_[pos_];
    switch (c) {
      case '(': {
        // Limits the recursion of the parser, and with it the depth of the tree that
        // Compiler::emit walks recursively.
        if (depth + 1 > NameRegex::kMaxNesting) return fail("groups nested too deeply");
        pos_++;
        // Plain and ?: groups give the same tree: a search answers yes or no, so there is no
        // captured text to keep.
        if (p_.substr(pos_, 2) == "?:") {
          pos_ += 2;
        } else if (more() && p_[pos_] == '?') {
          return fail("unsupported group syntax (?");
        }
        out = alternation(depth + 1);
        if (err_) return false;
        if (pos_ >= p_.size()) return fail("missing closing )");
        pos_++;
        return true;
      }
      case '*':
      case '+':
      case '?': return fail(std::string("missing argument to repetition operator ") + c);
      case '{': {
        int min, max;
        const size_t at = pos_;
        if (count(min, max)) {
          pos_ = at;
          return fail("missing argument to repetition operator {");
        }
        break;  // a literal {
      }
      case '.': pos_++, out = setNode(addSet({{kLineFeed, kLineFeed}}, true)); return true;
      case '^': pos_++, out.kind = Node::kBegin; return true;
      case '$': pos_++, out.kind = Node::kEnd; return true;
      case '[': return parseClass(out);
      case '\\': {
        std::vector<Range> r;
        if (!escape(r)) return false;
        out = setNode(addSet(std::move(r)));
        return true;
      }
      default: break;
    }
    char32_t r = 0;
    if (!literal(r)) return false;
    out = setNode(literalSet(r));
    return true;
  }

  bool literal(char32_t& r) {
    const base::Rune rune = base::DecodeRune(p_.substr(pos_));
    // The size tells a broken byte from a U+FFFD properly written in the pattern, which takes
    // three bytes and is a valid literal.
    if (rune.r == base::kRuneError && rune.size == 1) return fail("invalid UTF-8");
    r = rune.r;
    pos_ += rune.size;
    return true;
  }

  // After a backslash, in or out of a class: the characters it stands for.
  bool escape(std::vector<Range>& out) {
    pos_++;
    if (pos_ >= p_.size()) return fail("trailing backslash at end of expression");
    const char c = p_[pos_];
    static const std::vector<Range> digit = {{'0', '9'}};
    static const std::vector<Range> word = {{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};
    static const std::vector<Range> space = {{'\t', '\n'}, {'\f', '\r'}, {' ', ' '}};
    // Negates the named set by itself before adding it, so in a class such as [\Dx] the negation
    // does not reach the other items.
    auto named = [&](const std::vector<Range>& r, bool negate) {
      const std::vector<Range> n = normalise(r, negate);
      out.insert(out.end(), n.begin(), n.end());
      pos_++;
      return true;
    };
    auto one = [&](char32_t r, size_t len) {
      out.push_back({r, r});
      pos_ += len;
      return true;
    };
    switch (c) {
      case 'd': return named(digit, false);
      case 'D': return named(digit, true);
      case 'w': return named(word, false);
      case 'W': return named(word, true);
      case 's': return named(space, false);
      case 'S': return named(space, true);
      case 'n': return one('\n', 1);
      case 't': return one('\t', 1);
      case 'r': return one('\r', 1);
      case 'f': return one('\f', 1);
      case 'v': return one('\v', 1);
      case 'x': {
        // `pos_` stands on the x. For \x41 the digits are 4 and 1, giving 4 * 16 + 1 = 65, 'A',
        // and the length 3 steps over the x and both digits.
        const int hi = pos_ + 1 < p_.size() ? hexValue(p_[pos_ + 1]) : -1;
        const int lo = pos_ + 2 < p_.size() ? hexValue(p_[pos_ + 2]) : -1;
        if (hi < 0 || lo < 0) return fail("unsupported escape \\x without two hex digits");
        return one(static_cast<char32_t>(hi * 16 + lo), 3);
      }
      default: break;
    }
    // Escaped ASCII punctuation stands for itself. Other letters and digits, such as \b or \1, are
    // refused instead of being matched as plain characters.
    if (isPunct(static_cast<unsigned char>(c))) return one(static_cast<unsigned char>(c), 1);
    const base::Rune rune = base::DecodeRune(p_.substr(pos_));
    return fail("unsupported escape \\" + std::string(p_.substr(pos_, rune.size ? rune.size : 1)));
  }

  bool parseClass(Node& out) {
    const size_t start = pos_;
    pos_++;
    bool negate = false;
    if (more() && p_[pos_] == '^') negate = true, pos_++;
    if (more() && p_[pos_] == ']') return fail("unsupported class that starts with ]");
    std::vector<Range> r;
    while (more() && p_[pos_] != ']') {
      if (p_.substr(pos_, 2) == "[:") return fail("unsupported named class [:");
      std::vector<Range> lo;
      if (!classItem(lo)) return false;
      // A '-' right before the closing bracket starts no range: in [a-] it is read on the next
      // turn as an item of its own.
      if (p_.substr(pos_, 1) == "-" && pos_ + 1 < p_.size() && p_[pos_ + 1] != ']') {
        pos_++;
        std::vector<Range> hi;
        if (!classItem(hi)) return false;
        // Both ends must be one character, so [\d-z] is refused, and so is the reversed [z-a].
        const bool single = lo.size() == 1 && lo[0].lo == lo[0].hi && hi.size() == 1 && hi[0].lo == hi[0].hi;
        if (!single || hi[0].lo < lo[0].lo) {
          return fail("invalid character class range " + std::string(p_.substr(start, pos_ - start)));
        }
        r.push_back({lo[0].lo, hi[0].hi});
      } else {
        r.insert(r.end(), lo.begin(), lo.end());
      }
    }
    if (err_) return false;
    if (pos_ >= p_.size()) return fail("missing closing ]");
    pos_++;
    out = setNode(addSet(std::move(r), negate));
    return true;
  }

  bool classItem(std::vector<Range>& out) {
    if (p_[pos_] == '\\') return escape(out);
    char32_t c = 0;
    if (!literal(c)) return false;
    out.push_back({c, c});
    return true;
  }

  std::string_view p_;
  size_t pos_ = 0;
  base::Error err_;
  std::map<char32_t, uint32_t> literals_;
};

// Appends steps to `prog_` so that a node's match runs on into whatever is emitted after it. Jump
// targets are absolute indexes, which is why a repeated body is emitted anew for each copy instead
// of being duplicated.
class Compiler {
 public:
  explicit Compiler(std::vector<Inst>& prog) : prog_(prog) {}

  // Returns false when the program has reached its limit; the steps emitted so far are then of no
  // use.
  bool emit(const Node& n) {
    switch (n.kind) {
      case Node::kEmpty: return true;
      case Node::kSet: return push({Inst::kChars, n.set, 0});
      case Node::kBegin: return push({Inst::kBegin, 0, 0});
      case Node::kEnd: return push({Inst::kEnd, 0, 0});
      case Node::kConcat:
        for (const Node& k : n.kids) {
          if (!emit(k)) return false;
        }
        return true;
      // A split goes before each branch but the last and a jump after it. For a|b: 0 splits to 1
      // and 3, 1 reads a, 2 jumps to 4, 3 reads b. Targets ahead are unknown at first, so indexes
      // are kept and filled in later; references would not survive the vector's growth.
      case Node::kAlt: {
        std::vector<size_t> jumps;
        for (size_t i = 0; i + 1 < n.kids.size(); i++) {
          const size_t split = prog_.size();
          if (!push({Inst::kSplit, here() + 1, 0}) || !emit(n.kids[i])) return false;
          jumps.push_back(prog_.size());
          if (!push({Inst::kJump, 0, 0})) return false;
          prog_[split].y = here();
        }
        if (!emit(n.kids.back())) return false;
        for (size_t j : jumps) prog_[j].x = here();
        return true;
      }
      case Node::kRepeat: {
        const Node& body = n.kids[0];
        // The required copies come first, then a loop or the optional ones. a{2,4} becomes: 0 and
        // 1 read a, 2 splits to 3 or 6, 3 reads a, 4 splits to 5 or 6, 5 reads a.
        for (int i = 0; i < n.min; i++) {
          if (!emit(body)) return false;
        }
        if (n.max < 0) {
          // With no upper bound the split leads into the body or past it, and the jump returns to
          // the split. a+ gives: 0 reads a, 1 splits to 2 or 4, 2 reads a, 3 jumps to 1.
          const uint32_t loop = here();
          if (!push({Inst::kSplit, loop + 1, 0}) || !emit(body) || !push({Inst::kJump, loop, 0})) return false;
          prog_[loop].y = here();
          return true;
        }
        std::vector<size_t> splits;
        for (int i = n.min; i < n.max; i++) {
          splits.push_back(prog_.size());
          if (!push({Inst::kSplit, here() + 1, 0}) || !emit(body)) return false;
        }
        for (size_t s : splits) prog_[s].y = here();
        return true;
      }
    }
    return false;
  }

 private:
  uint32_t here() const { return static_cast<uint32_t>(prog_.size()); }
  bool push(Inst i) {
    if (prog_.size() >= NameRegex::kMaxProgram) return false;
    prog_.push_back(i);
    return true;
  }
  std::vector<Inst>& prog_;
};

}  // namespace

base::Result<NameRegex> NameRegex::Compile(std::string_view pattern) {
  if (pattern.size() > kMaxPatternBytes) return base::Error::New("expression too long");
  Parser parser(pattern);
  base::Result<Node> tree = parser.parse();
  if (!tree) return tree.error();
  NameRegex re;
  re.sets_ = std::move(parser.sets);
  Compiler compiler(re.prog_);
  if (!compiler.emit(tree.value())) return base::Error::New("expression too large");
  // Added without push's limit check, so a program may hold kMaxProgram + 1 steps. As the last
  // step it gives the steps before it a valid `pc + 1`, and gives jumps to the end a target.
  re.prog_.push_back({Inst::kMatch, 0, 0});
  return re;
}

bool NameRegex::inSet(uint32_t set, char32_t c) const {
  const std::vector<Range>& r = sets_[set];
  // Finds the first range that starts after `c`; the one before it is the sole candidate. In \w,
  // '^' (94) lands before '_' (95), and the range A-Z ends at 90, so it is not in the set.
  auto it = std::upper_bound(r.begin(), r.end(), c, [](char32_t v, const Range& x) { return v < x.lo; });
  return it != r.begin() && c <= std::prev(it)->hi;
}

// True when the pattern matches anywhere in `text`. All possible matches advance together, one
// character at a time, so the work grows with the text's length times the program's size, with no
// backtracking.
bool NameRegex::Search(std::string_view text) const {
  // Two lists of the threads waiting at a kChars step, one for the
  // current character and one for the next; `mark` holds the generation in
  // which a step was last added, so that no step is added twice per
  // position and loops that match nothing end.
  std::vector<uint32_t> current, next, stack;
  std::vector<uint32_t> mark(prog_.size(), 0);
  uint32_t generation = 1;
  size_t pos = 0;
  auto add = [&](std::vector<uint32_t>& list, uint32_t start) {
    stack.push_back(start);
    while (!stack.empty()) {
      const uint32_t pc = stack.back();
      stack.pop_back();
      if (mark[pc] == generation) continue;
      mark[pc] = generation;
      const Inst& in = prog_[pc];
      switch (in.op) {
        case Inst::kChars: list.push_back(pc); break;
        case Inst::kMatch: stack.clear(); return true;
        case Inst::kJump: stack.push_back(in.x); break;
        case Inst::kSplit: stack.push_back(in.y), stack.push_back(in.x); break;
        // Both anchors test the position in the whole text, so they do not hold at line feeds
        // inside it.
        case Inst::kBegin:
          if (pos == 0) stack.push_back(pc + 1);
          break;
        case Inst::kEnd:
          if (pos == text.size()) stack.push_back(pc + 1);
          break;
      }
    }
    return false;
  };
  for (;;) {
    // Starting the program again at each position lets a match begin there. It shares the
    // generation with the threads carried over, so a step already waiting is not listed twice.
    // This comes before the end check so that an empty pattern matches an empty text.
    if (add(current, 0)) return true;
    if (pos >= text.size()) return false;
    const base::Rune rune = base::DecodeRune(text.substr(pos));
    // The position and generation move on before `next` is filled, because its steps belong after
    // this character. For b$ on "ab", reading b sets `pos` to 2, so the kEnd step that follows
    // holds and leads to kMatch.
    pos += rune.size;
    generation++;
    next.clear();
    for (uint32_t pc : current) {
      if (inSet(prog_[pc].x, rune.r) && add(next, pc + 1)) return true;
    }
    std::swap(current, next);
  }
}

}  // namespace zu::report
