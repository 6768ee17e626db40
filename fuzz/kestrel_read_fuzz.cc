// Fuzz target: the build-ID readers over arbitrary bytes held in memory,
// with the whole dispatch of ReadFile from the first eight bytes on.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kestrel/dispatch.h"
#include "testing/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zu::testing::MemoryFile f(std::string(reinterpret_cast<const char*>(data), size));
  zu::kestrel::IdResult r = zu::kestrel::readFrom("fuzz", f);
  // A result is an ID or an error, never both.
  if (r.err && !r.value.empty()) __builtin_trap();
  return 0;
}
