#include "methods/lbfgsb/record.hpp"

// The field table: the reader and writer of this record are made in this file
// only.

namespace brenvald::config::algorithm {

constexpr auto describe(json::Tag<Lbfgsb>) {
    return json::record(
        "struct variant Algorithm::Lbfgsb", json::field<&Lbfgsb::memory, json::Usize>("memory"),
        json::field<&Lbfgsb::gradients>("gradients"),
        json::field<&Lbfgsb::difference_step>("difference_step"),
        json::field<&Lbfgsb::gradient_tolerance>("gradient_tolerance"),
        json::field<&Lbfgsb::function_tolerance>("function_tolerance"),
        json::field<&Lbfgsb::max_line_search, json::Usize>("max_line_search"),
        json::field<&Lbfgsb::restarts>("restarts"), json::field<&Lbfgsb::keep_pairs>("keep_pairs"),
        json::field<&Lbfgsb::initial_genome>("initial_genome"), seed_field<Lbfgsb>);
}

BRENVALD_SETTINGS_DESCRIBED(Lbfgsb);

}  // namespace brenvald::config::algorithm
