#pragma once
// A stable sort of records by a 64-bit key: least-significant-digit radix
// sort for long lists (skipping digits that every key shares), a comparison
// sort for short ones.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace brenvald::multi {

template <class T, class Key>
void stable_key_sort(std::span<T> items, std::vector<T>& scratch, Key key) {
    const std::size_t n = items.size();
    if (n < 2048) {
        std::stable_sort(items.begin(), items.end(),
                         [&](const T& a, const T& b) { return key(a) < key(b); });
        return;
    }
    constexpr int bits = 11;
    constexpr std::size_t radix = std::size_t{1} << bits;
    scratch.resize(n);
    T* src = items.data();
    T* dst = scratch.data();
    std::array<std::uint32_t, radix> count;
    for (int shift = 0; shift < 64; shift += bits) {
        count.fill(0);
        for (std::size_t i = 0; i < n; ++i) ++count[(key(src[i]) >> shift) & (radix - 1)];
        if (count[(key(src[0]) >> shift) & (radix - 1)] == n) continue;
        std::uint32_t sum = 0;
        for (auto& c : count) {
            const std::uint32_t here = c;
            c = sum;
            sum += here;
        }
        for (std::size_t i = 0; i < n; ++i)
            dst[count[(key(src[i]) >> shift) & (radix - 1)]++] = src[i];
        std::swap(src, dst);
    }
    if (src != items.data()) std::copy(src, src + n, items.data());
}

}  // namespace brenvald::multi
