#include "tree_run.hpp"

#include "assemble/tree_fitness.hpp"
#include "parallel.hpp"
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

namespace binding::trees {

namespace {

using brenvald::engine::Value;
using brenvald::multi::engine::MultiValue;

// The fitness's values as the engine takes them: the error alone, or the
// error and the size.
Value value_of(const std::optional<std::vector<double>>& v, const Value*) {
    if (!v || v->empty()) return Value::invalid();
    return Value::of_score(v->front());
}
MultiValue value_of(const std::optional<std::vector<double>>& v, const MultiValue*) {
    if (!v || v->size() != 2) return MultiValue::invalid(2);
    return MultiValue::of_scores(*v);
}

template <class Base, class V>
class Native final : public Base {
  public:
    explicit Native(const TreeFitness& f) : f_(f) {}

    V evaluate(const Tree& t) const override {
        return value_of(f_.values(t), static_cast<const V*>(nullptr));
    }
    // Each tree on its own: the values don't depend on the thread count.
    std::vector<V> evaluate_batch(std::span<const Tree* const> trees) const override {
        std::vector<V> out(trees.size(), value_of(std::nullopt, static_cast<const V*>(nullptr)));
        brenvald::parallel::for_each_position(
            trees.size(), [&](std::size_t i) { out[i] = evaluate(*trees[i]); });
        return out;
    }
    bool is_batch() const override { return true; }

  private:
    const TreeFitness& f_;
};

using NativeFitness = Native<brenvald::engine::FitnessFunction<Tree>, Value>;
using NativeMultiFitness = Native<brenvald::multi::engine::MultiFitnessFunction<Tree>, MultiValue>;

}  // namespace

std::unique_ptr<brenvald::engine::FitnessFunction<Tree>> native_fitness(const TreeFitness& f) {
    return std::make_unique<NativeFitness>(f);
}

std::unique_ptr<brenvald::multi::engine::MultiFitnessFunction<Tree>> native_multi_fitness(
    const TreeFitness& f) {
    return std::make_unique<NativeMultiFitness>(f);
}

}  // namespace binding::trees
