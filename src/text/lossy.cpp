/*
 * Walks the bytes once, asking sequence() how many belong together at each position, then copies
 * them or puts one U+FFFD in their place.
 */
#include "text/lossy.hpp"

#include <cstddef>
#include <cstdint>

namespace brenvald::text {

namespace {

// Length of the well-formed sequence at `at`, or of the maximal prefix of
// one that is ill-formed (at least 1) with `ok` false.
std::size_t sequence(std::string_view s, std::size_t at, bool& ok) {
    // The caller must pass `at` below the size.
    const auto b0 = static_cast<std::uint8_t>(s[at]);
    ok = false;
    if (b0 < 0x80) {
        ok = true;
        return 1;
    }
    std::size_t need = 0;
    // Range of the first continuation byte; some lead bytes narrow it below, later ones use
    // 80..BF.
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 == 0xE0) {
        // A lower second byte would be an overlong form.
        need = 2, lo = 0xA0;
    } else if (b0 == 0xED) {
        // A higher second byte would encode a surrogate.
        need = 2, hi = 0x9F;
    } else if (b0 >= 0xE1 && b0 <= 0xEF) {
        need = 2;
    } else if (b0 == 0xF0) {
        need = 3, lo = 0x90;
    } else if (b0 >= 0xF1 && b0 <= 0xF3) {
        need = 3;
    } else if (b0 == 0xF4) {
        need = 3, hi = 0x8F;
    } else {
        return 1;
    }
    std::size_t n = 1;
    for (std::size_t k = 0; k < need; ++k) {
        if (at + n >= s.size()) return n;
        const auto b = static_cast<std::uint8_t>(s[at + n]);
        const std::uint8_t l = k == 0 ? lo : 0x80;
        const std::uint8_t h = k == 0 ? hi : 0xBF;
        // The offending byte is not counted, so it is looked at again as a start: E2 82 41 becomes
        // one U+FFFD and "A".
        if (b < l || b > h) return n;
        ++n;
    }
    ok = true;
    return n;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        bool ok = false;
        const std::size_t n = sequence(bytes, at, ok);
        if (ok) {
            out.append(bytes.substr(at, n));
        } else {
            out.append("\xEF\xBF\xBD");
        }
        at += n;
    }
    return out;
}

}  // namespace brenvald::text
