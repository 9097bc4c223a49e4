/*
 * Translates crossover and mutation settings into the operators that trees use, checking ranges on
 * the way. tree_crossover and tree_mutation test the settings variant for the kinds they support
 * and end in a refusal for the others. tree_mutate hands a single mutation to tree_mutation and a
 * mix entry by entry, then lets the builder check the mix as a whole.
 */
#include "assemble/tree/operators.hpp"

#include <cmath>

#include "assemble/errors.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald::assemble::trees {

namespace config = brenvald::config;
namespace gp = brenvald::gp;
using brenvald::text::fill;
using brenvald::text::plain;

namespace {

std::unexpected<std::string> refuse(std::string text) { return std::unexpected(std::move(text)); }

constexpr std::string_view CROSSOVERS =
    "bv.gp.SubtreeCrossover, bv.gp.OnePointCrossover or NoCrossover";
constexpr std::string_view MUTATIONS =
    "bv.gp.SubtreeMutation, bv.gp.PointMutation, bv.gp.HoistMutation, bv.gp.ShrinkMutation, "
    "bv.gp.ConstantMutation or bv.gp.Mutations";
constexpr std::uint64_t LIMIT = gp::representation::MAX_LIMIT;

}  // namespace

std::expected<gp::TreeCrossover, std::string> tree_crossover(const config::Crossover& settings) {
    if (std::holds_alternative<config::crossover::None>(settings)) {
        return gp::TreeCrossover(std::monostate{});
    }
    if (const auto* s = std::get_if<config::crossover::Subtree>(&settings)) {
        const double rate = s->internal_rate.value_or(gp::operators::INTERNAL_RATE);
        // Negated so that NaN, for which both comparisons are false, is refused too; 0 and 1
        // themselves pass.
        if (!(rate >= 0 && rate <= 1)) {
            return refuse(fill(
                "invalid setting `SubtreeCrossover.internal_rate`: must be between 0 and 1, got {}",
                plain(rate)));
        }
        return gp::TreeCrossover(gp::operators::SubtreeCrossover{rate});
    }
    if (std::holds_alternative<config::crossover::OnePoint>(settings)) {
        return gp::TreeCrossover(gp::operators::OnePointCrossover{});
    }
    // The alternative's index picks the class name, so crossover_class must list its names in the
    // order of the variant's alternatives.
    return refuse(fill("{} doesn't work with {} genomes; use {}",
                       config::crossover_class[settings.index()], "tree", CROSSOVERS));
}

std::expected<gp::mutations::TreeMutation, std::string> tree_mutation(config::Mutate settings) {
    using gp::mutations::TreeMutation;
    if (const auto* s = std::get_if<config::mutate::Subtree>(&settings)) {
        const std::uint64_t depth = s->max_depth.value_or(gp::operators::SUBTREE_DEPTH);
        // A depth equal to LIMIT is still accepted, and 0 isn't refused here.
        if (depth > LIMIT) {
            return refuse(fill(
                "invalid setting `SubtreeMutation.max_depth`: must be at most {} (2^24), got {}",
                LIMIT, depth));
        }
        return TreeMutation(gp::operators::SubtreeMutation{depth});
    }
    if (const auto* s = std::get_if<config::mutate::Point>(&settings)) {
        // True when both are set or neither is; past this line exactly one of them holds a value,
        // which lets `*s->count` below go without a check.
        if (s->rate.has_value() == s->count.has_value()) {
            return refuse("a mutation needs either `rate` (per gene) or `count` (genes)");
        }
        if (s->rate) {
            auto mode = brenvald::op::mutate::Mode::per_gene("point_mutation_rate", *s->rate);
            // The error of per_gene is dropped for one that names the Python setting.
            if (!mode) {
                return refuse(fill(
                    "invalid setting `PointMutation.rate`: must be greater than 0 and at most 1, "
                    "got {}",
                    plain(*s->rate)));
            }
            return TreeMutation(gp::mutations::PointMutation{*mode});
        }
        if (*s->count == 0) return refuse("invalid setting `PointMutation.count`: must be at least 1");
        return TreeMutation(
            gp::mutations::PointMutation{brenvald::op::mutate::Mode::of_count(*s->count)});
    }
    if (std::holds_alternative<config::mutate::Hoist>(settings)) {
        return TreeMutation(gp::mutations::Hoist{});
    }
    if (std::holds_alternative<config::mutate::Shrink>(settings)) {
        return TreeMutation(gp::mutations::Shrink{});
    }
    if (const auto* s = std::get_if<config::mutate::Constant>(&settings)) {
        // `!(sigma > 0)` catches NaN, zero and negatives; infinity passes it and needs the second
        // test.
        if (!(s->sigma > 0) || !std::isfinite(s->sigma)) {
            return refuse(fill(
                "invalid setting `ConstantMutation.sigma`: must be positive and finite, got {}",
                plain(s->sigma)));
        }
        return TreeMutation(gp::mutations::ConstantMutation{s->sigma});
    }
    // A mix also ends here, since no branch above takes it.
    return refuse(fill("{} doesn't work with {} genomes; use {}",
                       config::mutate_class[settings.index()], "tree", MUTATIONS));
}

std::expected<gp::TreeMutate, std::string> tree_mutate(config::Mutate settings) {
    auto* mix = std::get_if<config::mutate::Mutations>(&settings);
    if (mix == nullptr) {
        auto single = tree_mutation(std::move(settings));
        if (!single) return std::unexpected(std::move(single.error()));
        return gp::TreeMutate(std::move(*single));
    }
    gp::mutations::MutationsBuilder builder;
    for (auto& [weight, entry] : mix->mutations) {
        // Tested before tree_mutation, whose refusal would recommend bv.gp.Mutations, the very
        // class being refused.
        if (std::holds_alternative<config::mutate::Mutations>(entry)) {
            return refuse(
                "invalid setting `Mutations.mutations`: a mix of single mutations, not of other "
                "mixes");
        }
        auto single = tree_mutation(std::move(entry));
        if (!single) return std::unexpected(std::move(single.error()));
        // Mutation and weight are appended together, so that index i means the same entry in both
        // vectors.
        builder.mutations.push_back(std::move(*single));
        builder.weights.push_back(weight);
    }
    // The loop judges no weight and accepts an empty list; a refusal of either can only come from
    // build.
    auto built = std::move(builder).build();
    if (!built) {
        // Only the reason is taken from an InvalidSetting, under the name the user wrote; other
        // errors go through errors::message.
        const auto* e = built.error().get_if<brenvald::error::InvalidSetting>();
        if (e != nullptr) return refuse(fill("invalid setting `Mutations.mutations`: {}", e->reason));
        return refuse(errors::message(std::move(built.error())));
    }
    return gp::TreeMutate(std::move(*built));
}

}  // namespace brenvald::assemble::trees
