// The Snapshot class: a C API heap type, so that it carries the module name,
// refuses construction and keeps exact method signatures.
#include "snapshot.hpp"

#include <nanobind/ndarray.h>

#include <cstring>
#include <limits>
#include <string>

#include "arguments.hpp"
#include "genome/adaptive.hpp"
#include "gp/tree.hpp"
#include "genome/binary.hpp"
#include "genome/integer.hpp"
#include "genome/permutation.hpp"
#include "genome/real.hpp"
#include "genes.hpp"
#include "native/genes_flat.hpp"
#include "neat/network.hpp"
#include "text/fill.hpp"

namespace binding::snapshot {

namespace {

using brenvald::genome::adaptive::AdaptiveReals;
using brenvald::genome::binary::Bits;
using brenvald::genome::integer::Integers;
using brenvald::genome::permutation::Order;
using brenvald::genome::real::Reals;
using brenvald::neat::network::Network;

// The quiet NaN, whatever NaN the individual held.
const double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();

// A new NumPy array of (rows, cols) that adopts `buffer`.
template <class T>
nb::object adopt(std::unique_ptr<T[]> buffer, std::size_t rows, std::size_t cols) {
    T* data = buffer.get();
    // The capsule is made while `buffer` still owns the memory, so a throw here frees it once;
    // only then does `release` hand it over. The array keeps the capsule as its owner, and the
    // memory goes with the last reference to it.
    nb::capsule owner(data, [](void* p) noexcept { delete[] static_cast<T*>(p); });
    buffer.release();
    using Out = std::conditional_t<std::is_same_v<T, std::uint8_t>, bool, T>;
    // Unpacked bits come as bytes and are shown as a NumPy bool array over the same memory,
    // without a copy, so each byte has to be 0 or 1.
    return nb::ndarray<nb::numpy, Out, nb::ndim<2>>(reinterpret_cast<Out*>(data), {rows, cols},
                                                   owner)
        .cast();
}

// Copies the genomes when constructed, so a later generation can't change what Python sees, and
// builds a new array at each `genomes()` call. Genomes of unequal length aren't refused at
// construction: the mismatch is noted, and only a caller who asks for the genomes gets the error,
// while the scores stay readable.
template <class G, class E = brenvald::fitness::Fitness>
class Packed final : public Kept {
  public:
    // Bit strings keep their words; the other kinds their row elements.
    using Stored =
        std::conditional_t<std::is_same_v<G, Bits>, std::uint64_t, typename genes::Flat<G>::Element>;
    using Element = typename genes::Flat<G>::Element;

    explicit Packed(std::span<const brenvald::individual::Individual<G, E>> individuals)
        : rows_(individuals.size()) {
        for (std::size_t i = 0; i < individuals.size(); ++i) {
            const G& g = individuals[i].genome;
            const std::size_t len = genes::Flat<G>::len(g);
            const std::size_t stored = stored_len(len);
            // The first genome sets the row width, and the reservation assumes that the rest match
            // it. An empty population leaves `columns_` at 0.
            if (i == 0) {
                columns_ = len;
                data_.reserve(rows_ * stored);
            } else if (len != columns_) {
                // A later mismatch overwrites an earlier one: lengths 3, 4, 5 end with "genome 2
                // has 5 genes, genome 0 has 3".
                mismatch_ = brenvald::text::fill("genome {} has {} genes, genome 0 has {}", i, len,
                                                 columns_);
            }
            append(g, len);
        }
    }

    nb::object genomes() const override {
        if (!mismatch_.empty()) {
            const std::string text = "genomes of different lengths: " + mismatch_;
            PyErr_SetString(PyExc_ValueError, text.c_str());
            throw nb::python_error();
        }
        const std::size_t cells = rows_ * columns_;
        // One element is allocated even when there are no cells, so an array of shape (0, 0) or
        // (n, 0) still has a buffer to adopt.
        auto out = std::make_unique<Element[]>(cells == 0 ? 1 : cells);
        if constexpr (std::is_same_v<G, Bits>) {
            const std::size_t words = stored_len(columns_);
            for (std::size_t r = 0; r < rows_; ++r) {
                // Each row starts on a whole word, so row r begins at r * words. With 70 columns a
                // row takes 2 words and row 3 starts at word 6, while its output is 70 bytes from
                // byte 210 on, with no room for the padding bits.
                genes::unpack(std::span<const std::uint64_t>(data_.data() + r * words, words),
                              std::span<std::uint8_t>(out.get() + r * columns_, columns_));
            }
        } else if (cells != 0) {
            std::memcpy(out.get(), data_.data(), cells * sizeof(Element));
        }
        return adopt(std::move(out), rows_, columns_);
    }

  private:
    // The `Stored` elements one genome takes: for bits the words rounded up, so 64 bits need 1, 65
    // need 2 and 0 need none; otherwise one per gene.
    static std::size_t stored_len(std::size_t len) {
        if constexpr (std::is_same_v<G, Bits>) return len / 64 + (len % 64 != 0);
        return len;
    }
    void append(const G& g, std::size_t len) {
        if constexpr (std::is_same_v<G, Bits>) {
            auto w = g.words();
            data_.insert(data_.end(), w.begin(), w.end());
        } else {
            const std::size_t at = data_.size();
            data_.resize(at + len);
            genes::Flat<G>::write(g, data_.data() + at);
        }
    }

    std::vector<Stored> data_;
    std::size_t rows_ = 0;
    std::size_t columns_ = 0;
    std::string mismatch_;
};

// The memory layout of a Python Snapshot. The object owns `record`: `wrap` puts it there and
// `dealloc` deletes it.
struct Object {
    PyObject_HEAD
    Record* record;
};

Record& record_of(PyObject* self) { return *reinterpret_cast<Object*>(self)->record; }

nb::object vector_of(const std::vector<double>& v) {
    double* data = nullptr;
    nb::object out = new_float64_vector(v.size(), data);
    if (!v.empty()) std::memcpy(data, v.data(), v.size() * sizeof(double));
    return out;
}

PyObject* genomes_method(PyObject* self, PyObject*) {
    return guarded([&] {
        const Record& r = record_of(self);
        return r.genomes ? r.genomes->genomes() : nb::none();
    });
}

PyObject* values_method(PyObject* self, PyObject*) {
    return guarded([&]() -> nb::object {
        const Record& r = record_of(self);
        // Without `objectives` the record is single-objective and the scores form a 1-D array.
        // Otherwise the row count comes from `violations`, which has one entry per individual: 3
        // violations and 2 objectives turn 6 values into a (3, 2) array.
        if (!r.objectives) return vector_of(r.values);
        const std::size_t n = r.violations.size(), m = *r.objectives;
        auto out = std::make_unique<double[]>(n * m == 0 ? 1 : n * m);
        if (n * m != 0) std::memcpy(out.get(), r.values.data(), n * m * sizeof(double));
        return adopt(std::move(out), n, m);
    });
}

PyObject* violations_method(PyObject* self, PyObject*) {
    return guarded([&] { return vector_of(record_of(self).violations); });
}

// An instance of a heap type holds a reference to its type. The type is read before the memory is
// freed, as `tp_free` is reached through it, and its reference is dropped last.
void dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    delete reinterpret_cast<Object*>(self)->record;
    type->tp_free(self);
    Py_DECREF(type);
}

PyMethodDef methods[] = {
    {"genomes", genomes_method, METH_NOARGS,
     "genomes($self)\n--\n\nThe genomes, a row each; None for a front."},
    {"values", values_method, METH_NOARGS,
     "values($self)\n--\n\nThe scores, a 1-D array; or the objective values, a row each."},
    {"violations", violations_method, METH_NOARGS,
     "violations($self)\n--\n\nThe constraint violations."},
    {nullptr, nullptr, 0, nullptr},
};

const char DOC[] =
    "Individuals after a generation: their genomes (the population's, not the front's), their\n"
    "scores or objective values (NaN for an invalid solution) and their constraint violations (0\n"
    "for a feasible solution, NaN for an invalid one).";

PyType_Slot slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc)},
    {Py_tp_methods, methods},
    {Py_tp_doc, const_cast<char*>(DOC)},
    {0, nullptr},
};

PyType_Spec type_spec = {
    "brenvald._brenvald.Snapshot",
    sizeof(Object),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE,
    slots,
};

// Set once at import; the module keeps its own reference.
PyTypeObject* snapshot_type = nullptr;

}  // namespace

template <class G>
std::unique_ptr<Kept> packed(std::span<const brenvald::individual::Individual<G>> individuals) {
    return std::make_unique<Packed<G>>(individuals);
}

// Networks kept as copies; each call makes a tuple of new NeatNetwork objects.
class KeptNetworks final : public Kept {
  public:
    explicit KeptNetworks(std::span<const brenvald::individual::Individual<Network>> individuals) {
        networks_.reserve(individuals.size());
        for (const auto& ind : individuals) networks_.push_back(ind.genome);
    }
    nb::object genomes() const override {
        return genes::PyGenome<Network>::batch(std::span<const Network>(networks_));
    }

  private:
    std::vector<Network> networks_;
};

// Replaces the flat buffer when G is `Network`, so `single<Network>` needs no case of its own. It
// has to come before that instantiation.
template <>
std::unique_ptr<Kept> packed<Network>(
    std::span<const brenvald::individual::Individual<Network>> individuals) {
    return std::make_unique<KeptNetworks>(individuals);
}

template <class G>
Record single(std::span<const brenvald::individual::Individual<G>> individuals) {
    return single_with<G>(individuals, packed<G>(individuals));
}

template <class G>
Record single_with(std::span<const brenvald::individual::Individual<G>> individuals,
                   std::unique_ptr<Kept> genomes) {
    Record r;
    r.values.reserve(individuals.size());
    r.violations.reserve(individuals.size());
    for (const auto& ind : individuals) {
        // NaN is the one value unequal to itself, so the double negation accepts every score but
        // NaN, infinities included. The violation of an invalid individual is dropped too, which
        // keeps it from passing for a feasible 0.
        const bool valid = ind.fitness && !(ind.fitness->value() != ind.fitness->value());
        r.values.push_back(valid ? ind.fitness->value() : NAN_VALUE);
        r.violations.push_back(valid ? ind.fitness->violation() : NAN_VALUE);
    }
    r.genomes = std::move(genomes);
    return r;
}

template <class G>
Record multi(std::span<const brenvald::individual::Individual<G, Scores>> individuals,
             std::size_t m, bool with_genomes) {
    Record r;
    r.objectives = m;
    r.values.reserve(individuals.size() * m);
    r.violations.reserve(individuals.size());
    for (const auto& ind : individuals) {
        // All `m` columns of a row are filled either way, so the values of individual i start at i
        // * m whatever failed before it: with m = 2, individual 3 is at 6 and 7.
        const bool valid = ind.fitness && !ind.fitness->is_failed();
        for (std::size_t j = 0; j < m; ++j) {
            r.values.push_back(valid ? (*ind.fitness)[j] : NAN_VALUE);
        }
        r.violations.push_back(valid ? ind.fitness->violation() : NAN_VALUE);
    }
    // Trees are kept by the caller, with their set.
    if constexpr (!std::is_same_v<G, brenvald::gp::tree::Tree>) {
        if (with_genomes) r.genomes = std::make_unique<Packed<G, Scores>>(individuals);
    }
    return r;
}

nb::object wrap(Record record) {
    auto owned = std::make_unique<Record>(std::move(record));
    // `owned` holds the record until the allocation has succeeded, so a failure frees it and
    // raises the pending Python error.
    PyObject* self = snapshot_type->tp_alloc(snapshot_type, 0);
    if (self == nullptr) throw nb::python_error();
    reinterpret_cast<Object*>(self)->record = owned.release();
    return nb::steal(self);
}

// The templates are defined in this file and not in the header, so a genome kind used elsewhere
// must be instantiated here; one left out fails at link time.
#define BRENVALD_SNAPSHOT_KIND(G)                                                                \
    template std::unique_ptr<Kept> packed<G>(std::span<const brenvald::individual::Individual<G>>); \
    template Record single<G>(std::span<const brenvald::individual::Individual<G>>);             \
    template Record multi<G>(std::span<const brenvald::individual::Individual<G, Scores>>,     \
                             std::size_t, bool);
BRENVALD_SNAPSHOT_KIND(Reals)
BRENVALD_SNAPSHOT_KIND(AdaptiveReals)
BRENVALD_SNAPSHOT_KIND(Integers)
BRENVALD_SNAPSHOT_KIND(Order)
BRENVALD_SNAPSHOT_KIND(Bits)
#undef BRENVALD_SNAPSHOT_KIND
template Record single<Network>(std::span<const brenvald::individual::Individual<Network>>);
template Record multi<brenvald::gp::tree::Tree>(
    std::span<const brenvald::individual::Individual<brenvald::gp::tree::Tree, Scores>>,
    std::size_t, bool);
template Record single_with<brenvald::gp::tree::Tree>(
    std::span<const brenvald::individual::Individual<brenvald::gp::tree::Tree>>,
    std::unique_ptr<Kept>);

}  // namespace binding::snapshot

namespace binding {

// Has to run before the first `wrap`, which allocates through `snapshot_type`.
void register_snapshot(Registry& reg) {
    snapshot::snapshot_type = reg.heap_type(snapshot::type_spec, "Snapshot");
}

}  // namespace binding
