/* A name-service module as another C library's desktop might have one
   (libnss_mdns4_minimal.so.2), for ReleaseFile.FindsItsServerThroughEtcHostsInAMinimalRoot:
   a shared object without any dependency whose constructor ends the process
   at once with status 99. A program that loads it shows it by that status
   instead of doing its work. Built with -nostdlib: it calls the kernel
   directly. */
#define FOREIGN_MODULE_STATUS 99

__attribute__((constructor)) static void EndProcess(void) {
#if defined(__x86_64__)
  __asm__ volatile("syscall" : : "a"(231), "D"(FOREIGN_MODULE_STATUS) : "rcx", "r11", "memory");
#elif defined(__i386__)
  __asm__ volatile("int $0x80" : : "a"(252), "b"(FOREIGN_MODULE_STATUS) : "memory");
#else
#error "x86 only"
#endif
}

/* One of the module's entry points, so that the module looks like one. */
int _nss_mdns4_minimal_gethostbyname4_r(void) { return 0; }
