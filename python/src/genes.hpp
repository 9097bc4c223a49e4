#pragma once
// Genomes as NumPy arrays: one genome as a 1-D array, a batch as a 2-D array
// with a row per genome, and the in-place refill of a batch array that the
// fitness bridge reuses from one batch to the next. Every function needs the
// calling thread attached to the interpreter; a failure is raised as the
// Python exception (nb::python_error).
#include <nanobind/nanobind.h>

#include <span>

#include "module_items.hpp"
#include "native/genes_flat.hpp"
#include "neat.hpp"

namespace binding::genes {

// The binding's genes builds on the library's.
using namespace brenvald::assemble::genes;

namespace nb = nanobind;

using brenvald::genome::adaptive::AdaptiveReals;
using brenvald::genome::binary::Bits;
using brenvald::genome::integer::Integers;
using brenvald::genome::permutation::Order;
using brenvald::genome::real::Reals;
using brenvald::neat::network::Network;

// A new (rows, first genome's length) array, row-major and writable, over one
// buffer that the array owns; (0, 0) for no genomes. Genomes of different
// lengths raise ValueError "genomes of different lengths: {}".
template <class G>
nb::object matrix(std::span<const G> genomes);
// The same from the engine's list of genome references.
template <class G>
nb::object matrix(std::span<const G* const> genomes);

// Rewrites `array` in place with the genomes and answers true, or answers
// false and leaves it untouched. Only a 2-D array of the kind's element type
// with one row per genome and one column per gene, C-contiguous, aligned and
// writable, whose data nobody else can see (the caller's is the only
// reference, no weak reference watches it, and the array owns its data or
// holds a buffer of `matrix`).
template <class G>
bool refill_matrix(nb::handle array, std::span<const G> genomes);
template <class G>
bool refill_matrix(nb::handle array, std::span<const G* const> genomes);

// One Order (int64) or Bits (bool) genome as a new 1-D array, through this
// thread's reusable buffer.
template <class G>
nb::object through_buffer(const G& genome);

// One genome as a new 1-D array holding a copy of its genes.
nb::object copy_genes(std::span<const double> genes);
nb::object copy_genes(std::span<const std::int64_t> genes);

// The interface through which the binding hands any genome kind to Python:
//   object(genome): its Python form;
//   batch(genomes): one Python object for all of them;
//   refill(object, genomes): true when the object now holds these genomes,
//     false when it was left untouched and a new batch must be built.
// batch and refill take the genomes or the engine's list of references.
// Trees and networks specialise it with Python objects of their own.
template <class G>
struct PyGenome;

template <>
struct PyGenome<Reals> {
    static nb::object object(const Reals& g) { return copy_genes(std::span(g.genes)); }
    static nb::object batch(std::span<const Reals> gs) { return matrix(gs); }
    static bool refill(nb::handle a, std::span<const Reals> gs) { return refill_matrix(a, gs); }
    static nb::object batch(std::span<const Reals* const> gs) { return matrix(gs); }
    static bool refill(nb::handle a, std::span<const Reals* const> gs) {
        return refill_matrix(a, gs);
    }
};

// Genes only; the step size is not passed to Python.
template <>
struct PyGenome<AdaptiveReals> {
    static nb::object object(const AdaptiveReals& g) { return copy_genes(std::span(g.genes)); }
    static nb::object batch(std::span<const AdaptiveReals> gs) { return matrix(gs); }
    static bool refill(nb::handle a, std::span<const AdaptiveReals> gs) {
        return refill_matrix(a, gs);
    }
    static nb::object batch(std::span<const AdaptiveReals* const> gs) { return matrix(gs); }
    static bool refill(nb::handle a, std::span<const AdaptiveReals* const> gs) {
        return refill_matrix(a, gs);
    }
};

template <>
struct PyGenome<Integers> {
    static nb::object object(const Integers& g) { return copy_genes(std::span(g.genes)); }
    static nb::object batch(std::span<const Integers> gs) { return matrix(gs); }
    static bool refill(nb::handle a, std::span<const Integers> gs) { return refill_matrix(a, gs); }
    static nb::object batch(std::span<const Integers* const> gs) { return matrix(gs); }
    static bool refill(nb::handle a, std::span<const Integers* const> gs) {
        return refill_matrix(a, gs);
    }
};

template <>
struct PyGenome<Order> {
    static nb::object object(const Order& g) { return through_buffer(g); }
    static nb::object batch(std::span<const Order> gs) { return matrix(gs); }
    static bool refill(nb::handle a, std::span<const Order> gs) { return refill_matrix(a, gs); }
    static nb::object batch(std::span<const Order* const> gs) { return matrix(gs); }
    static bool refill(nb::handle a, std::span<const Order* const> gs) {
        return refill_matrix(a, gs);
    }
};

template <>
struct PyGenome<Bits> {
    static nb::object object(const Bits& g) { return through_buffer(g); }
    static nb::object batch(std::span<const Bits> gs) { return matrix(gs); }
    static bool refill(nb::handle a, std::span<const Bits> gs) { return refill_matrix(a, gs); }
    static nb::object batch(std::span<const Bits* const> gs) { return matrix(gs); }
    static bool refill(nb::handle a, std::span<const Bits* const> gs) {
        return refill_matrix(a, gs);
    }
};

// A new NeatNetwork object per genome; a batch is a tuple of them, never
// refilled.
template <>
struct PyGenome<Network> {
    static nb::object object(const Network& g) { return neat::new_network(g); }
    template <class Span>
    static nb::object batch(Span gs) {
        nb::object t = nb::steal(PyTuple_New(static_cast<Py_ssize_t>(gs.size())));
        if (!t.is_valid()) throw nb::python_error();
        for (std::size_t i = 0; i < gs.size(); ++i) {
            const Network& g = deref(gs[i]);
            PyTuple_SET_ITEM(t.ptr(), static_cast<Py_ssize_t>(i), object(g).release().ptr());
        }
        return t;
    }
    static bool refill(nb::handle, std::span<const Network>) { return false; }
    static bool refill(nb::handle, std::span<const Network* const>) { return false; }

  private:
    static const Network& deref(const Network& g) { return g; }
    static const Network& deref(const Network* g) { return *g; }
};

}  // namespace binding::genes

namespace binding {
// Loads NumPy's C API once, when the module is imported; adds no items.
void register_genes(Registry& reg);
}  // namespace binding
