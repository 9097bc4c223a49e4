#pragma once
// Reading settings records inside a whole settings root, and tables of
// expected reads and failures.
#include <gtest/gtest.h>

#include <expected>
#include <span>
#include <string>

#include "config/run.hpp"
#include "json/read.hpp"

namespace config_test {

using namespace brenvald;

inline const std::string real_genome = R"({"type": "real", "bounds": [[-5, 5], [-5, 5]]})";

// A settings root around one algorithm value.
std::string root_with(const std::string& algorithm, const std::string& genome = real_genome);

std::expected<config::Algorithm, json::ReadError> read_algorithm(const std::string& algorithm);

// Reads the algorithm and expects the alternative A.
template <class A>
A read_as(const std::string& algorithm) {
    auto r = read_algorithm(algorithm);
    if (!r) {
        ADD_FAILURE() << algorithm << "\n" << config::message(r.error());
        return A{};
    }
    if (!std::holds_alternative<A>(*r)) {
        ADD_FAILURE() << algorithm << "\nread as variant " << r->index();
        return A{};
    }
    return std::get<A>(std::move(*r));
}

// A value that reads, and the compact text it is written back as: every
// field in declaration order, an absent one as null.
struct Read {
    std::string text;
    std::string written;
};

void expect_reads(std::span<const Read> cases);

// A value that fails, with the reader's message and the path of the failure.
struct Fail {
    std::string text;
    std::string message;
    std::string path = "algorithm";
};

void expect_failures(std::span<const Fail> cases);

// Fragments that read, for the records that need an operator.
inline const std::string select_ok = R"({"type": "tournament", "size": 3})";
inline const std::string crossover_ok = R"({"type": "uniform"})";
inline const std::string mutate_ok = R"({"type": "gaussian", "rate": 0.1, "sigma": 0.2})";
inline const std::string variation_ok =
    R"({"crossover": {"type": "simulated_binary", "eta": 15}, "mutate": {"type": "polynomial", "eta": 20}})";

// A "ga" record with the given operator members in place of the defaults.
std::string ga_with(const std::string& select = select_ok,
                    const std::string& crossover = crossover_ok,
                    const std::string& mutate = mutate_ok, const std::string& rest = "");

// Runs `read` on a thread with a 2 MiB stack, handing it `ok` to set: the
// deepest settings must read within that.
void on_small_stack(void* (*read)(void*), bool& ok);

}  // namespace config_test
