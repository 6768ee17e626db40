// Terminals and interrupts on Windows: a console handle and its window's
// width, and the console's control handler, which the system already calls
// on a thread of its own.
#include <windows.h>

#include <cstdlib>

#include "base/terminal.h"

namespace zu::base {

namespace {

std::function<void(int)>* interruptHandler = nullptr;

BOOL WINAPI onControl(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT: {
      static LONG taken = 0;
      if (InterlockedExchange(&taken, 1) == 0) {
        (*interruptHandler)(static_cast<int>(type));
        ExitProcess(1);
      }
      return TRUE;
    }
    default: return FALSE;
  }
}

// Ctrl+C and Ctrl+Break are left to the child, which has them too.
BOOL WINAPI leaveToChild(DWORD type) { return type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT; }

}  // namespace

bool IsTerminal(StdFd fd) {
  const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  HANDLE h = GetStdHandle(which[static_cast<int>(fd)]);
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

int TerminalWidth(StdFd fd) {
  const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  HANDLE h = GetStdHandle(which[static_cast<int>(fd)]);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (h == nullptr || h == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(h, &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

void WatchTerminalSize() {}

bool TerminalResized() { return true; }

void OnInterrupt(std::function<void(int)> onInterrupt) {
  interruptHandler = new std::function<void(int)>(std::move(onInterrupt));
  SetConsoleCtrlHandler(onControl, TRUE);
}

std::string InterruptName(int sig) {
  switch (sig) {
    case CTRL_C_EVENT: return "Ctrl+C";
    case CTRL_BREAK_EVENT: return "Ctrl+Break";
    case CTRL_CLOSE_EVENT: return "the console's closing";
    default: return "console event " + std::to_string(sig);
  }
}

// A handler rather than SetConsoleCtrlHandler(nullptr, TRUE): the ignored
// state would pass on to the child, which must still be interrupted.
void OutliveConsoleInterrupts() { SetConsoleCtrlHandler(leaveToChild, TRUE); }

}  // namespace zu::base
