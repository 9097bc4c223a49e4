#pragma once
// Settings of the method of moving asymptotes ("mma") and of L-BFGS-B ("lbfgsb").
#include <cstdint>
#include <optional>
#include <vector>

#include "config/first_order.hpp"
#include "json/read.hpp"

namespace brenvald::config {

enum class MmaMethod { mma, gcmma };
constexpr auto describe(json::Tag<MmaMethod>) { return json::names<MmaMethod>("mma", "gcmma"); }

namespace algorithm {

struct Mma {
    std::optional<MmaMethod> method;
    std::optional<double> asymptote_initial;
    std::optional<double> asymptote_decrease;
    std::optional<double> asymptote_increase;
    std::optional<double> move_limit;
    std::optional<double> constraint_cost;
    std::optional<double> kkt_tolerance;
    std::optional<double> step_tolerance;
    std::optional<bool> restoration;
    std::optional<bool> parallel_sums;
    std::optional<std::vector<double>> initial_genome;
    std::optional<std::uint64_t> seed;
};
constexpr auto describe(json::Tag<Mma>) {
    return json::record("struct variant Algorithm::Mma", json::field<&Mma::method>("method"),
                        json::field<&Mma::asymptote_initial>("asymptote_initial"),
                        json::field<&Mma::asymptote_decrease>("asymptote_decrease"),
                        json::field<&Mma::asymptote_increase>("asymptote_increase"),
                        json::field<&Mma::move_limit>("move_limit"),
                        json::field<&Mma::constraint_cost>("constraint_cost"),
                        json::field<&Mma::kkt_tolerance>("kkt_tolerance"),
                        json::field<&Mma::step_tolerance>("step_tolerance"),
                        json::field<&Mma::restoration>("restoration"),
                        json::field<&Mma::parallel_sums>("parallel_sums"),
                        json::field<&Mma::initial_genome>("initial_genome"),
                        json::field<&Mma::seed>("seed"));
}

struct Lbfgsb {
    std::optional<std::uint64_t> memory;
    std::optional<GradientSource> gradients;
    std::optional<double> difference_step;
    std::optional<double> gradient_tolerance;
    std::optional<double> function_tolerance;
    std::optional<std::uint64_t> max_line_search;
    std::optional<std::uint64_t> restarts;
    std::optional<bool> keep_pairs;
    std::optional<std::vector<double>> initial_genome;
    std::optional<std::uint64_t> seed;
};
constexpr auto describe(json::Tag<Lbfgsb>) {
    return json::record(
        "struct variant Algorithm::Lbfgsb", json::field<&Lbfgsb::memory, json::Usize>("memory"),
        json::field<&Lbfgsb::gradients>("gradients"),
        json::field<&Lbfgsb::difference_step>("difference_step"),
        json::field<&Lbfgsb::gradient_tolerance>("gradient_tolerance"),
        json::field<&Lbfgsb::function_tolerance>("function_tolerance"),
        json::field<&Lbfgsb::max_line_search, json::Usize>("max_line_search"),
        json::field<&Lbfgsb::restarts>("restarts"), json::field<&Lbfgsb::keep_pairs>("keep_pairs"),
        json::field<&Lbfgsb::initial_genome>("initial_genome"), json::field<&Lbfgsb::seed>("seed"));
}

json::Status read(const json::Cursor& c, Mma& out);
json::Status read(const json::Cursor& c, Lbfgsb& out);

}  // namespace algorithm

}  // namespace brenvald::config
