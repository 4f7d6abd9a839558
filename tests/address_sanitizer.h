#pragma once
// VANTLE_ASAN is defined when this build runs under AddressSanitizer, whose
// allocator changes what memory bounds mean (GCC says so with a macro, Clang
// with a feature test).

#if defined(__SANITIZE_ADDRESS__)
#define VANTLE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTLE_ASAN 1
#endif
#endif
