#pragma once
// The settings that the builders of the multi-objective algorithms share,
// with consuming setters that store a value without checking it (`build`
// checks); Self is the builder.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"
#include "fitness.hpp"
#include "multi/breed.hpp"
#include "multi/scores.hpp"
#include "serial/codec.hpp"

namespace brenvald::multi::record {

// The population size and the two rates, as most algorithms save them.
struct Sized {
    std::uint64_t population_size = 0;
    double crossover_rate = 0.0;
    double mutation_rate = 0.0;
};
// Equal sizes, rates of the same bits.
bool same(const Sized& a, const Sized& b);
inline std::uint64_t size_of(const Sized& s) { return s.population_size; }
void write_sized(serial::Writer& w, const Sized& s);
serial::Check read_sized(serial::Reader& r, Sized& s);

template <class A, class O, class R, class X, class Mu, class Self = void>
class Builder;
template <class D, class Own, class R, class X, class Mu, class B = Builder<D, Own, R, X, Mu>>
class Skeleton;

// GCC 12 takes the bytes that the implicit move copies from a disengaged
// std::optional (the seed unless set) for a read of uninitialised memory.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <class R, class X, class Mu, class Self>
class BuilderBase {
#pragma GCC diagnostic pop
  public:
    using Genome = typename R::Genome;

    // Rates 0.9 and 1.0, duplicates eliminated, no seed, no initial genomes.
    // 2 to 6 senses (a Bug otherwise).
    BuilderBase(R representation, X crossover, Mu mutation,
                std::span<const fitness::Objective> senses)
        : representation_(std::move(representation)),
          crossover_(std::move(crossover)),
          mutation_(std::move(mutation)) {
        expect(senses.size() >= scores::min_objectives && senses.size() <= scores::max_objectives,
               "a multi-objective algorithm takes 2 to 6 objectives");
        senses_ = serial::ArrayOwned<fitness::Objective>(senses);
    }

    Self population_size(std::uint64_t n) && {
        population_size_ = n;
        return std::move(self());
    }
    Self seed(std::uint64_t s) && {
        seed_ = s;
        return std::move(self());
    }
    Self crossover_rate(double p) && {
        crossover_rate_ = p;
        return std::move(self());
    }
    Self mutation_rate(double p) && {
        mutation_rate_ = p;
        return std::move(self());
    }
    Self eliminate_duplicates(bool on) && {
        eliminate_duplicates_ = on;
        return std::move(self());
    }
    Self initial_genomes(std::vector<Genome> genomes) && {
        initial_genomes_ = std::move(genomes);
        return std::move(self());
    }

    // The builder's own checks (`settled`), then the number of initial
    // genomes, each initial genome; only then the seed (from entropy when
    // none is set), the initial genomes followed by random ones.
    auto build() && { return Self::Algorithm::make(std::move(self())); }

    // The algorithm's own fields once checked, for builders whose own
    // settings are the population size (missing is refused) and the rates,
    // completed by `complete` and checked by `check(own, m, recombines)`.
    template <class S = Self>
    Result<typename S::Own> settled() {
        if (!population_size_) return fail(error::missing_setting("population_size"));
        typename S::Own own{};
        static_cast<Sized&>(own) = Sized{*population_size_, crossover_rate_, mutation_rate_};
        self().complete(own);
        if (auto ok = check(own, senses_.size(), crossover_.recombines()); !ok) {
            return fail(std::move(ok.error()));
        }
        return own;
    }

  protected:
    template <class, class, class, class, class, class>
    friend class Skeleton;

    template <class Own>
    void complete(Own&) {}

    Self& self() { return static_cast<Self&>(*this); }

    // The breeding settings, moved out of the builder by its `build`.
    breed::Variation<R, X, Mu> take_variation(bool eliminate_duplicates) {
        return {std::move(representation_), std::move(crossover_), std::move(mutation_),
                rng::Chance(crossover_rate_), rng::Chance(mutation_rate_), eliminate_duplicates};
    }

    R representation_;
    X crossover_;
    Mu mutation_;
    serial::ArrayOwned<fitness::Objective> senses_;
    std::optional<std::uint64_t> population_size_;
    std::optional<std::uint64_t> seed_;
    std::vector<Genome> initial_genomes_;
    double crossover_rate_ = 0.9;
    double mutation_rate_ = 1.0;
    bool eliminate_duplicates_ = true;
};

}  // namespace brenvald::multi::record
