// What a program that draws on a terminal and must finish its work when
// interrupted needs of the host: whether a standard stream is a terminal,
// its width and when it changes, and a callback for interrupts. Host halves: terminal_posix.cc,
// terminal_win.cc.
#pragma once

#include <functional>
#include <string>

namespace zu::base {

enum class StdFd { kIn = 0, kOut = 1, kErr = 2 };

// Whether the standard stream is a terminal (a console on Windows).
bool IsTerminal(StdFd fd);

// The width in columns of the terminal on the standard stream (on Windows
// the console window's), or 0 when it is no terminal or tells no size.
int TerminalWidth(StdFd fd);

// From now on a change of the terminal's size is noted (POSIX: SIGWINCH,
// whose handler only sets a flag). Call it once, before starting threads.
void WatchTerminalSize();

// Whether the terminal's size may have changed since the last call: true
// after a SIGWINCH, and always on Windows, where reading the width again is
// what tells.
bool TerminalResized();

// From now on an interrupt (POSIX: SIGINT, SIGTERM and SIGHUP; Windows: the
// console's Ctrl+C, Ctrl+Break and close events) no longer ends the
// process: `onInterrupt` is called with the signal's number on a thread of
// its own, at most once, and the process ends when it returns, with status
// 1. Call it before starting any other thread, at most once; the calling
// thread keeps running meanwhile, so what the callback touches needs a lock.
void OnInterrupt(std::function<void(int)> onInterrupt);

// The name of what OnInterrupt's callback was called with: "SIGTERM";
// on Windows "Ctrl+C", "Ctrl+Break" or "the console's closing".
std::string InterruptName(int sig);

// For a program that runs a child on its console and reports on it after the
// child has ended: from now on the console's Ctrl+C and Ctrl+Break, which
// reach the child too, no longer end this process (Windows). Nothing on
// POSIX hosts, where Run's relaySignals passes the signals on.
void OutliveConsoleInterrupts();

}  // namespace zu::base
