// The host's part of the tests' own test program on Windows: binary
// standard output; no quit signal there, and no process left behind.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "testing/fake_test_host.h"

namespace zu::testing::fake {

void BinaryOutput() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

void PrintStackOnQuit(const char* const*) {}

void IgnoreQuit() {}

bool SpawnHolder() { return false; }

}  // namespace zu::testing::fake
