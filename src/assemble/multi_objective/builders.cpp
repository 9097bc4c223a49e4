/*
 * Compares each row's length with the objective count and words the refusal of the first misfit.
 */
#include "assemble/multi_objective/builders.hpp"

namespace brenvald::assemble::builders {

std::optional<std::string> row_refusal(std::span<const std::vector<double>> rows, std::size_t m,
                                       std::string_view name) {
    for (const auto& row : rows) {
        // With m = 3, a row of 2 values is refused with "3, not 2"; an empty list passes.
        if (row.size() != m) {
            return brenvald::text::fill("each row of `{}` has a value per objective, {}, not {}",
                                        name, m, row.size());
        }
    }
    return std::nullopt;
}

}  // namespace brenvald::assemble::builders
