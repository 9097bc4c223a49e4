#pragma once
// Stable sorts of records by a 64-bit key: least-significant-digit radix
// sort for all but short lists (skipping digits that every key shares), a
// comparison sort for short ones; and the sort of the runs of equal keys it
// leaves.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace brenvald::multi {

// A stable sort by bits From to 63 of the key, Bits at a time. The count
// tables of every digit are filled in one pass.
template <int Bits, int From, class T, class Key>
void radix_sort(std::span<T> items, std::vector<T>& scratch, Key key) {
    constexpr std::size_t radix = std::size_t{1} << Bits;
    constexpr int digits = (64 - From + Bits - 1) / Bits;
    const std::size_t n = items.size();
    if (n < 2) return;
    std::array<std::array<std::uint32_t, radix>, digits> count{};
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t k = key(items[i]) >> From;
        for (int d = 0; d < digits; ++d) ++count[d][(k >> (Bits * d)) & (radix - 1)];
    }
    scratch.resize(n);
    T* src = items.data();
    T* dst = scratch.data();
    const std::uint64_t first = key(items[0]) >> From;
    for (int d = 0; d < digits; ++d) {
        const int shift = From + Bits * d;
        auto& at = count[d];
        if (at[(first >> (Bits * d)) & (radix - 1)] == n) continue;
        std::uint32_t sum = 0;
        for (auto& c : at) {
            const std::uint32_t here = c;
            c = sum;
            sum += here;
        }
        for (std::size_t i = 0; i < n; ++i) dst[at[(key(src[i]) >> shift) & (radix - 1)]++] = src[i];
        std::swap(src, dst);
    }
    if (src != items.data()) std::copy(src, src + n, items.data());
}

template <class T, class Key>
void stable_key_sort(std::span<T> items, std::vector<T>& scratch, Key key) {
    if (items.size() < 256) {
        std::stable_sort(items.begin(), items.end(),
                         [&](const T& a, const T& b) { return key(a) < key(b); });
        return;
    }
    // Byte digits: short count tables, and scatters that touch few cache
    // lines at a time.
    radix_sort<8, 0>(items, scratch, key);
}

// Sorts items by `less`, a total order that ranks them first by key, highest
// bits first: two passes of 11 bits over the keys' top 22 bits, which leave few
// items out of place when the keys spread over their range, then one insertion
// pass by `less`, whose branches seldom turn. Where many keys share those bits
// the insertions stop after four moves per item and a comparison sort orders
// the whole list.
template <class T, class Key, class Less>
void sort_by_top_bits(std::span<T> items, std::vector<T>& scratch, Key key, Less less) {
    radix_sort<11, 42>(items, scratch, key);
    const std::size_t n = items.size();
    std::size_t budget = 4 * n;
    T* at = items.data();
    for (std::size_t i = 1; i < n; ++i) {
        if (!less(at[i], at[i - 1])) continue;
        const T item = at[i];
        std::size_t k = i;
        for (; k > 0 && less(item, at[k - 1]) && budget > 0; --k, --budget) at[k] = at[k - 1];
        at[k] = item;
        if (budget == 0) {
            std::sort(items.begin(), items.end(), less);
            return;
        }
    }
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
