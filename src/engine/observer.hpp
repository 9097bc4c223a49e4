#pragma once
// Observers: read-only callbacks after every generation.
#include <functional>
#include <span>

#include "engine/algorithm.hpp"
#include "engine/info.hpp"
#include "engine/progress.hpp"
#include "fitness.hpp"
#include "individual.hpp"
#include "population.hpp"

namespace brenvald::engine {

// What every observer receives after a generation; refers to data that stays
// unchanged during the calls. The population and the discarded individuals
// are asked of the algorithm only when an observer reads them, as some
// algorithms build them on demand.
template <class G>
struct GenerationView {
    const algorithm::Algorithm<G>& algorithm;
    const individual::Individual<G, fitness::Fitness>& best;
    const Progress& progress;
    const info::InfoStore<G>& info_store;

    const population::Population<G>& population() const { return algorithm.population(); }
    std::span<const individual::Individual<G, fitness::Fitness>> discarded() const {
        return algorithm.discarded();
    }
};

}  // namespace brenvald::engine

namespace brenvald::observer {

// Cannot fail: an observer that must report a failure records it where its
// owner finds it and raises the abort flag.
template <class G>
class Observer {
  public:
    virtual ~Observer() = default;
    virtual void observe(const engine::GenerationView<G>& view) = 0;
};

}  // namespace brenvald::observer

namespace brenvald::engine {

template <class G>
class FnObserver final : public observer::Observer<G> {
  public:
    explicit FnObserver(std::move_only_function<void(const GenerationView<G>&)> f)
        : f_(std::move(f)) {}
    void observe(const GenerationView<G>& view) override { f_(view); }

  private:
    std::move_only_function<void(const GenerationView<G>&)> f_;
};

}  // namespace brenvald::engine
