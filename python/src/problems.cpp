// The problem functions: evaluate, constraints, problem_info and
// optimal_front on a built-in problem described in JSON.
#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <algorithm>
#include <span>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "arguments.hpp"
#include "assemble/problem/config.hpp"
#include "attach.hpp"
#include "module_items.hpp"
#include "multi/problems/engineering.hpp"
#include "native/gene_rows.hpp"
#include "overloaded.hpp"
#include "problems/engineering.hpp"
#include "problems/registry.hpp"
#include "problems/transform.hpp"
#include "problems_multi.hpp"
#include "text/fill.hpp"

namespace binding {

namespace {

namespace nb = nanobind;
namespace text = brenvald::text;
using brenvald::assemble::problems::BinaryOwned;
using brenvald::assemble::problems::BinaryProblem;
using brenvald::assemble::problems::IntegerOwned;
using brenvald::assemble::problems::IntegerProblem;
using brenvald::genome::binary::Bits;
using brenvald::genome::real::Reals;
using brenvald::problems::DynProblem;
using brenvald::problems::Evaluation;
using brenvald::problems::Owned;

using brenvald::overloaded;

// The description's text, copied out of the str.
std::string problem_text(PyObject* value) {
    // The copy lets the callers go on using the text while detached, when the Python str must not
    // be touched.
    nb::str s = str_argument(value, "problem", Naming::message);
    Py_ssize_t size = 0;
    // The buffer belongs to the str, so `s` must live until the copy is made. The explicit size
    // keeps embedded NUL characters, and a str with a lone surrogate has no UTF-8 form and raises
    // here.
    const char* data = PyUnicode_AsUTF8AndSize(s.ptr(), &size);
    if (!data) throw nb::python_error();
    return std::string(data, static_cast<std::size_t>(size));
}

brenvald::assemble::problems::Problem parsed(const std::string& text) {
    // Drawing a large rotation takes a while; it needs no interpreter.
    auto p = [&] {
        // The lambda bounds the detachment: the thread is attached again when it returns, before
        // value_error raises a Python exception.
        Detached unlocked;
        return brenvald::assemble::problems::parse(text);
    }();
    if (!p) value_error(p.error());
    return std::move(*p);
}

nb::object float64_vector_of(std::span<const double> values) {
    double* data = nullptr;
    nb::object out = new_float64_vector(values.size(), data);
    std::copy(values.begin(), values.end(), data);
    return out;
}

bool has_constraints(const DynProblem& p) {
    // Evaluates the constraints at the all-zero genome just to see whether there are any. The
    // values are ignored, so it does not matter whether zero lies within the bounds.
    const auto c = p.constraints(Reals(brenvald::assemble::problems::zeros(p.genes())));
    return !c.inequalities.empty() || !c.equalities.empty();
}

// Rows per stretch of evaluation between two looks for a signal.
std::size_t stretch(std::size_t genes) {
    // About 2^20 genes per stretch: 10 genes give 104857 rows, and 2^21 genes would give 0, which
    // the outer max raises to 1 so that in_stretches advances. The inner max avoids a division by
    // zero.
    return std::max<std::size_t>(1, (std::size_t{1} << 20) / std::max<std::size_t>(genes, 1));
}

// The values, and with constraints the violations too (NaN where the value is NaN).
nb::object scored(std::span<const Evaluation> out, bool constrained) {
    // The shape of the result depends on the problem and not on the rows: a constrained problem
    // gives a tuple even for zero rows.
    const std::size_t n = out.size();
    double* values = nullptr;
    nb::object v = new_float64_vector(n, values);
    for (std::size_t i = 0; i < n; ++i) values[i] = out[i].value;
    if (!constrained) return v;
    double* violations = nullptr;
    nb::object w = new_float64_vector(n, violations);
    for (std::size_t i = 0; i < n; ++i) {
        // A value differs from itself only when it is NaN. The violation then becomes that NaN, so
        // an invalid row cannot look feasible.
        violations[i] = out[i].value != out[i].value ? out[i].value : out[i].violation;
    }
    return nb::make_tuple(v, w);
}

// Calls evaluate(at, count) over the n rows a stretch at a time, detached,
// looking for a signal between two stretches.
template <class F>
void in_stretches(std::size_t n, std::size_t genes, F evaluate) {
    const std::size_t step = stretch(genes);
    for (std::size_t at = 0; at < n; at += step) {
        // The last stretch is cut to what is left: 250000 rows of 10 genes run as 104857, 104857
        // and 40286.
        const std::size_t k = std::min(step, n - at);
        {
            Detached unlocked;
            evaluate(at, k);
        }
        // Signal handlers are Python code, so this comes after the block that detaches. A nonzero
        // result means a handler raised, for example KeyboardInterrupt on Ctrl-C, and the
        // remaining rows are abandoned.
        if (PyErr_CheckSignals() != 0) throw nb::python_error();
    }
}

nb::object evaluate_real(const DynProblem& p, const ArrayData& m) {
    const std::size_t genes = p.genes();
    // One flat buffer, row after row with `genes` numbers each, which the subspan arithmetic below
    // relies on. It is a C++ copy, so the evaluation can read it while detached.
    const std::vector<double> data =
        checked(brenvald::assemble::problems::rows(p.name(), genes, view_of(m)));
    const bool constrained = has_constraints(p);
    const std::size_t n = m.rows();
    std::vector<Evaluation> out(n);
    in_stretches(n, genes, [&](std::size_t at, std::size_t k) {
        // The genome slice is scaled by genes and the result slice is not: with 3 genes, at = 2
        // and k = 4, it reads numbers 6 to 17 and writes results 2 to 5.
        p.evaluate_rows(std::span(data).subspan(at * genes, k * genes), genes,
                        std::span(out).subspan(at, k));
    });
    return scored(out, constrained);
}

nb::object evaluate_integer(const IntegerProblem& p, const ArrayData& m) {
    const std::size_t genes = p.integer().len();
    const auto rows =
        checked(brenvald::assemble::problems::integer_rows(p.name(), genes, view_of(m)));
    // Only the values are kept. Integer problems count as unconstrained throughout: constraints
    // returns an empty array for them and info_integer reports 0.
    std::vector<double> values(rows.size());
    {
        Detached unlocked;
        for (std::size_t i = 0; i < rows.size(); ++i) values[i] = p.evaluate(rows[i]).value;
    }
    return float64_vector_of(values);
}

nb::object evaluate_binary(const BinaryProblem& p, const ArrayData& m) {
    const std::size_t bits = p.binary().len();
    const std::vector<Bits> rows =
        checked(brenvald::assemble::problems::bit_rows(p.name(), bits, view_of(m)));
    // The same probe as has_constraints, with an all-zero bit string in place of a real genome.
    const auto probe = p.constraints(Bits::zeros(bits));
    const bool constrained = !probe.inequalities.empty() || !probe.equalities.empty();
    const std::size_t n = rows.size();
    std::vector<Evaluation> out(n);
    in_stretches(n, bits, [&](std::size_t at, std::size_t k) {
        brenvald::assemble::problems::evaluate_rows(p, std::span(rows).subspan(at, k),
                                                    std::span(out).subspan(at, k));
    });
    return scored(out, constrained);
}

nb::object evaluate(PyObject* problem, PyObject* genomes) {
    const std::string text = problem_text(problem);
    // Done before parsing, so an unsuitable genomes argument is reported ahead of an invalid
    // problem. The numbers themselves are read later, since converting arguments can run Python
    // code and parsing lets other threads run.
    const ArrayArgument a = float64_array(genomes, "genomes", 2, Naming::message);
    brenvald::assemble::problems::Problem p = parsed(text);
    // Read only now: no user code runs after this.
    const ArrayData m = read_array(a);
    // Each kind of problem needs a handler here: a new alternative in p.kind that none of these
    // lambdas accepts fails to compile. The references they take point into p, which outlives the
    // visit.
    return std::visit(
        overloaded{[&](const brenvald::assemble::problems::MultiConfig& c) {
                       return multi_evaluate(c, m);
                   },
                   [&](const Owned& real) { return evaluate_real(*real, m); },
                   [&](const IntegerOwned& integer) { return evaluate_integer(*integer, m); },
                   [&](const BinaryOwned& binary) { return evaluate_binary(*binary, m); }},
        p.kind);
}

nb::object constraints(PyObject* problem, PyObject* genome) {
    const std::string text = problem_text(problem);
    const ArrayData v = read_array(float64_array(genome, "genome", 1, Naming::message));
    // The genome is copied into C++ memory before parsed() detaches, so another thread that
    // changes the array during the parse has no effect on the result.
    std::vector<double> values(v.rows());
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = v.at(i);
    brenvald::assemble::problems::Problem p = parsed(text);
    return std::visit(
        overloaded{[&](const brenvald::assemble::problems::MultiConfig& c) {
                       return multi_constraints(c, values);
                   },
                   [&](const Owned& real) {
                       // The length is checked while `values` is still intact; two statements
                       // further on it is moved into the genome.
                       checked(brenvald::assemble::problems::check_length(
                           real->name(), real->genes(), values.size()));
                       const auto c = real->constraints(Reals(std::move(values)));
                       // Inequalities come first, then equalities, with no separator: two of the
                       // former and one of the latter give [g1, g2, h1]. The binary branch keeps
                       // the same order.
                       std::vector<double> all(c.inequalities);
                       all.insert(all.end(), c.equalities.begin(), c.equalities.end());
                       return float64_vector_of(all);
                   },
                   [&](const IntegerOwned& integer) {
                       checked(brenvald::assemble::problems::check_length(
                           integer->name(), integer->integer().len(), values.size()));
                       // The length is still checked for an integer problem, so a genome of the
                       // wrong size is an error and not an empty array.
                       return float64_vector_of({});
                   },
                   [&](const BinaryOwned& binary) {
                       // The numbers are turned into bits here, with the expected length passed
                       // along, so this branch needs no separate check_length.
                       const Bits x = checked(brenvald::assemble::problems::bit_string(
                           binary->name(), binary->binary().len(), values));
                       const auto c = binary->constraints(x);
                       std::vector<double> all(c.inequalities);
                       all.insert(all.end(), c.equalities.begin(), c.equalities.end());
                       return float64_vector_of(all);
                   }},
        p.kind);
}

// The shift, or the matrix and centre, of a shifted or rotated problem: the
// built transform holds the same values its seed derives.
void transformation(const DynProblem& p, nb::dict& d) {
    namespace transform = brenvald::problems::transform;
    // The run-time type decides which keys are added. For a problem that is neither shifted nor
    // rotated the dict stays as it was, so callers have to test for the keys.
    if (const auto* s = dynamic_cast<const transform::Shifted*>(&p)) {
        d["shift"] = float64_vector_of(s->shift());
    } else if (const auto* r = dynamic_cast<const transform::Rotated*>(&p)) {
        const std::size_t n = r->center().size();
        // The centre has one coordinate per gene, so its size also gives both sides of the square
        // matrix.
        d["matrix"] = owned_matrix(r->matrix(), n, n);
        d["center"] = float64_vector_of(r->center());
    }
}

// A list even for a single objective, holding the direction's name as its one element.
nb::list objectives_of(brenvald::fitness::Objective o) {
    nb::list objectives;
    const std::string_view direction = brenvald::fitness::objective_name(o);
    objectives.append(nb::str(direction.data(), direction.size()));
    return objectives;
}

// "optimum": None, or its value, its points as rows (through `rows`) and
// whether it is proven; every point must have n genes.
template <class O, class Rows>
nb::object optimum_of(std::string_view name, const std::optional<O>& o, std::size_t n,
                      Rows rows) {
    // No known optimum is reported as None rather than as a dict with empty fields.
    if (!o) return nb::none();
    // The points are flattened below into one buffer that is cut every n numbers. A single point
    // of another length would shift the rows after it, so it is refused first.
    for (const auto& point : o->points) {
        if (point.len() != n) {
            value_error(
                text::fill("{} has an optimal point of {} genes, not {}", name, point.len(), n));
        }
    }
    nb::dict opt;
    opt["value"] = nb::float_(o->value);
    // `rows` makes the array and so picks the element type: info_real passes owned_matrix and
    // info_integer owned_int64_matrix. It receives the flat numbers, the row count and the column
    // count.
    opt["solutions"] = rows(brenvald::assemble::problems::flatten(o->points), o->points.size(), n);
    opt["proven"] = nb::bool_(o->proven);
    return opt;
}

// A template, because the real, integer and binary callers pass different problem types; name() is
// all it asks of them. `genome` is the label callers see for the kind.
template <class P>
void name_and_genome(const P& p, const char* genome, nb::dict& d) {
    const std::string_view name = p.name();
    d["name"] = nb::str(name.data(), name.size());
    d["genome"] = nb::str(genome);
}

template <class P>
void references(const P& p, nb::dict& d) {
    const std::string_view ref = p.reference();
    d["reference"] = nb::str(ref.data(), ref.size());
    d["reference_url"] = text_or_none(p.reference_url());
}

void info_real(const DynProblem& p, nb::dict& d) {
    name_and_genome(p, "real", d);
    const std::size_t n = p.genes();
    nb::list bounds;
    for (std::size_t i = 0; i < n; ++i) {
        const auto r = p.gene_bounds(i);
        bounds.append(nb::make_tuple(r.lo, r.hi));
    }
    d["bounds"] = bounds;
    d["objectives"] = objectives_of(p.objective());
    // The same all-zero probe as in has_constraints, but here the number of constraints is wanted.
    const auto c = p.constraints(Reals(brenvald::assemble::problems::zeros(n)));
    d["constraints"] = nb::int_(c.inequalities.size() + c.equalities.size());
    // A numerical optimum (Michalewicz's) takes seconds at a million genes.
    const auto optimum = [&] {
        Detached unlocked;
        return p.optimum();
    }();
    d["optimum"] = optimum_of(p.name(), optimum, n, owned_matrix);
    references(p, d);
    transformation(p, d);
}

void info_integer(const IntegerProblem& p, nb::dict& d) {
    name_and_genome(p, "integer", d);
    const auto integer = p.integer();
    nb::list bounds;
    for (const auto& r : integer.bounds()) bounds.append(nb::make_tuple(r.lo, r.hi));
    d["bounds"] = bounds;
    d["objectives"] = objectives_of(p.objective());
    d["constraints"] = nb::int_(0);
    d["optimum"] = optimum_of(p.name(), p.optimum(), integer.len(), owned_int64_matrix);
    references(p, d);
}

// Python ints hold the full 64-bit range; values from 2^63 up would not fit an int64 array.
nb::list u64_list(std::span<const std::uint64_t> xs) {
    nb::list out;
    for (std::uint64_t x : xs) out.append(nb::int_(x));
    return out;
}

void info_binary(const BinaryProblem& p, const std::string& text, nb::dict& d) {
    name_and_genome(p, "binary", d);
    const std::size_t n = p.binary().len();
    nb::list bounds;
    // Each bit gets the pair (0, 1), so the bounds have one entry per gene, as for the other
    // genome kinds.
    for (std::size_t i = 0; i < n; ++i) bounds.append(nb::make_tuple(0, 1));
    d["bounds"] = bounds;
    d["objectives"] = objectives_of(p.objective());
    const auto c = p.constraints(Bits::zeros(n));
    d["constraints"] = nb::int_(c.inequalities.size() + c.equalities.size());
    references(p, d);
    // The text is read a second time because the knapsack tables are built from the settings and
    // not from the problem object `p`.
    auto settings = brenvald::assemble::problems::config(text);
    if (!settings) value_error(brenvald::assemble::problems::describe(settings.error()));
    auto k = brenvald::assemble::problems::knapsack(*settings);
    // Two levels of result: an empty `k` means the problem is not a knapsack, and the dict is
    // complete without the extra keys. A `k` that holds an error means the knapsack could not be
    // built, which is raised.
    if (!k) return;
    if (!*k) value_error(k->error());
    d["weights"] = u64_list((*k)->weights());
    d["profits"] = u64_list((*k)->profits());
    d["capacity"] = nb::int_((*k)->capacity());
}

nb::object problem_info(PyObject* problem) {
    const std::string text = problem_text(problem);
    brenvald::assemble::problems::Problem p = parsed(text);
    nb::dict d;
    // The handlers return nothing and fill `d` through a reference. Only info_binary also needs
    // the text.
    std::visit(
        overloaded{[&](const brenvald::assemble::problems::MultiConfig& c) { multi_info(c, d); },
                   [&](const Owned& real) { info_real(*real, d); },
                   [&](const IntegerOwned& integer) { info_integer(*integer, d); },
                   [&](const BinaryOwned& binary) { info_binary(*binary, text, d); }},
        p.kind);
    return d;
}

// A new bool array of the given shape that owns `values`.
nb::object owned_bool_matrix(std::vector<bool> bits, std::size_t rows, std::size_t columns) {
    // std::vector<bool> packs its bits and has no array of bools to point at, so each bit is
    // widened to a byte of its own. The vector lives on the heap because the NumPy array will go
    // on using its memory.
    auto owned = std::make_unique<std::vector<std::uint8_t>>(bits.begin(), bits.end());
    // An empty vector may have a null data pointer; reserving one element gives the array a real
    // address even with no rows.
    if (owned->empty()) owned->reserve(1);
    std::uint8_t* data = owned->data();
    // Ownership passes in two steps. Until the capsule exists the unique_ptr frees the vector if
    // anything throws; release() then leaves the capsule as sole owner. Releasing first would leak
    // if making the capsule failed, and not releasing at all would free the memory twice.
    nb::capsule owner(owned.get(), [](void* p) noexcept {
        delete static_cast<std::vector<std::uint8_t>*>(p);
    });
    owned.release();
    return nb::ndarray<nb::numpy, bool, nb::ndim<2>>(reinterpret_cast<bool*>(data), {rows, columns},
                                                     owner)
        .cast();
}

constexpr const char* NOT_BINARY = "problem_optimum is for the problems of brenvald.problems.binary";

nb::object problem_optimum(PyObject* problem) {
    const std::string text = problem_text(problem);
    brenvald::assemble::problems::Problem p = parsed(text);
    auto* binary = std::get_if<BinaryOwned>(&p.kind);
    // The next line dereferences `binary`, so this relies on value_error not returning.
    if (binary == nullptr) value_error(NOT_BINARY);
    const BinaryProblem& b = **binary;
    // The search happens on this call and may be long, so it runs detached. Nothing inside the
    // lambda may use a Python object.
    const auto o = [&] {
        Detached unlocked;
        return b.optimum();
    }();
    if (!o) return nb::none();
    const std::size_t n = b.binary().len();
    // Filled row by row: bit i of point r lands at r * n + i, the layout that owned_bool_matrix is
    // told to expect. The length check in the loop keeps that true.
    std::vector<bool> cells;
    cells.reserve(o->points.size() * n);
    for (const Bits& x : o->points) {
        if (x.len() != n) {
            value_error(text::fill("{} has an optimal point of {} bits, not {}", b.name(), x.len(), n));
        }
        for (std::size_t i = 0; i < n; ++i) cells.push_back(x.get(i));
    }
    nb::dict opt;
    opt["value"] = nb::float_(o->value);
    opt["solutions"] = owned_bool_matrix(std::move(cells), o->points.size(), n);
    opt["proven"] = nb::bool_(o->proven);
    return opt;
}

nb::object nk_tables(PyObject* problem) {
    const std::string text = problem_text(problem);
    auto c = brenvald::assemble::problems::config(text);
    if (!c) value_error(brenvald::assemble::problems::describe(c.error()));
    // This has to come before `c->bits` is dereferenced: other kinds of problem need not have
    // those settings.
    if (!brenvald::assemble::problems::is_nk(*c)) value_error("nk_tables is for an NK landscape");
    const auto& b = *c->bits;
    // The landscape is built from the described sizes and seed, so its tables follow from the text
    // alone.
    auto l = brenvald::problems::binary::nk::NkLandscape::make(b.size, b.size2, b.flag, c->seed);
    if (!l) value_error(l.error().text());
    // A contribution depends on k + 1 bits, hence 2^(k+1) columns: k = 2 gives 8 entries per site.
    const std::size_t n = l->bits(), k = l->k(), width = std::size_t{1} << (k + 1);
    std::vector<std::int64_t> neighbours(l->neighbours().begin(), l->neighbours().end());
    std::vector<double> contributions(n * width);
    const auto entries = l->contributions();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Entries are stored as integers and scaled by 2^-53, so 2^52 becomes 0.5. Multiplying by
        // a power of two adds no rounding here.
        contributions[i] = static_cast<double>(entries[i]) * 0x1p-53;
    }
    return nb::make_tuple(owned_int64_matrix(std::move(neighbours), n, k),
                          owned_matrix(std::move(contributions), n, width));
}

// The braces take the problem's name; the three single-objective branches of optimal_front share
// this text.
constexpr const char* ONE_OBJECTIVE = "{} has one objective, and an optimum instead of a front";

nb::object optimal_front(PyObject* problem, PyObject* points) {
    const std::string text = problem_text(problem);
    const std::uint64_t count = count_argument(points, "points", Naming::message);
    // Checked before the problem is parsed, so an excessive count fails without the cost of
    // building it. The message spells the limit out as 2^24 and has to change together with
    // SIZE_LIMIT.
    if (count > brenvald::SIZE_LIMIT) {
        value_error(text::fill("optimal_front takes at most 2^24 points, not {}", count));
    }
    brenvald::assemble::problems::Problem p = parsed(text);
    return std::visit(overloaded{[&](const brenvald::assemble::problems::MultiConfig& c) {
                                     return multi_front(c, count);
                                 },
                                 [&](const Owned& real) -> nb::object {
                                     // The lambda states its return type because its body never
                                     // returns a value: it would otherwise be deduced as void, and
                                     // std::visit needs the same type from each handler.
                                     value_error(text::fill(ONE_OBJECTIVE, real->name()));
                                 },
                                 [&](const IntegerOwned& integer) -> nb::object {
                                     value_error(text::fill(ONE_OBJECTIVE, integer->name()));
                                 },
                                 [&](const BinaryOwned& binary) -> nb::object {
                                     value_error(text::fill(ONE_OBJECTIVE, binary->name()));
                                 }},
                      p.kind);
}

nb::object problem_names() {
    std::vector<std::string_view> names;
    {
        // The views are read after `all` has gone out of scope, so name() must refer to text that
        // outlives this block.
        const auto all = brenvald::problems::all();
        names.reserve(all.size());
        for (const auto& p : all) names.push_back(p->name());
    }
    nb::list out;
    for (std::string_view n : names) out.append(nb::str(n.data(), n.size()));
    return out;
}

constexpr const char* NO_DESIGN = "only the problems with discrete variables have a design";

nb::object design(PyObject* problem, PyObject* genome) {
    namespace engineering = brenvald::problems::engineering;
    const std::string text = problem_text(problem);
    const ArrayData v = read_array(float64_array(genome, "genome", 1, Naming::message));
    std::vector<double> x(v.rows());
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = v.at(i);
    // Only the settings are read and no problem is built: the design functions are static and need
    // nothing but the genome, so the type name is enough to choose one.
    auto c = brenvald::assemble::problems::config(text);
    if (!c) {
        const auto& f = c.error();
        // An empty path or "." stands for the description as a whole, so the message leaves it
        // out. For a nested setting the path goes between the prefix and the message.
        value_error(f.path.empty() || f.path == "."
                        ? text::fill("invalid problem: {}", f.message)
                        : text::fill("invalid problem: {}: {}", f.path, f.message));
    }
    // Multi-objective descriptions are settled first and do not fall through: a type that matches
    // neither name ends in NO_DESIGN, so the single-objective names below are not tried for them.
    if (c->multi) {
        namespace multi = brenvald::multi::problems::engineering;
        const std::string_view type = brenvald::assemble::problems::multi_type_name(c->multi->type);
        if (type == "multi_speed_reducer") {
            // The length is checked before design() sees the genome: 7 genes for the speed reducer
            // and 4 for the disc brake. The single-objective branches do the same.
            checked(brenvald::assemble::problems::check_length(multi::SpeedReducer::name(), 7,
                                                               x.size()));
            return float64_vector_of(multi::SpeedReducer::design(x));
        }
        if (type == "disc_brake") {
            checked(
                brenvald::assemble::problems::check_length(multi::DiscBrake::name(), 4, x.size()));
            return float64_vector_of(multi::DiscBrake::design(x));
        }
        value_error(NO_DESIGN);
    }
    const std::string_view type = brenvald::assemble::problems::type_name(c->type);
    if (type == "pressure_vessel") {
        checked(brenvald::assemble::problems::check_length(engineering::PressureVessel::name, 4,
                                                           x.size()));
        const auto d = engineering::PressureVessel::design(x);
        return float64_vector_of(d);
    }
    if (type == "speed_reducer") {
        checked(brenvald::assemble::problems::check_length(engineering::SpeedReducer::name, 7,
                                                           x.size()));
        const auto d = engineering::SpeedReducer::design(x);
        return float64_vector_of(d);
    }
    // Ends the function without a return value, which is valid only because value_error does not
    // return.
    value_error(NO_DESIGN);
}

// The CPython entry points: keyword-capable, with a real text signature.
PyObject* evaluate_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    // The list ends in a null pointer, and its order matches the two O's in the format and the two
    // output pointers. An argument added to one has to be added to all three.
    static const char* const keywords[] = {"problem", "genomes", nullptr};
    PyObject *problem = nullptr, *genomes = nullptr;
    if (!parse_arguments(args, kwargs, "OO:evaluate", keywords, &problem, &genomes)) {
        return nullptr;
    }
    // The work runs inside guarded because the functions above report errors by throwing, while
    // CPython calls this entry through a plain C function pointer.
    return guarded([&] { return evaluate(problem, genomes); });
}

PyObject* constraints_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {"problem", "genome", nullptr};
    PyObject *problem = nullptr, *genome = nullptr;
    if (!parse_arguments(args, kwargs, "OO:constraints", keywords, &problem, &genome)) {
        return nullptr;
    }
    return guarded([&] { return constraints(problem, genome); });
}

PyObject* problem_info_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {"problem", nullptr};
    PyObject* problem = nullptr;
    if (!parse_arguments(args, kwargs, "O:problem_info", keywords, &problem)) {
        return nullptr;
    }
    return guarded([&] { return problem_info(problem); });
}

PyObject* optimal_front_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {"problem", "points", nullptr};
    PyObject *problem = nullptr, *points = nullptr;
    if (!parse_arguments(args, kwargs, "OO:optimal_front", keywords, &problem, &points)) {
        return nullptr;
    }
    return guarded([&] { return optimal_front(problem, points); });
}

PyObject* problem_names_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    // No keywords and no format codes before the colon: the function takes no arguments.
    static const char* const keywords[] = {nullptr};
    if (!parse_arguments(args, kwargs, ":problem_names", keywords)) return nullptr;
    return guarded([&] { return problem_names(); });
}

PyObject* problem_optimum_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {"problem", nullptr};
    PyObject* problem = nullptr;
    if (!parse_arguments(args, kwargs, "O:problem_optimum", keywords, &problem)) return nullptr;
    return guarded([&] { return problem_optimum(problem); });
}

PyObject* nk_tables_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {"problem", nullptr};
    PyObject* problem = nullptr;
    if (!parse_arguments(args, kwargs, "O:nk_tables", keywords, &problem)) return nullptr;
    return guarded([&] { return nk_tables(problem); });
}

PyObject* design_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {"problem", "genome", nullptr};
    PyObject *problem = nullptr, *genome = nullptr;
    if (!parse_arguments(args, kwargs, "OO:design", keywords, &problem, &genome)) {
        return nullptr;
    }
    return guarded([&] { return design(problem, genome); });
}

// A function's name appears in its table entry, in the first line of its docstring and after the
// colon in its entry point's format string. Renaming one means changing them together.
constexpr Function problem_functions[] = {
    {"problem_info", problem_info_entry,
     "problem_info(problem)\n--\n\n"
     "A dict describing the problem that `problem` (JSON) describes: its name, genome kind,\n"
     "bounds (a (lower, upper) pair per gene), objectives, number of constraints, optimum\n"
     "(None, or its value, solutions and whether it is proven), reference and reference_url."},
    {"problem_optimum", problem_optimum_entry,
     "problem_optimum(problem)\n--\n\n"
     "The optimum of the bit-string problem that `problem` (JSON) describes, searched afresh:\n"
     "None, or a dict of its value, its solutions (a bool array, a row per string) and whether\n"
     "it is proven."},
    {"nk_tables", nk_tables_entry,
     "nk_tables(problem)\n--\n\n"
     "The tables of the NK landscape that `problem` (JSON) describes: the neighbours of each\n"
     "site (int64, n x k) and each site's contributions (float64, n x 2^(k+1))."},
    {"evaluate", evaluate_entry,
     "evaluate(problem, genomes)\n--\n\n"
     "The values of `genomes`, a row each, for the problem that `problem` (JSON) describes: for a\n"
     "single-objective problem, an array of scores; for a multi-objective one, a 2-D array with a\n"
     "row of objective values per genome; and with constraints, a tuple of that and an array of\n"
     "constraint violations. NaN for an invalid value."},
    {"constraints", constraints_entry,
     "constraints(problem, genome)\n--\n\n"
     "The constraint values of `genome` for the problem that `problem` (JSON) describes: the\n"
     "inequalities `g(x) <= 0`, then the equalities `h(x) = 0`."},
    {"optimal_front", optimal_front_entry,
     "optimal_front(problem, points)\n--\n\n"
     "At least `points` points of the known Pareto-optimal front of the multi-objective problem\n"
     "that `problem` (JSON) describes, a row of objective values each; None when no front is\n"
     "known.\n"
     "\n"
     "Where the front is the feasible part of a surface (C2-DTLZ2, C3-DTLZ1, C3-DTLZ4, DC1- and\n"
     "DC3-DTLZ, MW8 and WFG2, with 3 or more objectives), it is searched for in ever finer\n"
     "lattices over the surface: up to 8192 lattice points per point asked and 2^26 in all,\n"
     "from milliseconds for a few hundred points to a minute for 2^20. A search that runs out\n"
     "returns the points it found, which may be fewer than asked."},
    {"problem_names", problem_names_entry,
     "problem_names()\n--\n\n"
     "The names of the problems of `brenvald::problems::all()`, in its order."},
    {"design", design_entry,
     "design(problem, genome)\n--\n\n"
     "The design variables that the evaluation of `genome` uses for the problem that `problem`\n"
     "(JSON) describes: its genes with the discrete ones rounded to their allowed values."},
    {"multi_problem_names", multi_problem_names_entry,
     "multi_problem_names(objectives)\n--\n\n"
     "The names of the problems of `brenvald::multi::problems::all()` with `objectives` objectives,\n"
     "2 to 6, in its order."},
};

}  // namespace

void register_problems(Registry& reg) { reg.functions(problem_functions); }

}  // namespace binding
