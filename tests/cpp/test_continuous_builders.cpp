// The run entry's builders of CMA-ES, the evolution strategy, the particle
// swarm and open_es: defaults of absent settings, the one-objective check
// first, and messages with the settings as the Python user names them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "methods/cmaes/builder.hpp"
#include "methods/de/builder.hpp"
#include "methods/es/builder.hpp"
#include "methods/open_es/builder.hpp"
#include "methods/pso/builder.hpp"

namespace test_continuous_builders {

namespace {

using namespace brenvald;
using brenvald::assemble::builders::build_cmaes;
using brenvald::assemble::builders::build_es;
using brenvald::assemble::builders::build_open_es;
using brenvald::assemble::builders::build_pso;
using fitness::Objective;
using genome::real::Real;
namespace settings = config::algorithm;

// Every gene ranges over 0 to 1, a width of 1 against which the step sizes in these cases can be
// read.
Real space(std::size_t n) { return proven(Real::uniform(n, {0.0, 1.0}), "space"); }
// Both ranges have equal ends, so no gene can change. CMA-ES and the evolution strategy refuse
// such a space, while build_de accepts it further down.
Real fixed() {
    return proven(Real::make(std::vector<genome::real::Range>{{1, 1}, {2, 2}}), "fixed");
}

// Turns success into plain text too, so accepted and refused settings fit in one table. The error
// of these builders is already a string and needs no text() call.
template <class B>
std::string message(const B& built) {
    return built ? std::string("built") : built.error();
}

TEST(ContinuousBuilders, CmaesDefaultsAndMessages) {
    // An untouched settings record stands for a user who gave nothing; the values below are what
    // the builder fills in.
    auto c = build_cmaes(space(10), settings::Cmaes{}, 1, Objective::Minimize);
    ASSERT_TRUE(c.has_value()) << c.error();
    // The usual CMA-ES rule 4 + floor(3 ln n) gives 4 + floor(6.9) = 10 for ten genes.
    EXPECT_EQ(c->population_size(), 10u);
    EXPECT_EQ(c->sigma(), 0.3);
    EXPECT_FALSE(c->diagonal());
    EXPECT_EQ(c->restarts(), algorithm::cmaes::RestartPolicy::Never);
    EXPECT_EQ(c->min_step(), 0.0);
    EXPECT_EQ(c->objective(), Objective::Minimize);

    // The settings and the method have separate enums for the same choices. These checks tie them
    // together, so a wrong mapping between the two shows up here.
    settings::Cmaes diag;
    diag.covariance = config::Covariance::diagonal;
    diag.restarts = config::Restarts::bipop;
    auto d = build_cmaes(space(2), diag, 1, Objective::Maximize);
    ASSERT_TRUE(d.has_value());
    EXPECT_TRUE(d->diagonal());
    EXPECT_EQ(d->restarts(), algorithm::cmaes::RestartPolicy::Bipop);

    // One refused build. The space and the number of objectives vary as well as the settings,
    // because some refusals depend on those alone.
    struct Case {
        settings::Cmaes s;
        Real real;
        std::size_t objectives;
        std::string expected;
    };
    settings::Cmaes bad_min;
    // The upper limit of min_step is no constant but the initial step size. That is absent here,
    // so its default of 0.3 is used for the check and appears in the text.
    bad_min.min_step = 2.0;
    settings::Cmaes one;
    one.population_size = 1;
    settings::Cmaes big;
    // 2^24 + 1, the smallest size that is refused.
    big.population_size = 16777217;
    settings::Cmaes step;
    step.initial_step = 1.5;
    const std::vector<Case> cases{
        {bad_min, space(2), 1,
         "invalid setting `min_step`: must be at least 0 and at most the initial step size 0.3, "
         "got 2"},
        {one, space(2), 1, "invalid setting `population_size`: CMA-ES needs at least 2 samples, got 1"},
        {big, space(2), 1,
         "invalid setting `population_size`: must be at most 16777216 (2^24), got 16777217"},
        {step, space(2), 1,
         "invalid setting `initial_step`: must be greater than 0 and at most 1, got 1.5"},
        {settings::Cmaes{}, fixed(), 1,
         "invalid setting `Real.bounds`: CMA-ES needs a gene with more than one value"},
        {one, space(2), 2,
         "this algorithm optimizes one objective, not 2; use Nsga2, Nsga3, Spea2, Moead or "
         "SmsEmoa for several"},
    };
    // The last row has a population of 1 and two objectives, and its text speaks of the
    // objectives. That check must stay ahead of the others, or a user would first mend a setting
    // and then learn that the method doesn't fit the problem.
    for (const Case& k : cases) {
        EXPECT_EQ(message(build_cmaes(k.real, k.s, k.objectives, Objective::Minimize)), k.expected);
    }
}

TEST(ContinuousBuilders, EsDefaultsAndMessages) {
    settings::Es s;
    s.parents = 5;
    s.offspring = 35;
    auto e = build_es(space(3), s, 1, Objective::Minimize);
    ASSERT_TRUE(e.has_value()) << e.error();
    // Without rho all parents take part in recombination, so the 5 comes from the parents setting.
    EXPECT_EQ(e->recombine(), (algorithm::es::Recombine{algorithm::es::Recombination::Intermediate, 5}));
    EXPECT_EQ(e->selection(), algorithm::es::Selection::Comma);
    EXPECT_EQ(e->step_sizes(), algorithm::es::StepSizes::PerGene);
    // Step sizes are kept per gene: three genes, each starting at 0.3.
    EXPECT_EQ(e->steps()[0], std::vector<double>(3, 0.3));
    EXPECT_FALSE(e->parallel_breeding());

    settings::Es rho = s;
    // A given rho replaces the number of parents and leaves the kind of recombination at its
    // default. The dominant case below does the reverse, so the two settings are shown to be
    // independent.
    rho.rho = 2;
    EXPECT_EQ(build_es(space(3), rho, 1, Objective::Minimize)->recombine(),
              (algorithm::es::Recombine{algorithm::es::Recombination::Intermediate, 2}));
    settings::Es dominant = s;
    dominant.recombination = config::Recombination::dominant;
    EXPECT_EQ(build_es(space(3), dominant, 1, Objective::Minimize)->recombine(),
              (algorithm::es::Recombine{algorithm::es::Recombination::Dominant, 5}));

    settings::Es few = s;
    // With comma selection the next parents come from the offspring alone, and 3 can't fill 5
    // places.
    few.offspring = 3;
    EXPECT_EQ(message(build_es(space(3), few, 1, Objective::Minimize)),
              "invalid setting `offspring`: must be at least 1, and at least the 5 parents with "
              "comma selection, got 3");
    // With plus selection the old parents compete as well, so the same 3 offspring are now enough.
    few.selection = config::EsSelection::plus;
    EXPECT_EQ(message(build_es(space(3), few, 1, Objective::Minimize)), "built");
    settings::Es six = s;
    // One more than there are parents; the limit in the text follows the parents setting.
    six.rho = 6;
    EXPECT_EQ(message(build_es(space(3), six, 1, Objective::Minimize)),
              "invalid setting `rho`: must be between 1 and the 5 parents, got 6");
    settings::Es far = s;
    // The limit here is 10, while CMA-ES allows at most 1 for the setting of the same name, so the
    // two checks can't share one number.
    far.initial_step = 10.5;
    EXPECT_EQ(message(build_es(space(3), far, 1, Objective::Minimize)),
              "invalid setting `initial_step`: must be greater than 0 and at most 10, got 10.5");
    EXPECT_EQ(message(build_es(fixed(), s, 1, Objective::Minimize)),
              "invalid setting `Real.bounds`: an evolution strategy needs a gene with more than "
              "one value");
    // six still has its bad rho, yet the objectives are reported: the same order as for CMA-ES.
    EXPECT_EQ(message(build_es(space(3), six, 2, Objective::Minimize)),
              "this algorithm optimizes one objective, not 2; use Nsga2, Nsga3, Spea2, Moead or "
              "SmsEmoa for several");
}

TEST(ContinuousBuilders, PsoDefaultsAndMessages) {
    settings::Pso s;
    // population_size has no default for the swarm, and its absence has a text of its own, without
    // the usual `invalid setting` opening. s is changed step by step from here, so each check also
    // sees the settings made above it.
    EXPECT_EQ(message(build_pso(space(3), s, 1, Objective::Minimize)), "`population_size` is needed");
    s.population_size = 30;
    auto p = build_pso(space(3), s, 1, Objective::Minimize);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->inertia(), 0.7298);
    EXPECT_EQ(p->cognitive(), 1.49618);
    EXPECT_EQ(p->social(), 1.49618);
    EXPECT_EQ(p->max_velocity(), 1.0);
    // An absent ring stays absent and isn't turned into a number. A ring of 0, set next, is
    // therefore a given value and gets refused.
    EXPECT_FALSE(p->ring().has_value());
    s.ring = 0;
    EXPECT_EQ(message(build_pso(space(3), s, 1, Objective::Minimize)),
              "invalid setting `ring`: a ring needs at least 1 neighbor");
    s.ring = 2;
    EXPECT_EQ(build_pso(space(3), s, 1, Objective::Minimize)->ring(), 2u);
    // The ring of 2 is still set at this point; the text names the population size alone.
    s.population_size = 1;
    EXPECT_EQ(message(build_pso(space(3), s, 1, Objective::Minimize)),
              "invalid setting `population_size`: a swarm needs at least 2 particles, got 1");
    // A blank record would also fail for its missing population_size, but the objective check
    // answers first and prints the 3 it was given.
    EXPECT_EQ(message(build_pso(space(3), settings::Pso{}, 3, Objective::Minimize)),
              "this algorithm optimizes one objective, not 3; use Nsga2, Nsga3, Spea2, Moead or "
              "SmsEmoa for several");
}

TEST(ContinuousBuilders, OpenEsDefaultsAndMessages) {
    settings::OpenEs s;
    s.population_size = 50;
    auto o = build_open_es(space(2), s, 1, Objective::Minimize);
    ASSERT_TRUE(o.has_value());
    EXPECT_EQ(o->sigma(), 0.02);
    // With no optimizer given the builder takes Adam, with these three values. Live control of the
    // learning rate changes only the first of them.
    EXPECT_EQ(o->optimizer(),
              algorithm::open_es::Optimizer(algorithm::open_es::optimizer::Adam{0.01, 0.9, 0.999}));
    EXPECT_EQ(o->weight_decay(), 0.0);
    // The population has its full size as soon as the method is built, before any ask.
    EXPECT_EQ(o->population().size(), 50u);

    // Variants by name: the settings number adam first, the library sgd.
    settings::OpenEs sgd = s;
    // The two numbers differ, so fields copied in the wrong order would be noticed.
    sgd.optimizer = config::optimizer::Sgd{0.5, 0.25};
    EXPECT_EQ(build_open_es(space(2), sgd, 1, Objective::Minimize)->optimizer(),
              algorithm::open_es::Optimizer(algorithm::open_es::optimizer::Sgd{0.5, 0.25}));
    settings::OpenEs adam = s;
    // All three values differ from the defaults checked above, so a builder that dropped the given
    // record and kept its own would fail.
    adam.optimizer = config::optimizer::Adam{0.5, 0.5, 0.5};
    EXPECT_EQ(build_open_es(space(2), adam, 1, Objective::Minimize)->optimizer(),
              algorithm::open_es::Optimizer(algorithm::open_es::optimizer::Adam{0.5, 0.5, 0.5}));

    settings::OpenEs odd = s;
    // Samples come in pairs mirrored about the mean, so 51 would leave one without a partner.
    odd.population_size = 51;
    EXPECT_EQ(message(build_open_es(space(2), odd, 1, Objective::Minimize)),
              "invalid setting `population_size`: must be even and at least 2 (mirrored pairs), "
              "got 51");
    settings::OpenEs mean = s;
    // One entry for two genes: the length is wrong, whatever the value.
    mean.initial_mean = std::vector<double>{0.5};
    EXPECT_EQ(message(build_open_es(space(2), mean, 1, Objective::Minimize)),
              "invalid setting `initial_mean`: expected 2 genes, got 1");
    // Now the length is right and the second entry lies above the upper bound of 1. The text
    // counts genes from 0, so it calls this one gene 1.
    mean.initial_mean = std::vector<double>{0.5, 2.0};
    EXPECT_EQ(message(build_open_es(space(2), mean, 1, Objective::Minimize)),
              "invalid setting `initial_mean`: gene 1 is 2, outside 0.0..=1.0");
    settings::OpenEs rate = s;
    // The text names `optimizer`, the setting the user gave, and describes the faulty field in
    // words.
    rate.optimizer = config::optimizer::Sgd{0.0, 0.0};
    EXPECT_EQ(message(build_open_es(space(2), rate, 1, Objective::Minimize)),
              "invalid setting `optimizer`: the learning rate must be greater than 0 and finite, "
              "got 0");
    settings::OpenEs sigma = s;
    sigma.sigma = 0.0;
    EXPECT_EQ(message(build_open_es(space(2), sigma, 1, Objective::Minimize)),
              "invalid setting `sigma`: must be greater than 0 and finite, got 0");
    settings::OpenEs decay = s;
    // 0 is the default and valid, so the range includes its lower end here, unlike sigma and the
    // learning rate.
    decay.weight_decay = -1.0;
    EXPECT_EQ(message(build_open_es(space(2), decay, 1, Objective::Minimize)),
              "invalid setting `weight_decay`: must be 0 or more and finite, got -1");
    // The odd population of 51 is still there and is not mentioned, because the objectives are
    // checked first.
    EXPECT_EQ(message(build_open_es(space(2), odd, 2, Objective::Minimize)),
              "this algorithm optimizes one objective, not 2; use Nsga2, Nsga3, Spea2, Moead or "
              "SmsEmoa for several");
}

}  // namespace

namespace {

namespace de = algorithm::de;
using brenvald::assemble::builders::build_de;

TEST(ContinuousBuilders, DeDefaultsAndMessages) {
    config::De s;
    // Without l_shade ten genes give 100 individuals and a memory of 100, the population keeps its
    // size, and a stagnating run restarts.
    auto plain = build_de(space(10), s, 1, Objective::Minimize);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->population().size(), 100u);
    EXPECT_TRUE(plain->strategy() == de::Strategy(de::CurrentToPBestRandomP{0.2, 1.0}));
    EXPECT_TRUE(plain->control() == de::Control(de::Shade{100}));
    EXPECT_TRUE(plain->restarts() == de::Restarts(de::OnStagnation{1e-12, 200}));
    EXPECT_FALSE(plain->linear_reduction().has_value());
    EXPECT_FALSE(plain->parallel());

    // This one setting switches a whole group of defaults. The population becomes 18 * 10 = 180
    // and shrinks to 4 over the 20000 evaluations, the memory falls to 6, the strategy changes and
    // restarts are off. Anyone who changes one of these defaults should check the others with it.
    s.l_shade = 20000;
    auto l = build_de(space(10), s, 1, Objective::Maximize);
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(l->population().size(), 180u);
    EXPECT_EQ(l->objective(), Objective::Maximize);
    EXPECT_TRUE(l->strategy() == de::Strategy(de::CurrentToPBest{0.11, 2.6}));
    EXPECT_TRUE(l->control() == de::Control(de::Shade{6}));
    EXPECT_TRUE(l->restarts() == de::Restarts(de::Never{}));
    EXPECT_TRUE(l->linear_reduction() == (de::LinearReduction{180, 4, 20000}));
    // 18 per gene, fixed genes too.
    EXPECT_EQ(build_de(fixed(), s, 1, Objective::Minimize)->population().size(), 36u);

    // l_shade is still set, and its default would be no restarts. The given record wins, so a
    // default may only fill a setting that is absent.
    s.restarts = config::OnStagnation{1e-9, 50};
    s.parallel_breeding = true;
    s.seed = 7;
    auto given = build_de(space(10), s, 1, Objective::Minimize);
    EXPECT_TRUE(given->restarts() == de::Restarts(de::OnStagnation{1e-9, 50}));
    EXPECT_TRUE(given->parallel());
    EXPECT_EQ(given->seed(), 7u);
    // restarts takes either a record or a name; the name replaces the record set above.
    s.restarts = config::DeRestartsName::never;
    EXPECT_TRUE(build_de(space(10), s, 1, Objective::Minimize)->restarts() == de::Restarts(de::Never{}));

    struct Case {
        const char* name;
        // Works on a fresh record made in the loop, so no row can influence another.
        std::function<void(config::De&)> edit;
        std::string expected;
    };
    // In the l_shade row 0 still counts as given, so the text shows the population 180 that comes
    // with it, and the minimum size 4. A population of 10 with l_shade builds because 10 lies
    // above that minimum. The archive is limited by its size in genomes, which depends on the
    // population: 1e9 for each of 100 individuals is far above 2^24. The restart row has one valid
    // number, the tolerance of 0, and is refused for its patience.
    const std::vector<Case> cases{
        {"population 3", [](config::De& c) { c.population_size = 3; },
         "invalid setting `population_size`: differential evolution needs at least 4 "
         "individuals, got 3"},
        {"population 2^24+1", [](config::De& c) { c.population_size = 16777217; },
         "invalid setting `population_size`: must be at most 16777216 (2^24), got 16777217"},
        {"l_shade 0", [](config::De& c) { c.l_shade = 0; },
         "invalid setting `l_shade`: the minimum size must be between 4 and the population size "
         "180, and the evaluations at least 1; got 4 and 0"},
        {"population 10 l_shade 5000", [](config::De& c) { c.population_size = 10; c.l_shade = 5000; },
         "built"},
        {"p 0", [](config::De& c) { c.strategy = config::CurrentToPBest{0, 1}; },
         "invalid setting `strategy.p`: must be greater than 0 and at most 1, got 0"},
        {"max_p 1.5", [](config::De& c) { c.strategy = config::CurrentToPBestRandomP{1.5, 1}; },
         "invalid setting `strategy.max_p`: must be greater than 0 and at most 1, got 1.5"},
        {"archive -1", [](config::De& c) { c.strategy = config::CurrentToPBest{0.2, -1}; },
         "invalid setting `strategy.archive`: must be 0 or more and finite, got -1"},
        {"archive too large", [](config::De& c) { c.strategy = config::CurrentToPBest{0.1, 1e9}; },
         "invalid setting `strategy.archive`: must keep the archive at most 16777216 (2^24) "
         "genomes, got 1000000000 for 100 individuals"},
        {"rand1", [](config::De& c) { c.strategy = config::DeStrategyName::rand1; }, "built"},
        {"f 3", [](config::De& c) { c.control = config::Fixed{3, 0.5}; },
         "invalid setting `control.f`: must be greater than 0 and at most 2, got 3"},
        {"cr -0.1", [](config::De& c) { c.control = config::Fixed{0.5, -0.1}; },
         "invalid setting `control.cr`: must be between 0 and 1, got -0.1"},
        {"dither", [](config::De& c) { c.control = config::Dither{0, 1, 0.5}; },
         "invalid setting `control.f`: must be 0 < min_f <= max_f <= 2, got 0 and 1"},
        {"jade", [](config::De& c) { c.control = config::Jade{1.5}; },
         "invalid setting `control.c`: must be greater than 0 and at most 1, got 1.5"},
        {"memory 0", [](config::De& c) { c.control = config::Shade{0}; },
         "invalid setting `control.memory`: must be at least 1"},
        {"memory 2^24+1", [](config::De& c) { c.control = config::Shade{16777217}; },
         "invalid setting `control.memory`: must be at most 16777216 (2^24), got 16777217"},
        {"restarts", [](config::De& c) { c.restarts = config::OnStagnation{0, 0}; },
         "invalid setting `restarts`: the tolerance must be 0 or more and finite, and the "
         "patience at least 1; got 0 and 0"},
    };
    for (const Case& c : cases) {
        config::De record;
        c.edit(record);
        // The ten genes matter: the sizes 100 and 180 in the expected texts follow from them. The
        // name tells which row failed.
        EXPECT_EQ(message(build_de(space(10), record, 1, Objective::Minimize)), c.expected) << c.name;
    }
    // A population of 3 is refused on its own in the table above; with two objectives the text
    // must be about the objectives instead.
    config::De bad;
    bad.population_size = 3;
    EXPECT_EQ(message(build_de(space(10), bad, 2, Objective::Minimize)),
              "this algorithm optimizes one objective, not 2; use Nsga2, Nsga3, Spea2, Moead or "
              "SmsEmoa for several");
}

}  // namespace

}  // namespace test_continuous_builders
