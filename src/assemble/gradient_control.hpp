#pragma once
// Live control of Nelder-Mead, first-order descent and the continuation:
// what a control reads of them and the two first-order settings it changes.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "algorithm/continuation.hpp"
#include "algorithm/first_order.hpp"
#include "algorithm/lbfgsb.hpp"
#include "algorithm/mma.hpp"
#include "algorithm/nelder_mead.hpp"
#include "assemble/control.hpp"

namespace brenvald::assemble::control {

// Reads the step count, counters, gradient and convergence; changes the
// learning rate and the step multiplier.
struct FirstOrderSettings {
    std::expected<Value, std::string> get(const brenvald::algorithm::first_order::FirstOrder& a,
                                          std::string_view name) const;
    std::expected<void, std::string> set(brenvald::algorithm::first_order::FirstOrder& a,
                                         std::string_view name, std::string_view text) const;
};

// Reads the memory, counters, criterion and projected gradient; changes
// the number of correction pairs kept.
struct LbfgsbSettings {
    std::expected<Value, std::string> get(const brenvald::algorithm::lbfgsb::Lbfgsb& a,
                                          std::string_view name) const;
    std::expected<void, std::string> set(brenvald::algorithm::lbfgsb::Lbfgsb& a,
                                         std::string_view name, std::string_view text) const;
};

// Read-only: the simplex size, convergence and counters.
struct NelderMeadSettings {
    std::expected<Value, std::string> get(const brenvald::algorithm::nelder_mead::NelderMead& a,
                                          std::string_view name) const;
    std::expected<void, std::string> set(brenvald::algorithm::nelder_mead::NelderMead& a,
                                         std::string_view name, std::string_view text) const;
};

// Read-only: convergence, counters, the KKT residual and the multipliers.
struct MmaSettings {
    std::expected<Value, std::string> get(const brenvald::algorithm::mma::Mma& a,
                                          std::string_view name) const;
    std::expected<void, std::string> set(brenvald::algorithm::mma::Mma& a, std::string_view name,
                                         std::string_view text) const;
};

// The current stage, and every other name as the stage algorithm's adapter
// answers it.
template <class S>
struct ContinuationSettings {
    S inner;

    template <class I>
    std::expected<Value, std::string> get(
        const brenvald::algorithm::continuation::Continuation<I>& c, std::string_view name) const {
        if (name == "stage") return Value{std::uint64_t{c.stage()}};
        return inner.get(c.inner(), name);
    }
    template <class I>
    std::expected<void, std::string> set(brenvald::algorithm::continuation::Continuation<I>& c,
                                         std::string_view name, std::string_view text) const {
        return inner.set(c.inner(), name, text);
    }
};

}  // namespace brenvald::assemble::control
