#pragma once
// The multi-objective algorithms a run builds from its settings: one
// `MultiBuilder` specialisation per settings record, giving the algorithm's
// checkpoint family name and its build from the record, the genome's
// representation, the operators and the senses. A record without one is an
// algorithm not built yet. Also the checkpoints of these algorithms, whose
// type tag depends on the objective count.
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "checkpoint_saved.hpp"
#include "checkpoint_tags.hpp"
#include "config/multi_objective.hpp"
#include "core/checkpoints.hpp"
#include "core/errors.hpp"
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
concept MultiBuildable = requires { MultiBuilder<T>::family; };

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

// Replaces `algorithm` by the one saved in the resume image, or gives the
// message `run` raises as ValueError. Nothing changes without a resume path.
template <class A>
std::expected<void, std::string> resume_multi(const Checkpoints& c, std::string_view family,
                                              A& algorithm) {
    if (!c.resume_path) return {};
    const std::size_t m = algorithm.objectives();
    auto saved = brenvald::checkpoint::load<A>(
        c.resume_image, multi_tag<typename A::Genome>(family, m), m);
    if (!saved) {
        const auto* e = saved.error().template get_if<brenvald::error::Checkpoint>();
        if (e != nullptr && e->reason.starts_with("holds a ")) {
            return std::unexpected(other_settings(*c.resume_path));
        }
        return std::unexpected(cannot_resume(*c.resume_path, saved.error()));
    }
    if (saved->settings != c.settings) return std::unexpected(other_settings(*c.resume_path));
    if (!saved->algorithm.same_settings(algorithm)) {
        return std::unexpected(cannot_resume(
            *c.resume_path,
            brenvald::serial::payload_error(brenvald::serial::DecodeError::Refused)));
    }
    algorithm = std::move(saved->algorithm);
    return {};
}

// Writes the checkpoint of `algorithm` at the run's path.
template <class A>
brenvald::Status save_multi(const Checkpoints& c, std::string_view family, const A& algorithm) {
    return brenvald::checkpoint::save_file(
        *c.path, multi_tag<typename A::Genome>(family, algorithm.objectives()),
        [&](std::vector<std::uint8_t>& out) {
            brenvald::checkpoint::write_saved(out, c.settings, algorithm);
        });
}

}  // namespace binding::run
