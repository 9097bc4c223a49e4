/*
 * Adapts a tree fitness to the engine's fitness interfaces, one for a single score and one for
 * several. Both adapters come from one template: evaluate asks the tree fitness for its optional
 * values and value_of turns them into the engine's type, a missing result becoming an invalid
 * value. The adapters keep a reference, so the tree fitness must outlive them.
 */
#include "assemble/run/native_fitness.hpp"

#include <optional>
#include <span>
#include <vector>

#include "parallel.hpp"

namespace brenvald::assemble {

namespace {

using engine::Value;
using gp::tree::Tree;
using multi::engine::MultiValue;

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
    explicit Native(const brenvald::assemble::trees::TreeFitness& f) : f_(f) {}

    V evaluate(const Tree& t) const override {
        // The null pointer is never read: its type alone picks the value_of overload for V.
        return value_of(f_.values(t), static_cast<const V*>(nullptr));
    }
    // Each tree on its own: the values don't depend on the thread count.
    std::vector<V> evaluate_batch(std::span<const Tree* const> trees) const override {
        // The vector has its full size before the loop, so an iteration writes its own index and
        // the order in which trees finish can't change the result.
        std::vector<V> out(trees.size(), value_of(std::nullopt, static_cast<const V*>(nullptr)));
        parallel::for_each_position(trees.size(),
                                    [&](std::size_t i) { out[i] = evaluate(*trees[i]); });
        return out;
    }
    bool is_batch() const override { return true; }

  private:
    const brenvald::assemble::trees::TreeFitness& f_;
};

using NativeFitness = Native<engine::FitnessFunction<Tree>, Value>;
using NativeMultiFitness = Native<multi::engine::MultiFitnessFunction<Tree>, MultiValue>;

}  // namespace

std::unique_ptr<engine::FitnessFunction<Tree>> native_fitness(
    const brenvald::assemble::trees::TreeFitness& f) {
    return std::make_unique<NativeFitness>(f);
}

std::unique_ptr<multi::engine::MultiFitnessFunction<Tree>> native_multi_fitness(
    const brenvald::assemble::trees::TreeFitness& f) {
    return std::make_unique<NativeMultiFitness>(f);
}

}  // namespace brenvald::assemble
