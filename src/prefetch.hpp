#pragma once
// Loads for writing that are taken as such. GCC lowers a write hint of
// __builtin_prefetch to a plain read prefetch unless the build targets a CPU
// with PREFETCHW, and a line loaded for reading that another core holds must
// then be fetched again, exclusive, at the write. PREFETCHW is taken on
// every x86-64 processor (as a no-op where it has no meaning).
#include <cstddef>

namespace brenvald {

inline void prefetch_for_writing(const void* at) {
#if defined(__x86_64__)
    asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(at)));
#else
    __builtin_prefetch(at, 1);
#endif
}

// Every line of `bytes` bytes from `at`.
inline void prefetch_range_for_writing(const void* at, std::size_t bytes) {
    const char* p = static_cast<const char*>(at);
    for (std::size_t b = 0; b < bytes; b += 64) prefetch_for_writing(p + b);
}

}  // namespace brenvald
