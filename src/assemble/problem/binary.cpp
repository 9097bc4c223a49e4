/*
 * Puts bit-string problems behind one virtual interface and pairs each with the citation it
 * reports. `box` picks the wrapper and the citation, after which callers work through
 * `BinaryProblem` alone. An evaluation is forwarded to the held problem, and a bare number is
 * turned into a (value, violation) pair on the way back. `evaluate_rows` repeats that call over
 * many genomes, staying on the calling thread while the batch is small.
 */
#include "assemble/problem/binary.hpp"

#include "parallel.hpp"


#include <string>
#include <type_traits>

namespace brenvald::assemble::problems {

namespace {

namespace binary = brenvald::problems::binary;
using brenvald::genome::binary::Bits;
using brenvald::problems::Constraints;
using brenvald::problems::Evaluation;

struct Citation {
    std::string_view text;
    std::optional<std::string_view> url;
};

constexpr Citation DROSTE{
    "S. Droste, T. Jansen and I. Wegener, On the analysis of the (1+1) evolutionary algorithm, "
    "Theoretical Computer Science 276 (2002) 51-81",
    "https://doi.org/10.1016/S0304-3975(01)00182-7"};
constexpr Citation TRAP{
    "K. Deb and D. E. Goldberg, Analyzing deception in trap functions, Foundations of Genetic "
    "Algorithms 2 (1993) 93-108",
    "https://doi.org/10.1016/B978-0-08-094832-4.50012-X"};
constexpr Citation R1{
    "M. Mitchell, S. Forrest and J. H. Holland, The royal road for genetic algorithms: fitness "
    "landscapes and GA performance, Proceedings of the First European Conference on Artificial "
    "Life (1992) 245-254",
    "https://www.santafe.edu/research/results/working-papers/the-royal-road-for-genetic-algorithms"};
constexpr Citation R2{
    "S. Forrest and M. Mitchell, Relative building-block fitness and the building-block "
    "hypothesis, Foundations of Genetic Algorithms 2 (1993) 109-126",
    std::nullopt};
constexpr Citation NK{
    "S. Kauffman and E. Weinberger, The NK model of rugged fitness landscapes and its "
    "application to maturation of the immune response, Journal of Theoretical Biology 141 "
    "(1989) 211-245",
    "https://doi.org/10.1016/S0022-5193(89)80019-0"};
constexpr Citation KNAPSACK{
    "D. Pisinger, Where are the hard knapsack problems?, Computers & Operations Research 32 "
    "(2005) 2271-2284",
    "https://doi.org/10.1016/j.cor.2004.03.002"};

// A NaN stays NaN; -0.0 becomes +0.0.
Evaluation unconstrained(double v) {
    // Only a NaN compares unequal to itself, so it leaves here before the addition that normalises
    // the sign of zero.
    if (v != v) return {v, 0.0};
    return {v + 0.0, 0.0};
}

template <class P>
class Boxed : public BinaryProblem {
  public:
    Boxed(P p, Citation c) : p_(std::move(p)), c_(c) {}
    std::string_view name() const override {
        // A problem type with a static `name` supplies it directly, while one whose name is a
        // member function has it called on the held instance. The choice is made at compile time
        // because the other branch need not compile for P.
        if constexpr (requires { P::name; }) {
            return P::name;
        } else {
            return p_.name();
        }
    }
    brenvald::genome::binary::Binary binary() const override { return binary::binary(p_.bits()); }
    brenvald::fitness::Objective objective() const override {
        return brenvald::fitness::Objective::Maximize;
    }
    Evaluation evaluate(const Bits& x) const override {
        // Knapsack's own result already carries a violation, which is passed on as it is. The
        // other types give a single number and get a violation of 0.
        if constexpr (std::is_same_v<P, binary::knapsack::Knapsack>) {
            const auto [value, violation] = p_.evaluate(x);
            return {value, violation};
        } else {
            return unconstrained(p_.evaluate(x));
        }
    }
    std::optional<binary::BitOptimum> optimum() const override { return p_.optimum(); }
    std::string_view reference() const override { return c_.text; }
    std::optional<std::string_view> reference_url() const override { return c_.url; }
    Constraints constraints(const Bits& x) const override {
        binary::check_bits(name(), p_.bits(), x);
        return {};
    }
    const binary::nk::NkLandscape* landscape() const override {
        // The pointer refers into this box, so it must not be used after the box is destroyed.
        if constexpr (std::is_same_v<P, binary::nk::NkLandscape>) return &p_;
        return nullptr;
    }

  protected:
    P p_;
    Citation c_;
};

class BoxedKnapsack final : public Boxed<binary::knapsack::Knapsack> {
  public:
    using Boxed::Boxed;
    Constraints constraints(const Bits& x) const override { return {{p_.constraint(x)}, {}}; }
    const binary::knapsack::Knapsack* instance() const override { return &p_; }
};

}  // namespace

void evaluate_rows(const BinaryProblem& p, std::span<const Bits> rows, std::span<Evaluation> out) {
    brenvald::expect(rows.size() == out.size(), "an evaluation per genome");
    auto run = [&](std::size_t begin, std::size_t end) {
        // Each r writes only out[r], so disjoint ranges can run at the same time without a lock.
        for (std::size_t r = begin; r < end; ++r) out[r] = p.evaluate(rows[r]);
    };
    const std::size_t bits = rows.empty() ? 0 : rows[0].len();
    // Work is estimated as genomes times 64-bit words, with the first row's length standing for
    // all. 1000 genomes of 100 bits count as 1000 * 2 = 2000 and stay here; 3000 of them count as
    // 6000 and are split.
    if (rows.size() * (bits / 64 + 1) < 4096) {
        run(0, rows.size());
        return;
    }
    brenvald::parallel::for_each_range(rows.size(), 64, run);
}

BinaryOwned box(binary::OneMax p) { return std::make_unique<Boxed<binary::OneMax>>(p, DROSTE); }
BinaryOwned box(binary::LeadingOnes p) {
    return std::make_unique<Boxed<binary::LeadingOnes>>(p, DROSTE);
}
BinaryOwned box(binary::Trap p) { return std::make_unique<Boxed<binary::Trap>>(p, TRAP); }
BinaryOwned box(binary::RoyalRoad p) {
    // The two variants cite different papers, and R2 has no URL, so `reference_url` is empty for a
    // hierarchical road.
    const Citation c = p.is_hierarchical() ? R2 : R1;
    return std::make_unique<Boxed<binary::RoyalRoad>>(p, c);
}
BinaryOwned box(binary::nk::NkLandscape p) {
    return std::make_unique<Boxed<binary::nk::NkLandscape>>(std::move(p), NK);
}
BinaryOwned box(binary::knapsack::Knapsack p) {
    return std::make_unique<BoxedKnapsack>(std::move(p), KNAPSACK);
}

}  // namespace brenvald::assemble::problems
