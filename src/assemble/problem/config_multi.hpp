#pragma once
// The multi-objective reading of a problem description, tried only when the
// single-objective one fails: the settings, their checks and the problem
// built from them for an objective count.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "genome/binary.hpp"
#include "json/value.hpp"
#include "multi/problems/catalogue.hpp"
#include "multi/problems/problem.hpp"

namespace brenvald::assemble::problems {

// The number of multi-objective type names; a "type" may be a position below it.
inline constexpr std::size_t MULTI_TYPES = brenvald::multi::problems::CATALOGUE_SIZE;

// The type name at position i (i < MULTI_TYPES).
std::string_view multi_type_name(std::size_t i);

// The settings of one multi-objective problem: the type's position and the
// keys its record holds (the others stay at their zero values).
struct MultiConfig : brenvald::multi::problems::Settings {
    std::size_t type = 0;
};

// The size rule: at least the minimum, then at most 2^24; the message, or
// nothing when the value passes.
std::optional<std::string> size_rule(std::uint64_t value, std::uint64_t minimum,
                                     std::string_view name, std::string_view unit);

// What stands beside the tag of a description: the object's other members or
// the array's other elements, in text order.
struct Rest {
    bool array = false;
    std::vector<brenvald::json::Member> members;
    std::vector<brenvald::json::Value> elements;
};

// The tag ("type" of an object, or an array's first element) and what stands
// beside it; nothing when there is no single tag.
std::optional<std::pair<brenvald::json::Value, Rest>> split(brenvald::json::Value v);

// The settings the description holds, or nothing when it describes none.
std::optional<MultiConfig> read_multi(brenvald::json::Value v);

// The settings' own checks: a message, or nothing when they pass.
std::optional<std::string> check(const MultiConfig& c);

// The objective count of the settings' problem (the record's own count where
// it has one; not checked).
std::uint64_t objectives(const MultiConfig& c);

// A multi-objective problem on bit strings.
class BinaryMultiProblem {
  public:
    virtual ~BinaryMultiProblem() = default;
    virtual std::string_view name() const = 0;
    virtual brenvald::genome::binary::Binary binary() const = 0;
    virtual brenvald::multi::scores::Scores evaluate(
        const brenvald::genome::binary::Bits& x) const = 0;
    virtual std::string_view reference() const = 0;
    virtual std::optional<std::string_view> reference_url() const = 0;
    virtual std::size_t constraint_count() const = 0;
    virtual brenvald::problems::Constraints constraints(
        const brenvald::genome::binary::Bits& x) const = 0;
    virtual std::optional<brenvald::multi::problems::Front> optimal_front(std::size_t n) const = 0;
    virtual std::optional<brenvald::multi::problems::Point> ideal_point() const = 0;
    virtual std::optional<brenvald::multi::problems::Point> nadir_point() const = 0;
    // The bit count of `binary`.
    virtual std::size_t bits() const = 0;
};

// The fitness function of a run on a built bit-string problem: its scores,
// taken as they are.
class BinaryProblemFitness final
    : public brenvald::multi::engine::MultiFitnessFunction<brenvald::genome::binary::Bits> {
  public:
    explicit BinaryProblemFitness(std::shared_ptr<const BinaryMultiProblem> p)
        : p_(std::move(p)) {}
    brenvald::multi::engine::MultiValue evaluate(
        const brenvald::genome::binary::Bits& genome) const override {
        return brenvald::multi::engine::MultiValue::evaluated(p_->evaluate(genome));
    }
    bool needs_caller() const override { return false; }

  private:
    std::shared_ptr<const BinaryMultiProblem> p_;
};

// A built problem: on real genomes, or (ZDT5) on bit strings.
struct MultiNative {
    brenvald::multi::problems::OwnedMulti real;
    std::unique_ptr<BinaryMultiProblem> binary;

    std::string_view name() const { return real ? real->name() : binary->name(); }
};

// The problem of checked settings for `m` objectives, the count `objectives`
// gives (a Bug otherwise).
MultiNative build(const MultiConfig& c, std::size_t m);

// Whether a front of the settings' problem may take long whatever the point
// count (a search over growing lattices).
bool long_front(const MultiConfig& c);

// The name, the gene (or bit) count, and whether the genome is bits.
struct NameAndDimensions {
    std::string_view name;
    std::uint64_t genes = 0;
    bool bits = false;
};
// Of checked settings.
NameAndDimensions name_and_dimensions(const MultiConfig& c);

}  // namespace brenvald::assemble::problems
