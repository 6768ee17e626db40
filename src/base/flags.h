// The command-line option parser both tools use: one or two dashes, "="
// values, boolean words, "--" and the first non-option end the options,
// and an option summary printed in the order of the option names.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zu/base/error.h"
#include "zu/base/io.h"

namespace zu::base {

class FlagSet {
 public:
  // Messages and the summary go to `out` (standard error in the tools).
  explicit FlagSet(Writer& out);
  ~FlagSet();
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  // Register options. The returned pointers stay valid for the FlagSet's
  // lifetime and hold the default until Parse sets them. Registering a name
  // again replaces the earlier option (whose storage stays valid, unused).
  // A word between back quotes in a string option's usage text names its
  // value in the summary.
  bool* Bool(const std::string& name, bool def, const std::string& usage);
  std::string* String(const std::string& name, const std::string& def, const std::string& usage);
  // A string option that may be given again: each value is added, in order.
  std::vector<std::string>* List(const std::string& name, const std::string& usage);

  // Called after every error message and on a help request (-h, -help).
  // The tools install a function that ends the program with status 2.
  // Without one, "Usage:" and the option summary are written to `out`.
  void SetUsage(std::function<void()> usage) { usage_ = std::move(usage); }

  // Parses the arguments that follow the program name. On an error the
  // message line is written, the usage function called, and the error
  // returned; a help request returns ErrHelp() after calling usage.
  Error Parse(const std::vector<std::string>& args);

  // The arguments left after the options.
  const std::vector<std::string>& Args() const { return rest_; }

  // Writes the option summary to `out`.
  void PrintDefaults();

  Writer& output() { return out_; }

 private:
  struct Flag;
  Flag& define(const std::string& name, const std::string& usage);
  Error Fail(const std::string& message);
  void callUsage();
  Writer& out_;
  std::function<void()> usage_;
  std::map<std::string, std::unique_ptr<Flag>> flags_;  // ordered by name
  std::vector<std::unique_ptr<Flag>> replaced_;         // keeps old storage alive
  std::vector<std::string> rest_;
};

// The error Parse returns for -h and -help: "flag: help requested".
const Error& ErrHelp();

}  // namespace zu::base
