#pragma once
// What each single-objective algorithm type is saved as: its configuration
// name (that of every plain algorithm of config/registry.hpp from its row)
// and the structure a resumed state must share with the fresh one; and the
// resume and save of a run's algorithm. Included where a run drives an
// algorithm, which knows every registered one.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "methods/bo/algorithm.hpp"
#include "methods/continuation/algorithm.hpp"
#include "methods/first_order/algorithm.hpp"
#include "methods/ga/algorithm.hpp"
#include "methods/ga/tree.hpp"
#include "methods/islands/algorithm.hpp"
#include "methods/islands/de.hpp"
#include "methods/lbfgsb/algorithm.hpp"
#include "methods/local_search/algorithm.hpp"
#include "methods/mma/algorithm.hpp"
#include "assemble/checkpoints.hpp"
#include "checkpoint/saved.hpp"
#include "checkpoint/tags.hpp"
#include "config/registry.hpp"
#include "methods/neat/algorithm.hpp"

// The class of each plain algorithm of the registry, declared.
#define BRENVALD_DECLARE_own(Class, name)
#define BRENVALD_DECLARE_per_kind(Class, name)
#define BRENVALD_DECLARE_plain(Class, name) \
    namespace brenvald::algorithm::name {   \
    class Class;                            \
    }
#define BRENVALD_DECLARE(Record, Class, name, objectives, kinds, saved, ...) \
    BRENVALD_DECLARE_##saved(Class, name)
BRENVALD_ALGORITHMS(BRENVALD_DECLARE)
#undef BRENVALD_DECLARE
#undef BRENVALD_DECLARE_plain
#undef BRENVALD_DECLARE_per_kind
#undef BRENVALD_DECLARE_own

namespace brenvald::algorithm::de {
class IntegerDe;
}

namespace brenvald::assemble::builders {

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
// The one configuration of each plain algorithm of the registry, its name;
// and its `same_structure` (below), defined beside its builder (the
// continuous methods in methods/<name>/builder.cpp) or in
// checkpoints.cpp.
#define BRENVALD_SAVED_NAME_own(Class, name)
#define BRENVALD_SAVED_NAME_per_kind(Class, name)
#define BRENVALD_SAVED_NAME_plain(Class, name)                                 \
    template <>                                                                \
    inline constexpr std::string_view saved_name<alg_::name::Class> = #name; \
    bool same_structure(const alg_::name::Class& saved, const alg_::name::Class& fresh);
#define BRENVALD_SAVED_NAME(Record, Class, name, objectives, kinds, saved, ...) \
    BRENVALD_SAVED_NAME_##saved(Class, name)
BRENVALD_ALGORITHMS(BRENVALD_SAVED_NAME)
#undef BRENVALD_SAVED_NAME
#undef BRENVALD_SAVED_NAME_plain
#undef BRENVALD_SAVED_NAME_per_kind
#undef BRENVALD_SAVED_NAME_own

template <> inline constexpr std::string_view saved_name<alg_::bo::RealBo> = "bo real";
template <> inline constexpr std::string_view saved_name<alg_::bo::IntegerBo> = "bo integer";
template <> inline constexpr std::string_view saved_name<is_::DeIslands> = "islands de real";
template <> inline constexpr std::string_view saved_name<alg_::de::IntegerDe> = "de integer";
bool same_structure(const alg_::de::IntegerDe& saved, const alg_::de::IntegerDe& fresh);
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

// Bayesian optimisation: the search space and direction; a control changes
// only the acquisition, the fantasy and the batch.
template <class R>
bool same_structure(const alg_::bo::Bo<R>& saved, const alg_::bo::Bo<R>& fresh) {
    return saved.representation() == fresh.representation() &&
           saved.objective() == fresh.objective();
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

template <Saveable A>
std::expected<void, std::string> resume(const Checkpoints& c, A& algorithm) {
    return resume_tagged(c, brenvald::checkpoint::tag_of(saved_name<A>), 0, algorithm,
                         [](const A& saved, const A& fresh) { return same_structure(saved, fresh); });
}

// Writes the checkpoint of `algorithm` at the run's path.
template <Saveable A>
brenvald::Status save(const Checkpoints& c, const A& algorithm) {
    return save_tagged(c, brenvald::checkpoint::tag_of(saved_name<A>), algorithm);
}

}  // namespace brenvald::assemble::builders
