// Whether this program is built with AddressSanitizer: KL_TEST_ASAN is
// defined then. GCC names the sanitizer with a macro, clang (before 15)
// only through __has_feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KL_TEST_ASAN 1
#endif
#endif
