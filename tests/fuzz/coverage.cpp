// Coverage for libFuzzer from GCC's trace-pc: each block's PC hashed into
// 8-bit counters, with a PC table filled as blocks are first seen.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" void __sanitizer_cov_8bit_counters_init(uint8_t*, uint8_t*);
extern "C" void __sanitizer_cov_pcs_init(const uintptr_t*, const uintptr_t*);

namespace {
constexpr std::size_t N = std::size_t{1} << 19;
alignas(64) uint8_t counters[N];
// Entries go in pairs, a PC and then its flags, which is the layout libFuzzer reads; the flags
// stay 0 here.
alignas(64) uintptr_t pcs[2 * N];

void report() {
    if (!std::getenv("FUZZ_COV")) return;
    std::size_t n = 0;
    for (std::size_t i = 0; i < N; ++i) n += pcs[2 * i] != 0;
    std::fprintf(stderr, "FUZZ_COV blocks seen: %zu\n", n);
}

__attribute__((constructor)) void init() {
    __sanitizer_cov_8bit_counters_init(counters, counters + N);
    __sanitizer_cov_pcs_init(pcs, pcs + 2 * N);
    std::atexit(report);
}
}  // namespace

extern "C" __attribute__((no_sanitize("address", "undefined"))) void __sanitizer_cov_trace_pc() {
    const uintptr_t pc = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    // The shift keeps the top 19 bits of the product, so i stays below N = 2^19; change both
    // together. Blocks that hash alike share a counter, and the first PC seen keeps the slot.
    const std::size_t i = (pc * 0x9E3779B97F4A7C15ull) >> (64 - 19);
    if (pcs[2 * i] == 0) pcs[2 * i] = pc;
    uint8_t c = counters[i] + 1;
    // Saturates: 255 + 1 wraps to 0, which would make a hot block look unrun.
    counters[i] = c == 0 ? 255 : c;
}
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
