#pragma once
// One kernel body built twice: for the x86-64 baseline and for AVX2, chosen
// at run time. Both forms do the same operations in the same order, so they
// give the same bits; AVX2 only lets the compiler use wider vectors.

namespace brenvald::linalg {

#if defined(__x86_64__)
template <auto Body, class... A>
[[gnu::target("avx2")]] auto avx2_form(A... args) {
    return Body(args...);
}
#endif

// Body(args...), in its AVX2 form when `wide` (only where the CPU has AVX2).
// Body is always inlined, so that each form compiles it for its own target.
template <auto Body, class... A>
auto either_form(bool wide, A... args) {
#if defined(__x86_64__)
    if (wide) return avx2_form<Body>(args...);
#endif
    return Body(args...);
}

}  // namespace brenvald::linalg
