/* A shared library of "another C library", for the minimal-root tests of the
   release file: placed there as a name-service module the desktop's
   nsswitch.conf names (libnss_mdns4_minimal.so.2) and as the cursor library
   Xlib looks for (libXcursor.so.1). A shared object without any dependency
   whose constructor ends the process at once with status 99, so a program
   that loads it shows it by that status instead of doing its work. Built
   with -nostdlib: it calls the kernel directly. */
#define FOREIGN_LIBRARY_STATUS 99

__attribute__((constructor)) static void EndProcess(void) {
#if defined(__x86_64__)
  __asm__ volatile("syscall" : : "a"(231), "D"(FOREIGN_LIBRARY_STATUS) : "rcx", "r11", "memory");
#elif defined(__i386__)
  __asm__ volatile("int $0x80" : : "a"(252), "b"(FOREIGN_LIBRARY_STATUS) : "memory");
#else
#error "x86 only"
#endif
}

/* One entry point of each library it stands for. */
int _nss_mdns4_minimal_gethostbyname4_r(void) { return 0; }
int XcursorSupportsARGB(void) { return 0; }
