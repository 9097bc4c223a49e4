// The check of given rows made before a run is built: the row and reason it finds, and
// what it leaves to the run (whose reader or builder then names the fault).
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "assemble/initial.hpp"

namespace {

using brenvald::assemble::builders::start_problem;
using Found = std::optional<std::pair<std::size_t, std::string>>;

constexpr const char* REAL = R"({"type": "real", "bounds": [[-5, 5], [-5, 5]]})";
constexpr const char* BINARY = R"({"type": "binary", "length": 3})";
constexpr const char* NETWORK = R"({"type": "network", "inputs": 2, "outputs": 1})";

TEST(GivenStarts, FirstRowThatDoesNotFitAndWhy) {
    struct Case {
        const char* genome;
        const char* rows;
        Found found;
    } cases[] = {
        {REAL, "[[0, 0], [0, 0], [9, 0]]", Found{{2, "gene 0 is 9, outside -5.0..=5.0"}}},
        {REAL, "[[0, 0], []]", Found{{1, "expected 2 genes, got 0"}}},
        {REAL, R"([{"connections": [], "nodes": []}])",
         Found{{0, "a network, but the genome is bv.Real"}}},
        // A record that is no tree is still a record where numbers belong.
        {REAL, R"([{"leaves": 1}])", Found{{0, "a tree, but the genome is bv.Real"}}},
        {BINARY, "[[1, 0, 1], [1, 0.5, 1]]", Found{{1, "gene 1 is 0.5, not 0 or 1"}}},
        {BINARY, "[[true, false]]", Found{{0, "expected 3 bits, got 2"}}},
        {NETWORK, R"([{"inputs": 2, "outputs": 2, "connections": [], "nodes": []}])",
         Found{{0, "a network of 2 inputs and 2 outputs, but the genome has 2 and 1"}}},
        {NETWORK, "[[1, 2]]", Found{{0, "a list of numbers, but the genome is bv.NetworkGenome"}}},
        {REAL, "[[0, 0], [5, -5]]", std::nullopt},
        // Left to the run: rows its reader refuses, a network's genes, a genome record
        // it refuses, and text that is no list.
        {REAL, R"([["a", 1]])", std::nullopt},
        {NETWORK, R"([{"inputs": 2, "outputs": 1, "connections": [], "nodes": []}])", std::nullopt},
        {R"({"type": "real", "bounds": [[1, 0]]})", "[[9]]", std::nullopt},
        {R"({"type": "nothing"})", "[[9]]", std::nullopt},
        {REAL, "[[9, 0]", std::nullopt},
        {REAL, R"({"rows": 1})", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(start_problem(c.genome, c.rows), c.found) << c.genome << " " << c.rows;
    }
}

}  // namespace
