#pragma once
// A stable sort of records by a 64-bit key: least-significant-digit radix
// sort for long lists (skipping digits that every key shares), a comparison
// sort for short ones; and the sort of the runs of equal keys it leaves.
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

// After a sort by key: sorts each run of neighbours with equal keys by `less`.
template <class T, class Key, class Less>
void sort_ties(std::span<T> items, Key key, Less less) {
    const std::size_t n = items.size();
    for (std::size_t a = 0; a < n;) {
        std::size_t b = a + 1;
        while (b < n && key(items[b]) == key(items[a])) ++b;
        if (b - a > 1) {
            std::sort(items.begin() + static_cast<std::ptrdiff_t>(a),
                      items.begin() + static_cast<std::ptrdiff_t>(b), less);
        }
        a = b;
    }
}

}  // namespace brenvald::multi
