#pragma once
// The continuation in a run: its control adapter, over its stage algorithm's.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "methods/continuation/algorithm.hpp"
#include "assemble/control.hpp"

namespace brenvald::assemble::control {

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
