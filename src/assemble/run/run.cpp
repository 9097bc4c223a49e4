// A run from its settings: the built-in problem read and checked against the
// settings, the run's context, and the dispatch on the genome kind to the
// entry of that kind (dispatch.hpp), which picks the builder and driver of
// the algorithm.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "methods/neat/builder.hpp"
#include "assemble/run/dispatch.hpp"
#include "json/value.hpp"
#include "text/fill.hpp"

namespace brenvald::assemble {

// The fallback for a host that supplies no fitness of its own. Getting here is a programming error
// and not a bad setting, so it throws Bug instead of returning a refusal.
template <class G>
std::unique_ptr<engine::FitnessFunction<G>> GenomeHost<G>::fitness() {
    throw Bug("a run without a built-in problem evaluates with the host's fitness");
}

template <class G>
std::unique_ptr<multi::engine::MultiFitnessFunction<G>> GenomeHost<G>::multi_fitness(
    std::size_t) {
    throw Bug("a run without a built-in problem evaluates with the host's fitness");
}

// The two member templates above are defined in this file only, so a genome type used elsewhere
// needs its instantiation in this list or the program won't link.
template class GenomeHost<Reals>;
template class GenomeHost<AdaptiveReals>;
template class GenomeHost<Integers>;
template class GenomeHost<Order>;
template class GenomeHost<Bits>;
template class GenomeHost<Network>;
template class GenomeHost<Tree>;

namespace {

// One instance per genome type, made on the first call and kept until the program ends, so the
// returned reference stays valid and is shared by all runs that use the default.
template <class G>
GenomeHost<G>& default_host() {
    static GenomeHost<G> host;
    return host;
}

}  // namespace

// The empty tag argument carries only the genome type and selects the overload. These defaults
// lead to hosts whose fitness calls throw.
GenomeHost<Reals>& Host::genome_host(std::type_identity<Reals>) { return default_host<Reals>(); }
GenomeHost<AdaptiveReals>& Host::genome_host(std::type_identity<AdaptiveReals>) {
    return default_host<AdaptiveReals>();
}
GenomeHost<Integers>& Host::genome_host(std::type_identity<Integers>) {
    return default_host<Integers>();
}
GenomeHost<Order>& Host::genome_host(std::type_identity<Order>) { return default_host<Order>(); }
GenomeHost<Bits>& Host::genome_host(std::type_identity<Bits>) { return default_host<Bits>(); }
GenomeHost<Network>& Host::genome_host(std::type_identity<Network>) {
    return default_host<Network>();
}
GenomeHost<Tree>& Host::genome_host(std::type_identity<Tree>) { return default_host<Tree>(); }

std::string_view class_name(const cfg::Algorithm& a) {
    // The variant's index is used as the position in the registry, so the entries must keep the
    // order of the variant's alternatives, or an algorithm would be given another one's name.
    return cfg::registry::entries[a.index()].class_name;
}

// The objective count of a multi-objective algorithm, after its operators.
std::optional<std::string> objective_count(std::size_t objectives) {
    // Both ends are allowed: 2 and 6 pass, 1 and 7 are refused. An empty result means accepted.
    if (objectives < 2 || objectives > 6) {
        return text::fill("multi-objective algorithms take 2 to 6 objectives, not {}", objectives);
    }
    return std::nullopt;
}

// The arguments a run of several objectives has no use for, when given.
std::optional<std::string> single_objective_argument(const Context& ctx) {
    // Only the first argument found is reported, in the order of the tests: with both control and
    // gradient given, the message names `control`.
    std::string_view name;
    if (ctx.host.has_control()) {
        name = "control";
    } else if (ctx.host.has_on_stage()) {
        name = "on_stage";
    } else if (ctx.host.has_on_stage_finished()) {
        name = "on_stage_finished";
    } else if (ctx.gradient) {
        name = "gradient";
    } else if (ctx.combined_gradient) {
        name = "combined_gradient";
    } else if (ctx.constraints != 0) {
        name = "constraints";
    } else {
        return std::nullopt;
    }
    return text::fill("`{}` is for single-objective runs", name);
}

namespace {

// A representation, or its error rendered under its owner's name.
template <class R>
Built<R> representation(Result<R> made, std::string_view owner) {
    if (!made) return refuse(errors::message(std::move(made.error()), owner));
    return std::move(*made);
}

// The genome's representation made, then the algorithm run on it by the
// entry of its kind.
Finished by_genome(cfg::Genome genome_settings, cfg::Algorithm settings, Context& ctx) {
    return std::visit(
        [&](auto& g) -> Finished {
            using S = std::remove_cvref_t<decltype(g)>;
            if constexpr (std::is_same_v<S, cfg::genome::Binary>) {
                return with_operators(
                    BINARY,
                    representation(genome::binary::Binary::make(g.length), "Binary"),
                    std::move(settings), ctx);
            } else if constexpr (std::is_same_v<S, cfg::genome::Integer>) {
                auto rep = representation(genome::integer::Integer::make(g.bounds), "Integer");
                // Bo doesn't go through with_operators, which takes the representation with its
                // possible refusal, so that refusal has to be handled here before the value is
                // moved out.
                if (auto* record = std::get_if<cfg::Bo>(&settings)) {
                    if (!rep) return refuse(std::move(rep.error()));
                    return run_bo(std::move(*rep), *record, ctx);
                }
                return with_operators(INTEGER, std::move(rep), std::move(settings), ctx);
            } else if constexpr (std::is_same_v<S, cfg::genome::Real>) {
                return real_algorithm(representation(genome::real::Real::make(g.bounds), "Real"),
                                      std::move(settings), ctx);
            } else if constexpr (std::is_same_v<S, cfg::genome::Permutation>) {
                return with_operators(
                    PERMUTATION,
                    representation(genome::permutation::Permutation::make(g.length), "Permutation"),
                    std::move(settings), ctx);
            } else if constexpr (std::is_same_v<S, cfg::genome::AdaptiveReal>) {
                // Made in two steps: the bounds are checked as a plain real vector, a refusal
                // there being worded for Real, and only a good vector is moved on to be joined
                // with the initial step, whose refusal is worded for AdaptiveReal.
                auto real = representation(genome::real::Real::make(g.bounds), "Real");
                Built<genome::adaptive::AdaptiveReal> rep =
                    real ? representation(
                               genome::adaptive::AdaptiveReal::make(std::move(*real), g.initial_step),
                               "AdaptiveReal")
                         : refuse(std::move(real.error()));
                return with_operators(ADAPTIVE, std::move(rep), std::move(settings), ctx);
            } else if constexpr (std::is_same_v<S, cfg::genome::Network>) {
                // This test must stay ahead of the std::get below, which would throw for another
                // algorithm instead of giving the user a message.
                if (!std::holds_alternative<cfg::Neat>(settings)) {
                    return refuse("a network genome is Neat's: use bv.Neat");
                }
                auto built = unlocked(ctx, [&] {
                    return builders::build_neat(g, std::get<cfg::Neat>(settings),
                                                ctx.objectives.size(), direction(ctx));
                });
                if (!built) return refuse(std::move(built.error()));
                return generational(std::move(*built), ctx, control::NeatSettings{});
            } else {
                // Takes whichever genome kind is left, so a kind added to the variant needs its
                // own branch above unless run_trees accepts it.
                return run_trees(std::move(g), std::move(settings), ctx);
            }
        },
        static_cast<cfg::Genome::variant&>(genome_settings));
}

// The genes a real genome setting gives, none for the other kinds.
std::optional<std::size_t> real_genes(const cfg::Genome& g) {
    // Plain and adaptive real genomes count alike, one gene per entry of the bounds, so both are
    // accepted where a message asks for a Real genome.
    if (const auto* r = std::get_if<cfg::genome::Real>(&g)) return r->bounds.size();
    if (const auto* r = std::get_if<cfg::genome::AdaptiveReal>(&g)) return r->bounds.size();
    return std::nullopt;
}

// A problem's genome: bits of its length, or real genes of its dimensions.
std::optional<std::string> genome_refusal(std::string_view name, std::uint64_t size, bool bits,
                                          const cfg::Genome& g) {
    if (bits) {
        const auto* b = std::get_if<cfg::genome::Binary>(&g);
        // The kind is tested before the size, since the length can be read only from a Binary
        // genome. A problem of 20 bits with a genome of 16 is refused with both numbers in the
        // message.
        if (b == nullptr) return text::fill("{} needs a Binary genome", name);
        if (b->length != size) {
            return text::fill("{} has {} bits, but the genome has {}", name, size, b->length);
        }
        return std::nullopt;
    }
    const auto genes = real_genes(g);
    if (!genes) return text::fill("{} needs a Real genome", name);
    if (*genes != size) {
        return text::fill("{} has {} dimensions, but the genome has {} genes", name, size, *genes);
    }
    return std::nullopt;
}

// A balance problem when `text` is a JSON object whose "type" is
// "balance", checked against the settings; nothing for any other text.
std::expected<std::optional<brenvald::assemble::tasks::Balance>, std::string> read_balance(
    std::string_view text, const cfg::Run& r) {
    // There are three outcomes: a balance problem, an error, or an empty success meaning that the
    // text is something else. Text that isn't valid JSON counts as the last, which leaves its
    // message to the parser in read_problem.
    auto doc = json::parse(text);
    if (!doc) return std::nullopt;
    const auto root = doc->root();
    if (root.kind() != json::Kind::object) return std::nullopt;
    const auto type = root.find("type");
    if (!type || type->kind() != json::Kind::string || type->string() != "balance") {
        return std::nullopt;
    }
    // From here the text is known to be meant as a balance problem, so a failure is a refusal and
    // no longer a reason to try another parser.
    auto balance = brenvald::assemble::tasks::Balance::parse(text);
    if (!balance) return refuse(std::move(balance.error()));
    // The count comes first because the next test reads objectives[0], which needs at least one
    // element.
    if (r.objectives.size() != 1) {
        return refuse("Balance has one objective: use a single-objective algorithm");
    }
    if (r.objectives[0] != cfg::Objective::maximize) {
        return refuse("Balance maximizes its fitness: pass objective=\"maximize\" (the default)");
    }
    // The genome is the network's weight vector, one gene per weight: a network of 10 parameters
    // accepts 10 genes and refuses 9.
    const std::size_t weights = balance->network().parameters();
    const auto genes = real_genes(r.genome);
    if (!genes) {
        return refuse(text::fill("Balance needs a Real genome of {} genes, the network's weights",
                                 weights));
    }
    if (*genes != weights) {
        return refuse(text::fill("the network has {} weights, but the genome has {} genes",
                                 weights, *genes));
    }
    return std::move(*balance);
}

// Reads a built-in problem and checks it against the settings: its objective
// count and directions, then its genome kind and size.
std::expected<brenvald::assemble::problems::Problem, std::string> read_problem(
    std::string_view text, const cfg::Run& r) {
    namespace bp = brenvald::assemble::problems;
    auto built = bp::parse(text);
    if (!built) return refuse(std::move(built.error()));
    const std::size_t count = r.objectives.size();
    // One maximized direction is enough to make this true. For a run of one objective it is simply
    // that objective's direction.
    const bool maximizes = std::ranges::any_of(
        r.objectives, [](cfg::Objective o) { return o == cfg::Objective::maximize; });
    // Problems of several objectives are checked in full and returned inside this block, so the
    // code after it deals with one objective only.
    if (const auto* multi = std::get_if<bp::MultiConfig>(&built->kind)) {
        const auto [name, size, bits] = bp::name_and_dimensions(*multi);
        const std::uint64_t m = bp::objectives(*multi);
        // A count of one gets its own message, since the remedy is another kind of algorithm. Any
        // other mismatch, such as 2 objectives for a problem of 3, names both counts.
        if (count == 1) {
            return refuse(
                text::fill("{} has {} objectives: use a multi-objective algorithm", name, m));
        }
        if (count != m) {
            return refuse(
                text::fill("{} has {} objectives, but the algorithm has {}", name, m, count));
        }
        if (maximizes) return refuse(text::fill("{} minimizes its objectives", name));
        if (auto refused = genome_refusal(name, size, bits, r.genome)) {
            return refuse(std::move(*refused));
        }
        return std::move(*built);
    }
    const auto* binary = std::get_if<bp::BinaryOwned>(&built->kind);
    const auto* integer = std::get_if<bp::IntegerOwned>(&built->kind);
    const auto* continuous = std::get_if<brenvald::problems::Owned>(&built->kind);
    // The last case dereferences `continuous` without a test, so it relies on the problem being
    // one of these three once the multi case has returned. A new kind of problem needs its own
    // test before this line.
    const std::string_view name = binary    ? (*binary)->name()
                                  : integer ? (*integer)->name()
                                            : (*continuous)->name();
    if (count != 1) {
        return refuse(text::fill("{} has one objective: use a single-objective algorithm", name));
    }
    std::optional<std::string> refused;
    if (binary) {
        // Every bit-string problem maximizes.
        if (!maximizes) {
            return refuse(text::fill(
                "{} maximizes its objective: pass objective=\"maximize\" (the problem's objective)",
                name));
        }
        // Binary and continuous problems leave their genome check in `refused`, which is read once
        // after the branches. The integer branch returns its refusals directly.
        refused = genome_refusal(name, (*binary)->binary().len(), true, r.genome);
    } else if (maximizes) {
        return refuse(text::fill(
            "{} minimizes its objective: pass objective=\"minimize\" (the problem's objective)",
            name));
    } else if (integer) {
        const std::size_t size = (*integer)->integer().len();
        // Integer genomes are compared here because genome_refusal knows only bits and real genes.
        const auto* g = std::get_if<cfg::genome::Integer>(&r.genome);
        if (g == nullptr) return refuse(text::fill("{} needs an Integer genome", name));
        if (g->bounds.size() != size) {
            return refuse(text::fill("{} has {} dimensions, but the genome has {} genes", name,
                                     size, g->bounds.size()));
        }
    } else {
        refused = genome_refusal(name, (*continuous)->genes(), false, r.genome);
    }
    if (refused) return refuse(std::move(*refused));
    return std::move(*built);
}

}  // namespace

std::expected<Problems, std::string> read_problems(std::string_view text,
                                                   const config::Run& settings) {
    // At most one of the two members is filled. Balance is tried first, and the general parser
    // sees the text only when it was not recognised as one.
    Problems out;
    auto balance = read_balance(text, settings);
    // An error ends the reading, while a success holding nothing goes on to read_problem.
    if (!balance) return refuse(std::move(balance.error()));
    out.balance = std::move(*balance);
    if (out.balance) return out;
    auto problem = read_problem(text, settings);
    if (!problem) return refuse(std::move(problem.error()));
    out.problem = std::move(*problem);
    return out;
}

Finished run(Request request, Host& host) {
    cfg::Run& r = request.settings;
    // The directions are converted here, before the genome and the algorithm are moved out of the
    // settings at the end. Later steps read them from the context.
    Context ctx(r.stop, host, std::move(request.abort), builders::directions(r.objectives));
    ctx.parallel = request.parallel;
    ctx.population = request.population;
    ctx.checkpoints = std::move(request.checkpoints);
    ctx.tree_fitness = request.tree_fitness;
    ctx.gradient = request.gradient;
    ctx.combined_gradient = request.combined_gradient;
    ctx.constraints = request.constraints;
    ctx.calls_per_evaluation = request.calls_per_evaluation;
    ctx.watch_not_finite = request.watch_not_finite;
    // The context gets pointers into the caller's Problems and no copies, so that object must stay
    // alive and unmoved until the run returns. At most one of the four problem pointers is set, by
    // the kind held. Without problems this block sets nothing.
    if (const Problems* p = request.problems) {
        if (p->problem) {
            const auto& kind = p->problem->kind;
            if (const auto* owned = std::get_if<brenvald::problems::Owned>(&kind)) {
                ctx.problem = owned->get();
            } else if (const auto* owned =
                           std::get_if<brenvald::assemble::problems::IntegerOwned>(&kind)) {
                ctx.integer_problem = owned->get();
            } else if (const auto* owned =
                           std::get_if<brenvald::assemble::problems::BinaryOwned>(&kind)) {
                ctx.binary_problem = owned->get();
            } else if (const auto* multi =
                           std::get_if<brenvald::assemble::problems::MultiConfig>(&kind)) {
                ctx.multi_problem = multi;
            }
        }
        if (p->balance) ctx.balance = &*p->balance;
    }
    // Comes last because it moves the genome and the algorithm out of the settings: whatever the
    // context needs from them has to be taken before.
    return by_genome(std::move(r.genome), std::move(r.algorithm), ctx);
}

// The entry for settings and problem given as text: it parses and checks both, then hands a filled
// request to the overload above. A refusal at either step returns before the host is used.
Finished run(std::string_view settings, std::optional<std::string_view> problem, Host& host) {
    auto read = cfg::read_settings(settings);
    if (!read) return refuse(cfg::message(read.error()));
    std::optional<Problems> problems;
    if (problem) {
        // Has to run before read->run is moved into the request, since the check compares the
        // problem with the genome and the objectives held there.
        auto checked = read_problems(*problem, read->run);
        if (!checked) return refuse(std::move(checked.error()));
        problems = std::move(*checked);
    }
    Request request;
    request.settings = std::move(read->run);
    request.checkpoints.settings = std::move(read->text);
    // The request borrows this local, which lives until the call below has returned.
    if (problems) request.problems = &*problems;
    return run(std::move(request), host);
}

}  // namespace brenvald::assemble
