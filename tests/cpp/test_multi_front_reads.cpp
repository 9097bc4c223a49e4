// A multi-objective algorithm's front is copied from the population when it
// is first read: runs that read it at other moments, or not at all, or save
// and resume between, give the bytes of the run that copies each front as it
// is rebuilt.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "genome/real.hpp"
#include "multi/engine.hpp"
#include "multi/skeleton.hpp"
#include "multi_check.hpp"
#include "multi_subjects.hpp"
#include "serial/core.hpp"
#include "serial_check.hpp"

namespace test_multi_front_reads {

namespace {

using namespace brenvald;
using genome::real::Reals;
using multi_check::decode;
using multi_check::step;
using serial_check::Bytes;
using serial_check::hex;
using Member = multi::breed::Member<Reals>;

// The eager route while alive.
struct Eager {
    Eager() { multi::skeleton::copy_front_when_rebuilt = true; }
    ~Eager() { multi::skeleton::copy_front_when_rebuilt = false; }
    Eager(const Eager&) = delete;
    Eager& operator=(const Eager&) = delete;
};

template <class A>
std::vector<Member> front_of(const A& a) {
    const auto f = a.front();
    return {f.begin(), f.end()};
}

// When the lazy runs read the front or the state between tells.
enum class Reads {
    every,      // the front after every tell
    alternate,  // the front after every other tell
    never,      // only the saved state at the end
    after_ask,  // the front after the next ask has bred the children
    saved,      // the saved state every third tell
    resumed,    // saved, read back and continued every fourth tell
};

struct ReadCase {
    const char* name;
    Reads reads;
};

const ReadCase read_cases[] = {
    {"every", Reads::every},       {"alternate", Reads::alternate}, {"never", Reads::never},
    {"after ask", Reads::after_ask}, {"saved", Reads::saved},       {"resumed", Reads::resumed},
};

// Per generation of the eager run: its saved state, front and last improvement.
struct Trace {
    std::vector<Bytes> bytes;
    std::vector<std::vector<Member>> fronts;
    std::vector<std::uint64_t> last;
    bool population_repeats = false;
};

template <class A>
bool repeats(const A& a) {
    const auto& p = a.population().individuals;
    for (std::size_t i = 0; i < p.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (p[i].genome == p[j].genome) return true;
        }
    }
    return false;
}

template <class A>
Trace eager_trace(const std::function<A()>& make, int generations) {
    const Eager eager;
    A a = make();
    Trace t;
    for (int g = 0; g < generations; ++g) {
        step(a);
        t.bytes.push_back(serial::encode(a));
        t.fronts.push_back(front_of(a));
        t.last.push_back(a.last_improvement());
        t.population_repeats = t.population_repeats || repeats(a);
    }
    return t;
}

template <class A>
void expect_reads_agree(const std::string& family, const std::function<A()>& make) {
    const int generations = 12;
    const Trace eager = eager_trace(make, generations);
    // Members repeated in the population: the fronts' duplicates are dropped.
    EXPECT_TRUE(eager.population_repeats) << family;
    for (const ReadCase& c : read_cases) {
        SCOPED_TRACE(family + ", front read " + c.name);
        A a = make();
        for (int g = 0; g < generations; ++g) {
            const auto k = static_cast<std::size_t>(g);
            if (c.reads == Reads::after_ask && g > 0) {
                a.ask();
                ASSERT_EQ(front_of(a), eager.fronts[k - 1]) << g;
            }
            step(a);
            ASSERT_EQ(a.last_improvement(), eager.last[k]) << g;
            switch (c.reads) {
                case Reads::every:
                    ASSERT_EQ(front_of(a), eager.fronts[k]) << g;
                    break;
                case Reads::alternate:
                    if (g % 2 == 1) {
                        ASSERT_EQ(front_of(a), eager.fronts[k]) << g;
                    }
                    break;
                case Reads::saved:
                    if (g % 3 == 2) {
                        ASSERT_EQ(hex(serial::encode(a)), hex(eager.bytes[k])) << g;
                    }
                    break;
                case Reads::resumed:
                    if (g % 4 == 3) {
                        auto back = decode<A>(serial::encode(a), a.objectives());
                        ASSERT_TRUE(back) << g;
                        a = std::move(*back);
                    }
                    break;
                case Reads::never:
                case Reads::after_ask:
                    break;
            }
        }
        EXPECT_EQ(hex(serial::encode(a)), hex(eager.bytes.back()));
        EXPECT_EQ(front_of(a), eager.fronts.back());
    }
}

// What the engine leaves: the saved algorithm, the outcome's front and every
// front an observer or a checkpoint saw.
struct EngineEnd {
    Bytes state;
    std::vector<Member> front;
    std::vector<Bytes> saved;
    std::vector<std::vector<Member>> seen;
};

enum class Watch { none, observer, checkpoints };

template <class A>
EngineEnd through_engine(std::unique_ptr<A> a, Watch watch) {
    EngineEnd out;
    auto engine = multi::engine::MultiEngine<Reals>(
                      std::move(a), std::make_unique<multi_check::NativeProblem>(2))
                      .stop_when(engine::stop::Stop::generations(9));
    if (watch == Watch::observer) {
        engine = std::move(engine).on_generation([&out](const auto& view) {
            out.seen.emplace_back(view.front.begin(), view.front.end());
        });
    }
    if (watch == Watch::checkpoints) {
        engine = std::move(engine).checkpoint_every(
            2, [&out](const multi::algorithm::MultiAlgorithm<Reals>& x) -> Status {
                out.saved.push_back(serial::encode(static_cast<const A&>(x)));
                return {};
            });
    }
    engine.set_parallel(true);
    auto end = engine.run();
    EXPECT_TRUE(end);
    if (!end) return out;
    out.state = serial::encode(static_cast<const A&>(engine.algorithm()));
    out.front = end->front;
    return out;
}

template <class A>
void expect_engine_agrees(const std::string& family, const std::function<A()>& make) {
    for (Watch watch : {Watch::none, Watch::observer, Watch::checkpoints}) {
        SCOPED_TRACE(family + ", watched " + std::to_string(static_cast<int>(watch)));
        EngineEnd eager;
        {
            const Eager on;
            eager = through_engine(std::make_unique<A>(make()), watch);
        }
        const EngineEnd lazy = through_engine(std::make_unique<A>(make()), watch);
        EXPECT_EQ(hex(lazy.state), hex(eager.state));
        EXPECT_EQ(lazy.front, eager.front);
        EXPECT_FALSE(lazy.front.empty());
        ASSERT_EQ(lazy.saved.size(), eager.saved.size());
        for (std::size_t i = 0; i < lazy.saved.size(); ++i) {
            EXPECT_EQ(hex(lazy.saved[i]), hex(eager.saved[i])) << i;
        }
        EXPECT_EQ(lazy.seen, eager.seen);
    }
}

// Each family with children that often repeat a parent (crossover and
// mutation both skipped for two in five), duplicates kept in the population.
namespace subjects {
namespace ms = multi_subjects;
constexpr std::size_t n = 24;

ms::nsga2::Algo nsga2() {
    return *ms::nsga2::builder().population_size(n).seed(3).crossover_rate(0.5).mutation_rate(0.2)
                .eliminate_duplicates(false).build();
}
ms::nsga3::Algo nsga3() {
    return *ms::nsga3::builder().population_size(n).seed(4).crossover_rate(0.5).mutation_rate(0.2)
                .eliminate_duplicates(false).build();
}
ms::spea2::Algo spea2() {
    return *ms::spea2::builder().population_size(n).seed(5).crossover_rate(0.5).mutation_rate(0.2)
                .eliminate_duplicates(false).build();
}
ms::sms_emoa::Algo sms_emoa() {
    return *ms::sms_emoa::builder().population_size(n).seed(6).crossover_rate(0.5)
                .mutation_rate(0.2).eliminate_duplicates(false).build();
}
ms::moead::Builder moead_builder(std::uint64_t seed) {
    return ms::moead::builder(ms::moead::spread(n)).seed(seed).crossover_rate(0.5).mutation_rate(
        0.2);
}
ms::moead::Algo moead() { return *moead_builder(7).build(); }
// Normalised on the former front's range, then on the extreme points.
ms::moead::Algo moead_normalized() { return *moead_builder(8).normalize(true).build(); }
ms::moead::Algo moead_extremes() {
    return *moead_builder(9).normalize(true).extreme_nadir(true).build();
}
}  // namespace subjects

TEST(MultiFrontReads, EveryFamilyGivesTheEagerBytesWhereverItsFrontIsRead) {
    expect_reads_agree<multi_subjects::nsga2::Algo>("nsga2", subjects::nsga2);
    expect_reads_agree<multi_subjects::nsga3::Algo>("nsga3", subjects::nsga3);
    expect_reads_agree<multi_subjects::spea2::Algo>("spea2", subjects::spea2);
    expect_reads_agree<multi_subjects::sms_emoa::Algo>("sms_emoa", subjects::sms_emoa);
    expect_reads_agree<multi_subjects::moead::Algo>("moead", subjects::moead);
    expect_reads_agree<multi_subjects::moead::Algo>("moead normalized",
                                                    subjects::moead_normalized);
    expect_reads_agree<multi_subjects::moead::Algo>("moead extremes", subjects::moead_extremes);
}

TEST(MultiFrontReads, EngineRunsGiveTheEagerBytesObservedOrNot) {
    expect_engine_agrees<multi_subjects::nsga2::Algo>("nsga2", subjects::nsga2);
    expect_engine_agrees<multi_subjects::nsga3::Algo>("nsga3", subjects::nsga3);
    expect_engine_agrees<multi_subjects::spea2::Algo>("spea2", subjects::spea2);
    expect_engine_agrees<multi_subjects::sms_emoa::Algo>("sms_emoa", subjects::sms_emoa);
    expect_engine_agrees<multi_subjects::moead::Algo>("moead normalized",
                                                      subjects::moead_normalized);
}

}  // namespace

}  // namespace test_multi_front_reads
