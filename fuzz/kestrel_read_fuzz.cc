// Fuzz target: the build-ID readers over arbitrary bytes held in memory,
// with the whole dispatch of ReadBuildId from the first eight bytes on, the
// bytes they read and the memory they hold measured against the input, and
// the read from memory and the error kinds held to the read of the file.
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "kestrel_reference.h"
#include "testing/memory_file.h"
#include "zu/kestrel/kestrel.h"

namespace {

using zu::fuzzing::check;
namespace reference = zu::fuzzing::reference;

// The heap in use, kept by the allocator's hooks, and its highest point
// since the last reset.
std::atomic<int64_t> live{0};
std::atomic<int64_t> peak{0};

void mallocHook(const volatile void*, size_t size) {
  int64_t now = live.fetch_add(int64_t(size), std::memory_order_relaxed) + int64_t(size);
  int64_t high = peak.load(std::memory_order_relaxed);
  while (now > high && !peak.compare_exchange_weak(high, now, std::memory_order_relaxed)) {
  }
}

void freeHook(const volatile void* p) {
  live.fetch_sub(int64_t(__sanitizer_get_allocated_size(const_cast<const void*>(p))), std::memory_order_relaxed);
}

// The largest file an input may grow to.
constexpr size_t kMaxFile = 64 << 20;
// An input that would grow to n bytes grows for one input in 1 + n / kGrowStep
// of those (by a hash of the input), and is read as it stands otherwise: a
// grown input costs about as much as its size, so the time per input stays
// that of a small one on average, and mutants of a grown input mostly do
// not grow.
constexpr size_t kGrowStep = 64 << 10;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  __sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook);
  // The error values made once, on first use, are made before any input
  // is measured: a read of a short file, of each magic and of a file of
  // zeros.
  for (std::string_view magic : {"",
                                 "\x7f"
                                 "ELF",
                                 "\xcf\xfa\xed\xfe", "!<arch>\n", "<bigaf>\n", "\x01\xdf"}) {
    std::string file(magic);
    file.resize(4096, '\0');
    for (size_t size : {size_t{3}, file.size()}) {
      zu::testing::MemoryFile f(file.substr(0, size));
      (void)zu::kestrel::ReadBuildIdFrom(f, "fuzz");
    }
  }
  return 0;
}

// Input layout: one byte of layout bits, then with bit 0 four bytes that
// describe a repeated piece, then the file. The piece is the bytes of the
// file at the first two of those bytes (little-endian, at most the file's
// end), as long as the third byte plus one; it is repeated in place,
// (1 + the fourth byte's low four bits) << its high four bits times. Bits 1
// to 5 of the layout byte, when not zero, pad the file with zeros to 512
// times two to their value (at most 64 MiB). So large files of many note
// segments, load commands or archive members, and sparse files whose
// segments reach far, come from inputs of a few dozen bytes (which grow
// only for some inputs, kGrowStep above).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t layout = data[0];
  const bool repeat = layout & 1;
  const unsigned zeroTo = (layout >> 1) & 31;
  const size_t head = repeat ? 5 : 1;
  if (size < head) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + head, size - head);

  size_t at = 0, piece = 0, times = 0, padTo = 0;
  if (repeat) {
    at = std::min<size_t>(data[1] | size_t{data[2]} << 8, input.size());
    piece = std::min<size_t>(size_t{data[3]} + 1, input.size() - at);
    times = piece == 0 ? 0 : size_t{1u + (data[4] & 15u)} << (data[4] >> 4);
    times = std::min(times, (kMaxFile - std::min(kMaxFile, input.size())) / std::max<size_t>(piece, 1));
  }
  if (zeroTo != 0) padTo = std::min<size_t>(size_t{512} << std::min(zeroTo, 17u), kMaxFile);
  const size_t grown = std::max(input.size() + piece * times, padTo);
  uint32_t hash = 2166136261u;  // FNV-1a
  for (size_t i = 0; i < size; i++) hash = (hash ^ data[i]) * 16777619u;
  const bool grow = hash % (1 + grown / kGrowStep) == 0;

  std::string file;
  if (grow) {
    file.reserve(grown);
    file.append(input.substr(0, at));
    for (size_t i = 0; i < times; i++) file.append(input.substr(at, piece));
    file.append(input.substr(at));
    file.resize(std::max(file.size(), padTo), '\0');
  } else {
    file.assign(input);
  }

  zu::testing::MemoryFile f(std::move(file));
  f.KeepLog(false);
  const std::string& bytes = f.data();
  const int64_t before = live.load(std::memory_order_relaxed);
  peak.store(before, std::memory_order_relaxed);
  zu::kestrel::IdResult r = zu::kestrel::ReadBuildIdFrom(f, "fuzz");
  const int64_t held = peak.load(std::memory_order_relaxed) - before;

  // A failure is a broken file, as bytes in memory cannot fail to be read,
  // and says so in its kind.
  check(zu::kestrel::KindOf(zu::base::ErrorOf(r)) ==
        (r ? zu::kestrel::ErrorKind::kNone : zu::kestrel::ErrorKind::kMalformed));
  // The bytes in memory read as the open file holding them.
  const zu::kestrel::IdResult mem = zu::kestrel::ReadBuildIdFromMemory(bytes, "fuzz");
  check(mem.ok() == r.ok() && zu::base::ErrorOf(mem).message() == zu::base::ErrorOf(r).message() &&
        (!r || mem.value() == r.value()));
  // A second reading of the file, from its layout alone, says whether the
  // read succeeds and what ID it gives, where it can (kestrel_reference.h).
  const reference::Expectation want = reference::Expect(bytes);
  const auto explain = [&](const char* what) {
    std::fprintf(stderr, "%s: %s; read %s (%s), reference %s (%s); %llu bytes read of %llu; heap %lld of %lld\n", what,
                 want.format, r ? "ok" : "failed", r ? r.value().c_str() : r.error().message().c_str(),
                 want.ok ? (*want.ok ? "ok" : "failed") : "either", want.id ? want.id->c_str() : "-",
                 static_cast<unsigned long long>(f.bytesRead()), static_cast<unsigned long long>(want.reads),
                 static_cast<long long>(held), static_cast<long long>(want.heap));
    std::abort();
  };
  if (want.ok && r.ok() != *want.ok) explain("outcome");
  if (want.id && r && r.value() != *want.id) explain("ID");

  // The bytes read and the heap held are what the format needs, as that
  // reading counts them for this file (each bound beside its reason there):
  //  - raw files: the first eight bytes and the 32 KiB prefix;
  //  - ELF: those and each note segment outside the prefix once, whole;
  //    heap: the prefix, every program header, the largest segment read
  //    with its buffer's doubling;
  //  - Mach-O: those, the header, the command area once through its 64 KiB
  //    buffer (a record crossing a buffer's end read again) and at most
  //    32 KiB of __text; heap: the prefix, the buffer and the text, not
  //    the commands;
  //  - package archives: the 1024-byte window; object archives: each member
  //    header once, then the ID member's headers, its section names and the
  //    ID section once; heap: the section records, names and contents, an
  //    inflated section three times with zlib's state;
  //  - big archives: each member header once (no two overlap), then the
  //    XCOFF member's headers, its symbol table once, at most twelve bytes
  //    of name for each candidate csect, and the csect; heap: a record node
  //    for each header, a 2048-entry piece of the symbol table and the
  //    csect, not the symbols.
  // Each also allows a few hundred bytes of heap for the records kept, and
  // on failure a kilobyte for error values.
  if (f.bytesRead() > want.reads) explain("bytes read");
  if (held > want.heap + (r ? reference::kSmallOk : reference::kSmallFailed)) explain("heap");
  return 0;
}
