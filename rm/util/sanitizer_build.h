#pragma once

// Whether this translation unit is built with a sanitizer. GCC says so with __SANITIZE_ADDRESS__
// and __SANITIZE_THREAD__; clang (14 at least) defines neither and answers __has_feature instead.
//   RM_ADDRESS_SANITIZER  AddressSanitizer
//   RM_THREAD_SANITIZER   ThreadSanitizer
//   RM_SANITIZED          either of them: they reserve terabytes of address space and run code
//                         many times slower

#if defined(__SANITIZE_ADDRESS__)
#define RM_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RM_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define RM_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RM_THREAD_SANITIZER 1
#endif
#endif

#if defined(RM_ADDRESS_SANITIZER) || defined(RM_THREAD_SANITIZER)
#define RM_SANITIZED 1
#endif

namespace rm {

// Whether a process can be held to its memory by an address-space limit: the sanitizers reserve
// terabytes of it for their shadow memory, so that such a process would not even start, and its
// memory can only be watched from outside.
#ifdef RM_SANITIZED
inline constexpr bool addressSpaceLimitWorks = false;
#else
inline constexpr bool addressSpaceLimitWorks = true;
#endif

} // namespace rm
