/*
 * Turns rows given by the user into start genomes, or into a message that says which row or gene
 * does not fit. The overloads of `made` do the conversion, one for each kind of genome, and pass
 * the result through `valid`, which asks the representation itself. Two paths lead there:
 * given_genomes and given_genome return the genomes for a run, while start_problem reads JSON text
 * and returns just the first complaint. Since both share `made`, a fixed-length row is refused
 * with the same reason on either path. Trees and networks go round `made` and are checked here for
 * little more than their sort.
 */
#include "assemble/initial.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "algorithm/builder.hpp"
#include "config/genome.hpp"
#include "json/read.hpp"
#include "methods/neat/algorithm.hpp"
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

// What a given row is, as a refusal names it.
enum class Sort : std::uint8_t { numbers, bits, tree, network };

// Never answers Sort::network: a network has no place in the row's variant as read here, so
// callers test Given::network first. Whatever is neither a tree nor bits counts as numbers.
Sort sort_of(const cfg::InitialGenome& g) {
    if (std::holds_alternative<brenvald::gp::tree::Tree>(g)) return Sort::tree;
    if (std::holds_alternative<std::vector<bool>>(g)) return Sort::bits;
    return Sort::numbers;
}

// A row of one sort given for a genome (its class, as the package names it) of another.
Reason wrong_sort(Sort sort, std::string_view genome) {
    // Indexed by the enumerator's value, so the order must match Sort: Sort::tree is 2 and picks
    // "a tree". A new sort needs its text at the same position.
    constexpr std::string_view sorts[] = {"a list of numbers", "true and false", "a tree",
                                          "a network"};
    return brenvald::text::fill("{}, but the genome is {}", sorts[static_cast<std::size_t>(sort)],
                                genome);
}

Reason wrong_sort(const cfg::InitialGenome& g, std::string_view genome) {
    return wrong_sort(sort_of(g), genome);
}

constexpr std::string_view GP_SHOWN = "a bv.gp.Gp of trees";

// An invalid genome gives its bare reason, because the callers put the setting and row in front;
// other errors give their full text.
Reason reason_of(const brenvald::Error& e) {
    if (const auto* g = e.get_if<brenvald::error::InvalidGenome>()) return g->reason;
    return e.text();
}

std::expected<void, Reason> checked(const brenvald::Status& s) {
    if (s) return {};
    return std::unexpected(reason_of(s.error()));
}

// The last step of each `made`: the representation checks the finished genome, and the genome is
// returned unchanged when it passes.
template <class G>
std::expected<G, Reason> valid(const auto& rep, G genome) {
    if (auto ok = checked(brenvald::algorithm::check_start(rep, genome)); !ok) {
        return std::unexpected(ok.error());
    }
    return genome;
}

// Whole values that a double holds exactly.
bool whole(double x) { return std::abs(x) <= 0x1p53 && x == std::trunc(x); }

// For rows that are already plain numbers, where no wrong sort can occur.
std::expected<real::Reals, Reason> made(const real::Real& rep, const std::vector<double>& genes) {
    return valid(rep, real::Reals(genes));
}

std::expected<real::Reals, Reason> made(const real::Real& rep, const cfg::InitialGenome& g) {
    const auto* genes = std::get_if<std::vector<double>>(&g);
    if (genes == nullptr) return std::unexpected(wrong_sort(g, "bv.Real"));
    return made(rep, *genes);
}

std::expected<integer::Integers, Reason> made(const integer::Integer& rep,
                                              const cfg::InitialGenome& g) {
    const auto* genes = std::get_if<std::vector<double>>(&g);
    if (genes == nullptr) return std::unexpected(wrong_sort(g, "bv.Integer"));
    // Integers held in `whole` are used as they are and the doubles are not read. Past 2^53 this
    // matters: 2^53 + 1 has no double of its own and would come back as a neighbour.
    if (!g.whole.empty()) return valid(rep, integer::Integers(g.whole));
    integer::Integers out;
    out.genes.reserve(genes->size());
    for (double x : *genes) {
        // NaN and the infinities fail this test too, since neither compares as at most 2^53 in
        // size. What passes fits in 64 bits, so the cast below is exact.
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
    // True and false are taken directly; a list of numbers is accepted as well, provided each is
    // exactly 0 or 1.
    if (const auto* bits = std::get_if<std::vector<bool>>(&g)) {
        return valid(rep, binary::Bits::from_bools(*bits));
    }
    const auto* genes = std::get_if<std::vector<double>>(&g);
    if (genes == nullptr) return std::unexpected(wrong_sort(g, "bv.Binary"));
    std::vector<bool> bits;
    bits.reserve(genes->size());
    for (double x : *genes) {
        // NaN differs from both and is refused. `bits.size()` is the index of the gene at hand, as
        // one bit is added per gene.
        if (x != 0.0 && x != 1.0) {
            return std::unexpected(brenvald::text::fill("gene {} is {}, not 0 or 1", bits.size(),
                                                        brenvald::text::plain(x)));
        }
        bits.push_back(x == 1.0);
    }
    return valid(rep, binary::Bits::from_bools(bits));
}

std::expected<permutation::Order, Reason> made(const permutation::Permutation& rep,
                                               const cfg::InitialGenome& g) {
    const auto* genes = std::get_if<std::vector<double>>(&g);
    if (genes == nullptr) return std::unexpected(wrong_sort(g, "bv.Permutation"));
    // With the length right, n entries that are whole, from 0 to n - 1 and all different must be a
    // full permutation, which is what the loop goes on to establish.
    if (genes->size() != rep.len()) {
        return std::unexpected(
            brenvald::text::fill("expected {} genes, got {}", rep.len(), genes->size()));
    }
    // Each entry named by its gene, before the order is made of them.
    const std::size_t n = genes->size();
    std::vector<std::size_t> entries;
    entries.reserve(n);
    std::vector<bool> seen(n, false);
    for (double x : *genes) {
        const std::size_t i = entries.size();
        // Must come before the cast and the look into `seen`, as a negative, fractional or too
        // large value would be no valid index. The `n - 1` in the message cannot wrap, because the
        // loop body runs only when there is at least one gene.
        if (!whole(x) || x < 0.0 || x >= static_cast<double>(n)) {
            return std::unexpected(
                brenvald::text::fill("gene {} is {}, not a whole number from 0 to {}", i,
                                     brenvald::text::plain(x), n - 1));
        }
        const auto v = static_cast<std::size_t>(x);
        // For [0, 2, 2] with n = 3 the first two genes mark 0 and 2; at i = 2 the entry is found
        // marked and the message reads "gene 2 is 2, which an earlier gene is too".
        if (seen[v]) {
            return std::unexpected(
                brenvald::text::fill("gene {} is {}, which an earlier gene is too", i, v));
        }
        seen[v] = true;
        entries.push_back(v);
    }
    auto order = permutation::Order::make(std::move(entries));
    if (!order) return std::unexpected(reason_of(order.error()));
    return valid(rep, std::move(*order));
}

std::expected<adaptive::AdaptiveReals, Reason> made(const adaptive::AdaptiveReal& rep,
                                                    const cfg::InitialGenome& g) {
    const auto* genes = std::get_if<std::vector<double>>(&g);
    if (genes == nullptr) return std::unexpected(wrong_sort(g, "bv.AdaptiveReal"));
    // The row gives the genes alone; the step comes from the representation's initial step.
    return valid(rep, adaptive::AdaptiveReals(*genes, rep.initial_step()));
}

// Converts the rows in order and stops at the first that fails, naming it by its index from 0. The
// `rows[0]` in the return type is never evaluated, so an empty list is fine and gives an empty
// result. The overloads of `made` must stand above this template: a later one in this namespace
// would not be found for these argument types.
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

// The single-genome counterpart of `listed`: the message names the caller's setting and carries no
// row index.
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
// Picks the `made` for plain numbers, so these rows skip the test of their sort.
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

// There is no representation to ask here, so a row only has to be a tree; its content is not
// looked at. The trees are copied, and the rows stay as they were.
Built<std::vector<brenvald::gp::tree::Tree>> given_trees(Rows rows) {
    std::vector<brenvald::gp::tree::Tree> out;
    out.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto* tree = std::get_if<brenvald::gp::tree::Tree>(&rows[i]);
        if (tree == nullptr) {
            return std::unexpected(brenvald::text::fill(
                "invalid setting `initial_genomes`: row {}: {}", i, wrong_sort(rows[i], GP_SHOWN)));
        }
        out.push_back(*tree);
    }
    return out;
}

// As with the lists, plain numbers and a row of any sort each have their own overload for a Real
// genome.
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

namespace {

// A given row read as the settings reader reads it, with the two forms the reader
// leaves to others named: a network (a record with connections) and an empty row,
// which fits no genome of numbers; none when the reader refuses it.
struct Given {
    // Empty exactly when `network` is true, so `network` must be tested before this is
    // dereferenced.
    std::optional<cfg::InitialGenome> row;
    bool network = false;
};

// The two special forms are caught before the reader sees the value. An empty array becomes an
// empty list of numbers, so a permutation of length 3 answers "expected 3 genes, got 0".
std::optional<Given> given_of(const brenvald::json::Value& v) {
    namespace json = brenvald::json;
    if (v.kind() == json::Kind::object && v.find("connections")) return Given{{}, true};
    if (v.kind() == json::Kind::array && v.size() == 0) {
        return Given{cfg::InitialGenome(std::vector<double>{}), false};
    }
    auto row = json::from_value<cfg::InitialGenome>(v);
    if (!row) {
        // A record that is not a tree is still given where a genome of numbers belongs.
        if (v.kind() == json::Kind::object) {
            // The empty tree only stands for the sort: sort_of then says tree, and a genome of
            // numbers refuses the row as one. A genome of trees raises no complaint about it here.
            return Given{cfg::InitialGenome(brenvald::gp::tree::Tree{}), false};
        }
        // Neither a record nor a readable list: `problem` then has no complaint.
        return std::nullopt;
    }
    return Given{std::move(*row), false};
}

// Runs the same conversion as a run would, keeps the reason and drops the genome. The network test
// comes before `*g.row`, which is empty for a network.
template <class R>
std::optional<Reason> fixed_length_problem(const brenvald::Result<R>& rep, const Given& g,
                                           std::string_view genome) {
    if (!rep) return std::nullopt;  // the run names a genome it cannot build
    if (g.network) return wrong_sort(Sort::network, genome);
    if (auto made_ = made(*rep, *g.row); !made_) return made_.error();
    return std::nullopt;
}

std::optional<Reason> network_problem(const brenvald::json::Value& v, const Given& g,
                                      const cfg::genome::Network& genome) {
    constexpr std::string_view shown = "bv.NetworkGenome";
    if (!g.network) return wrong_sort(sort_of(*g.row), shown);
    // Its genes are the run's to judge; its counts are judged here.
    const auto inputs = v.find("inputs");
    const auto outputs = v.find("outputs");
    // Counts that are absent or not unsigned integers raise no complaint here; only a pair of
    // readable counts is compared with the genome's.
    if (!inputs || !outputs || inputs->kind() != brenvald::json::Kind::u64 ||
        outputs->kind() != brenvald::json::Kind::u64) {
        return std::nullopt;
    }
    return brenvald::neat::counts_fault(inputs->u64(), outputs->u64(), genome.inputs,
                                        genome.outputs);
}

// Judges one row against the genome's record. The visit picks the branch at compile time by the
// record's type, and a fixed-length genome has its representation built anew from the record for
// each row.
std::optional<Reason> problem(const cfg::Genome& genome, const brenvald::json::Value& v) {
    auto g = given_of(v);
    if (!g) return std::nullopt;
    return std::visit(
        [&](const auto& k) -> std::optional<Reason> {
            using K = std::remove_cvref_t<decltype(k)>;
            if constexpr (std::same_as<K, cfg::genome::Real>) {
                return fixed_length_problem(real::Real::make(k.bounds), *g, "bv.Real");
            } else if constexpr (std::same_as<K, cfg::genome::Integer>) {
                return fixed_length_problem(integer::Integer::make(k.bounds), *g, "bv.Integer");
            } else if constexpr (std::same_as<K, cfg::genome::Binary>) {
                return fixed_length_problem(binary::Binary::make(k.length), *g, "bv.Binary");
            } else if constexpr (std::same_as<K, cfg::genome::Permutation>) {
                return fixed_length_problem(permutation::Permutation::make(k.length), *g,
                                            "bv.Permutation");
            } else if constexpr (std::same_as<K, cfg::genome::AdaptiveReal>) {
                return fixed_length_problem(adaptive::AdaptiveReal::make(k.bounds, k.initial_step),
                                            *g, "bv.AdaptiveReal");
            } else if constexpr (std::same_as<K, cfg::genome::Network>) {
                return network_problem(v, *g, k);
            } else {
                // A tree is judged against the primitives when the run is built.
                if (g->network) return wrong_sort(Sort::network, GP_SHOWN);
                // The row can be dereferenced because a network has already returned on the line
                // above.
                if (sort_of(*g->row) != Sort::tree) return wrong_sort(*g->row, GP_SHOWN);
                return std::nullopt;
            }
        },
        static_cast<const cfg::Genome::variant&>(genome));
}

}  // namespace

// Returns the index, from 0, and the reason of the first row that does not fit. An empty result is
// no proof that the rows will do: it also comes back when the genome or the rows cannot be parsed,
// when the rows are not an array, and for what is left to the run to judge.
std::optional<std::pair<std::size_t, std::string>> start_problem(std::string_view genome,
                                                                 std::string_view rows) {
    auto record = cfg::parse_genome(genome);
    if (!record) return std::nullopt;
    auto doc = brenvald::json::parse(rows);
    if (!doc || doc->root().kind() != brenvald::json::Kind::array) return std::nullopt;
    std::size_t i = 0;
    for (brenvald::json::Value v : doc->root().elements()) {
        // A row without a complaint, even one the reader could not read, still counts towards `i`,
        // so the index matches the position in the user's list.
        if (auto reason = problem(*record, v)) return std::pair{i, std::move(*reason)};
        ++i;
    }
    return std::nullopt;
}

}  // namespace brenvald::assemble::builders
