/*
 * Holds the size checks, error texts and list texts that the genome kinds share. Settings problems
 * come back as Error values for the caller to return, while mismatched lengths and bad ranges in
 * an exchange throw Bug. The list_text overloads run through one template and differ in how a
 * value is printed.
 */
#include "genome/genome.hpp"

#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald {

Error size_over_limit(std::string_view setting, std::uint64_t n) {
    return error::invalid_setting(setting,
                                  text::fill("must be at most {} (2^24), got {}", SIZE_LIMIT, n));
}

Status check_size(std::string_view setting, std::uint64_t n) {
    // A size of 16777216 still passes; 16777217 is the first one refused.
    if (n > SIZE_LIMIT) return fail(size_over_limit(setting, n));
    return {};
}

}  // namespace brenvald

namespace brenvald::genome {

Error too_many_genes(std::uint64_t count) {
    return error::invalid_setting("bounds",
                                  text::fill("at most {} (2^24) genes, got {}", SIZE_LIMIT, count));
}

Error too_many_genes_more() {
    return error::invalid_setting(
        "bounds", text::fill("at most {} (2^24) genes, got {}", SIZE_LIMIT, "more"));
}

void different_lengths() { throw Bug("genomes of different lengths"); }

void range_out_of_bounds(std::size_t start, std::size_t end, std::size_t len) {
    throw Bug(text::fill("range {}..{} out of bounds for length {}", start, end, len));
}

namespace {

// text turns one value into its string, so brackets and separators are written in one place.
template <class T, class F>
std::string list_text_of(std::span<const T> values, F text) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The separator goes before each value but the first, so an empty span gives [].
        if (i) out += ", ";
        out += text(values[i]);
    }
    return out + "]";
}

}  // namespace

std::string list_text(std::span<const std::uint64_t> values) {
    return list_text_of(values, [](std::uint64_t x) { return std::to_string(x); });
}
std::string list_text(std::span<const std::int64_t> values) {
    return list_text_of(values, [](std::int64_t x) { return std::to_string(x); });
}
std::string list_text(std::span<const double> values) {
    return list_text_of(values, [](double x) { return text::round_trip(x); });
}

}  // namespace brenvald::genome
