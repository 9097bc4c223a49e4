#pragma once
// The code of each algorithm of several objectives, from its row of
// config/registry.hpp: its checkpoint family name and its `from_settings`
// (of methods/<name>/algorithm.hpp, gathered by the build into multi/registered.hpp).
// Included where a run builds one, which knows every registered algorithm.
#include <span>
#include <string_view>
#include <utility>

#include "assemble/multi_objective/builders.hpp"
#include "config/algorithm.hpp"
#include "config/registry.hpp"
#include "multi/registered.hpp"

namespace brenvald::assemble::builders {

#define BRENVALD_MULTI_OF_single(Record, name)
#define BRENVALD_MULTI_OF_several(Record, name)                                                   \
    template <>                                                                                   \
    struct MultiOf<brenvald::config::Record> {                                                    \
        static constexpr std::string_view family = #name;                                         \
        template <class R, class X, class Mu>                                                     \
        static auto from_settings(const brenvald::config::Record& s, R rep, X crossover,          \
                                  Mu mutation, std::span<const Objective> senses) {               \
            return brenvald::multi::name::from_settings<R, X, Mu>(                                \
                s, std::move(rep), std::move(crossover), std::move(mutation), senses);            \
        }                                                                                         \
    };
#define BRENVALD_MULTI_OF(Record, Class, name, objectives, ...) \
    BRENVALD_MULTI_OF_##objectives(Record, name)
BRENVALD_ALGORITHMS(BRENVALD_MULTI_OF)
#undef BRENVALD_MULTI_OF
#undef BRENVALD_MULTI_OF_several
#undef BRENVALD_MULTI_OF_single

}  // namespace brenvald::assemble::builders
