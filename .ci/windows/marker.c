/* A program that carries a build ID, for the end-to-end runs of kestrel on
 * executables made by real linkers: the raw marker in its read-only data
 * (what PE files carry) and, in ELF files, the toolchain's own note too. The
 * ID comes from the compiler's command line:
 * -DZU_ID='"prefix/ABCDEFGHIJKLMNOPQRST"' (24 bytes for the ELF note). */
const char zu_marker[] = "\xff Zu build ID: \"" ZU_ID "\"\n \xff";

#ifdef __ELF__
__asm__(
    ".section .note.zu,\"a\",@note\n"
    ".balign 4\n"
    ".long 4, 24, 4\n"
    ".ascii \"Zu\\0\\0\"\n"
    ".ascii \"" ZU_ID
    "\"\n"
    ".text\n");
#endif

int main(int argc, char** argv) {
  (void)argv;
  return argc > 100 ? zu_marker[argc % sizeof zu_marker] : 0;
}
