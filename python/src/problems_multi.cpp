/*
 * Serves Python's requests about multi-objective problems: scoring a matrix of genomes, listing
 * one genome's constraint values, describing a problem and sampling its optimal front. Each of
 * these checks the objective count, builds the problem and then branches on whether its binary or
 * its real arm is set. Batch scoring, fronts and the real arm's ideal and nadir points go through
 * run_detached, which touches plain C++ data only; Python objects are made before or after it,
 * while attached. Matrices go back as NumPy arrays that own the moved vector, so the numbers are
 * not copied again.
 */
#include "problems_multi.hpp"
#include "attach.hpp"

#include <nanobind/ndarray.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "error.hpp"
#include "interrupt.hpp"
#include "multi/problems/cancel.hpp"
#include "multi/problems/registry.hpp"
#include "native/gene_rows.hpp"
#include "text/fill.hpp"

namespace binding {

namespace {

namespace mp = brenvald::multi::problems;
namespace text = brenvald::text;
using brenvald::assemble::problems::MultiNative;
using brenvald::genome::binary::Bits;
using brenvald::multi::scores::Scores;

// The settings' objective count, 2 to 6.
std::size_t objective_count(const brenvald::assemble::problems::MultiConfig& c) {
    // The range is checked on the 64-bit value, so the cast below cannot cut off bits.
    const std::uint64_t m = brenvald::assemble::problems::objectives(c);
    if (m < 2 || m > 6) value_error(text::fill("problems take 2 to 6 objectives, not {}", m));
    return static_cast<std::size_t>(m);
}

nb::object point_or_none(const std::optional<mp::Point>& p) {
    if (!p) return nb::none();
    nb::list out;
    for (double v : *p) out.append(nb::float_(v));
    return out;
}

// Calls this small run on the calling thread: gene values to evaluate, and
// front points.
constexpr std::size_t SMALL_WORK = std::size_t{1} << 20;
constexpr std::size_t SMALL_FRONT = std::size_t{1} << 16;

// Runs work(cancel) detached from the interpreter: on the calling thread when
// it is small (a worker's start-up would cost more than the work, which ends
// well within one poll), else on a worker while this thread answers Ctrl-C.
template <class F>
void run_detached(bool small, F&& work) {
    if (!small) {
        run_interruptible(work);
        return;
    }
    // This flag stays false, so loops that poll it run to their end and Ctrl-C waits until the
    // work returns.
    const Cancel never{false};
    // The guard lasts until the function ends, also when work throws, so callers can make Python
    // objects again afterwards.
    Detached detached;
    work(never);
}

// Rows per stretch of evaluation between two looks at the cancel flag.
std::size_t multi_stretch(std::size_t genes) {
    // With 30 genes this gives 262144 / 30 = 8738 rows. The inner max avoids a division by zero;
    // the outer one keeps the step at 1 or more for very long genomes, as a step of 0 would keep
    // the evaluation loop from advancing.
    return std::max<std::size_t>(1, (std::size_t{1} << 18) / std::max<std::size_t>(genes, 1));
}

// The (n, M) objectives and, for a constrained problem, the violations.
nb::object scores_result(const std::vector<Scores>& out, std::size_t m, bool constrained) {
    const std::size_t n = out.size();
    std::vector<double> rows(n * m);
    double* violations = nullptr;
    // Stays a null handle without constraints, which is why it is returned only in the constrained
    // case.
    nb::object w;
    if (constrained) w = new_float64_vector(n, violations);
    for (std::size_t i = 0; i < n; ++i) {
        const Scores& s = out[i];
        const bool failed = s.is_failed();
        // A failed score is not indexed at all: its whole row, and its violation below, become
        // NaN. Rows are laid out one after another, so with m = 2 objective 1 of row 2 lands at
        // index 5.
        for (std::size_t j = 0; j < m; ++j) rows[i * m + j] = failed ? NAN : s[j];
        if (constrained) violations[i] = failed ? NAN : s.violation();
    }
    nb::object objectives = owned_matrix(std::move(rows), n, m);
    if (!constrained) return objectives;
    return nb::make_tuple(objectives, w);
}

// A new array of shape (rows, columns) that owns `values`.
template <class T>
nb::object owned_array(std::vector<T> values, std::size_t rows, std::size_t columns) {
    // The vector moves to the heap because the array will point into its buffer long after this
    // call. Nothing checks that its size is rows * columns; the caller must see to that.
    auto owned = std::make_unique<std::vector<T>>(std::move(values));
    if (owned->empty()) owned->reserve(1);  // a data address even when empty
    T* data = owned->data();
    nb::capsule owner(owned.get(), [](void* p) noexcept { delete static_cast<std::vector<T>*>(p); });
    // Ownership is given up only once the capsule exists. Releasing earlier would leak the vector
    // if making the capsule threw, and not releasing would delete it twice.
    owned.release();
    return nb::ndarray<nb::numpy, T, nb::ndim<2>>(data, {rows, columns}, owner).cast();
}

}  // namespace

// This and the int64 variant give other files a fixed-type way to the template, which is local to
// this one.
nb::object owned_matrix(std::vector<double> values, std::size_t rows, std::size_t columns) {
    return owned_array(std::move(values), rows, columns);
}

nb::object owned_int64_matrix(std::vector<std::int64_t> values, std::size_t rows,
                              std::size_t columns) {
    return owned_array(std::move(values), rows, columns);
}

// The strides go along with the data, so a reader can follow an array whose rows are not
// contiguous, such as a slice or a transpose.
brenvald::assemble::problems::MatrixView view_of(const ArrayData& m) {
    return brenvald::assemble::problems::MatrixView{m.data, m.rows(), m.cols(), m.strides[0],
                                                    m.strides[1]};
}

nb::object text_or_none(std::optional<std::string_view> s) {
    if (!s) return nb::none();
    // The length is passed because a string_view need not end in a null character.
    return nb::str(s->data(), s->size());
}

nb::object multi_evaluate(const brenvald::assemble::problems::MultiConfig& c,
                          const ArrayData& genomes) {
    const std::size_t m = objective_count(c);
    const MultiNative p = brenvald::assemble::problems::build(c, m);
    std::vector<Scores> out;
    if (p.binary) {
        const auto& b = *p.binary;
        // The genomes are read into C++ values while still attached, so the detached loop touches
        // no Python memory. A matrix that doesn't fit the problem raises ValueError here, before
        // any work starts.
        const std::vector<Bits> rows =
            checked(brenvald::assemble::problems::bit_rows(b.name(), b.bits(), view_of(genomes)));
        out.resize(rows.size());
        // With 100 bits, 10485 rows make 1048500 values and run on this thread; one row more
        // passes 1048576 and goes to a worker. A cancel takes effect before the next row and
        // leaves the remaining entries default-constructed.
        run_detached(rows.size() * b.bits() <= SMALL_WORK, [&](const Cancel& cancel) {
            for (std::size_t i = 0; i < rows.size() && !cancelled(cancel); ++i) {
                out[i] = b.evaluate(rows[i]);
            }
        });
        return scores_result(out, m, b.constraint_count() > 0);
    }
    const auto& r = *p.real;
    const std::size_t genes = r.genes();
    const std::vector<double> data =
        checked(brenvald::assemble::problems::rows(r.name(), genes, view_of(genomes)));
    const std::size_t n = genomes.rows();
    std::vector<double> objectives(n * m);
    // Filled even for an unconstrained problem, since evaluate_rows takes the span regardless; it
    // is then dropped.
    std::vector<double> violations(n);
    run_detached(n * genes <= SMALL_WORK, [&](const Cancel& cancel) {
        const std::size_t step = multi_stretch(genes);
        // With 30 genes and 20000 rows the stretches are 8738, 8738 and 2524 rows. The min cuts
        // the last one short so that the subspans stay inside their vectors.
        for (std::size_t at = 0; at < n && !cancelled(cancel); at += step) {
            const std::size_t k = std::min(step, n - at);
            // The same rows are addressed in three buffers of different width: genes, m and 1
            // values per row.
            r.evaluate_rows(std::span(data).subspan(at * genes, k * genes), genes,
                            std::span(objectives).subspan(at * m, k * m),
                            std::span(violations).subspan(at, k));
        }
    });
    nb::object values = owned_matrix(std::move(objectives), n, m);
    // The result's shape follows the same rule as scores_result: a bare matrix without
    // constraints, else a pair of objectives and violations.
    if (r.constraint_count() == 0) return values;
    double* data_out = nullptr;
    nb::object w = new_float64_vector(n, data_out);
    std::copy(violations.begin(), violations.end(), data_out);
    return nb::make_tuple(values, w);
}

// Runs attached and without a cancel flag, as it handles a single genome. Where the problem yields
// no constraint values, the result is an array of length 0.
nb::object multi_constraints(const brenvald::assemble::problems::MultiConfig& c,
                             std::span<const double> genome) {
    const std::size_t m = objective_count(c);
    const MultiNative p = brenvald::assemble::problems::build(c, m);
    std::vector<double> values;
    if (p.binary) {
        const auto& b = *p.binary;
        const Bits bits =
            checked(brenvald::assemble::problems::bit_string(b.name(), b.bits(), genome));
        const auto cs = b.constraints(bits);
        values = cs.inequalities;
        // Inequalities come first: with two of them and one equality, the equality is at index 2.
        values.insert(values.end(), cs.equalities.begin(), cs.equalities.end());
    } else {
        const auto& r = *p.real;
        // The length is checked before constraint_values reads the genome.
        if (auto ok =
                brenvald::assemble::problems::check_length(r.name(), r.genes(), genome.size());
            !ok) {
            value_error(ok.error());
        }
        values = r.constraint_values(genome);
    }
    double* data = nullptr;
    nb::object out = new_float64_vector(values.size(), data);
    std::copy(values.begin(), values.end(), data);
    return out;
}

// Fills the caller's dict in place. Both arms write the same keys, so a new key has to be added to
// each of them.
void multi_info(const brenvald::assemble::problems::MultiConfig& c, nb::dict& d) {
    const std::size_t m = objective_count(c);
    const MultiNative p = brenvald::assemble::problems::build(c, m);
    const std::string_view name = p.name();
    d["name"] = nb::str(name.data(), name.size());
    nb::list bounds;
    if (p.binary) {
        d["genome"] = nb::str("binary");
        const std::size_t n = p.binary->bits();
        for (std::size_t i = 0; i < n; ++i) bounds.append(nb::make_tuple(0, 1));
    } else {
        d["genome"] = nb::str("real");
        const std::size_t n = p.real->genes();
        for (std::size_t i = 0; i < n; ++i) {
            const auto r = p.real->gene_bounds(i);
            bounds.append(nb::make_tuple(r.lo, r.hi));
        }
    }
    d["bounds"] = bounds;
    nb::list objectives;
    for (std::size_t j = 0; j < m; ++j) objectives.append(nb::str("minimize"));
    d["objectives"] = objectives;
    if (p.binary) {
        const auto& b = *p.binary;
        d["constraints"] = nb::int_(b.constraint_count());
        d["ideal_point"] = point_or_none(b.ideal_point());
        d["nadir_point"] = point_or_none(b.nadir_point());
        d["optimum"] = nb::none();
        d["reference"] = nb::str(b.reference().data(), b.reference().size());
        d["reference_url"] = text_or_none(b.reference_url());
    } else {
        const auto& r = *p.real;
        d["constraints"] = nb::int_(r.constraint_count());
        // A first call may compute a dense front: never while attached.
        std::optional<mp::Point> ideal, nadir;
        // Passing true keeps this on the calling thread whatever it costs, so Ctrl-C is not
        // answered meanwhile. The lambda fills only C++ optionals; turning them into Python lists
        // has to wait until it is over.
        run_detached(true, [&](const Cancel&) {
            ideal = r.ideal_point();
            nadir = r.nadir_point();
        });
        d["ideal_point"] = point_or_none(ideal);
        d["nadir_point"] = point_or_none(nadir);
        d["optimum"] = nb::none();
        d["reference"] = nb::str(r.reference().data(), r.reference().size());
        d["reference_url"] = text_or_none(r.reference_url());
    }
}

nb::object multi_front(const brenvald::assemble::problems::MultiConfig& c, std::uint64_t points) {
    const std::size_t m = objective_count(c);
    const MultiNative p = brenvald::assemble::problems::build(c, m);
    std::optional<mp::Front> front;
    const auto n = static_cast<std::size_t>(points);
    // Both conditions must hold to stay on this thread: at most 65536 points, and a problem whose
    // front is not marked as long.
    run_detached(n <= SMALL_FRONT && !brenvald::assemble::problems::long_front(c),
                 [&](const Cancel& cancel) {
                     // optimal_front has no parameter for the flag, so the scope makes it
                     // available. It is opened inside the lambda, and thus on the thread that does
                     // the work.
                     const mp::CancelScope scope(cancel);
                     front = p.binary ? p.binary->optimal_front(n) : p.real->optimal_front(n);
                 });
    if (!front) return nb::none();
    // The count comes from the front itself, not from the points asked for, and is read before the
    // values are moved out.
    const std::size_t rows = front->rows();
    return owned_matrix(std::move(front->values), rows, m);
}

namespace {

nb::object multi_problem_names(PyObject* objectives) {
    const std::uint64_t m = count_argument(objectives, "objectives", Naming::message);
    // No config exists here, so the range check of objective_count is repeated before the cast.
    if (m < 2 || m > 6) value_error(text::fill("problems take 2 to 6 objectives, not {}", m));
    std::vector<std::string_view> names;
    for (const auto& p : mp::all(static_cast<std::size_t>(m))) names.push_back(p->name());
    nb::list out;
    for (std::string_view s : names) out.append(nb::str(s.data(), s.size()));
    return out;
}

}  // namespace

PyObject* multi_problem_names_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {"objectives", nullptr};
    PyObject* objectives = nullptr;
    if (!parse_arguments(args, kwargs, "O:multi_problem_names", keywords, &objectives)) {
        return nullptr;
    }
    // C++ exceptions must not reach the C caller, so everything after the parsing runs inside
    // guarded.
    return guarded([&] { return multi_problem_names(objectives); });
}

}  // namespace binding
