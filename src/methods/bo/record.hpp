#pragma once
// Bayesian optimisation settings, the record of the "bo" algorithm, with its
// acquisition function, kernel, noise model, output transform and fantasy.
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "config/io.hpp"
#include "json/read.hpp"

namespace brenvald::config {

namespace acquisition {

// Described by the union's table (alternatives_of) in the source file.
using config::describe;

// Declared without settings: keys beside the tag are read and dropped.
struct ExpectedImprovement {};
struct LogExpectedImprovement {};
struct ProbabilityOfImprovement {
    double xi = 0;
};
struct UpperConfidenceBound {
    double beta = 0;
};

}  // namespace acquisition

struct Acquisition
    : std::variant<acquisition::ExpectedImprovement, acquisition::LogExpectedImprovement,
                   acquisition::ProbabilityOfImprovement, acquisition::UpperConfidenceBound> {
    using variant::variant;
};

namespace noise {

// Described by the union's table (alternatives_of) in the source file.
using config::describe;

struct Fixed {
    double variance = 0;
};
struct Learned {
    double min = 0;
};

}  // namespace noise

struct NoiseConfig : std::variant<noise::Fixed, noise::Learned> {
    using variant::variant;
};

enum class KernelName { matern52, squared_exponential };

enum class BoOutput { standardize, log };

enum class BoFantasy { believer, liar_min, liar_mean, liar_max };

// Every member is optional: {"type": "bo"} is complete.
// clang-format off
#define BRENVALD_BO_FIELDS(field, passed)                                                      \
    passed(std::optional<std::uint64_t>, initial_points, json::Usize)                          \
    field(std::optional<std::vector<std::vector<double>>>, initial_genomes)                    \
    field(std::optional<Acquisition>, acquisition)                                             \
    field(std::optional<KernelName>, kernel)                                                   \
    field(std::optional<NoiseConfig>, noise)                                                   \
    field(std::optional<BoOutput>, output)                                                     \
    passed(std::optional<std::uint64_t>, raw_samples, json::Usize)                             \
    passed(std::optional<std::uint64_t>, acquisition_starts, json::Usize)                      \
    passed(std::optional<std::uint64_t>, hyperparameter_starts, json::Usize)                   \
    passed(std::optional<std::uint64_t>, batch, json::Usize)                                   \
    field(std::optional<BoFantasy>, fantasy)                                                   \
    passed(std::optional<std::uint64_t>, seed)                                                 \
    /* The most evaluations: the design or batch that would pass it is cut to what is left. */ \
    passed(std::optional<std::uint64_t>, evaluation_budget)                                    \
    /* [gene, on, low, high]: the gene counts only where gene `on` shows a value */           \
    /* from low to high. */                                                                    \
    field(std::optional<std::vector<std::vector<std::uint64_t>>>, conditions)                   \
    /* Genes of whole numbers, seen and asked at their cells' numbers. */                      \
    field(std::optional<std::vector<std::uint64_t>>, whole_genes)                              \
    /* The acquisition's search steps the whole genes too, by one or to another option. */    \
    field(std::optional<bool>, whole_steps)                                                    \
    /* Whole genes whose numbers name options without an order. */                            \
    field(std::optional<std::vector<std::uint64_t>>, option_genes)
// clang-format on

struct Bo {
    BRENVALD_RECORD_MEMBERS(BRENVALD_BO_FIELDS)
};
BRENVALD_PASSED_SETTINGS(Bo, BRENVALD_BO_FIELDS);

BRENVALD_SETTINGS_IO(Acquisition, NoiseConfig, KernelName, BoOutput, BoFantasy, Bo);

// From a JSON text of their own: the live control's "acquisition" and
// "fantasy", the model description's "kernel" and "noise". The tag must be a
// name there, and a one-key object form takes null only.
Parsed<Acquisition> parse_acquisition(std::string_view text);
Parsed<BoFantasy> parse_fantasy(std::string_view text);
Parsed<KernelName> parse_kernel(std::string_view text);
Parsed<NoiseConfig> parse_noise(std::string_view text);

}  // namespace brenvald::config
