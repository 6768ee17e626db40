// The child half of the Windows tests: when the test executable is started
// with the marker argument it performs one act and exits before main runs.
#include "testing/win_test_child.h"

#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "base/console.h"
#include "base/process.h"
#include "base/win_text.h"

namespace zu::testing::wintest {
namespace {

using base::Args;
using base::Error;
using base::IoResult;
using base::MakeCommand;
using base::PrepareStdio;
using base::Run;
using base::Writer;
namespace win = base::win;

void put(HANDLE h, const std::string& s) {
  DWORD n = 0;
  // Straight to the handle, past any stdio buffer, so calls reach the two streams in exactly the
  // order they are made.
  WriteFile(h, s.data(), static_cast<DWORD>(s.size()), &n, nullptr);
}

void printOut(const std::string& s) { put(GetStdHandle(STD_OUTPUT_HANDLE), s); }
void printErr(const std::string& s) { put(GetStdHandle(STD_ERROR_HANDLE), s); }

// Writes `total` bytes of `unit` over and over, the last repeat cut short if `total` is not a
// multiple of it.
void repeat(HANDLE h, const std::string& unit, size_t total) {
  std::string block;
  while (block.size() < 65536) block += unit;  // a multiple of the unit
  // Trimmed to whole units so that consecutive blocks join without a seam: "XY\n" has three bytes,
  // 65536 % 3 is 1, and the block becomes 65535 bytes.
  block.resize(65536 - 65536 % unit.size());
  size_t done = 0;
  while (done < total) {
    // For a total of 70000 and a four-byte unit, the writes are 65536 and then 4464 bytes.
    size_t n = std::min(block.size(), total - done);
    put(h, block.substr(0, n));
    done += n;
  }
}

std::string env(const wchar_t* name) {
  wchar_t buf[4096];
  DWORD n = GetEnvironmentVariableW(name, buf, 4096);
  // Zero also covers an empty variable; a value that does not fit returns the size it needs, so it
  // too prints as "<unset>".
  if (n == 0 || n >= 4096) return "<unset>";
  return win::narrow(std::wstring_view(buf, n));
}

// Writes this process's id to `path`, whole or not at all.
void writePid(const std::string& path) {
  const std::string tmp = path + ".tmp";
  // The temporary stream closes at the end of this statement, so the number is on disk under the
  // other name before the move makes it visible at `path`.
  std::ofstream(tmp) << GetCurrentProcessId();
  MoveFileExW(win::widen(tmp)->c_str(), win::widen(path)->c_str(), MOVEFILE_REPLACE_EXISTING);
}

// A sink that keeps nothing.
class discardWriter final : public Writer {
 public:
  // Claims every byte as written, so the caller sees neither a short write nor an error.
  IoResult Write(std::string_view b) override { return {b.size(), Error()}; }
};

// Performs the act named in wargv[2] and returns the exit code. A known act with the wrong number
// of arguments matches no branch and ends as an unknown one, with 100.
int act(int argc, wchar_t** wargv) {
  // Program name and marker are dropped: "big 8 6" gives {"big", "8", "6"}, so the size checks
  // below count the act itself.
  std::vector<std::string> a;
  for (int i = 2; i < argc; ++i) a.push_back(win::narrow(wargv[i]));
  const std::string act = a.empty() ? "" : a[0];
  if (act == "args") {
    // Index 3 is the first argument after program, marker and act, the same one as a[1] below.
    for (int i = 3; i < __argc; ++i) printOut("[" + std::string(__argv[i]) + "]\n");
    printOut("--\n");
    for (size_t i = 1; i < a.size(); ++i) printOut("[" + a[i] + "]\n");
    return 0;
  }
  if (act == "argsutf8") {
    std::vector<std::string> args = Args(__argc, __argv);
    for (size_t i = 2; i < args.size(); ++i) printOut("[" + args[i] + "]\n");
    return 0;
  }
  if (act == "mixed") {
    printOut("out1\n");
    printErr("err1\n");
    printOut("out2");
    printErr("err2\n");
    printOut("out3\n");
    return 0;
  }
  if (act == "big" && a.size() == 3) {
    // All of stdout goes out before stderr begins, so a full stdout pipe holds up the second
    // stream until somebody reads.
    repeat(GetStdHandle(STD_OUTPUT_HANDLE), "abc\n", std::stoul(a[1]));
    repeat(GetStdHandle(STD_ERROR_HANDLE), "XY\n", std::stoul(a[2]));
    printOut("end\n");
    return 0;
  }
  if (act == "env" && a.size() == 2) {
    char c;
    DWORD n = 0;
    BOOL ok = ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &n, nullptr);
    // A successful read of zero bytes is how ReadFile reports end of file.
    printOut(ok && n == 0 ? "stdin empty\n" : "stdin has data\n");
    printOut(env(win::widen(a[1])->c_str()) + "\n");
    wchar_t dir[MAX_PATH];
    DWORD len = GetCurrentDirectoryW(MAX_PATH, dir);
    printOut(win::narrow(std::wstring_view(dir, len)) + "\n");
    return 0;
  }
  if (act == "exit" && a.size() == 2) {
    // Base 0 lets the prefix choose: "0x10" exits with 16, "16" does too.
    ExitProcess(static_cast<UINT>(std::stoul(a[1], nullptr, 0)));
  }
  if (act == "spawn") {
    // The quotes keep a path with spaces one argument. CreateProcessW may write into the command
    // line, hence a mutable string.
    std::wstring line = L"\"" + *win::widen(SelfPath()) + L"\" " + *win::widen(kChildMarker) + L" late";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // The grandchild inherits this process's standard handles, the pipe.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
      printOut("spawn failed\n");
      return 1;
    }
    // Closing the handles does not end the grandchild, which runs on after this process exits.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    printOut("child\n");
    return 0;
  }
  if (act == "late") {
    Sleep(300);
    printOut("grandchild\n");
    return 0;
  }
  if (act == "binary") {
    // Must precede the output: in text mode stdio would turn each "\n" into "\r\n".
    PrepareStdio();
    std::fputs("a\nb\r\n", stdout);
    std::fflush(stdout);
    return 0;
  }
  if (act == "runner" && a.size() == 2) {
    // Written before the blocking Run, so the id can be read while the sleeper is running.
    writePid(a[1] + "\\runner.pid");
    discardWriter sink;
    // The test kills this process; a return means the sleeper ended first.
    (void)Run(MakeCommand(SelfPath(), ChildArgs("sleeper", {a[1]})), sink);
    return 0;
  }
  if (act == "sleeper" && a.size() == 2) {
    writePid(a[1] + "\\sleeper.pid");
    Sleep(60000);
    return 0;
  }
  printErr("unknown child act\n");
  return 100;
}

// Runs before main: the child never reaches the test framework.
const bool kIsChild = [] {
  int argc = 0;
  wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &argc);
  // The count is checked before wargv[1] is read; an ordinary start returns false here and goes on
  // to main.
  if (wargv == nullptr || argc < 2 || win::narrow(wargv[1]) != kChildMarker) return false;
  std::fflush(nullptr);
  // `act` runs first, as the argument; ExitProcess then never returns.
  ExitProcess(static_cast<UINT>(act(argc, wargv)));
}();

}  // namespace

std::string SelfPath() {
  wchar_t buf[32768];
  DWORD n = GetModuleFileNameW(nullptr, buf, 32768);
  return win::narrow(std::wstring_view(buf, n));
}

std::vector<std::string> ChildArgs(const std::string& act, std::vector<std::string> args) {
  // ChildArgs("sleeper", {dir}) gives {marker, "sleeper", dir}, the order that `act` reads; the
  // program name is not included.
  args.insert(args.begin(), {kChildMarker, act});
  return args;
}

}  // namespace zu::testing::wintest
