/*
 * Reads a starting genome by the shape of its value, as numbers, booleans or else a tree, and
 * writes it back in the same form. Integers too large for a double are kept a second time as
 * integers, and the writer prefers those, so such a row is written without rounding.
 */
#include "config/initial.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace brenvald::config {

namespace {

// False for an empty array: std::all_of is true for no elements, and [] would pass as a row of
// numbers.
bool all_of_kind(json::Value v, bool numbers) {
    if (v.kind() != json::Kind::array || v.size() == 0) return false;
    const auto elements = v.elements();
    return std::all_of(elements.begin(), elements.end(), [numbers](json::Value e) {
        return numbers ? e.is_number() : e.kind() == json::Kind::boolean;
    });
}

// The integers of a row of numbers when one of them is beyond what a double holds
// exactly and all are 64-bit integers; else empty.
std::vector<std::int64_t> whole_row(json::Value v) {
    // Up to 2^53 every integer has an exact double; 2^53 + 1 = 9007199254740993 would become
    // 9007199254740992.
    constexpr std::uint64_t exact = std::uint64_t{1} << 53;
    constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    bool beyond = false;
    for (json::Value e : v.elements()) {
        if (e.kind() == json::Kind::u64) {
            // Above the largest std::int64_t the cast below would change the value, so the row is
            // left to its doubles.
            if (e.u64() > most) return {};
            beyond = beyond || e.u64() > exact;
        } else if (e.kind() == json::Kind::i64) {
            beyond = beyond || e.i64() < -static_cast<std::int64_t>(exact);
        } else {
            // One element that is not an integer empties the result, even after one beyond 2^53.
            return {};
        }
    }
    std::vector<std::int64_t> out;
    if (!beyond) return out;
    out.reserve(v.size());
    for (json::Value e : v.elements()) {
        out.push_back(e.kind() == json::Kind::u64 ? static_cast<std::int64_t>(e.u64()) : e.i64());
    }
    return out;
}

}  // namespace

json::Status read(const json::Cursor& c, InitialGenome& out) {
    if (all_of_kind(c.value(), true)) {
        std::vector<double> row;
        if (auto s = json::read(c, row); !s) return s;
        out = std::move(row);
        // Must follow the assignment, which moves a new InitialGenome with an empty whole over out
        // and would clear it.
        out.whole = whole_row(c.value());
        return {};
    }
    if (all_of_kind(c.value(), false)) {
        std::vector<bool> row;
        row.reserve(c.value().size());
        for (json::Value e : c.value().elements()) row.push_back(e.boolean());
        out = std::move(row);
        return {};
    }
    gp::tree::Tree tree;
    if (auto s = gp::tree::read(c, tree); !s) return s;
    out = std::move(tree);
    return {};
}

void write(json::Writer& w, const InitialGenome& in) {
    if (const auto* t = std::get_if<gp::tree::Tree>(&in)) {
        gp::tree::write(w, *t);
    } else if (!in.whole.empty()) {
        // Comes before the doubles, which hold the same row rounded.
        json::write(w, in.whole);
    } else if (const auto* r = std::get_if<std::vector<double>>(&in)) {
        json::write(w, *r);
    } else {
        w.begin_array();
        for (bool b : std::get<std::vector<bool>>(in)) w.boolean(b);
        w.end_array();
    }
}

}  // namespace brenvald::config
