// The command-line option parser: registration, left-to-right parsing with
// its error messages and help requests, and the option summary.
#include "base/flags.h"

#include <optional>
#include <string_view>

#include "base/quote.h"

namespace zu::base {

// Keeps options in a map ordered by name, fills their values from an argument list and prints a
// summary of them. Registration stores an option's usage and default in a Flag and hands back a
// pointer into it, so Parse delivers values by writing to that Flag. Parse goes left to right and
// leaves what follows the options in rest_; apart from a help request, its errors pass through
// Fail, which writes the message before it calls the usage function. Values set before an error
// stay set, and a second Parse starts from the values the first one left.
struct FlagSet::Flag {
  enum class Kind { kBool, kString, kList };
  Kind kind = Kind::kBool;
  std::string usage;
  bool boolValue = false;
  bool boolDefault = false;
  std::string stringValue;
  std::string stringDefault;
  std::vector<std::string> listValue;
};

namespace {

std::optional<bool> parseBool(std::string_view v) {
  if (v == "1" || v == "t" || v == "T" || v == "TRUE" || v == "true" || v == "True") {
    return true;
  }
  if (v == "0" || v == "f" || v == "F" || v == "FALSE" || v == "false" || v == "False") {
    return false;
  }
  return std::nullopt;
}

// The value name and the usage text as the summary prints them: the first
// non-empty word between back quotes, with the quotes removed, or `kind`.
struct UsageParts {
  std::string valueName;
  std::string text;
};

// Only the first pair of back quotes counts. In "report `pkg` as" the quotes are at 7 and 11, so
// the name is the 3 characters from 8. An empty pair or a missing closing quote yields `kind`,
// with the text left as it was.
UsageParts splitUsage(const std::string& usage, const char* kind) {
  size_t open = usage.find('`');
  if (open != std::string::npos) {
    size_t close = usage.find('`', open + 1);
    if (close != std::string::npos && close > open + 1) {
      std::string name = usage.substr(open + 1, close - open - 1);
      std::string text = usage.substr(0, open) + name + usage.substr(close + 1);
      return {std::move(name), std::move(text)};
    }
  }
  return {kind, usage};
}

size_t countChars(std::string_view s) {
  size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped: of C3 A9 ("é") only C3
  // counts.
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

FlagSet::FlagSet(Writer& out) : out_(out) {}
FlagSet::~FlagSet() = default;

FlagSet::Flag& FlagSet::define(const std::string& name, const std::string& usage) {
  auto& slot = flags_[name];
  // Callers may still hold a pointer into the old Flag. Moving its unique_ptr keeps the object at
  // the same address.
  if (slot) replaced_.push_back(std::move(slot));
  slot = std::make_unique<Flag>();
  slot->usage = usage;
  return *slot;
}

bool* FlagSet::Bool(const std::string& name, bool def, const std::string& usage) {
  Flag& f = define(name, usage);
  f.kind = Flag::Kind::kBool;
  f.boolValue = f.boolDefault = def;
  return &f.boolValue;
}

std::string* FlagSet::String(const std::string& name, const std::string& def, const std::string& usage) {
  Flag& f = define(name, usage);
  f.kind = Flag::Kind::kString;
  f.stringValue = f.stringDefault = def;
  return &f.stringValue;
}

std::vector<std::string>* FlagSet::List(const std::string& name, const std::string& usage) {
  Flag& f = define(name, usage);
  f.kind = Flag::Kind::kList;
  return &f.listValue;
}

void FlagSet::callUsage() {
  if (usage_) {
    usage_();
    return;
  }
  // Messages go to standard error; a failure there has no one to tell.
  (void)out_.Write("Usage:\n");
  PrintDefaults();
}

Error FlagSet::Fail(const std::string& message) {
  (void)out_.Write(message + "\n");  // see callUsage
  callUsage();
  return Error::New(message);
}

Error FlagSet::Parse(const std::vector<std::string>& args) {
  rest_.clear();
  size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i];
    // "-" and anything not starting with a dash end the options.
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) {  // "--" ends the options and is dropped
        ++i;
        break;
      }
      dashes = 2;
    }
    // At least one character is left here, since "-" and "--" were dealt with above, so name[0] is
    // in range.
    std::string_view name = std::string_view(arg).substr(dashes);
    if (name[0] == '-' || name[0] == '=') {
      return Fail("bad flag syntax: " + arg);
    }
    ++i;

    std::optional<std::string_view> value;
    // The first "=" splits, so "--p=a=b" gives "a=b". "-p=" gives an empty value, which still
    // differs from no value.
    if (size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    auto it = flags_.find(std::string(name));
    if (it == flags_.end()) {
      // Reached only for names not in the map, so a program can define its own "h" or "help".
      if (name == "h" || name == "help") {
        callUsage();
        return ErrHelp();
      }
      return Fail("flag provided but not defined: -" + std::string(name));
    }

    Flag& f = *it->second;
    if (f.kind == Flag::Kind::kBool) {
      if (!value) {
        f.boolValue = true;
        continue;
      }
      std::optional<bool> b = parseBool(*value);
      if (!b) {
        return Fail("invalid boolean value " + Quote(*value) + " for -" + std::string(name) + ": parse error");
      }
      f.boolValue = *b;
      continue;
    }
    if (!value) {
      if (i == args.size()) {
        return Fail("flag needs an argument: -" + std::string(name));
      }
      // Whatever comes next is taken as the value, even "--" or another option's name.
      value = args[i++];
    }
    if (f.kind == Flag::Kind::kList) {
      f.listValue.emplace_back(*value);
    } else {
      f.stringValue = *value;
    }
  }
  rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return {};
}

void FlagSet::PrintDefaults() {
  std::string out;
  for (const auto& [name, flag] : flags_) {
    const bool isBool = flag->kind == Flag::Kind::kBool;
    // Back quotes in a boolean's usage are printed as they stand, as it has no value to name.
    UsageParts parts = isBool ? UsageParts{"", flag->usage} : splitUsage(flag->usage, "string");
    std::string entry = "  -" + name;
    if (!isBool) entry += " " + parts.valueName;
    // A short entry keeps its help on the same line.
    entry += countChars(entry) <= 4 ? "\t" : "\n    \t";
    for (char c : parts.text) {
      entry.push_back(c);
      if (c == '\n') entry += "    \t";
    }
    if (isBool && flag->boolDefault) {
      // A list never shows a default, because its stringDefault stays empty.
      entry += " (default true)";
    } else if (!isBool && !flag->stringDefault.empty()) {
      entry += " (default " + Quote(flag->stringDefault) + ")";
    }
    entry.push_back('\n');
    out += entry;
  }
  (void)out_.Write(out);  // see callUsage
}

const Error& ErrHelp() {
  static const Error err = Error::New("flag: help requested");
  return err;
}

}  // namespace zu::base
