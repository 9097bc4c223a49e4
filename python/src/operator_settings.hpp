/*
 * Describes a choice of operators as nested value types: Select, Crossover and Mutate each wrap
 * one std::variant, whose active alternative picks the operator and carries its numbers. Two of
 * them are recursive, Select through a Box inside Tarpeian and Mutate through the vector inside
 * Mutations, so a record is a tree that owns its nodes. Copying a record copies the whole tree,
 * and the copies share nothing. No range is enforced here, so whoever reads these values has to
 * check them.
 */
#pragma once
// The selection, crossover and mutation settings records as the run-time
// operator choices take them: plain owned values holding what the settings
// JSON says, unchecked. The variant indices, fields and their order are those
// of the settings records; the JSON readers fill them in.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace binding::operators::settings {

// An owning pointer that copies what it points to.
template <class T>
class Box {
  public:
    explicit Box(T value) : p_(std::make_unique<T>(std::move(value))) {}
    // Copies the pointee, not the pointer. `other` must not have been moved from: its pointer
    // would be null and dereferencing it is undefined.
    Box(const Box& other) : p_(std::make_unique<T>(*other.p_)) {}
    Box& operator=(const Box& other) {
        // The new copy is made before the old value is released, so if copying throws, this Box
        // keeps what it had.
        if (this != &other) p_ = std::make_unique<T>(*other.p_);
        return *this;
    }
    // A move hands over the pointer and leaves the source null; after that the source may only be
    // assigned to or destroyed.
    Box(Box&&) noexcept = default;
    Box& operator=(Box&&) noexcept = default;

    T& operator*() { return *p_; }
    const T& operator*() const { return *p_; }
    T* operator->() { return p_.get(); }
    const T* operator->() const { return p_.get(); }

  private:
    std::unique_ptr<T> p_;
};

// "select": index 0 to 8.
struct Select {
    struct Tournament {
        std::uint64_t size;
    };
    struct Rank {
        double pressure;
    };
    struct Roulette {};
    struct StochasticUniversalSampling {};
    struct Truncation {
        double fraction;
    };
    struct Random {};
    struct LexicographicTournament {
        std::uint64_t size;
        // nullopt records that the setting was absent, which stays distinct from a given 0.
        std::optional<double> bucket_ratio;
    };
    struct DoubleTournament {
        std::uint64_t fitness_size;
        double parsimony;
        bool size_first;
    };
    struct Tarpeian {
        // Select is still incomplete here, so it can't be a direct member; the Box gives it a
        // fixed size.
        Box<Select> select;
        double rate;
    };
    using Variant =
        std::variant<Tournament, Rank, Roulette, StochasticUniversalSampling, Truncation, Random,
                     LexicographicTournament, DoubleTournament, Tarpeian>;

    Variant value;
};

// The repair mode of a differential-evolution crossover record.
enum class DeRepair : std::uint8_t { Bounce = 0, Random = 1 };

// "crossover": index 0 to 12.
struct Crossover {
    struct Uniform {};
    struct Point {
        std::uint64_t points;
    };
    struct None {};
    struct SimulatedBinary {
        double eta;
    };
    struct Blend {
        double alpha;
    };
    struct Arithmetic {};
    struct Order {};
    struct PartiallyMapped {};
    struct Cycle {};
    struct EdgeRecombination {};
    struct Subtree {
        std::optional<double> internal_rate;
    };
    struct OnePoint {};
    struct DifferentialEvolution {
        double f;
        double cr;
        std::optional<DeRepair> repair;
    };
    using Variant = std::variant<Uniform, Point, None, SimulatedBinary, Blend, Arithmetic, Order,
                                 PartiallyMapped, Cycle, EdgeRecombination, Subtree, OnePoint,
                                 DifferentialEvolution>;

    Variant value;
};

// "mutate": index 0 to 14.
struct Mutate {
    struct BitFlip {
        // The type allows both, one or neither of `rate` and `count` to be set.
        std::optional<double> rate;
        std::optional<std::uint64_t> count;
    };
    struct Uniform {
        std::optional<double> rate;
        std::optional<std::uint64_t> count;
    };
    struct Gaussian {
        std::optional<double> rate;
        std::optional<std::uint64_t> count;
        double sigma;
    };
    struct Polynomial {
        std::optional<double> rate;
        std::optional<std::uint64_t> count;
        double eta;
    };
    struct Swap {
        std::uint64_t count;
    };
    struct Inversion {};
    struct Insertion {};
    struct Scramble {};
    struct SelfAdaptive {
        std::optional<double> learning_rate;
        std::optional<double> min_step;
    };
    struct Subtree {
        std::optional<std::uint64_t> max_depth;
    };
    struct Point {
        std::optional<double> rate;
        std::optional<std::uint64_t> count;
    };
    struct Hoist {};
    struct Shrink {};
    struct Constant {
        double sigma;
    };
    struct Mutations {
        // std::vector accepts an element type that is still incomplete, so the recursion needs no
        // Box here. The list may be empty.
        std::vector<std::pair<double, Mutate>> mutations;
    };
    using Variant =
        std::variant<BitFlip, Uniform, Gaussian, Polynomial, Swap, Inversion, Insertion, Scramble,
                     SelfAdaptive, Subtree, Point, Hoist, Shrink, Constant, Mutations>;

    Variant value;
};

// These catch an alternative added or removed, but not two that swap places: the count stays the
// same while the indices change.
static_assert(std::variant_size_v<Select::Variant> == 9);
static_assert(std::variant_size_v<Crossover::Variant> == 13);
static_assert(std::variant_size_v<Mutate::Variant> == 15);

}  // namespace binding::operators::settings
