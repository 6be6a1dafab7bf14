// Marks memory that the engine's own allocators hold but nobody may touch
// (free pool items, unused arena space), so that AddressSanitizer reports a
// use after free inside them as it does for heap memory. Without the
// sanitizer the marks compile to nothing.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KIV_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIV_ASAN 1
#endif
#endif

#if defined(KIV_ASAN)
#include <sanitizer/asan_interface.h>
#define KIV_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define KIV_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#define KIV_IS_POISONED(p, n) (__asan_region_is_poisoned((void*)(p), (n)) != nullptr)
#else
#define KIV_POISON(p, n) ((void)(p), (void)(n))
#define KIV_UNPOISON(p, n) ((void)(p), (void)(n))
#define KIV_IS_POISONED(p, n) ((void)(p), (void)(n), false)
#endif
