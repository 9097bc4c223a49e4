// The multi-objective algorithms a run builds from its settings: the
// builders' refusals as the binding renders them, the checkpoint tags by
// family, genome kind and objective count, and resuming: a resumed
// algorithm equals the unbroken one, other settings or another objective
// count are refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "assemble/multi_objective/families.hpp"
#include "checkpoint/file.hpp"
#include "checkpoint/saved.hpp"
#include "checkpoint/tags.hpp"
#include "methods/moead/record.hpp"
#include "methods/nsga2/record.hpp"
#include "methods/nsga3/record.hpp"
#include "methods/sms_emoa/record.hpp"
#include "methods/spea2/record.hpp"
#include "multi_check.hpp"
#include "rng.hpp"
#include "serial/core.hpp"

namespace test_multi_builders {

namespace {

using namespace brenvald;
namespace ck = brenvald::checkpoint;
namespace cfg = brenvald::config::algorithm;
using brenvald::assemble::builders::MultiBuilder;
using Bytes = std::vector<std::uint8_t>;
using genome::real::Real;
using multi_check::Min;

std::vector<fitness::Objective> mins(std::size_t m) { return std::vector(m, Min); }

template <class T>
T record(std::uint64_t population, std::uint64_t seed = 3) {
    T t;
    t.population_size = population;
    t.seed = seed;
    return t;
}

// The unit directions of m objectives.
std::vector<std::vector<double>> axes(std::size_t m) {
    std::vector<std::vector<double>> rows(m, std::vector<double>(m, 0.0));
    for (std::size_t k = 0; k < m; ++k) rows[k][k] = 1.0;
    return rows;
}

// NSGA-III settings without directions take the unit directions of m objectives.
template <class T>
auto build(T t, std::size_t m = 2, std::size_t genes = 5) {
    if constexpr (std::is_same_v<T, cfg::Nsga3>) {
        if (t.reference_directions.empty()) t.reference_directions = axes(m);
    }
    return MultiBuilder<T>::template build<Real, op::RealCrossover, op::RealMutation>(
        t, multi_check::unit(genes), multi_check::sbx(), multi_check::pm(0.2), mins(m));
}

TEST(MultiBuilders, RefusalsAsTheRunRaisesThem) {
    EXPECT_EQ(build(record<cfg::Nsga2>(1)).error(),
              "invalid setting `population_size`: NSGA-II needs at least 2 individuals, got 1");
    EXPECT_EQ(build(record<cfg::SmsEmoa>(1)).error(),
              "invalid setting `population_size`: SMS-EMOA needs at least 2 individuals, got 1");
    EXPECT_EQ(build(record<cfg::Spea2>(1)).error(),
              "invalid setting `population_size`: SPEA2 needs at least 2 individuals, got 1");
    EXPECT_EQ(build(record<cfg::Nsga2>(std::uint64_t{1} << 25)).error(),
              "invalid setting `population_size`: must be at most 16777216 (2^24), got 33554432");
    EXPECT_EQ(build(record<cfg::Nsga3>(1)).error(),
              "invalid setting `population_size`: NSGA-III needs at least 2 individuals, got 1");
    auto nsga3 = record<cfg::Nsga3>(10);
    nsga3.reference_directions = {{1, 0, 0}};
    EXPECT_EQ(build(nsga3).error(),
              "each row of `reference_directions` has a value per objective, 2, not 3");
    nsga3.reference_directions = {{0, 0}};
    EXPECT_EQ(build(nsga3).error(),
              "invalid setting `reference_directions`: must be non-negative, finite and not all "
              "0, got [0.0, 0.0]");
    auto nsga2 = record<cfg::Nsga2>(10);
    nsga2.initial_genomes.emplace();
    EXPECT_TRUE(build(nsga2));
    nsga2.initial_genomes->emplace_back(brenvald::gp::tree::Tree{});
    EXPECT_EQ(build(nsga2).error(),
              "invalid setting `initial_genomes`: row 0: a tree, but the genome is bv.Real");
    auto sms = record<cfg::SmsEmoa>(10);
    sms.offspring = 0;
    EXPECT_EQ(build(sms).error(), "invalid setting `offspring`: must be at least 1");
    auto spea2 = record<cfg::Spea2>(10);
    spea2.variation.crossover_rate = 0.0;
    spea2.variation.mutation_rate = 0.0;
    EXPECT_EQ(build(spea2).error(),
              "invalid setting `mutation_rate`: crossover_rate and mutation_rate are both 0, so "
              "every child would be a copy of a parent");
}

// MOEA/D's build, long in the number of weight vectors, takes the caller's
// cancel flag and ends refused once it is set; the others take none.
TEST(MultiBuilders, MoeadBuildEndsOnTheCancelFlag) {
    using Moead = MultiBuilder<cfg::Moead>;
    using Nsga2 = MultiBuilder<cfg::Nsga2>;
    static_assert(Moead::cancellable<Real, op::RealCrossover, op::RealMutation>);
    static_assert(!Nsga2::cancellable<Real, op::RealCrossover, op::RealMutation>);
    cfg::Moead s;
    s.weights = axes(2);
    s.seed = 1;
    auto build = [&](const brenvald::assemble::builders::Cancel* cancel) {
        return Moead::build<Real, op::RealCrossover, op::RealMutation>(
            s, multi_check::unit(3), multi_check::sbx(), multi_check::pm(0.2), mins(2), cancel);
    };
    brenvald::assemble::builders::Cancel cancel{false};
    EXPECT_TRUE(build(&cancel));
    EXPECT_TRUE(build(nullptr));
    cancel = true;
    auto refused = build(&cancel);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "invalid setting `neighbors`: interrupted");
}

TEST(MultiBuilders, TagsByFamilyKindAndObjectives) {
    using namespace brenvald::assemble::builders;
    const std::string nsga2 =
        "_brenvald::checkpoint::Saved<'_, brenvald::multi::nsga2::Nsga2<brenvald::genome::real::"
        "Real, _brenvald::operators::RealCrossover, _brenvald::operators::RealMutation, 2>>";
    EXPECT_EQ(multi_tag<genome::real::Reals>("nsga2", 2), nsga2);
    EXPECT_EQ(nsga2.size(), 169u);
    std::string three = nsga2;
    three[three.size() - 3] = '3';
    EXPECT_EQ(multi_tag<genome::real::Reals>("nsga2", 3), three);
    EXPECT_EQ(multi_tag<genome::binary::Bits>("nsga2", 4).size(), 174u);
    // Every family, kind and count has its own tag in the table.
    std::set<std::string_view> seen;
    for (std::string_view family : {MultiBuilder<cfg::Nsga2>::family,
                                    MultiBuilder<cfg::Nsga3>::family,
                                    MultiBuilder<cfg::SmsEmoa>::family,
                                    MultiBuilder<cfg::Spea2>::family}) {
        for (std::size_t m = 2; m <= 6; ++m) {
            seen.insert(multi_tag<genome::real::Reals>(family, m));
            seen.insert(multi_tag<genome::adaptive::AdaptiveReals>(family, m));
            seen.insert(multi_tag<genome::binary::Bits>(family, m));
            seen.insert(multi_tag<genome::integer::Integers>(family, m));
            seen.insert(multi_tag<genome::permutation::Order>(family, m));
        }
    }
    EXPECT_EQ(seen.size(), 100u);
}

template <class A>
Bytes image_of(std::string_view family, std::string_view settings, const A& a) {
    Bytes payload;
    ck::write_saved(payload, settings, a);
    return ck::encode_image(
        brenvald::assemble::builders::multi_tag<typename A::Genome>(family, a.objectives()),
        payload);
}

template <class T>
void resumed_equals_unbroken() {
    using Builder = MultiBuilder<T>;
    auto unbroken = build(record<T>(10));
    ASSERT_TRUE(unbroken);
    for (int g = 0; g < 3; ++g) multi_check::step(*unbroken);

    // Saved through the run's writer, after three generations.
    const auto dir =
        std::filesystem::temp_directory_path() / ("multi_builders_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    brenvald::assemble::builders::Checkpoints c;
    c.settings = "{\"s\":1}";
    c.path = (dir / "x.ckpt").string();
    ASSERT_TRUE(brenvald::assemble::builders::save_multi(c, Builder::family, *unbroken));
    auto image = ck::read_file(*c.path);
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(image);

    c.resume_path = "dir/x.ckpt";
    c.resume_image = std::move(*image);
    auto resumed = build(record<T>(10));
    ASSERT_TRUE(resumed);
    ASSERT_TRUE(brenvald::assemble::builders::resume_multi(c, Builder::family, *resumed));
    EXPECT_EQ(serial::encode(*resumed), serial::encode(*unbroken));
    for (int g = 0; g < 3; ++g) {
        multi_check::step(*unbroken);
        multi_check::step(*resumed);
    }
    EXPECT_EQ(serial::encode(*resumed), serial::encode(*unbroken));

    const std::string other =
        "dir/x.ckpt was saved by a run with other settings: resume with the genome, objectives "
        "and algorithm settings that saved it (the fitness function, the stop conditions, the "
        "callbacks and the checkpoint can change)";
    auto three = build(record<T>(10), 3);
    ASSERT_TRUE(three);
    auto bigger = build(record<T>(12));
    ASSERT_TRUE(bigger);
    struct Case {
        const char* name;
        Bytes image;
        std::string expected;
    };
    const Case cases[] = {
        {"same", image_of(Builder::family, c.settings, *unbroken), "ok"},
        {"other settings text", image_of(Builder::family, "{\"s\":2}", *unbroken), other},
        {"other objective count", image_of(Builder::family, c.settings, *three), other},
        {"other population size", image_of(Builder::family, c.settings, *bigger),
         "can't resume from dir/x.ckpt: checkpoint: doesn't hold an algorithm of this type: "
         "Couldn't decode the saved data"},
        {"damaged", Bytes{'b', 'r'},
         "can't resume from dir/x.ckpt: checkpoint: not a brenvald checkpoint"},
    };
    for (const auto& k : cases) {
        c.resume_image = ck::image_of(k.image);
        auto fresh = build(record<T>(10));
        ASSERT_TRUE(fresh);
        auto r = brenvald::assemble::builders::resume_multi(c, Builder::family, *fresh);
        EXPECT_EQ(r ? std::string("ok") : r.error(), k.expected) << k.name;
    }
}

TEST(MultiBuilders, Nsga2ResumedEqualsUnbroken) { resumed_equals_unbroken<cfg::Nsga2>(); }
TEST(MultiBuilders, Nsga3ResumedEqualsUnbroken) { resumed_equals_unbroken<cfg::Nsga3>(); }
TEST(MultiBuilders, SmsEmoaResumedEqualsUnbroken) { resumed_equals_unbroken<cfg::SmsEmoa>(); }
TEST(MultiBuilders, Spea2ResumedEqualsUnbroken) { resumed_equals_unbroken<cfg::Spea2>(); }

}  // namespace

namespace {

TEST(MultiBuilders, ObjectiveRows) {
    using brenvald::assemble::builders::objective_rows;
    using Rows = std::vector<std::vector<double>>;
    struct Case {
        Rows in;
        std::size_t m;
        std::string expected;
    };
    const double nan = multi_check::nan;
    const Case cases[] = {
        {{{0.5, 0.5, 0.0}, {1.0, 0.0}},
         3,
         "each row of `reference_directions` has a value per objective, 3, not 2"},
        {{{0.5, 0.5}, {1, 0, 0}, {1}},
         2,
         "each row of `reference_directions` has a value per objective, 2, not 3"},
        {{{0.5, 0.5}, {}},
         2,
         "each row of `reference_directions` has a value per objective, 2, not 0"},
        {{}, 4, "ok"},
        {{{-1, 0}, {nan, multi_check::inf}}, 2, "ok"},
    };
    for (const auto& k : cases) {
        auto r = objective_rows(k.in, k.m, "reference_directions");
        EXPECT_EQ(r ? std::string("ok") : r.error(), k.expected);
        if (r) {
            ASSERT_EQ(r->size(), k.in.size());
            for (std::size_t i = 0; i < r->size(); ++i) {
                EXPECT_EQ(serial::encode((*r)[i]), serial::encode(k.in[i]));
            }
        }
    }
}

}  // namespace

namespace {

// Damaged saved states (bytes changed, cut or inserted, the checksum made
// right again) give a message or a sound algorithm, never a crash; a state
// that resumes steps on.
template <class T>
void crafted_states() {
    using Builder = MultiBuilder<T>;
    auto saved = build(record<T>(6), 3, 3);
    ASSERT_TRUE(saved);
    multi_check::step(*saved);
    multi_check::step(*saved);
    Bytes payload;
    ck::write_saved(payload, "{}", *saved);
    const auto tag =
        brenvald::assemble::builders::multi_tag<genome::real::Reals>(Builder::family, 3);
    brenvald::assemble::builders::Checkpoints c;
    c.settings = "{}";
    c.resume_path = "x";
    auto rng = rng::StreamRng::seed_from_u64(5);
    for (int trial = 0; trial < 1500; ++trial) {
        Bytes p = payload;
        const int edits = 1 + static_cast<int>(rng.next_u64() % 3);
        for (int e = 0; e < edits && !p.empty(); ++e) {
            const std::size_t at = rng.next_u64() % p.size();
            switch (rng.next_u64() % 3) {
                case 0:
                    p[at] = static_cast<std::uint8_t>(rng.next_u64());
                    break;
                case 1:
                    p.resize(at);
                    break;
                default:
                    p.insert(p.begin() + static_cast<std::ptrdiff_t>(at),
                             static_cast<std::uint8_t>(rng.next_u64()));
                    break;
            }
        }
        c.resume_image = ck::image_of(ck::encode_image(tag, p));
        auto fresh = build(record<T>(6), 3, 3);
        ASSERT_TRUE(fresh);
        if (brenvald::assemble::builders::resume_multi(c, Builder::family, *fresh))
            multi_check::step(*fresh);
    }
}

TEST(MultiBuilders, CraftedStatesNeverCrash) {
    crafted_states<cfg::Nsga2>();
    crafted_states<cfg::SmsEmoa>();
    crafted_states<cfg::Spea2>();
}

}  // namespace

}  // namespace test_multi_builders
