#pragma once
// The multi-objective algorithms a run builds from their settings: one
// builder for all, `MultiBuilder<record>`, over the algorithm that the
// record's row of config/registry.hpp names (its checkpoint family name, its
// `from_settings`, both in assemble/multi_objective/families.hpp), the
// genome's representation, the operators and the senses. Also the checkpoints of these algorithms, whose type tag depends on
// the objective count.
#include <atomic>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assemble/built.hpp"
#include "assemble/checkpoints.hpp"
#include "assemble/errors.hpp"
#include "assemble/initial.hpp"
#include "checkpoint/saved.hpp"
#include "checkpoint/tags.hpp"
#include "fitness.hpp"
#include "genome/adaptive.hpp"
#include "genome/binary.hpp"
#include "genome/integer.hpp"
#include "genome/permutation.hpp"
#include "genome/real.hpp"
#include "gp/tree.hpp"
#include "methods/moead/algorithm.hpp"
#include "methods/nsga3/record.hpp"
#include "text/fill.hpp"

namespace brenvald::assemble::builders {

using brenvald::fitness::Objective;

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

// The code of the algorithm of settings record T: its checkpoint family name
// and its `from_settings`, specialised for every algorithm of several
// objectives by assemble/multi_objective/families.hpp.
template <class T>
struct MultiOf;

template <class T>
concept MultiBuildable = requires { MultiOf<T>::family; };

using Cancel = std::atomic<bool>;

// The builder of the algorithm of settings record T.
template <MultiBuildable T>
struct MultiBuilder {
    static constexpr std::string_view family = MultiOf<T>::family;

    template <class R, class X, class Mu>
    using Described = decltype(MultiOf<T>::template from_settings<R, X, Mu>(
        std::declval<const T&>(), std::declval<R>(), std::declval<X>(), std::declval<Mu>(),
        std::span<const Objective>{}));
    template <class R, class X, class Mu>
    using Algorithm = typename Described<R, X, Mu>::value_type::Algorithm;

    // Whether the build is long enough to take a cancel flag.
    template <class R, class X, class Mu>
    static constexpr bool cancellable =
        requires(typename Described<R, X, Mu>::value_type b, const Cancel* c) {
            std::move(b).build(c);
        };

    // The algorithm the settings describe, or the message of the first
    // refusal. A cancellable build ends early, refused, once `cancel` is set.
    template <class R, class X, class Mu>
    static Built<Algorithm<R, X, Mu>> build(const T& s, R rep, X crossover, Mu mutation,
                                            std::span<const Objective> senses,
                                            const Cancel* cancel = nullptr) {
        // Given genomes are made genomes of the kind here, and handed to the
        // library builder as such; a record may have none.
        using Genomes = std::vector<typename R::Genome>;
        std::optional<Genomes> given;
        auto builder = [&] {
            if constexpr (requires { s.initial_genomes; }) {
                if (s.initial_genomes) {
                    auto g = given_genomes(rep, *s.initial_genomes);
                    if (!g) {
                        return Described<R, X, Mu>(std::unexpect, std::move(g.error()));
                    }
                    given = std::move(*g);
                    T rest = s;
                    rest.initial_genomes.reset();
                    return MultiOf<T>::template from_settings<R, X, Mu>(
                        rest, std::move(rep), std::move(crossover), std::move(mutation), senses);
                }
            }
            return MultiOf<T>::template from_settings<R, X, Mu>(
                s, std::move(rep), std::move(crossover), std::move(mutation), senses);
        }();
        if (!builder) return std::unexpected(std::move(builder.error()));
        if (given) *builder = std::move(*builder).initial_genomes(std::move(*given));
        auto built = [&] {
            if constexpr (cancellable<R, X, Mu>) {
                return std::move(*builder).build(cancel);
            } else {
                return std::move(*builder).build();
            }
        }();
        if (!built) return std::unexpected(errors::built(std::move(built.error())));
        return std::move(*built);
    }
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
template <>
inline constexpr std::string_view
    saved_kind<brenvald::multi::moead::Moead<brenvald::genome::real::Real,
                                             brenvald::multi::moead::DifferentialEvolutionCrossover,
                                             brenvald::op::RealMutation>> = "real_de";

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
    return save_tagged(c, algorithm_tag<A>(family, algorithm.objectives()), algorithm);
}

}  // namespace brenvald::assemble::builders
