#pragma once
// The multi-objective algorithms a run builds from its settings: one
// `MultiBuilder` specialisation per settings record, giving the algorithm's
// checkpoint family name and its build from the record, the genome's
// representation, the operators and the senses. Also the checkpoints of
// these algorithms, whose type tag depends on the objective count.
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assemble/checkpoints.hpp"
#include "assemble/errors.hpp"
#include "checkpoint/saved.hpp"
#include "checkpoint/tags.hpp"
#include "config/multi_objective.hpp"
#include "fitness.hpp"
#include "genome/adaptive.hpp"
#include "genome/binary.hpp"
#include "genome/integer.hpp"
#include "genome/permutation.hpp"
#include "genome/real.hpp"
#include "gp/tree.hpp"
#include "multi/nsga2.hpp"
#include "multi/nsga3.hpp"
#include "multi/sms_emoa.hpp"
#include "multi/spea2.hpp"
#include "text/fill.hpp"

namespace binding::run {

using brenvald::fitness::Objective;

template <class T>
using Built = std::expected<T, std::string>;

// The built algorithm of a builder, or the message of its first refusal.
template <class B>
auto built_from(B builder) -> Built<typename B::Algorithm> {
    auto built = std::move(builder).build();
    if (!built) return std::unexpected(errors::message(std::move(built.error())));
    return std::move(*built);
}

// The message of the first row of a per-objective setting (`name`: the
// weights of MOEA/D, the reference directions of NSGA-III) whose length is
// not m; nothing when every row has m values. Values are the builder's to
// judge.
std::optional<std::string> row_refusal(std::span<const std::vector<double>> rows, std::size_t m,
                                       std::string_view name);

// The rows of such a setting, taken over, or the message of the first row of
// another length.
inline Built<std::vector<std::vector<double>>> objective_rows(std::vector<std::vector<double>> rows,
                                                              std::size_t m,
                                                              std::string_view name) {
    if (auto refused = row_refusal(rows, m, name)) return std::unexpected(std::move(*refused));
    return rows;
}

// MOEA/D replaces neighbours one child at a time and so refuses the switch.
inline constexpr std::string_view MOEAD_DUPLICATES =
    "Moead has no eliminate_duplicates: it replaces its neighbors one child at a time";

// The checks a run makes before an algorithm's builder, in order: NSGA-III's
// reference directions, MOEA/D's weights and then its duplicate switch.
inline std::optional<std::string> before_builder(const auto&, std::size_t) { return std::nullopt; }
inline std::optional<std::string> before_builder(const brenvald::config::algorithm::Nsga3& s,
                                                 std::size_t m) {
    return row_refusal(s.reference_directions, m, "reference_directions");
}
inline std::optional<std::string> before_builder(const brenvald::config::algorithm::Moead& s,
                                                 std::size_t m) {
    if (auto refused = row_refusal(s.weights, m, "weights")) return refused;
    if (s.variation.eliminate_duplicates) return std::string(MOEAD_DUPLICATES);
    return std::nullopt;
}

template <class T>
struct MultiBuilder;

template <>
struct MultiBuilder<brenvald::config::algorithm::Nsga2> {
    static constexpr std::string_view family = "nsga2";
    template <class R, class X, class Mu>
    static Built<brenvald::multi::nsga2::Nsga2<R, X, Mu>> build(
        const brenvald::config::algorithm::Nsga2& s, R rep, X crossover, Mu mutation,
        std::span<const Objective> senses) {
        auto b = brenvald::multi::nsga2::from_settings<R, X, Mu>(
            s, std::move(rep), std::move(crossover), std::move(mutation), senses);
        if (!b) return std::unexpected(std::move(b.error()));
        return built_from(std::move(*b));
    }
};

template <>
struct MultiBuilder<brenvald::config::algorithm::Nsga3> {
    static constexpr std::string_view family = "nsga3";
    template <class R, class X, class Mu>
    static Built<brenvald::multi::nsga3::Nsga3<R, X, Mu>> build(
        const brenvald::config::algorithm::Nsga3& s, R rep, X crossover, Mu mutation,
        std::span<const Objective> senses) {
        auto b = brenvald::multi::nsga3::from_settings<R, X, Mu>(
            s, std::move(rep), std::move(crossover), std::move(mutation), senses);
        if (!b) return std::unexpected(std::move(b.error()));
        return built_from(std::move(*b));
    }
};

template <>
struct MultiBuilder<brenvald::config::algorithm::SmsEmoa> {
    static constexpr std::string_view family = "sms_emoa";
    template <class R, class X, class Mu>
    static Built<brenvald::multi::sms_emoa::SmsEmoa<R, X, Mu>> build(
        const brenvald::config::algorithm::SmsEmoa& s, R rep, X crossover, Mu mutation,
        std::span<const Objective> senses) {
        return built_from(brenvald::multi::sms_emoa::from_settings<R, X, Mu>(
            s, std::move(rep), std::move(crossover), std::move(mutation), senses));
    }
};

template <>
struct MultiBuilder<brenvald::config::algorithm::Spea2> {
    static constexpr std::string_view family = "spea2";
    template <class R, class X, class Mu>
    static Built<brenvald::multi::spea2::Spea2<R, X, Mu>> build(
        const brenvald::config::algorithm::Spea2& s, R rep, X crossover, Mu mutation,
        std::span<const Objective> senses) {
        return built_from(brenvald::multi::spea2::from_settings<R, X, Mu>(
            s, std::move(rep), std::move(crossover), std::move(mutation), senses));
    }
};

template <class T>
concept MultiBuildable = requires {
    MultiBuilder<T>::family;
};

// The genome kind's name in the checkpoint configurations.
template <class G>
inline constexpr std::string_view kind_name = {};
template <>
inline constexpr std::string_view kind_name<brenvald::genome::real::Reals> = "real";
template <>
inline constexpr std::string_view kind_name<brenvald::genome::adaptive::AdaptiveReals> =
    "adaptive_real";
template <>
inline constexpr std::string_view kind_name<brenvald::genome::binary::Bits> = "binary";
template <>
inline constexpr std::string_view kind_name<brenvald::genome::integer::Integers> = "integer";
template <>
inline constexpr std::string_view kind_name<brenvald::genome::permutation::Order> = "permutation";
template <>
inline constexpr std::string_view kind_name<brenvald::gp::tree::Tree> = "gp";

// The tag of an algorithm of `family` on genome kind G with m objectives.
template <class G>
std::string_view multi_tag(std::string_view family, std::size_t m) {
    return brenvald::checkpoint::tag_of(brenvald::text::fill("{} {} {}", family, kind_name<G>, m));
}

// The kind's name of an algorithm type in the checkpoint configurations:
// its genome kind's, unless the algorithm type says otherwise.
template <class A>
inline constexpr std::string_view saved_kind = kind_name<typename A::Genome>;

// The tag of an algorithm of type A and `family` with m objectives.
template <class A>
std::string_view algorithm_tag(std::string_view family, std::size_t m) {
    return brenvald::checkpoint::tag_of(brenvald::text::fill("{} {} {}", family, saved_kind<A>, m));
}

// Replaces `algorithm` by the one saved in the resume image, or gives the
// message `run` raises as ValueError. Nothing changes without a resume path.
template <class A>
std::expected<void, std::string> resume_multi(const Checkpoints& c, std::string_view family,
                                              A& algorithm) {
    if (!c.resume_path) return {};
    const std::size_t m = algorithm.objectives();
    return resume_tagged(c, algorithm_tag<A>(family, m), m, algorithm,
                         [](const A& saved, const A& fresh) { return saved.same_settings(fresh); });
}

// Writes the checkpoint of `algorithm` at the run's path.
template <class A>
brenvald::Status save_multi(const Checkpoints& c, std::string_view family, const A& algorithm) {
    return brenvald::checkpoint::save_file(
        *c.path, algorithm_tag<A>(family, algorithm.objectives()),
        [&](std::vector<std::uint8_t>& out) {
            brenvald::checkpoint::write_saved(out, c.settings, algorithm);
        });
}

}  // namespace binding::run
