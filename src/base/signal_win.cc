// Stop events held back on Windows: the system runs a console control
// handler on a thread of its own; the one installed here waits there until
// the held step is done, then passes the event on to the default handler,
// which ends the process.
#include <windows.h>

#include "base/signal.h"

namespace zu::base {

namespace {

// Signalled while no step is held; created once, never closed.
HANDLE released() {
  static HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  return event;
}

BOOL WINAPI waitForRelease(DWORD) {
  WaitForSingleObject(released(), INFINITE);
  return FALSE;  // not handled: the next handler, in the end the default one, acts on it
}

}  // namespace

DeferredStop::DeferredStop() : saved_{} {
  ResetEvent(released());
  SetConsoleCtrlHandler(waitForRelease, TRUE);
}

// An event that is waiting goes on to the default handler once the event is
// set; the handler stays installed until then, so the removal below does not
// cut its wait short.
DeferredStop::~DeferredStop() {
  SetEvent(released());
  SetConsoleCtrlHandler(waitForRelease, FALSE);
}

}  // namespace zu::base
