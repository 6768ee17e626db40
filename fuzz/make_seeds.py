#!/usr/bin/env python3
# Makes the seeds of the build-ID read fuzz target with the tools the tests
# use (gcc, clang -target, ld, ld.lld, ar, llvm-ar, objcopy, ld64.lld).
"""Writes OUT/kestrel_read_fuzz/NAME, one seed a file, in the target's input
layout (a layout byte, then the file; or a repeated run of zeros taken out,
for files with a large zero fill). A seed whose tools are missing is left
out; the last line says how many were made."""

import os
import shutil
import subprocess
import sys
import tempfile

PIECE = 256  # the repeated piece of a compact seed: 256 zero bytes


def have(tool):
    return shutil.which(tool) is not None


def run(cmd, cwd):
    return subprocess.run(cmd, shell=True, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def fnv1a(data):
    h = 2166136261
    for b in data:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


def plain(data):
    return b"\x00" + data


def padded(data, zero_to):
    """The file padded with zeros to 512 << zero_to bytes. The input grows
    for one input in 1 + n / 64 KiB, by a hash of the input: two bytes are
    appended to the file, where needed, so that this one does."""
    size = 512 << zero_to
    for extra in range(65536):
        tail = extra.to_bytes(2, "little") if extra else b""
        seed = bytes([zero_to << 1]) + data + tail
        if fnv1a(seed) % (1 + max(len(data) + len(tail), size) // 65536) == 0:
            return seed
    raise RuntimeError("no padding makes the input grow")


def compact(data):
    """The longest run of zeros (starting in the first 64 KiB) shortened by
    a multiple of PIECE that the layout's repeated piece puts back: a piece
    of PIECE zeros at the run's start, repeated (1 + t) << k times. Bytes
    are appended to the file until the input's hash makes it grow."""
    best, start, i = (0, 0), None, 0
    for i, b in enumerate(data + b"\x01"):
        if b == 0 and start is None:
            start = i
        elif b != 0 and start is not None:
            if start < 65536 and i - start > best[1] - best[0]:
                best = (start, i)
            start = None
    at, end = best
    room = (end - at - PIECE) // PIECE
    if room < 16:
        return plain(data)
    times, code = 0, 0
    for k in range(16):
        for t in range(16):
            n = (1 + t) << k
            if n <= room and n > times:
                times, code = n, k << 4 | t
    short = data[:at] + data[at + times * PIECE:]
    head = bytes([1, at & 0xFF, at >> 8, PIECE - 1, code])
    for extra in range(1, 65536):
        tail = extra.to_bytes(2, "little")
        seed = head + short + tail
        if fnv1a(seed) % (1 + (len(short) + 2 + times * PIECE) // 65536) == 0:
            return seed
    raise RuntimeError("no tail makes the input grow")


# Assembly of a note section with the toolchain's own note; `before` goes
# in front of it in the same section.
def note_asm(value, before=""):
    return (
        '.section .note.zu,"a",%note\n.balign 4\n' + before + ".long 4, %d, 4\n" % len(value)
        + '.ascii "Zu\\0\\0"\n.ascii "' + value + '"\n.balign 4\n'
        + '.section .note.gnu.x,"a",%note\n.long 4, 8, 3\n.ascii "GNU\\0"\n.ascii "gnu-note"\n'
        + ".text\n.globl _start\n_start:\nnop\n"
    )


MARKER_ASM = '.section __TEXT,__text\n.globl _main\n_main:\n.ascii "\\377 Zu build ID: \\"mach/o\\"\\n \\377"\nret\n'

# ELF machines clang makes objects for and ld.lld links: both widths and
# byte orders.
CLANG_MACHINES = [
    "x86_64-linux-gnu", "i386-linux-gnu", "aarch64-linux-gnu", "armv7-linux-gnueabihf", "powerpc64-linux-gnu",
    "powerpc-linux-gnu", "riscv64-linux-gnu", "mips-linux-gnu", "s390x-linux-gnu",
]


def id_source(ident):
    return ('int g(void) { return 1; }\n__attribute__((section(".zu.kestrel"))) const char id[%d] = "%s";\n'
            % (len(ident), ident))


def main():
    out = os.path.join(sys.argv[1], "kestrel_read_fuzz")
    shutil.rmtree(out, ignore_errors=True)  # no seed of an earlier version stays
    os.makedirs(out)
    made = 0
    tmp = tempfile.mkdtemp()

    def put(name, seed):
        nonlocal made
        with open(os.path.join(out, name), "wb") as f:
            f.write(seed)
        made += 1

    def write(name, text):
        with open(os.path.join(tmp, name), "w") as f:
            f.write(text)

    def read(name):
        with open(os.path.join(tmp, name), "rb") as f:
            return f.read()

    try:
        # ELF executables and objects from gcc.
        if have("gcc"):
            write("p.c", "int main(void) { return 0; }\n")
            if run("gcc -Wl,--build-id=sha1 -o p p.c", tmp):
                put("elf-gcc-x86_64-exe", plain(read("p")))
                put("elf-gcc-x86_64-exe-padded", padded(read("p"), 7))
            if run("gcc -c p.c -o p.o", tmp):
                put("elf-gcc-x86_64-object", plain(read("p.o")))
            write("n.s", note_asm("gcc/i386"))
            if have("ld") and run("gcc -m32 -c n.s -o n.o && ld -m elf_i386 --build-id=sha1 -o n n.o", tmp):
                put("elf-gcc-i386-own-note", plain(read("n")))
                put("elf-gcc-i386-own-note-padded", padded(read("n"), 7))
        # ELF executables with the toolchain's note from clang and ld.lld
        # for every machine they both handle.
        for cc, ld in (("clang-14", "ld.lld-14"), ("clang-19", "ld.lld-19")):
            if not (have(cc) and have(ld)):
                continue
            machines = CLANG_MACHINES if cc == "clang-14" else CLANG_MACHINES[:1]
            for m in machines:
                write("n.s", note_asm(m.split("-")[0] + "/" + cc))
                if run("%s -target %s -c n.s -o n.o && %s --build-id=sha1 -o n n.o" % (cc, m, ld), tmp):
                    put("elf-%s-%s-own-note" % (cc, m.split("-")[0]), plain(read("n")))
                    # Zeros to 64 KiB after it: a segment that a mutation
                    # moves or stretches past the prefix is read from them.
                    put("elf-%s-%s-own-note-padded" % (cc, m.split("-")[0]), padded(read("n"), 7))
        # Thirty-two note segments over one note that ends just inside the
        # prefix, after 32 KiB of code, with data after it (a linker script
        # puts the section in every segment): a segment that grows or moves
        # a little is read from the file.
        if have("clang-14") and have("ld.lld-14"):
            write("l.s", ".text\n.globl _start\n_start:\nnop\n.fill 30688, 1, 0\n"
                  '.section .note.zu,"a",%note\n.balign 4\n.long 4, 10, 4\n.ascii "Zu\\0\\0"\n.ascii "late/notes"\n'
                  ".balign 4\n.data\n.fill 256, 1, 1\n")
            notes = ["n%d" % i for i in range(32)]
            write("l.ld", "PHDRS {\n  text PT_LOAD FILEHDR PHDRS;\n" + "".join("  %s PT_NOTE;\n" % n for n in notes)
                  + "  data PT_LOAD;\n}\nSECTIONS {\n  . = 0x10000 + SIZEOF_HEADERS;\n  .text : { *(.text) } :text\n"
                  + "  .note.zu : { *(.note.zu) } :text " + " ".join(":" + n for n in notes)
                  + "\n  .data : { *(.data) } :data\n}\n")
            if run("clang-14 -target x86_64-linux-gnu -c l.s -o l.o && ld.lld-14 -s -T l.ld -o l l.o", tmp):
                put("elf-late-notes", compact(read("l")))
        # A note segment reaching past the prefix, read from the file.
        if have("clang-14") and have("ld.lld-14"):
            write("n.s", note_asm("far/away", '.long 4, 40000, 1\n.ascii "Big\\0"\n.fill 40000, 1, 0x5a\n'))
            if run("clang-14 -target x86_64-linux-gnu -c n.s -o n.o && ld.lld-14 -o n n.o", tmp):
                put("elf-note-beyond-prefix", plain(read("n")))

        # ar archives with an ELF ID member, after a member of odd size; the
        # ID section compressed by llvm-objcopy.
        write("odd.txt", "12345")
        write("g.c", "int h(void) { return 2; }\n")
        archives = [("gcc", "ar rcD", "gcc", "ar", "")]
        for t in ("powerpc64-linux-gnu", "i386-linux-gnu"):
            archives.append(("clang-14 -target " + t, "llvm-ar-14 rcD", "clang-14", "llvm-ar-14", t.split("-")[0]))
        for cc, ar, cctool, artool, label in archives:
            if not (have(cctool) and have(artool)):
                continue
            name = "ar-%s%s" % (cctool, "-" + label if label else "")
            write("k.c", id_source("ar/" + (label or cctool)))
            base = "%s -c k.c -o _kestrel.o && %s -c g.c -o g.o" % (cc, cc)
            if run(base + " && rm -f o.a && %s o.a g.o odd.txt _kestrel.o" % ar, tmp):
                put(name + "-id-member", plain(read("o.a")))
            if have("llvm-objcopy-19"):
                write("k.c", id_source("z" * 300))
                if run(base + " && llvm-objcopy-19 --compress-sections .zu.kestrel=zlib _kestrel.o"
                       " && rm -f o.a && %s o.a g.o odd.txt _kestrel.o" % ar, tmp):
                    put(name + "-compressed-id", plain(read("o.a")))
        # GNU objcopy: an ID section added to an object whose debug
        # sections it compresses.
        if have("gcc") and have("objcopy") and have("ar"):
            write("id.txt", "objcopy/added")
            if run("gcc -g -c g.c -o g.o && objcopy --compress-debug-sections=zlib"
                   " --add-section .zu.kestrel=id.txt g.o _kestrel.o && rm -f o.a && ar rcD o.a _kestrel.o", tmp):
                put("ar-objcopy-added-id", plain(read("o.a")))

        # AIX big archives with an XCOFF ID member, 32- and 64-bit.
        if have("llvm-ar-19"):
            for cc, tool, label in (("clang-14 -target powerpc-ibm-aix -fintegrated-as", "clang-14", "xcoff32"),
                                    ("clang-19 -target powerpc-ibm-aix", "clang-19", "xcoff32"),
                                    ("clang-19 -target powerpc64-ibm-aix", "clang-19", "xcoff64")):
                if not have(tool):
                    continue
                write("k.c", 'int f(int x) { return x * 3 + 1; }\n'
                      '__attribute__((section(".zu.kestrel"))) char id[10] = "xcoff/data";\n')
                write("o.c", "int other(void) { return 2; }\n")
                if run("%s -c k.c -o _kestrel.o && %s -c o.c -o other.o && rm -f b.a && "
                       "OBJECT_MODE=any llvm-ar-19 --format=bigarchive rc b.a other.o _kestrel.o" % (cc, cc), tmp):
                    put("big-%s-%s" % (tool, label), plain(read("b.a")))

        # Mach-O objects with the marker in __text, and executables whose
        # __text lies beyond the prefix (a large header pad).
        write("m.s", MARKER_ASM)
        for t in ("arm64-apple-macos11", "x86_64-apple-macos10.15", "i386-apple-macos10.13"):
            if have("clang-14") and run("clang-14 -target %s -c m.s -o m.o" % t, tmp):
                put("macho-clang-14-%s-object" % t.split("-")[0], plain(read("m.o")))
        for arch, t, v in (("arm64", "arm64-apple-macos11", "11.0"), ("x86_64", "x86_64-apple-macos10.15", "10.15")):
            if have("clang-14") and have("ld64.lld-14") and run(
                    "clang-14 -target %s -c m.s -o m.o && ld64.lld-14 -arch %s -platform_version macos %s %s "
                    "-headerpad 0x10000 -o m m.o" % (t, arch, v, v), tmp):
                put("macho-%s-exe-text-beyond-prefix" % arch, compact(read("m")))

        # Package archives: the header lines as a member written by ar.
        if have("ar"):
            for name, line in (("id", 'build id "pkg/abcdefghij"'), ("backquoted-id", "build id `pkg/raw`"),
                               ("no-id-line", "$$")):
                write("__.PKGDEF", "zu object linux amd64 v1\n" + line + "\n")
                if run("rm -f p.a && ar rcD p.a __.PKGDEF", tmp):
                    put("package-archive-" + name, plain(read("p.a")))
    finally:
        shutil.rmtree(tmp)
    print("kestrel_read_fuzz: %d seeds made in %s" % (made, out))


if __name__ == "__main__":
    main()
