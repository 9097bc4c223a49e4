// random_real: the random genome the library draws for real bounds and a seed.
#include <nanobind/nanobind.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "arguments.hpp"
#include "attach.hpp"
#include "errors.hpp"
#include "genes.hpp"
#include "genome/real.hpp"
#include "module_items.hpp"
#include "rng.hpp"
#include "text/fill.hpp"

namespace binding {

namespace {

using brenvald::genome::real::Range;
using brenvald::genome::real::Real;
using brenvald::genome::real::Reals;

// Being [[noreturn]], it can end a branch in the functions below without a return statement after
// it.
[[noreturn]] void bad_bounds(const std::string& message) {
    raise_argument_error(PyExc_TypeError, "bounds", message);
}

// One bound of a pair: any real number (float, int, or what converts like them).
double number(PyObject* value, std::size_t index, const char* which) {
    const double x = float_value(value);
    // -1.0 is both the C API's failure marker and a legal bound, so the error indicator decides: a
    // bound of -1.0 with no pending error is returned as a number.
    if (x == -1.0 && PyErr_Occurred()) {
        // Just the TypeError is reworded; an OverflowError from an int too large for a double
        // leaves here as raised, and bounds_with_note adds its note.
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw nb::python_error();
        PyErr_Clear();
        bad_bounds(brenvald::text::fill("expected a number for {} of pair {}, got {}", which, index,
                                        python_type_name(value)));
    }
    return x;
}

Range pair(PyObject* item, std::size_t index) {
    // Strings and bytes are sequences too. Without this test b"ab" would pass as the pair (97,
    // 98), because indexing bytes gives ints.
    if (PyUnicode_Check(item) || PyBytes_Check(item) || !PySequence_Check(item)) {
        bad_bounds(brenvald::text::fill("expected a (lo, hi) pair at index {}, got {}", index,
                                        python_type_name(item)));
    }
    const Py_ssize_t size = PySequence_Size(item);
    if (size < 0) throw nb::python_error();
    if (size != 2) {
        bad_bounds(brenvald::text::fill("expected a (lo, hi) pair at index {}, got {} of length {}",
                                        index, python_type_name(item), size));
    }
    nb::object lo = nb::steal(PySequence_GetItem(item, 0));
    if (!lo.is_valid()) throw nb::python_error();
    nb::object hi = nb::steal(PySequence_GetItem(item, 1));
    if (!hi.is_valid()) throw nb::python_error();
    // Braced initialisation evaluates left to right, so when both bounds are bad the error names
    // lo.
    return Range{number(lo.ptr(), index, "lo"), number(hi.ptr(), index, "hi")};
}

// When more than SIZE_LIMIT pairs come in, count exceeds ranges.size(). random_real must therefore
// test count before it uses ranges.
struct Bounds {
    std::vector<Range> ranges;  // at most SIZE_LIMIT of them
    std::uint64_t count = 0;    // every pair converted
};

// A float64 matrix of n rows of (lo, hi), read in place: the common NumPy form,
// without a Python object per number.
std::optional<Bounds> matrix_bounds(PyObject* value) {
    // An empty result means "not this form" rather than an error, and bounds_argument then tries
    // the value as a sequence.
    if (!PyObject_CheckBuffer(value)) return std::nullopt;
    Py_buffer view;
    if (PyObject_GetBuffer(value, &view, PyBUF_RECORDS_RO) != 0) {
        // The failed request left an exception pending; it has to go before the sequence path
        // makes further Python calls.
        PyErr_Clear();
        return std::nullopt;
    }
    // Declared once the buffer is held, so the view is released on each return below.
    struct Release {
        Py_buffer* v;
        ~Release() { PyBuffer_Release(v); }
    } release{&view};
    const bool f64 = view.format && (std::strcmp(view.format, "d") == 0 ||
                                     std::strcmp(view.format, "<d") == 0 ||
                                     std::strcmp(view.format, "=d") == 0);
    // The order matters: shape[1] exists only once ndim is known to be 2. A float32 or n x 3 array
    // leaves here too.
    if (!f64 || view.ndim != 2 || view.shape[1] != 2 || view.itemsize != sizeof(double)) {
        return std::nullopt;
    }
    const auto rows = static_cast<std::uint64_t>(view.shape[0]);
    Bounds out;
    out.count = rows;
    // Too many rows: the count alone is enough for the error, so nothing is allocated or copied.
    if (rows > brenvald::SIZE_LIMIT) return out;
    out.ranges.resize(rows);
    const char* base = static_cast<const char*>(view.buf);
    for (std::uint64_t i = 0; i < rows; ++i) {
        // Strides are in bytes and may be negative or leave gaps, hence the signed arithmetic. In
        // a packed matrix they are 16 and 8, so row 3 has lo at byte 48 and hi at byte 56.
        const char* row = base + static_cast<Py_ssize_t>(i) * view.strides[0];
        double lo, hi;
        // memcpy, because a strided buffer need not be aligned for double.
        std::memcpy(&lo, row, sizeof lo);
        std::memcpy(&hi, row + view.strides[1], sizeof hi);
        out.ranges[i] = Range{lo, hi};
    }
    return out;
}

// Every pair is converted, so a conversion failure anywhere is reported before
// the size limit; pairs beyond the limit are not kept.
Bounds bounds_argument(PyObject* value) {
    if (auto m = matrix_bounds(value)) return std::move(*m);
    if (PyUnicode_Check(value) || PyBytes_Check(value) || !PySequence_Check(value)) {
        bad_bounds(brenvald::text::fill("expected a sequence of (lo, hi) pairs, got {}",
                                        python_type_name(value)));
    }
    nb::object iter = nb::steal(PyObject_GetIter(value));
    if (!iter.is_valid()) throw nb::python_error();
    Bounds out;
    // PyIter_Next returns null both at the end and on failure; the check after the loop tells them
    // apart.
    while (PyObject* raw = PyIter_Next(iter.ptr())) {
        nb::object item = nb::steal(raw);
        Range r = pair(item.ptr(), out.count);
        if (out.count < brenvald::SIZE_LIMIT) out.ranges.push_back(r);
        ++out.count;
    }
    if (PyErr_Occurred()) throw nb::python_error();
    return out;
}

std::uint64_t seed_argument(PyObject* value) {
    // Accepts ints and objects with __index__, such as NumPy integers, but refuses 3.0 instead of
    // truncating it.
    nb::object index = nb::steal(PyNumber_Index(value));
    if (!index.is_valid()) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw nb::python_error();
        PyErr_Clear();
        raise_argument_error(
            PyExc_TypeError, "seed",
            brenvald::text::fill("expected an integer, got {}", python_type_name(value)));
    }
    // Negative or above 2^64 - 1: the conversion's own OverflowError.
    const unsigned long long seed = PyLong_AsUnsignedLongLong(index.ptr());
    // 2^64 - 1 is a valid seed and also the failure marker, so the error indicator is needed here
    // as well.
    if (seed == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        throw nb::python_error();
    }
    return seed;
}

constexpr std::size_t random_detach_from = 4096;

// The argument's note on the conversion errors that the protocols raise
// themselves (a pair without a length, a bound too large for a float); other
// exceptions pass through unchanged.
Bounds bounds_with_note(PyObject* value) {
    try {
        return bounds_argument(value);
    } catch (nb::python_error& e) {
        if (e.matches(PyExc_TypeError) || e.matches(PyExc_OverflowError)) {
            const nb::str note("while processing 'bounds'");
            // An exception has no __notes__ until its first note. Looking there first keeps the
            // same note from being added twice.
            nb::object notes = nb::getattr(e.value(), "__notes__", nb::none());
            const bool noted = !notes.is_none() && PySequence_Contains(notes.ptr(), note.ptr()) == 1;
            if (!noted) e.value().attr("add_note")(note);
        }
        throw;
    }
}

nb::object random_real(PyObject* bounds_arg, PyObject* seed_arg) {
    Bounds bounds = bounds_with_note(bounds_arg);
    const std::uint64_t seed = seed_argument(seed_arg);

    // Past the limit ranges may be cut short or empty, so Real::make is not given them and the
    // error reports the full count.
    auto space =
        bounds.count > brenvald::SIZE_LIMIT
            ? brenvald::Result<Real>(brenvald::fail(brenvald::genome::too_many_genes(bounds.count)))
            : Real::make(std::move(bounds.ranges));
    if (!space) {
        errors::set_value_error(std::move(space.error()), "Real");
        throw nb::python_error();
    }
    // Declared outside the block, so that the thread is attached again before the Python object is
    // built from it.
    Reals genome;
    {
        // Nothing of Python is touched while detached.
        std::optional<Detached> detached;
        if (space->len() >= random_detach_from) detached.emplace();
        auto rng = brenvald::rng::StreamRng::seed_from_u64(seed);
        genome = space->random_genome(rng);
    }
    return genes::PyGenome<Reals>::object(genome);
}

PyObject* random_real_entry(PyObject*, PyObject* args, PyObject* kwargs) {
    static const char* const keywords[] = {"bounds", "seed", nullptr};
    PyObject* bounds = nullptr;
    PyObject* seed = nullptr;
    if (!parse_arguments(args, kwargs, "OO:random_real", keywords, &bounds, &seed)) {
        return nullptr;
    }
    return guarded([&] { return random_real(bounds, seed); });
}

// The "\n--\n\n" after the first line is CPython's marker that splits the text signature from the
// docstring.
constexpr Function random_functions[] = {
    {"random_real", random_real_entry,
     "random_real(bounds, seed)\n--\n\n"
     "Returns a random genome of the real genome of `bounds`, a (lo, hi) pair per gene, as the "
     "library's `random_genome` of that genome gives it with the generator "
     "`StreamRng::seed_from_u64(seed)`."},
};

}  // namespace

void register_random_real(Registry& reg) { reg.functions(random_functions); }

}  // namespace binding
