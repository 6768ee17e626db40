// Finding the user's -test.run and -test.skip among a test program's
// arguments, and putting a pattern of run mode's own in place.
#include "report/program_args.h"

#include <algorithm>
#include <string_view>

namespace zu::report {

namespace {

// Whether `arg` is flag `name` with one or two dashes: its value attached
// after `=` goes to `value`, else `attached` is false.
bool isFlag(std::string_view arg, std::string_view name, std::string& value, bool& attached) {
  if (arg.starts_with("--")) {
    arg.remove_prefix(2);
  } else if (arg.starts_with("-")) {
    arg.remove_prefix(1);
  } else {
    return false;
  }
  if (!arg.starts_with(name)) return false;
  arg.remove_prefix(name.size());
  if (arg.empty()) {
    attached = false;
    return true;
  }
  if (arg[0] != '=') return false;
  value = std::string(arg.substr(1));
  attached = true;
  return true;
}

}  // namespace

ProgramArgs ReadProgramArgs(const std::vector<std::string>& args) {
  ProgramArgs out;
  size_t i = 0;
  for (; i < args.size() && args[i] != "--"; i++) {
    std::string value;
    bool attached = false;
    const bool run = isFlag(args[i], "test.run", value, attached);
    const bool skip = !run && isFlag(args[i], "test.skip", value, attached);
    // A flag without its value is the program's to refuse.
    if ((!run && !skip) || (!attached && i + 1 == args.size())) {
      out.others.push_back(args[i]);
      continue;
    }
    if (skip) out.others.push_back(args[i]);
    if (!attached) {
      value = args[++i];
      if (skip) out.others.push_back(value);
    }
    (run ? out.run : out.skip) = value;
  }
  out.others.insert(out.others.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return out;
}

std::vector<std::string> WithRunPattern(const ProgramArgs& a, const std::string& pattern) {
  std::vector<std::string> out = a.others;
  auto end = std::find(out.begin(), out.end(), "--");
  const std::string flag[] = {"-test.run", pattern};
  out.insert(end, std::begin(flag), std::end(flag));
  return out;
}

}  // namespace zu::report
