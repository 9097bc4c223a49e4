/*
 * Turns genomes into calls of the user's Python callables and their answers into fitness values,
 * for one objective (Single) or several (Multi). Both work on a Shared, which holds the callables,
 * the settings and the abort state. A plain batch takes the first route that applies: the
 * exchange, a batch call, with an attempt one by one before it where that is set up, or a call per
 * genome. Exceptions and unusable answers are recorded through Shared, and the caller gets Invalid
 * values instead. Extras such as gradients and constraint values are handled for Reals and
 * Integers; other kinds fall back to plain evaluation.
 */
#include "python_fitness.hpp"
#include "attach.hpp"

#include <type_traits>

#include "call_runner.hpp"
#include "convert.hpp"
#include "exceptions.hpp"
#include "exchange.hpp"
#include "genes.hpp"
#include "module_items.hpp"
#include "tree_run.hpp"
#include "watch.hpp"

namespace binding::fitness {

namespace ex = exceptions;
using genes::PyGenome;

namespace {

// Per-genome calls that ask for no extras: the answer's shape follows the
// gradient mode and whether there are constraints. A gradient callable is
// never called here.
Converter<Value> plain_converter(const Shared& shared) {
    const bool constrained = shared.constraints > 0;
    // In Combined mode the one callable answers with the gradient too, even when nobody asked for
    // it, so the converter has to accept and drop it. The same goes for constraint values when
    // there are constraints.
    if (shared.gradient.mode == GradientMode::Combined) {
        return constrained ? &value_without_derivatives : &value_without_gradient;
    }
    return constrained ? &value_without_values : &value;
}

std::vector<Value> invalid_values(std::size_t n) { return std::vector<Value>(n, Value::invalid()); }

// Calls `f`, the callable `what`, with one argument; the exception it raised, or its result.
std::expected<nb::object, nb::object> call_one(const Shared& shared, watch::Callable what,
                                               nb::handle f, nb::handle argument,
                                               bool watched_here = true) {
    // Must be created before the call and live until it has returned, so that the whole call is
    // watched.
    const watch::Watched watched(what, shared.time_stop, shared.caller, watched_here);
    PyObject* r = into_python([&] { return PyObject_CallOneArg(f.ptr(), argument.ptr()); });
    // A null result means that a Python exception is pending. It is taken out and passed on as a
    // value, so none stays set for the next Python call.
    if (!r) return std::unexpected(ex::fetch());
    // The call returns a new reference, which steal takes over without counting it again.
    return nb::steal(r);
}

std::expected<nb::object, nb::object> fitness_answer(const Shared& shared, nb::handle argument) {
    // The flag turns the watch off here when told is set; the gradient call below keeps the
    // default and is watched.
    return call_one(shared, watch::Callable::fitness, shared.fitness, argument, !shared.told);
}

std::expected<nb::object, nb::object> gradient_answer(const Shared& shared, nb::handle argument) {
    return call_one(shared, watch::Callable::gradient, shared.gradient.callable, argument);
}

// The value, or Invalid after recording the failure.
Value settle(Shared& shared, Converted<Value> v) {
    if (v) return std::move(*v);
    // The exception is recorded before Invalid is returned, because the value itself does not
    // carry the reason.
    shared.fail(std::move(v.error()));
    return Value::invalid();
}

template <class G>
constexpr bool has_extras = std::is_same_v<G, genes::Reals> || std::is_same_v<G, genes::Integers>;

// The vector kinds an exchange takes.
template <class G>
constexpr bool exchanged =
    std::is_same_v<G, genes::Reals> || std::is_same_v<G, genes::AdaptiveReals> ||
    std::is_same_v<G, genes::Integers> || std::is_same_v<G, genes::Order> ||
    std::is_same_v<G, genes::Bits>;

}  // namespace

template <class G>
Value Single<G>::evaluate(const G& genome) const {
    // Tested before attaching, so an aborted run does not wait for the interpreter.
    if (shared_.aborted()) return Value::invalid();
    // The test is made at compile time, so the exchange's templates are not instantiated for Tree
    // and Network.
    if constexpr (exchanged<G>) {
        if (shared_.exchange) {
            // The exchange works on batches, so a single genome goes in as a batch of one and its
            // answer is read back at index 0.
            const G* one[] = {&genome};
            return shared_.exchange->values<G>(shared_, one)[0];
        }
    }
    EngineAttached attached(shared_.attachment);
    return call_genome(shared_, genome, plain_converter(shared_)).value_or(Value::invalid());
}

template <class G>
std::vector<Value> Single<G>::evaluate_batch(std::span<const G* const> genomes) const {
    const std::size_t n = genomes.size();
    // An empty batch ends here with an empty vector and no Python call.
    if (n == 0 || shared_.aborted()) return invalid_values(n);
    if constexpr (exchanged<G>) {
        if (shared_.exchange) return shared_.exchange->values(shared_, genomes);
    }
    // Comes before the other batch routes because these answers hold constraint rows, which their
    // converters are not given a count for. The nullopt says that no one wants the constraint
    // values stored.
    if (shared_.batch && shared_.batch_constraints) {
        const std::uint64_t m = shared_.constraints;
        BatchConverter<Value> convert = [n, m](nb::handle result) {
            return values_with_constraint_rows(result, n, m, std::nullopt);
        };
        return call_batch(shared_, genomes, convert, Value::invalid());
    }
    if (shared_.batch && shared_.one_by_one.is_valid()) {
        auto out = call_one_by_one(shared_, genomes, plain_converter(shared_), Value::invalid());
        // No result means that this route did not serve the batch, and control falls through to
        // the batch call below.
        if (out) return std::move(*out);
    }
    if (shared_.batch) {
        const bool combined = shared_.gradient.mode == GradientMode::Combined;
        BatchConverter<Value> convert = [n, combined](nb::handle result) {
            return combined ? values_with_gradients(result, n, std::nullopt) : values(result, n);
        };
        return call_batch(shared_, genomes, convert, Value::invalid());
    }
    return call_genomes(shared_, genomes, plain_converter(shared_), Value::invalid());
}

template <class G>
Provided Single<G>::provides() const {
    const bool gradient = shared_.gradient.mode != GradientMode::None;
    // The last field needs both a gradient and at least one constraint; either alone leaves it
    // false.
    return Provided{shared_.constraints, gradient, gradient && shared_.constraints > 0};
}

template <class G>
Value Single<G>::evaluate_with(const G& genome, const Extras& slots) const {
    if constexpr (!has_extras<G>) {
        return evaluate(genome);
    } else {
        if (shared_.aborted()) return Value::invalid();
        const std::uint64_t m = shared_.constraints;
        const GradientMode mode = shared_.gradient.mode;
        // Nothing extra is wanted, so the plain path serves, including its exchange. It attaches
        // by itself, which is why this comes before the attachment below.
        if (m == 0 && !slots.gradient) return evaluate(genome);
        EngineAttached attached(shared_.attachment);
        // Asked again because the run may have been aborted while this thread waited to attach.
        if (shared_.aborted()) return Value::invalid();
        auto argument = python_form(genome);
        if (!argument) {
            shared_.fail(std::move(argument.error()));
            return Value::invalid();
        }
        if (m > 0) {
            auto result = fitness_answer(shared_, *argument);
            // The callable is done with the genome, so its Python form is let go before the answer
            // is converted.
            argument->reset();
            if (!result) return settle(shared_, std::unexpected(std::move(result.error())));
            // With constraints the fitness answer is the only one read: in mode None it fills just
            // the constraint values, in other modes with_constraints gets all the slots.
            return settle(shared_, mode == GradientMode::None
                                       ? with_values(*result, m, slots.constraint_values)
                                       : with_constraints(*result, m, &slots));
        }
        // From here on there are no constraints and slots.gradient is set, since other requests
        // have returned above. The dereference in the Callable case relies on that.
        switch (mode) {
            case GradientMode::None:
                return call<Value>(shared_, std::move(*argument), &value)
                    .value_or(Value::invalid());
            case GradientMode::Callable: {
                // A second reference, because the argument is moved into the fitness call. The
                // gradient callable thus gets the very same object, with any change the fitness
                // callable made to it.
                nb::object same = *argument;
                std::optional<Value> v = call<Value>(shared_, std::move(*argument), &value);
                // Without a value the gradient callable is not called.
                if (!v) return Value::invalid();
                auto gradient = gradient_answer(shared_, same);
                same.reset();
                if (!gradient) return settle(shared_, std::unexpected(std::move(gradient.error())));
                if (auto ok = gradient_into(*gradient, *slots.gradient); !ok) {
                    // A bad gradient makes the whole result Invalid, even though the fitness value
                    // was fine.
                    return settle(shared_, std::unexpected(std::move(ok.error())));
                }
                return std::move(*v);
            }
            case GradientMode::Combined: {
                auto result = fitness_answer(shared_, *argument);
                argument->reset();
                if (!result) return settle(shared_, std::unexpected(std::move(result.error())));
                return settle(shared_, value_with_gradient(*result, slots.gradient));
            }
        }
        // Each case returns, so only a mode outside the three gets here.
        throw brenvald::Bug("unknown gradient mode");
    }
}

template <class G>
std::vector<Value> Single<G>::evaluate_batch_with(std::span<const G* const> genomes,
                                                  const BatchExtras& batch) const {
    if constexpr (!has_extras<G>) {
        return evaluate_batch(genomes);
    } else {
        const std::size_t n = genomes.size();
        if (!batch.gradients && !batch.constraint_values && !batch.jacobian) {
            return evaluate_batch(genomes);
        }
        // Constraint values alone can still come from one batch call: the same one as in
        // evaluate_batch, but with a slot to store them in.
        if (shared_.batch && shared_.batch_constraints && !batch.gradients && !batch.jacobian) {
            if (n == 0 || shared_.aborted()) return invalid_values(n);
            const std::uint64_t m = shared_.constraints;
            const Slot slot = batch.constraint_values;
            BatchConverter<Value> convert = [n, m, slot](nb::handle result) {
                return values_with_constraint_rows(result, n, m, slot);
            };
            return call_batch(shared_, genomes, convert, Value::invalid());
        }
        // Goes genome by genome, with batch.get(i) choosing the slots of genome i. Once the run is
        // aborted, evaluate_with returns at its first test, so the rest fills up with Invalid and
        // the result still has n entries.
        if (!shared_.batch || shared_.constraints > 0) {
            std::vector<Value> out;
            out.reserve(n);
            for (std::size_t i = 0; i < n; ++i)
                out.push_back(evaluate_with(*genomes[i], batch.get(i)));
            return out;
        }
        // What remains is a batch callable without constraints. Past this line batch.gradients is
        // set, which the dereference in the Callable case needs.
        if (!batch.gradients) return evaluate_batch(genomes);
        if (n == 0 || shared_.aborted()) return invalid_values(n);

        EngineAttached attached(shared_.attachment);
        if (shared_.aborted()) return invalid_values(n);
        nb::object matrix;
        // Building the matrix reports trouble by throwing, unlike python_form above, so the
        // exception is caught here and recorded like the others.
        try {
            matrix = PyGenome<G>::batch(genomes);
        } catch (const nb::python_error& e) {
            shared_.fail(ex::of(e));
            return invalid_values(n);
        }
        // One failure spoils the whole batch: all n values come back Invalid, also those already
        // converted.
        auto failed = [&](nb::object e) {
            shared_.fail(std::move(e));
            return invalid_values(n);
        };
        auto result = fitness_answer(shared_, matrix);
        if (!result) return failed(std::move(result.error()));
        switch (shared_.gradient.mode) {
            case GradientMode::None: {
                auto v = values(*result, n);
                if (!v) return failed(std::move(v.error()));
                return std::move(*v);
            }
            case GradientMode::Callable: {
                auto v = values(*result, n);
                // The values are plain C++ data by now, so the answer can be freed before the
                // gradient callable runs.
                result->reset();
                if (!v) return failed(std::move(v.error()));
                auto gradients = gradient_answer(shared_, matrix);
                if (!gradients) return failed(std::move(gradients.error()));
                if (auto ok = gradient_rows(*gradients, *batch.gradients, n); !ok) {
                    return failed(std::move(ok.error()));
                }
                return std::move(*v);
            }
            case GradientMode::Combined: {
                auto v = values_with_gradients(*result, n, batch.gradients);
                if (!v) return failed(std::move(v.error()));
                return std::move(*v);
            }
        }
        throw brenvald::Bug("unknown gradient mode");
    }
}

template <class G>
Multi<G>::Multi(Shared& shared, std::size_t objectives) : shared_(shared), m_(objectives) {
    // Called only for its check; the result is dropped. Since a bad count stops construction, the
    // methods below can use m_ as it is.
    multi_converter(objectives);  // 2 to 6, or a Bug
}

template <class G>
MultiValue Multi<G>::evaluate(const G& genome) const {
    // An Invalid value is made for m_ objectives, so it is as wide as the valid ones beside it.
    if (shared_.aborted()) return MultiValue::invalid(m_);
    if constexpr (exchanged<G>) {
        if (shared_.exchange) {
            const G* one[] = {&genome};
            return shared_.exchange->multi_values<G>(shared_, one, m_)[0];
        }
    }
    EngineAttached attached(shared_.attachment);
    if (shared_.aborted()) return MultiValue::invalid(m_);
    // Trees go through call_genome. Other kinds are converted right here, which has to happen
    // under the attachment taken above.
    if constexpr (std::is_same_v<G, genes::Tree>) {
        return call_genome<G, MultiValue>(shared_, genome, multi_converter(m_))
            .value_or(MultiValue::invalid(m_));
    } else {
        return call<MultiValue>(shared_, python_form(genome), multi_converter(m_))
            .value_or(MultiValue::invalid(m_));
    }
}

template <class G>
std::vector<MultiValue> Multi<G>::evaluate_batch(std::span<const G* const> genomes) const {
    const std::size_t n = genomes.size();
    const MultiValue invalid = MultiValue::invalid(m_);
    if (n == 0 || shared_.aborted()) return std::vector<MultiValue>(n, invalid);
    if constexpr (exchanged<G>) {
        if (shared_.exchange) return shared_.exchange->multi_values(shared_, genomes, m_);
    }
    if (shared_.batch && shared_.one_by_one.is_valid()) {
        auto out = call_one_by_one(shared_, genomes, multi_converter(m_), invalid);
        // As in Single, an empty result falls through to the batch call.
        if (out) return std::move(*out);
    }
    if (shared_.batch) {
        // Copied to a local so that the lambda captures the number itself and not this.
        const std::size_t m = m_;
        BatchConverter<MultiValue> convert = [n, m](nb::handle result) {
            return multi_values(result, n, m);
        };
        return call_batch(shared_, genomes, convert, invalid);
    }
    return call_genomes(shared_, genomes, multi_converter(m_), invalid);
}

// The member templates are defined in this file, so a gene kind can be used elsewhere only if it
// is listed here. Network appears under Single but not under Multi.
template class Single<genes::Reals>;
template class Single<genes::AdaptiveReals>;
template class Single<genes::Integers>;
template class Single<genes::Order>;
template class Single<genes::Bits>;
template class Single<genes::Network>;
template class Single<genes::Tree>;
template class Multi<genes::Reals>;
template class Multi<genes::AdaptiveReals>;
template class Multi<genes::Integers>;
template class Multi<genes::Order>;
template class Multi<genes::Bits>;
template class Multi<genes::Tree>;

}  // namespace binding::fitness

namespace binding {
// Loads NumPy's C API for the answer converters; adds no items.
void register_fitness(Registry&) {
    // Has to come before the first answer is converted, as NumPy's C functions are reached through
    // a table that is empty until it is loaded.
    fitness::prepare_arrays();
    fitness::guard_pool_states();
}
}  // namespace binding
