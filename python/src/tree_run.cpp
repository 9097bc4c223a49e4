/*
 * Wraps native trees as Python `Tree` objects that share the run's primitive set through a
 * `shared_ptr`, and copies a population's trees for a snapshot. Single trees and batches both
 * fetch the set through one null check before anything is built. Batches and kept trees are filled
 * by the same tuple builder, which asks a callback for the tree at each index. Kept trees stay
 * native until `genomes()` is called.
 */
#include "tree_run.hpp"

#include "tree_types.hpp"

namespace binding::genes {

namespace {

const SharedSet& set_of(const fitness::Shared& shared) {
    if (!shared.primitives) {
        PyErr_SetString(PyExc_RuntimeError, "a tree without its primitive set");
        throw nb::python_error();
    }
    return shared.primitives;
}

nb::object tuple_of(const SharedSet& set, std::size_t n, auto&& tree_at) {
    nb::object out = nb::steal(PyTuple_New(static_cast<Py_ssize_t>(n)));
    if (!out.is_valid()) throw nb::python_error();
    for (std::size_t i = 0; i < n; ++i) {
        nb::object t = nb::cast(PyTree{set, tree_at(i)});
        // PyTuple_SET_ITEM steals the reference, hence `release()`. If a cast throws midway, the
        // unfilled slots are still null and dropping `out` frees the items made so far.
        PyTuple_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), t.release().ptr());
    }
    return out;
}

// The trees of a population and one more hold on their set.
class KeptTrees final : public snapshot::Kept {
  public:
    KeptTrees(SharedSet set, std::vector<Tree> trees)
        : set_(std::move(set)), trees_(std::move(trees)) {}
    nb::object genomes() const override {
        // Copies each tree, so the kept population survives repeated calls.
        return tuple_of(set_, trees_.size(), [&](std::size_t i) { return trees_[i]; });
    }

  private:
    SharedSet set_;
    std::vector<Tree> trees_;
};

}  // namespace

nb::object tree_object(const fitness::Shared& shared, const Tree& t) {
    return nb::cast(PyTree{set_of(shared), t});
}

nb::object tree_batch(const fitness::Shared& shared, std::span<const Tree* const> trees) {
    return tuple_of(set_of(shared), trees.size(), [&](std::size_t i) { return *trees[i]; });
}

std::unique_ptr<snapshot::Kept> keep_trees(
    const fitness::Shared& shared, std::span<const brenvald::individual::Individual<Tree>> inds) {
    std::vector<Tree> trees;
    trees.reserve(inds.size());
    for (const auto& ind : inds) trees.push_back(ind.genome);
    return keep_trees(shared, std::move(trees));
}

std::unique_ptr<snapshot::Kept> keep_trees(const fitness::Shared& shared, std::vector<Tree> trees) {
    return std::make_unique<KeptTrees>(shared.primitives, std::move(trees));
}

}  // namespace binding::genes
