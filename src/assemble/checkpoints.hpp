#pragma once
// A run's checkpoints: where it saves and how often, the settings text it
// saves beside the algorithm, and the image it resumes from. Resuming swaps
// the freshly built algorithm for the saved one when the settings match.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "algorithm/bo.hpp"
#include "algorithm/cmaes.hpp"
#include "algorithm/continuation.hpp"
#include "algorithm/de.hpp"
#include "algorithm/es.hpp"
#include "algorithm/first_order.hpp"
#include "algorithm/ga.hpp"
#include "algorithm/ga_tree.hpp"
#include "algorithm/islands.hpp"
#include "algorithm/lbfgsb.hpp"
#include "algorithm/local_search.hpp"
#include "algorithm/mma.hpp"
#include "algorithm/nelder_mead.hpp"
#include "algorithm/open_es.hpp"
#include "algorithm/pso.hpp"
#include "checkpoint/saved.hpp"
#include "checkpoint/tags.hpp"
#include "config/registry.hpp"
#include "neat/neat.hpp"

namespace brenvald::assemble::builders {

struct Checkpoints {
    std::string settings;                     // the run's settings text
    std::optional<std::string> path;          // where to save, as bytes
    std::uint64_t every = 0;
    std::optional<std::string> resume_path;   // as bytes, for messages
    brenvald::checkpoint::Image resume_image;  // the resume file, as read
};

// The configuration name of each algorithm type that saves its state.
template <class A>
inline constexpr std::string_view saved_name = {};
namespace ga_ = brenvald::algorithm::ga;
namespace ls_ = brenvald::algorithm::local_search;
template <> inline constexpr std::string_view saved_name<ga_::RealGa> = "ga real";
template <> inline constexpr std::string_view saved_name<ga_::BinaryGa> = "ga binary";
template <> inline constexpr std::string_view saved_name<ga_::IntegerGa> = "ga integer";
template <> inline constexpr std::string_view saved_name<ga_::AdaptiveGa> = "ga adaptive_real";
template <> inline constexpr std::string_view saved_name<ga_::PermutationGa> = "ga permutation";
template <> inline constexpr std::string_view saved_name<ga_::TreeGa> = "ga gp";
template <> inline constexpr std::string_view saved_name<ls_::RealLocalSearch> = "local_search real";
template <>
inline constexpr std::string_view saved_name<ls_::BinaryLocalSearch> = "local_search binary";
template <>
inline constexpr std::string_view saved_name<ls_::IntegerLocalSearch> = "local_search integer";
template <>
inline constexpr std::string_view saved_name<ls_::AdaptiveLocalSearch> =
    "local_search adaptive_real";
template <>
inline constexpr std::string_view saved_name<ls_::PermutationLocalSearch> =
    "local_search permutation";

namespace is_ = brenvald::algorithm::islands;
template <> inline constexpr std::string_view saved_name<is_::RealGaIslands> = "islands ga real";
template <>
inline constexpr std::string_view saved_name<is_::BinaryGaIslands> = "islands ga binary";
template <>
inline constexpr std::string_view saved_name<is_::IntegerGaIslands> = "islands ga integer";
template <>
inline constexpr std::string_view saved_name<is_::AdaptiveGaIslands> = "islands ga adaptive_real";
template <>
inline constexpr std::string_view saved_name<is_::PermutationGaIslands> =
    "islands ga permutation";
template <> inline constexpr std::string_view saved_name<is_::TreeGaIslands> = "islands ga gp";

namespace alg_ = brenvald::algorithm;
// The one configuration of each plain algorithm of the registry, its name.
#define BRENVALD_SAVED_NAME_own(Class, name)
#define BRENVALD_SAVED_NAME_per_kind(Class, name)
#define BRENVALD_SAVED_NAME_plain(Class, name) \
    template <>                                \
    inline constexpr std::string_view saved_name<alg_::name::Class> = #name;
#define BRENVALD_SAVED_NAME(Record, Class, name, objectives, kinds, saved) \
    BRENVALD_SAVED_NAME_##saved(Class, name)
BRENVALD_ALGORITHMS(BRENVALD_SAVED_NAME)
#undef BRENVALD_SAVED_NAME
#undef BRENVALD_SAVED_NAME_plain
#undef BRENVALD_SAVED_NAME_per_kind
#undef BRENVALD_SAVED_NAME_own

template <> inline constexpr std::string_view saved_name<alg_::bo::RealBo> = "bo real";
template <> inline constexpr std::string_view saved_name<alg_::bo::IntegerBo> = "bo integer";
template <> inline constexpr std::string_view saved_name<is_::DeIslands> = "islands de real";
template <>
inline constexpr std::string_view
    saved_name<alg_::continuation::Continuation<alg_::lbfgsb::Lbfgsb>> = "continuation lbfgsb";
template <>
inline constexpr std::string_view
    saved_name<alg_::continuation::Continuation<alg_::first_order::FirstOrder>> =
        "continuation first_order";

template <>
inline constexpr std::string_view saved_name<brenvald::neat::Neat> = "neat";
template <>
inline constexpr std::string_view saved_name<alg_::continuation::Continuation<alg_::mma::Mma>> =
    "continuation mma";

template <class A>
concept Saveable = !saved_name<A>.empty();

// "{path} was saved by a run with other settings: ..."
std::string other_settings(std::string_view path);
// "can't resume from {path}: {error}"
std::string cannot_resume(std::string_view path, const brenvald::Error& error);

// What the settings text can't vouch for: the saved state's own structure
// must be the fresh algorithm's.
template <class R, class C, class M>
bool same_structure(const ga_::Ga<R, C, M>& saved, const ga_::Ga<R, C, M>& fresh) {
    return saved.representation() == fresh.representation() &&
           saved.objective() == fresh.objective() &&
           saved.population_size() == fresh.population_size() &&
           saved.scheme() == fresh.scheme();
}
template <class R, class M>
bool same_structure(const ls_::LocalSearch<R, M>& saved, const ls_::LocalSearch<R, M>& fresh) {
    return saved.representation() == fresh.representation() &&
           saved.objective() == fresh.objective();
}

// A reduced population is compared by the size it started from.
inline bool same_structure(const alg_::de::De& saved, const alg_::de::De& fresh) {
    auto initial = [](const alg_::de::De& d) {
        return d.linear_reduction() ? d.linear_reduction()->initial : d.population().size();
    };
    return saved.representation() == fresh.representation() &&
           saved.objective() == fresh.objective() && initial(saved) == initial(fresh) &&
           saved.linear_reduction().has_value() == fresh.linear_reduction().has_value();
}

// Islands: the migration settings and every island's own structure.
template <class A>
bool same_structure(const is_::Islands<A>& saved, const is_::Islands<A>& fresh) {
    if (saved.islands().size() != fresh.islands().size() ||
        saved.topology() != fresh.topology() || saved.interval() != fresh.interval() ||
        saved.migrants() != fresh.migrants()) {
        return false;
    }
    for (std::size_t i = 0; i < saved.islands().size(); ++i) {
        if (!same_structure(saved.islands()[i], fresh.islands()[i])) return false;
    }
    return true;
}

// The continuous methods: what a control can't change and the sizes every
// saved array follows.
inline bool same_structure(const alg_::cmaes::Cmaes& saved, const alg_::cmaes::Cmaes& fresh) {
    return saved.bounds() == fresh.bounds() && saved.objective() == fresh.objective() &&
           saved.population_size() == fresh.population_size() &&
           saved.diagonal() == fresh.diagonal() && saved.restarts() == fresh.restarts() &&
           saved.initial_step() == fresh.initial_step() && saved.min_step() == fresh.min_step();
}
inline bool same_structure(const alg_::es::Es& saved, const alg_::es::Es& fresh) {
    return saved.real() == fresh.real() && saved.objective() == fresh.objective() &&
           saved.parents() == fresh.parents() && saved.offspring() == fresh.offspring() &&
           saved.recombine() == fresh.recombine() && saved.selection() == fresh.selection() &&
           saved.step_sizes() == fresh.step_sizes();
}
inline bool same_structure(const alg_::open_es::OpenEs& saved, const alg_::open_es::OpenEs& fresh) {
    return saved.real() == fresh.real() && saved.objective() == fresh.objective() &&
           saved.population_size() == fresh.population_size() &&
           saved.evaluate_mean() == fresh.evaluate_mean() &&
           saved.optimizer().index() == fresh.optimizer().index();
}
inline bool same_structure(const alg_::pso::Pso& saved, const alg_::pso::Pso& fresh) {
    return saved.bounds() == fresh.bounds() && saved.objective() == fresh.objective() &&
           saved.population().size() == fresh.population().size() &&
           saved.ring() == fresh.ring();
}

// Bayesian optimisation: the search space and direction; a control changes
// only the acquisition, the fantasy and the batch.
template <class R>
bool same_structure(const alg_::bo::Bo<R>& saved, const alg_::bo::Bo<R>& fresh) {
    return saved.representation() == fresh.representation() &&
           saved.objective() == fresh.objective();
}

// The simplex and gradient methods: the search space, the direction and
// the settings a control can't change.
inline bool same_structure(const alg_::nelder_mead::NelderMead& saved,
                           const alg_::nelder_mead::NelderMead& fresh) {
    return saved.representation() == fresh.representation() &&
           saved.objective() == fresh.objective() && saved.speculative() == fresh.speculative() &&
           saved.steps() == fresh.steps() && saved.tolerance() == fresh.tolerance();
}
inline bool same_structure(const alg_::first_order::FirstOrder& saved,
                           const alg_::first_order::FirstOrder& fresh) {
    return saved.representation() == fresh.representation() &&
           saved.objective() == fresh.objective() &&
           saved.step().index() == fresh.step().index() &&
           saved.gradients().same_as(fresh.gradients());
}
inline bool same_structure(const alg_::lbfgsb::Lbfgsb& saved, const alg_::lbfgsb::Lbfgsb& fresh) {
    return saved.representation() == fresh.representation() &&
           saved.objective() == fresh.objective() &&
           saved.gradients().same_as(fresh.gradients()) && saved.keep_pairs() == fresh.keep_pairs();
}
inline bool same_structure(const alg_::mma::Mma& saved, const alg_::mma::Mma& fresh) {
    return saved.representation() == fresh.representation() &&
           saved.objective() == fresh.objective() && saved.method() == fresh.method();
}
template <class I>
bool same_structure(const alg_::continuation::Continuation<I>& saved,
                    const alg_::continuation::Continuation<I>& fresh) {
    return same_structure(saved.inner(), fresh.inner()) && saved.stages() == fresh.stages() &&
           saved.budget() == fresh.budget() && saved.keep() == fresh.keep();
}

inline bool same_structure(const brenvald::neat::Neat& saved, const brenvald::neat::Neat& fresh) {
    return saved.same_settings(fresh);
}

// Replaces `algorithm` by the one saved under `tag` in the resume image when
// the settings text matches and same(saved, fresh) holds, or gives the
// message `run` raises as ValueError. `objectives` is a multi-objective
// state's count (0 for the others). Nothing changes without a resume path.
template <class A, class Same>
std::expected<void, std::string> resume_tagged(const Checkpoints& c, std::string_view tag,
                                               std::size_t objectives, A& algorithm, Same same) {
    if (!c.resume_path) return {};
    auto saved = brenvald::checkpoint::load<A>(c.resume_image, tag, objectives);
    if (!saved) {
        const auto* e = saved.error().template get_if<brenvald::error::Checkpoint>();
        if (e != nullptr && e->reason.starts_with("holds a ")) {
            return std::unexpected(other_settings(*c.resume_path));
        }
        return std::unexpected(cannot_resume(*c.resume_path, saved.error()));
    }
    if (saved->settings != c.settings) return std::unexpected(other_settings(*c.resume_path));
    if (!same(saved->algorithm, algorithm)) {
        return std::unexpected(cannot_resume(
            *c.resume_path,
            brenvald::serial::payload_error(brenvald::serial::DecodeError::Refused)));
    }
    algorithm = std::move(saved->algorithm);
    return {};
}

template <Saveable A>
std::expected<void, std::string> resume(const Checkpoints& c, A& algorithm) {
    return resume_tagged(c, brenvald::checkpoint::tag_of(saved_name<A>), 0, algorithm,
                         [](const A& saved, const A& fresh) { return same_structure(saved, fresh); });
}

// Writes the checkpoint of `algorithm` at the run's path.
template <Saveable A>
brenvald::Status save(const Checkpoints& c, const A& algorithm) {
    return brenvald::checkpoint::save_file(
        *c.path, brenvald::checkpoint::tag_of(saved_name<A>),
        [&](std::vector<std::uint8_t>& out) {
            brenvald::checkpoint::write_saved(out, c.settings, algorithm);
        });
}

}  // namespace brenvald::assemble::builders
