// Test support: DV_SANITIZED is defined (as 1) when this file is compiled
// with AddressSanitizer or ThreadSanitizer, under which limits of the address
// space do not work; tests of allocation failures are skipped then. A header
// only: nothing to link.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define DV_SANITIZED 1
#endif
#endif
