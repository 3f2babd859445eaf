#ifndef VORREL_RUN_SANITIZERS_H
#define VORREL_RUN_SANITIZERS_H

// VORREL_SANITIZED is 1 in builds with AddressSanitizer or ThreadSanitizer (GCC defines
// __SANITIZE_*__, clang answers __has_feature), else 0. Such builds skip the heap tuning,
// the mapped huge-page blocks and the inline bit-count instruction: the sanitizer's own
// allocator and instrumentation must see every allocation and access.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VORREL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VORREL_SANITIZED 1
#endif
#endif

#ifndef VORREL_SANITIZED
#define VORREL_SANITIZED 0
#endif

// VORREL_THREAD_SANITIZED is 1 in builds with ThreadSanitizer, else 0: the one test of it
// for every file, as clang may not define __SANITIZE_THREAD__.
#if defined(__SANITIZE_THREAD__)
#define VORREL_THREAD_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VORREL_THREAD_SANITIZED 1
#endif
#endif

#ifndef VORREL_THREAD_SANITIZED
#define VORREL_THREAD_SANITIZED 0
#endif

#endif
