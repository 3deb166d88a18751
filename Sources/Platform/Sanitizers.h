#pragma once
// Which sanitizer the current translation unit is compiled with.
//
// g++ announces -fsanitize=address and -fsanitize=thread with
// __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__; clang defines neither and
// answers __has_feature(address_sanitizer) and __has_feature(thread_sanitizer)
// instead. Code that changes under a sanitizer tests BRM_ASAN and BRM_TSAN
// (each 1 or 0), so both compilers take the same path.

#if defined(__SANITIZE_ADDRESS__)
#define BRM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRM_ASAN 1
#endif
#endif
#ifndef BRM_ASAN
#define BRM_ASAN 0
#endif

#if defined(__SANITIZE_THREAD__)
#define BRM_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BRM_TSAN 1
#endif
#endif
#ifndef BRM_TSAN
#define BRM_TSAN 0
#endif
