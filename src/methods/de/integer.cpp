/*
 * Runs differential evolution on integer vectors by letting a real-valued De search a box and
 * copying its whole-number genomes out as integers. The inner method holds the true state; the
 * integer population, discarded and best are copies that sync rebuilds after construction and
 * after each tell. Saving therefore needs the inner state alone, and load recovers the integer
 * bounds from the box. It refuses a state whose genomes are not whole or lie outside those bounds.
 */
#include "methods/de/integer.hpp"

#include <cmath>
#include <utility>

#include "text/fill.hpp"

namespace brenvald::algorithm::de {

namespace {

using IntInd = individual::Individual<Integers>;

// A NaN fails the comparisons and an infinity fails against finite bounds, so what passes within
// WHOLE_LIMIT can be cast to int64.
bool whole_within(double x, double lo, double hi) {
    return std::floor(x) == x && x >= lo && x <= hi;
}

// `out` takes the genes of `in`, whole numbers within the limit.
void to_integers(const Reals& in, Integers& out) {
    out.genes.resize(in.genes.size());
    for (std::size_t j = 0; j < in.genes.size(); ++j) {
        const double x = in.genes[j];
        expect(std::floor(x) == x, "every genome of De on integers is whole");
        out.genes[j] = static_cast<std::int64_t>(x);
    }
}

void copy_into(const Ind& from, IntInd& to) {
    to_integers(from.genome, to.genome);
    to.fitness = from.fitness;
    to.age = from.age;
}

void copy_all(std::span<const Ind> from, std::vector<IntInd>& to) {
    // Existing elements are overwritten in place; the empty individual only fills slots added when
    // `from` has grown.
    to.resize(from.size(), IntInd(Integers{}));
    for (std::size_t i = 0; i < from.size(); ++i) copy_into(from[i], to[i]);
}

}  // namespace

Result<Real> whole_box(const Integer& space) {
    std::vector<genome::real::Range> box;
    box.reserve(space.len());
    for (std::size_t j = 0; j < space.len(); ++j) {
        const auto [lo, hi] = space.bounds()[j];
        if (lo < -WHOLE_LIMIT || hi > WHOLE_LIMIT) {
            return fail(error::invalid_setting(
                "Integer.bounds",
                text::fill("De searches the genes as reals, so they lie within -{}..={} "
                           "(2^51); gene {} is {}",
                           WHOLE_LIMIT, WHOLE_LIMIT, j, genome::integer::range_text({lo, hi}))));
        }
        // A gene of 0..=3 becomes -0.5 to 3.5, so each of its four values is nearest to a stretch
        // of width one. Without the halves, 0 and 3 would get half the share of 1 and 2.
        box.push_back({static_cast<double>(lo) - 0.5, static_cast<double>(hi) + 0.5});
    }
    return Real::make(std::move(box));
}

IntegerDe::IntegerDe(Integer space, De inner) : space_(std::move(space)), de_(std::move(inner)) {
    sync();
}

void IntegerDe::sync() {
    copy_all(de_.population().individuals, population_.individuals);
    copy_all(de_.discarded(), discarded_);
    if (const Ind* b = de_.best()) {
        if (!best_) best_.emplace(Integers{});
        copy_into(*b, *best_);
    } else {
        best_.reset();
    }
}

Candidates<Integers> IntegerDe::ask() {
    const Candidates<Reals> asked = de_.ask();
    // A restart draws members anew in the ask.
    copy_all(de_.population().individuals, population_.individuals);
    // The discarded and the best are not refreshed here; their copies stay as they were until
    // tell.
    copy_all(asked.individuals(), view_);
    return Candidates<Integers>(view_, asked.indices());
}

Status IntegerDe::tell(std::span<const fitness::Fitness> values) {
    auto told = de_.tell(values);
    // Runs even when the inner tell fails, so the copies match whatever state it left.
    sync();
    return told;
}

serial::Decoded<IntegerDe> IntegerDe::load(serial::Reader& r) {
    auto inner = De::load(r);
    if (!inner) return serial::fail(inner.error());
    const auto& box = inner->representation().bounds();
    std::vector<genome::integer::Range> ranges;
    ranges.reserve(box.size());
    const double limit = static_cast<double>(WHOLE_LIMIT);
    for (const auto& b : box) {
        const double lo = b.lo + 0.5;
        const double hi = b.hi - 0.5;
        // Undoes whole_box: -0.5 and 3.5 give 0 and 3, while a lower edge of -0.4 gives 0.1 and is
        // refused. Testing each bound against the other also refuses lo above hi.
        if (!whole_within(lo, -limit, hi) || !whole_within(hi, lo, limit)) {
            return serial::fail(serial::DecodeError::Refused);
        }
        ranges.push_back({static_cast<std::int64_t>(lo), static_cast<std::int64_t>(hi)});
    }
    auto space = Integer::make(std::move(ranges));
    if (!space) return serial::fail(serial::DecodeError::Refused);
    auto whole = [&](const Reals& g) {
        for (std::size_t j = 0; j < g.genes.size(); ++j) {
            if (!whole_within(g.genes[j], box[j].lo + 0.5, box[j].hi - 0.5)) return false;
        }
        return true;
    };
    auto all_whole = [&](std::span<const Ind> v) {
        for (const Ind& i : v) {
            if (!whole(i.genome)) return false;
        }
        return true;
    };
    const De& de = *inner;
    if (!all_whole(de.population().individuals) || !all_whole(de.trials()) ||
        !all_whole(de.discarded()) || (de.best() != nullptr && !whole(de.best()->genome))) {
        return serial::fail(serial::DecodeError::Refused);
    }
    // Archived genomes are not copied out as integers, yet they are held to the same rule.
    for (const Reals& g : de.archive()) {
        if (!whole(g)) return serial::fail(serial::DecodeError::Refused);
    }
    // Set by hand because this state did not come from the builder; later trials must still be
    // rounded.
    inner->whole_ = true;
    return IntegerDe(std::move(*space), std::move(*inner));
}

}  // namespace brenvald::algorithm::de
