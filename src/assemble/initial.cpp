#include "assemble/initial.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald::assemble::builders {

namespace {

namespace cfg = brenvald::config;
namespace real = brenvald::genome::real;
namespace integer = brenvald::genome::integer;
namespace binary = brenvald::genome::binary;
namespace permutation = brenvald::genome::permutation;
namespace adaptive = brenvald::genome::adaptive;

using Reason = std::string;

// What a row of the wrong sort is, for the genome named.
Reason wrong_sort(const cfg::InitialGenome& g, std::string_view genome) {
    if (std::holds_alternative<brenvald::gp::tree::Tree>(g)) {
        return brenvald::text::fill("a tree, but the genome is {}", genome);
    }
    if (std::holds_alternative<std::vector<bool>>(g)) {
        return brenvald::text::fill("true and false, but the genome is {}", genome);
    }
    return brenvald::text::fill("a list of numbers, but the genome is {}", genome);
}

Reason reason_of(const brenvald::Error& e) {
    if (const auto* g = e.get_if<brenvald::error::InvalidGenome>()) return g->reason;
    return e.text();
}

std::expected<void, Reason> checked(const brenvald::Status& s) {
    if (s) return {};
    return std::unexpected(reason_of(s.error()));
}

template <class G>
std::expected<G, Reason> valid(const auto& rep, G genome) {
    if (auto ok = checked(rep.validate(genome)); !ok) return std::unexpected(ok.error());
    return genome;
}

// Whole values that a double holds exactly.
bool whole(double x) { return std::abs(x) <= 0x1p53 && x == std::trunc(x); }

std::expected<real::Reals, Reason> made(const real::Real& rep, const std::vector<double>& genes) {
    return valid(rep, real::Reals(genes));
}

std::expected<real::Reals, Reason> made(const real::Real& rep, const cfg::InitialGenome& g) {
    const auto* genes = std::get_if<std::vector<double>>(&g);
    if (genes == nullptr) return std::unexpected(wrong_sort(g, "Real"));
    return made(rep, *genes);
}

std::expected<integer::Integers, Reason> made(const integer::Integer& rep,
                                              const cfg::InitialGenome& g) {
    const auto* genes = std::get_if<std::vector<double>>(&g);
    if (genes == nullptr) return std::unexpected(wrong_sort(g, "Integer"));
    if (!g.whole.empty()) return valid(rep, integer::Integers(g.whole));
    integer::Integers out;
    out.genes.reserve(genes->size());
    for (double x : *genes) {
        if (!whole(x)) {
            return std::unexpected(brenvald::text::fill(
                "the initial genomes of an Integer genome are whole numbers, not {}",
                brenvald::text::plain(x)));
        }
        out.genes.push_back(static_cast<std::int64_t>(x));
    }
    return valid(rep, std::move(out));
}

std::expected<binary::Bits, Reason> made(const binary::Binary& rep, const cfg::InitialGenome& g) {
    if (const auto* bits = std::get_if<std::vector<bool>>(&g)) {
        return valid(rep, binary::Bits::from_bools(*bits));
    }
    const auto* genes = std::get_if<std::vector<double>>(&g);
    if (genes == nullptr) return std::unexpected(wrong_sort(g, "Binary"));
    std::vector<bool> bits;
    bits.reserve(genes->size());
    for (double x : *genes) {
        if (x != 0.0 && x != 1.0) {
            return std::unexpected(
                brenvald::text::fill("the genes of a Binary genome are 0 or 1, not {}",
                                     brenvald::text::plain(x)));
        }
        bits.push_back(x == 1.0);
    }
    return valid(rep, binary::Bits::from_bools(bits));
}

std::expected<permutation::Order, Reason> made(const permutation::Permutation& rep,
                                               const cfg::InitialGenome& g) {
    const auto* genes = std::get_if<std::vector<double>>(&g);
    if (genes == nullptr) return std::unexpected(wrong_sort(g, "Permutation"));
    if (genes->size() != rep.len()) {
        return std::unexpected(
            brenvald::text::fill("expected {} genes, got {}", rep.len(), genes->size()));
    }
    std::vector<std::size_t> entries;
    entries.reserve(genes->size());
    for (double x : *genes) {
        if (!whole(x) || x < 0.0) {
            return std::unexpected(brenvald::text::fill(
                "not a permutation of 0..{}: {} is out of range or repeated", genes->size(),
                brenvald::text::plain(x)));
        }
        entries.push_back(static_cast<std::size_t>(x));
    }
    auto order = permutation::Order::make(std::move(entries));
    if (!order) return std::unexpected(reason_of(order.error()));
    return valid(rep, std::move(*order));
}

std::expected<adaptive::AdaptiveReals, Reason> made(const adaptive::AdaptiveReal& rep,
                                                    const cfg::InitialGenome& g) {
    const auto* genes = std::get_if<std::vector<double>>(&g);
    if (genes == nullptr) return std::unexpected(wrong_sort(g, "AdaptiveReal"));
    return valid(rep, adaptive::AdaptiveReals(*genes, rep.initial_step()));
}

template <class R, class Row>
auto listed(const R& rep, std::span<const Row> rows)
    -> Built<std::vector<typename decltype(made(rep, rows[0]))::value_type>> {
    std::vector<typename decltype(made(rep, rows[0]))::value_type> out;
    out.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto g = made(rep, rows[i]);
        if (!g) {
            return std::unexpected(brenvald::text::fill(
                "invalid setting `initial_genomes`: row {}: {}", i, g.error()));
        }
        out.push_back(std::move(*g));
    }
    return out;
}

template <class R, class Row>
auto one(const R& rep, const Row& row, std::string_view setting)
    -> Built<typename decltype(made(rep, row))::value_type> {
    auto g = made(rep, row);
    if (!g) {
        return std::unexpected(
            brenvald::text::fill("invalid setting `{}`: {}", setting, g.error()));
    }
    return std::move(*g);
}

}  // namespace

Built<std::vector<real::Reals>> given_genomes(const real::Real& rep, Rows rows) {
    return listed(rep, rows);
}
Built<std::vector<real::Reals>> given_genomes(const real::Real& rep, RealRows rows) {
    return listed(rep, rows);
}
Built<std::vector<integer::Integers>> given_genomes(const integer::Integer& rep, Rows rows) {
    return listed(rep, rows);
}
Built<std::vector<binary::Bits>> given_genomes(const binary::Binary& rep, Rows rows) {
    return listed(rep, rows);
}
Built<std::vector<permutation::Order>> given_genomes(const permutation::Permutation& rep,
                                                     Rows rows) {
    return listed(rep, rows);
}
Built<std::vector<adaptive::AdaptiveReals>> given_genomes(const adaptive::AdaptiveReal& rep,
                                                          Rows rows) {
    return listed(rep, rows);
}

Built<std::vector<brenvald::gp::tree::Tree>> given_trees(Rows rows) {
    std::vector<brenvald::gp::tree::Tree> out;
    out.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto* tree = std::get_if<brenvald::gp::tree::Tree>(&rows[i]);
        if (tree == nullptr) {
            return std::unexpected(brenvald::text::fill(
                "invalid setting `initial_genomes`: row {}: {}", i,
                wrong_sort(rows[i], "a bv.gp.Gp of trees")));
        }
        out.push_back(*tree);
    }
    return out;
}

Built<real::Reals> given_genome(const real::Real& rep, const std::vector<double>& genes,
                                std::string_view setting) {
    return one(rep, genes, setting);
}
Built<real::Reals> given_genome(const real::Real& rep, const cfg::InitialGenome& g,
                                std::string_view setting) {
    return one(rep, g, setting);
}
Built<integer::Integers> given_genome(const integer::Integer& rep, const cfg::InitialGenome& g,
                                      std::string_view setting) {
    return one(rep, g, setting);
}
Built<binary::Bits> given_genome(const binary::Binary& rep, const cfg::InitialGenome& g,
                                 std::string_view setting) {
    return one(rep, g, setting);
}
Built<permutation::Order> given_genome(const permutation::Permutation& rep,
                                       const cfg::InitialGenome& g, std::string_view setting) {
    return one(rep, g, setting);
}
Built<adaptive::AdaptiveReals> given_genome(const adaptive::AdaptiveReal& rep,
                                            const cfg::InitialGenome& g,
                                            std::string_view setting) {
    return one(rep, g, setting);
}

}  // namespace brenvald::assemble::builders
