#include "genome/genome.hpp"

#include "text/fill.hpp"

namespace brenvald {

Error size_over_limit(std::string_view setting, std::uint64_t n) {
    return error::invalid_setting(setting,
                                  text::fill("must be at most {} (2^24), got {}", SIZE_LIMIT, n));
}

Status check_size(std::string_view setting, std::uint64_t n) {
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

}  // namespace brenvald::genome
