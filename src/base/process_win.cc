// Child processes on Windows: CreateProcessW with one inheritable pipe as
// standard output and standard error and NUL as standard input, the pipe
// copied into the sink on the calling thread.
#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/process.h"
#include "base/win_text.h"

namespace zu::base {
namespace {

Error startError(const std::string& path, DWORD code) {
  return Error::Path("fork/exec", path, Error::New(win::errorText(code)));
}

// Appends one argument the way the C runtime's command-line parser (and
// CommandLineToArgvW) splits it back: bare when it holds no blank, tab,
// line break or quote, otherwise quoted, with the backslashes that precede
// a quote, or the closing quote, doubled.
void appendQuoted(std::wstring& line, std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += arg;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// The command line: the program's name as given (argument 0, which the
// runtime splits at the next blank or quote and never unescapes), then the
// arguments.
std::optional<std::wstring> commandLine(const Command& cmd) {
  std::optional<std::wstring> name = win::widen(cmd.name);
  if (!name) return std::nullopt;
  std::wstring line;
  if (name->empty() || name->find_first_of(L" \t") != std::wstring::npos) {
    line += L'"' + *name + L'"';
  } else {
    line += *name;
  }
  for (const std::string& a : cmd.args) {
    std::optional<std::wstring> w = win::widen(a);
    if (!w) return std::nullopt;
    line += L' ';
    appendQuoted(line, *w);
  }
  return line;
}

// The attribute list that limits what the child inherits to the two handles
// meant for it, whatever else in this process is inheritable.
class inheritList {
 public:
  explicit inheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_ = std::make_unique<char[]>(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    list_ = list;
    if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      DeleteProcThreadAttributeList(list_);
      list_ = nullptr;
    }
  }
  ~inheritList() {
    if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
  }
  inheritList(const inheritList&) = delete;
  inheritList& operator=(const inheritList&) = delete;

  // Null when the system refused the list; every inheritable handle is then
  // inherited, as without one.
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::unique_ptr<char[]> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// Ending the program on a second Ctrl+C or Ctrl+Break, for a caller that
// outlasts it (RunOptions::killOnRepeat). The first of each kind reaches
// the program by itself and is left to the next handler; the second ends
// the program and cuts short the copying task's wait on the pipe, which
// something the program started may still hold. One Run at a time.
struct repeatKill {
  std::mutex mu;
  HANDLE process = nullptr;  // null while no Run is watched
  HANDLE reader = nullptr;   // the copying task's thread
  LONG seen[2] = {};
  std::atomic<bool> killed{false};
  std::atomic<bool> draining{false};  // the copying task has seen it
};

repeatKill& watched() {
  static repeatKill k;
  return k;
}

BOOL WINAPI killOnRepeat(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  repeatKill& k = watched();
  std::lock_guard<std::mutex> l(k.mu);
  if (k.process == nullptr) return FALSE;
  if (k.seen[type]++ == 0) return FALSE;
  if (k.killed.exchange(true)) return TRUE;
  TerminateProcess(k.process, static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  // A cancel that comes between two reads is lost: repeated until the
  // copying task has seen the kill, for at most five seconds.
  for (int i = 0; i < 500 && !k.draining; i++) {
    CancelSynchronousIo(k.reader);
    Sleep(10);
  }
  return TRUE;
}

// Installs killOnRepeat for the life of one Run.
class repeatWatch {
 public:
  repeatWatch(const RunOptions& options, HANDLE process) {
    if (!options.relaySignals || !options.killOnRepeat) return;
    HANDLE self = GetCurrentProcess();
    HANDLE thread = nullptr;
    if (!DuplicateHandle(self, GetCurrentThread(), self, &thread, 0, FALSE, DUPLICATE_SAME_ACCESS)) return;
    repeatKill& k = watched();
    {
      std::lock_guard<std::mutex> l(k.mu);
      k.process = process;
      k.reader = thread;
      k.seen[0] = k.seen[1] = 0;
      k.killed = false;
      k.draining = false;
    }
    on_ = SetConsoleCtrlHandler(killOnRepeat, TRUE);
  }
  ~repeatWatch() {
    if (!on_) return;
    SetConsoleCtrlHandler(killOnRepeat, FALSE);
    repeatKill& k = watched();
    std::lock_guard<std::mutex> l(k.mu);
    CloseHandle(k.reader);
    k.process = k.reader = nullptr;
  }
  repeatWatch(const repeatWatch&) = delete;
  repeatWatch& operator=(const repeatWatch&) = delete;

  // Whether the program was ended by a repeat, and whether a Ctrl+C or
  // Ctrl+Break came at all.
  bool killed() const { return on_ && watched().killed; }
  bool seen() const {
    if (!on_) return false;
    std::lock_guard<std::mutex> l(watched().mu);
    return watched().seen[0] + watched().seen[1] > 0;
  }
  void draining() const { watched().draining = true; }

 private:
  bool on_ = false;
};

}  // namespace

struct RunControl::state {
  std::mutex mu;
  HANDLE job = nullptr;      // the program's own job, or null
  HANDLE process = nullptr;  // null while no program runs
  HANDLE reader = nullptr;   // the copying task's thread
  std::atomic<bool> killed{false};
  std::atomic<bool> draining{false};  // the copying task has seen it
  bool relayed = false;
};

RunControl::RunControl() : s_(std::make_unique<state>()) {}
RunControl::~RunControl() = default;

bool RunControl::Quit() { return false; }

bool RunControl::Relayed() {
  std::lock_guard<std::mutex> l(s_->mu);
  return s_->relayed;
}

bool RunControl::Kill() {
  std::lock_guard<std::mutex> l(s_->mu);
  if (s_->process == nullptr) return false;
  if (s_->killed.exchange(true)) return true;
  if (s_->job == nullptr || !TerminateJobObject(s_->job, 1)) TerminateProcess(s_->process, 1);
  // As for a repeated Ctrl+C: a cancel between two reads is lost.
  for (int i = 0; i < 500 && !s_->draining; i++) {
    CancelSynchronousIo(s_->reader);
    Sleep(10);
  }
  return true;
}

namespace {

// The control's hold on one program, with the job of its own it runs in:
// set once the program has started, dropped before its handle closes.
class controlHold {
 public:
  explicit controlHold(RunControl* c) : c_(c) {}
  ~controlHold() { drop(); }
  controlHold(const controlHold&) = delete;
  controlHold& operator=(const controlHold&) = delete;

  void arm(HANDLE process) {
    if (!c_) return;
    RunControl::state& s = c_->host();
    HANDLE self = GetCurrentProcess();
    HANDLE thread = nullptr;
    if (!DuplicateHandle(self, GetCurrentThread(), self, &thread, 0, FALSE, DUPLICATE_SAME_ACCESS)) thread = nullptr;
    // A job of its own inside the one of every program (nested jobs), so
    // that ending it ends what the program started and nothing else.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job != nullptr) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
          !AssignProcessToJobObject(job, process)) {
        CloseHandle(job);
        job = nullptr;
      }
    }
    std::lock_guard<std::mutex> l(s.mu);
    s.process = process;
    s.job = job;
    s.reader = thread;
    s.killed = false;
    s.draining = false;
    s.relayed = false;
  }
  void drop(bool relayed = false) {
    if (!c_) return;
    RunControl::state& s = c_->host();
    std::lock_guard<std::mutex> l(s.mu);
    s.relayed = s.relayed || relayed;
    if (s.reader != nullptr) CloseHandle(s.reader);
    if (s.job != nullptr) CloseHandle(s.job);  // what the program left running in it ends
    s.process = s.reader = s.job = nullptr;
  }
  bool killed() const { return c_ && c_->host().killed; }
  void draining() const {
    if (c_) c_->host().draining = true;
  }

 private:
  RunControl* c_;
};

// The read end of the child's pipe: Eof() once every writer has closed it,
// and no bytes without an error for a zero-length write of the child. Once
// a repeat or the control has ended the program: Eof() once the program
// has exited and the bytes in the pipe at that moment are read.
class pipeReader final : public Reader {
 public:
  pipeReader(HANDLE pipe, HANDLE process, const repeatWatch& watch, const controlHold& hold)
      : pipe_(pipe), process_(process), watch_(watch), hold_(hold) {}
  IoResult Read(std::span<char> buf) override {
    if (left_ < 0 && killed()) drain();
    if (left_ == 0) return {0, Eof()};
    if (left_ > 0 && buf.size() > static_cast<uint64_t>(left_)) buf = buf.first(static_cast<size_t>(left_));
    DWORD n = 0;
    if (!ReadFile(pipe_, buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr)) {
      DWORD code = GetLastError();
      if (code == ERROR_BROKEN_PIPE) return {0, Eof()};  // every writer is gone
      if (code == ERROR_OPERATION_ABORTED && killed()) return Read(buf);
      return {0, Error::New("read pipe: " + win::errorText(code))};
    }
    if (left_ > 0) left_ -= n;
    return {n, Error()};
  }

 private:
  bool killed() const { return watch_.killed() || hold_.killed(); }
  void drain() {
    watch_.draining();
    hold_.draining();
    WaitForSingleObject(process_, INFINITE);
    DWORD avail = 0;
    left_ = PeekNamedPipe(pipe_, nullptr, 0, nullptr, &avail, nullptr) ? static_cast<int64_t>(avail) : 0;
  }

  HANDLE pipe_;
  HANDLE process_;
  const repeatWatch& watch_;
  const controlHold& hold_;
  int64_t left_ = -1;  // set once the program was ended by a repeat or the control
};

// The job every program started here runs in. Its handle stays open for the
// life of this process; the system closes it when the process ends, however
// it ends, and closing it ends every process still in the job: the programs
// and whatever they started. Null when the system refuses a job (the
// programs then run outside one).
HANDLE killOnCloseJob() {
  static const HANDLE job = [] {
    HANDLE j = CreateJobObjectW(nullptr, nullptr);
    if (j == nullptr) return j;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      CloseHandle(j);
      return HANDLE{nullptr};
    }
    return j;
  }();
  return job;
}

Error waitFor(HANDLE process, ProgramEnd* end) {
  if (WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0) {
    return Error::New("wait: " + win::errorText(GetLastError()));
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) {
    return Error::New("wait: " + win::errorText(GetLastError()));
  }
  if (end) {
    end->known = true;
    end->exitCode = code;
  }
  if (code == 0) return Error();
  return Error::New(WindowsExitText(code));
}

}  // namespace

Error Run(const Command& cmd, Writer& sink, RunOptions options) {
  if (cmd.lookupErr) return cmd.lookupErr;

  std::optional<std::wstring> app = win::widen(cmd.path);
  std::optional<std::wstring> line = commandLine(cmd);
  if (!app || !line) return startError(cmd.path, ERROR_INVALID_PARAMETER);

  // Both of the child's handles are inheritable; the parent's read end is not.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE r = nullptr;
  HANDLE w = nullptr;
  if (!CreatePipe(&r, &w, &inherit, 0)) return startError(cmd.path, GetLastError());
  win::ownedHandle outR(r);
  win::ownedHandle outW(w);
  if (!SetHandleInformation(outR.get(), HANDLE_FLAG_INHERIT, 0)) {
    return startError(cmd.path, GetLastError());
  }
  win::ownedHandle nullIn(
      CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
  if (!nullIn.valid()) return startError(cmd.path, GetLastError());

  inheritList handles({nullIn.get(), outW.get()});
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = nullIn.get();
  si.StartupInfo.hStdOutput = outW.get();
  si.StartupInfo.hStdError = outW.get();
  // Suspended until it is in the job, so that nothing it starts escapes it.
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED;
  if (handles.get() != nullptr) {
    si.lpAttributeList = handles.get();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }

  PROCESS_INFORMATION pi{};
  // The environment (null) and the directory (null) are this process's own.
  if (!CreateProcessW(app->c_str(), line->data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &si.StartupInfo,
                      &pi)) {
    return startError(cmd.path, GetLastError());
  }
  win::ownedHandle process(pi.hProcess);
  repeatWatch watch(options, process.get());
  if (HANDLE job = killOnCloseJob()) {
    // A refusal (a job of the caller's own that allows no other) leaves the
    // program running outside the job rather than not at all.
    (void)AssignProcessToJobObject(job, process.get());
  }
  controlHold hold(options.control);
  hold.arm(process.get());
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);

  // Only the child, and whatever it starts, holds the write end now: the
  // pipe ends when the last of them closes it.
  outW.reset();
  nullIn.reset();

  pipeReader pipe(outR.get(), process.get(), watch, hold);
  Error copyErr = CopyPipe(pipe, sink);
  outR.reset();
  Error exitErr = waitFor(process.get(), options.end);
  hold.drop(watch.seen());
  return exitErr ? exitErr : copyErr;
}

size_t CommandLineLength(const Command& cmd) {
  std::optional<std::wstring> line = commandLine(cmd);
  return line ? line->size() : 0;
}

std::string ProgramEndText(const ProgramEnd& end) {
  return end.known && end.exitCode != 0 ? WindowsExitText(end.exitCode) : "";
}

}  // namespace zu::base
