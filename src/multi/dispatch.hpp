#pragma once
// Runs a kernel written for a compile-time objective count on a run-time one.
#include <cstddef>
#include <type_traits>

#include "error.hpp"

namespace brenvald::multi {

template <std::size_t M>
using Count = std::integral_constant<std::size_t, M>;

// f(Count<m>{}) for m in 2..6; a Bug for any other count.
template <class F>
decltype(auto) with_count(std::size_t m, F&& f) {
    switch (m) {
        case 2:
            return f(Count<2>{});
        case 3:
            return f(Count<3>{});
        case 4:
            return f(Count<4>{});
        case 5:
            return f(Count<5>{});
        case 6:
            return f(Count<6>{});
        default:
            throw Bug("the objective count is 2 to 6");
    }
}

}  // namespace brenvald::multi
