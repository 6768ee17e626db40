// The host's part of the tests' own test program: the quit signal, binary
// output, and a process left behind holding the output open.
#pragma once

namespace zu::testing::fake {

// Standard output and standard error write bytes as they are (no CR
// added on Windows).
void BinaryOutput();

// From now on SIGQUIT writes `*text` (a NUL-terminated buffer the caller
// keeps up to date) to standard output and ends the program with status 2.
// Windows has no such signal: nothing happens there.
void PrintStackOnQuit(const char* const* text);

// From now on SIGQUIT is ignored (Windows: nothing to do).
void IgnoreQuit();

// Leaves a process that sleeps for five minutes with this one's output
// open; false where the host cannot (Windows).
bool SpawnHolder();

}  // namespace zu::testing::fake
