/*
 * Turns the settings record of a run into a ready optimiser of the library. The two build_bo
 * overloads first handle what depends on the genome: the Real one translates the gene lists, the
 * Integer one refuses them. Both then hand their builder to fill_and_build, which sets what the
 * two share and builds. A setting absent from the record is not passed on, so the builder's own
 * default stands. Setters are called on std::move(b) with their result dropped, so the code counts
 * on them changing b in place. The first problem met is returned as a text and ends the work.
 */
#include "methods/bo/builder.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "assemble/errors.hpp"
#include "overloaded.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald::assemble::builders {

namespace bo = brenvald::algorithm::bo;
namespace config = brenvald::config;
namespace gp = brenvald::model::gp;

// Live control uses this too, so a setting means the same in the record and in a later change. The
// lambdas name their return type because std::visit needs one type from them, and an alternative
// without a lambda does not compile.
bo::Acquisition acquisition_of(const config::Acquisition& a) {
    return std::visit(
        brenvald::overloaded{
            [](const config::acquisition::ExpectedImprovement&) -> bo::Acquisition {
                return bo::ExpectedImprovement{};
            },
            [](const config::acquisition::LogExpectedImprovement&) -> bo::Acquisition {
                return bo::LogExpectedImprovement{};
            },
            [](const config::acquisition::ProbabilityOfImprovement& p) -> bo::Acquisition {
                return bo::ProbabilityOfImprovement{p.xi};
            },
            [](const config::acquisition::UpperConfidenceBound& u) -> bo::Acquisition {
                return bo::UpperConfidenceBound{u.beta};
            }},
        static_cast<const config::Acquisition::variant&>(a));
}

// There is no default label, so a compiler that warns of unhandled enumerators points here when
// one is added. Believer leaves the switch by its break and is made by the last return.
bo::Fantasy fantasy_of(config::BoFantasy f) {
    switch (f) {
        case config::BoFantasy::liar_min:
            return bo::Liar::Min;
        case config::BoFantasy::liar_mean:
            return bo::Liar::Mean;
        case config::BoFantasy::liar_max:
            return bo::Liar::Max;
        case config::BoFantasy::believer:
            break;
    }
    return bo::Believer{};
}

namespace {

// Every setting but the initial genomes, then the build.
template <class R>
std::expected<bo::Bo<R>, std::string> fill_and_build(bo::BoBuilder<R> b, const config::Bo& s,
                                                     const std::atomic<bool>* cancel) {
    // Carries over the settings that this file sets nowhere by name, such as `batch` and `seed`.
    pass_settings(s, b);
    if (s.acquisition) std::move(b).acquisition(acquisition_of(*s.acquisition));
    // A two-way choice: whatever is not squared_exponential becomes Matern52, so a third kernel
    // name needs a case of its own here.
    if (s.kernel) {
        std::move(b).kernel(*s.kernel == config::KernelName::squared_exponential
                                ? gp::Kernel::SquaredExponential
                                : gp::Kernel::Matern52);
    }
    if (s.noise) {
        // NoiseConfig has two alternatives, so what is not Learned is Fixed and the std::get below
        // finds its type. Learned passes on a minimum, Fixed the variance itself.
        if (const auto* l = std::get_if<config::noise::Learned>(&*s.noise)) {
            std::move(b).noise(gp::noise::Learned{l->min});
        } else {
            std::move(b).noise(gp::noise::Fixed{std::get<config::noise::Fixed>(*s.noise).variance});
        }
    }
    if (s.output) {
        std::move(b).output(*s.output == config::BoOutput::log ? bo::Output::Log
                                                               : bo::Output::Standardize);
    }
    if (s.fantasy) std::move(b).fantasy(fantasy_of(*s.fantasy));
    // The build consumes b, so every setter has to come before it.
    auto r = std::move(b).build(cancel);
    if (!r) {
        // A refused genome is reported under the name of the setting it came from: a reason "r"
        // reads "invalid setting `initial_genomes`: r". This test comes before the general
        // message, which moves the error out of r.
        if (const auto* g = r.error().template get_if<brenvald::error::InvalidGenome>()) {
            return std::unexpected(
                brenvald::text::fill("invalid setting `initial_genomes`: {}", g->reason));
        }
        return std::unexpected(errors::message(std::move(r.error())));
    }
    // Moves the optimiser into the returned expected, whose error type differs from that of r.
    return std::move(*r);
}

}  // namespace

std::expected<bo::RealBo, std::string> build_bo(brenvald::genome::real::Real real,
                                                const config::Bo& s, std::size_t objectives,
                                                brenvald::fitness::Objective direction,
                                                const std::atomic<bool>* cancel) {
    // The message is dereferenced untested, so one_objective has to give one for every count but
    // 1.
    if (objectives != 1) return std::unexpected(*errors::one_objective(objectives));
    bo::BoBuilder<bo::Real> b(std::move(real), direction);
    if (s.conditions) {
        std::vector<bo::Condition> conditions;
        conditions.reserve(s.conditions->size());
        for (const auto& row : *s.conditions) {
            // Checked before the row is indexed at 0 to 3. A row [3, 0, 1] is refused with "got 3
            // numbers".
            if (row.size() != 4) {
                return std::unexpected(brenvald::text::fill(
                    "invalid setting `conditions`: each condition is [gene, on, low, high], "
                    "got {} numbers",
                    row.size()));
            }
            // Past 2^62 no gene of options reaches: the build refuses it as outside.
            auto whole = [](std::uint64_t x) {
                // The cap comes before the cast because larger values would turn negative as
                // signed numbers: 2^64 - 1 would become -1, a plausible bound, and becomes 2^62
                // instead. Smaller values such as 5 are unchanged.
                return static_cast<std::int64_t>(
                    std::min<std::uint64_t>(x, std::uint64_t{1} << 62));
            };
            // Only the bounds `low` and `high` become signed and need the cap; the two gene
            // indices are passed as they stand.
            conditions.push_back({row[0], row[1], whole(row[2]), whole(row[3])});
        }
        std::move(b).conditions(std::move(conditions));
    }
    if (s.whole_genes) {
        std::vector<std::size_t> whole;
        whole.reserve(s.whole_genes->size());
        for (const std::uint64_t j : *s.whole_genes) {
            // Past the largest index no genome reaches: the build refuses it as outside.
            whole.push_back(static_cast<std::size_t>(
                std::min<std::uint64_t>(j, std::numeric_limits<std::size_t>::max())));
        }
        std::move(b).whole_genes(std::move(whole));
    }
    if (s.whole_steps) std::move(b).whole_steps(*s.whole_steps);
    if (s.option_genes) {
        std::vector<std::size_t> options;
        options.reserve(s.option_genes->size());
        for (const std::uint64_t j : *s.option_genes) {
            // Past the largest index no genome reaches: the build refuses it as not whole.
            options.push_back(static_cast<std::size_t>(
                std::min<std::uint64_t>(j, std::numeric_limits<std::size_t>::max())));
        }
        std::move(b).option_genes(std::move(options));
    }
    if (s.initial_genomes) {
        std::vector<brenvald::genome::real::Reals> genomes;
        genomes.reserve(s.initial_genomes->size());
        // Neither length nor range is checked here. Genomes the build refuses come back through
        // fill_and_build's InvalidGenome branch.
        for (const auto& g : *s.initial_genomes) genomes.emplace_back(g);
        std::move(b).initial_genomes(std::move(genomes));
    }
    return fill_and_build(std::move(b), s, cancel);
}

// Settings that make sense for Real genes only are refused by name instead of being ignored. The
// initial genomes arrive as doubles, the record's one form for both genomes, and are converted
// gene by gene.
std::expected<bo::IntegerBo, std::string> build_bo(brenvald::genome::integer::Integer space,
                                                   const config::Bo& s, std::size_t objectives,
                                                   brenvald::fitness::Objective direction,
                                                   const std::atomic<bool>* cancel) {
    if (objectives != 1) return std::unexpected(*errors::one_objective(objectives));
    bo::BoBuilder<brenvald::genome::integer::Integer> b(std::move(space), direction);
    // Presence alone is refused, so an empty list is an error too.
    if (s.conditions) {
        return std::unexpected(std::string(
            "invalid setting `conditions`: they apply to a Real genome, and this one is Integer"));
    }
    if (s.whole_genes) {
        return std::unexpected(std::string(
            "invalid setting `whole_genes`: they apply to a Real genome, and this one is "
            "Integer"));
    }
    // Unlike the lists around it, this one is refused only when true: an explicit false asks for
    // nothing and passes.
    if (s.whole_steps.value_or(false)) {
        return std::unexpected(std::string(
            "invalid setting `whole_steps`: it applies to a Real genome, and this one is "
            "Integer"));
    }
    if (s.option_genes) {
        return std::unexpected(std::string(
            "invalid setting `option_genes`: they apply to a Real genome, and this one is "
            "Integer"));
    }
    if (s.initial_genomes) {
        std::vector<brenvald::genome::integer::Integers> genomes;
        genomes.reserve(s.initial_genomes->size());
        for (const auto& g : *s.initial_genomes) {
            brenvald::genome::integer::Integers whole;
            whole.genes.reserve(g.size());
            for (double x : g) {
                // Whole values that a double holds exactly.
                if (!(std::abs(x) <= 0x1p53) || x != std::trunc(x)) {
                    return std::unexpected(brenvald::text::fill(
                        "the initial genomes of an Integer genome are whole numbers, not {}",
                        brenvald::text::plain(x)));
                }
                whole.genes.push_back(static_cast<std::int64_t>(x));
            }
            genomes.push_back(std::move(whole));
        }
        std::move(b).initial_genomes(std::move(genomes));
    }
    return fill_and_build(std::move(b), s, cancel);
}

}  // namespace brenvald::assemble::builders
