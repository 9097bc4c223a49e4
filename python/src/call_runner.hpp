#pragma once
// Every call of the fitness callable during evaluation: one genome, one
// prepared argument, a list of genomes one call each (in sequence, or on the
// pool while the calling thread answers signals), and one call for a whole
// batch. A Python failure is recorded in Shared (which raises the abort
// flag) and answered with no result; nothing is raised to the caller.
#include <nanobind/nanobind.h>

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "call_state.hpp"
#include "convert.hpp"

namespace binding::fitness {

// Registers, once, the exit hook after which pool threads that end leave
// their thread states to the interpreter. Needs the thread attached.
void guard_pool_states();

// The genome's Python form, or the exception of making it. Needs the thread
// attached.
template <class G>
std::expected<nb::object, nb::object> python_form(const G& genome);

// The genome's Python form through the fitness callable, then `convert`.
// Nothing when the abort flag is raised or a failure was just recorded.
// Needs the thread attached.
template <class G, class V>
std::optional<V> call_genome(Shared& shared, const G& genome, Converter<V> convert);

// One call with an argument the caller built, or the exception that building
// it raised (recorded; no call). Needs the thread attached.
template <class V>
std::optional<V> call(Shared& shared, std::expected<nb::object, nb::object> argument,
                      Converter<V> convert);

// One result per genome, `invalid` where a call gave none. Sequential: one
// attachment for the whole list, never stopping early. With
// `shared.parallel`: the calls run on the pool while this thread waits and
// polls signals every 50 ms. Call detached.
template <class G, class V>
std::vector<V> call_genomes(Shared& shared, std::span<const G* const> genomes, Converter<V> convert,
                            const V& invalid);

// With `shared.one_by_one`: asks it, with the batch's size and the seconds
// the previous batch took scored so, which callable scores this batch; the
// results of calling
// that one genome a call in sequence, as call_genomes does without the pool,
// `invalid` where a call gave none; nothing when it answers None (the batch
// fitness scores this batch). A failure of the ask is recorded and answered
// with `invalid` for every genome. Call detached.
template <class G, class V>
std::optional<std::vector<V>> call_one_by_one(Shared& shared, std::span<const G* const> genomes,
                                              Converter<V> convert, const V& invalid);

// Takes the fitness callable's answer for a batch of n genomes.
template <class V>
using BatchConverter = std::function<Converted<std::vector<V>>(nb::handle result)>;

// One call for the whole batch with the genes matrix, the previous batch's
// matrix refilled in place when the callable kept no reference to it. The
// argument goes back to the spare slot after the call, whatever its outcome.
// Call detached or attached; n >= 1 and the abort flag checked by the caller.
template <class G, class V>
std::vector<V> call_batch(Shared& shared, std::span<const G* const> genomes,
                          const BatchConverter<V>& convert, const V& invalid);

}  // namespace binding::fitness
