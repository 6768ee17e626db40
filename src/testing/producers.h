// The tools of the build host that make object files, archives and linked
// executables, as tables: a reader test runs over every producer installed.
#pragma once

#include <string>
#include <vector>

#include "testing/support.h"

namespace zu::testing {

// One way of making a file: a label for the test trace, the command prefix
// (the input and output arguments follow it), the tools it needs, and the
// target's word size and byte order where the producer fixes them.
struct Producer {
  std::string label;
  std::string cmd;
  std::vector<std::string> tools;
  bool is64 = true;
  bool big = false;
};

// The producers of `all` whose tools are installed.
inline std::vector<Producer> Installed(const std::vector<Producer>& all) {
  std::vector<Producer> have;
  for (const Producer& p : all) {
    bool ok = true;
    for (const std::string& t : p.tools) ok = ok && HaveTools({t});
    if (ok) have.push_back(p);
  }
  return have;
}

// C compilers for AIX objects. clang-14 makes no 64-bit XCOFF.
inline std::vector<Producer> XcoffCompilers() {
  return Installed({
      {"clang-14 32-bit", "clang-14 -target powerpc-ibm-aix -fintegrated-as", {"clang-14"}, false, true},
      {"clang-19 32-bit", "clang-19 -target powerpc-ibm-aix", {"clang-19"}, false, true},
      {"clang-19 64-bit", "clang-19 -target powerpc64-ibm-aix", {"clang-19"}, true, true},
  });
}

// Archivers that write the AIX big format.
inline std::vector<Producer> BigArchivers() {
  return Installed({{"llvm-ar-19", "OBJECT_MODE=any llvm-ar-19 --format=bigarchive rc", {"llvm-ar-19"}}});
}

// C compilers and assemblers for ELF objects of both widths and byte orders.
inline std::vector<Producer> ElfCompilers() {
  std::vector<Producer> all = {
      {"gcc x86_64", "gcc", {"gcc"}, true, false},
      {"gcc i386", "gcc -m32", {"gcc"}, false, false},
  };
  struct Target {
    const char* triple;
    bool is64, big;
  };
  for (const char* cc : {"clang-14", "clang-19"}) {
    for (Target t : {Target{"x86_64-linux-gnu", true, false}, Target{"i386-linux-gnu", false, false},
                     Target{"powerpc64-linux-gnu", true, true}, Target{"powerpc-linux-gnu", false, true}}) {
      all.push_back({std::string(cc) + " " + t.triple, std::string(cc) + " -target " + t.triple, {cc}, t.is64, t.big});
    }
  }
  return Installed(all);
}

// Linkers for ELF executables of the target `c` compiles for; GNU ld on
// this host links x86 only.
inline std::vector<Producer> ElfLinkers(const Producer& c) {
  std::vector<Producer> all = {{"ld.lld-14", "ld.lld-14", {"ld.lld-14"}}, {"ld.lld-19", "ld.lld-19", {"ld.lld-19"}}};
  if (!c.big) all.push_back({"ld", c.is64 ? "ld -m elf_x86_64" : "ld -m elf_i386", {"ld"}});
  return Installed(all);
}

// Archivers of the common ar format (deterministic, with a symbol table).
inline std::vector<Producer> ArArchivers() {
  return Installed({{"ar", "ar rcD", {"ar"}},
                    {"llvm-ar-14", "llvm-ar-14 rcD", {"llvm-ar-14"}},
                    {"llvm-ar-19", "llvm-ar-19 rcD", {"llvm-ar-19"}}});
}

// Compilers for Mach-O objects and linkers for Mach-O executables.
inline std::vector<Producer> MachoCompilers() {
  return Installed({{"clang-14", "clang-14", {"clang-14"}}, {"clang-19", "clang-19", {"clang-19"}}});
}
inline std::vector<Producer> MachoLinkers() {
  return Installed({{"ld64.lld-14", "ld64.lld-14", {"ld64.lld-14"}}, {"ld64.lld-19", "ld64.lld-19", {"ld64.lld-19"}}});
}

}  // namespace zu::testing
