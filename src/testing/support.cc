// Test support shared by the tests of every directory: scratch directories,
// whole-file reads and writes, fixture tools run through the shell, sinks.
#include "testing/support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "base/lookup.h"

namespace zu::testing {

namespace fs = std::filesystem;

// Gives the tests their scratch files, shell commands and recording sinks. Commands take one path:
// Run, TempDir::Run and RunCaptured all end in Sh, which starts the shell, reads its output to the
// end and turns the way it ended into a status. Run makes a test failure of a bad status, while Sh
// and RunCaptured leave the judgement to the caller. TempDir owns a directory from MakeTempDir and
// removes it when destroyed.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string MakeTempDir(std::string_view prefix) {
  // The clock value keeps processes apart and the serial keeps calls within one process apart,
  // even at the same tick.
  static std::atomic<unsigned> serial{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  for (int attempt = 0; attempt < 100 && !ec; attempt++) {
    fs::path p = base / (std::string(prefix) + "." + std::to_string(stamp) + "." + std::to_string(serial++));
    // When the directory already exists, create_directory returns false without an error, and the
    // next serial is tried; a real error ends the loop through `ec`.
    if (fs::create_directory(p, ec)) return p.string();
  }
  ADD_FAILURE() << "cannot make a temporary directory: " << ec.message();
  return "";
}

TempDir::TempDir(std::string_view prefix) : dir_(MakeTempDir(prefix)) {}

TempDir::~TempDir() {
  std::error_code ec;
  if (!dir_.empty()) fs::remove_all(dir_, ec);
}

// An absolute `name` replaces the directory, as operator/ of a path does.
std::string TempDir::Path(std::string_view name) const { return (fs::path(dir_) / name).string(); }

std::string TempDir::Write(std::string_view name, std::string_view bytes) const {
  std::string path = Path(name);
  WriteFileBytes(path, bytes);
  return path;
}

// The parentheses keep all of `cmd` behind the cd: without them "a; b" would run b even where the
// cd failed. The qualified name is needed because a plain Run would find this member.
bool TempDir::Run(const std::string& cmd) const { return testing::Run("cd " + ShellQuote(dir_) + " && (" + cmd + ")"); }

bool HaveTools(std::initializer_list<std::string_view> tools) {
  if (!kHostTools) return false;
  // A run that is to prove every fixture tool present (CI) fails the test
  // that looks for a missing one, where others skip it.
  const char* required = std::getenv("ZU_FIXTURE_TOOLS");
  bool all = true;
  for (std::string_view tool : tools) {
    // The loop goes on after a miss, so that each missing tool gets its own failure.
    if (base::LookPath(std::string(tool)).ok()) continue;
    all = false;
    if (required != nullptr && std::string_view(required) == "required") {
      ADD_FAILURE() << "the fixture tool " << tool << " is not installed (ZU_FIXTURE_TOOLS=required)";
    }
  }
  return all;
}

std::string ShellQuote(std::string_view s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
      // and a new one opened: it's becomes 'it'\''s'.
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

ShResult Sh(const std::string& cmd) {
  ShResult r;
#ifdef _WIN32
  FILE* p = _popen((cmd + " 2>&1").c_str(), "rb");
#else
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
#endif
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
#ifdef _WIN32
  r.status = _pclose(p);
#else
  int st = pclose(p);
  // A shell ended by a signal has no exit status and gives -1.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
#endif
  return r;
}

bool Run(const std::string& cmd) {
  ShResult r = Sh(cmd);
  if (r.status == 0) return true;
  ADD_FAILURE() << "command failed: " << cmd << "\n" << r.out;
  return false;
}

Outcome RunCaptured(const std::string& cmd, const std::string& dir) {
  const std::string out = (fs::path(dir) / "stdout").string();
  const std::string err = (fs::path(dir) / "stderr").string();
  // The inner group's own redirections win over the merge Sh adds outside.
  Outcome o;
  o.status = Sh("((" + cmd + ") >" + ShellQuote(out) + " 2>" + ShellQuote(err) + ")").status;
  o.out = ReadFileBytes(out);
  o.err = ReadFileBytes(err);
  return o;
}

base::IoResult CollectSink::Write(std::string_view bytes) {
  ++writes;
  largest = std::max(largest, bytes.size());
  sizes.push_back(bytes.size());
  data.append(bytes);
  if (failure) return {0, failure};
  return {bytes.size(), base::Error()};
}

std::vector<std::string> CollectSink::Pieces() const {
  std::vector<std::string> pieces;
  size_t at = 0;
  // Cuts `data` by the recorded sizes, so both must stay as Write left them. Writes of "ab", ""
  // and "c" give three pieces, the middle one empty.
  for (size_t n : sizes) {
    pieces.push_back(data.substr(at, n));
    at += n;
  }
  return pieces;
}

base::IoResult FailingSink::Write(std::string_view) {
  ++writes;
  return {0, failure};
}

// Overshoots and then cuts: "abc" to 7 grows to 9 and becomes "abcabca". `unit` must not be empty
// unless `total` is 0, or the loop would not end.
std::string Repeat(std::string_view unit, size_t total) {
  std::string s;
  while (s.size() < total) s += unit;
  s.resize(total);
  return s;
}

}  // namespace zu::testing
