#pragma once
// The algorithm settings: the "algorithm" value of the settings root, tagged
// by "type", with a variant per row of config/registry.hpp in its fixed order
// (the numeric tag of a nested algorithm is the index in this order). Each
// variant's record lives in its method's folder (methods/<name>/record.hpp),
// gathered by the build into config/records.hpp.
#include <variant>

#include "config/io.hpp"
#include "config/records.hpp"
#include "config/registry.hpp"
#include "json/read.hpp"

namespace brenvald::config {

namespace registry {

// The settings records in table order: each row gives a comma and its
// record, after a first type that is dropped.
template <class First, class... Records>
struct Dropped {
    template <template <class...> class L>
    using As = L<Records...>;
};
#define BRENVALD_REGISTRY_RECORD(Record, ...) , Record
template <template <class...> class L>
using Records =
    typename Dropped<void BRENVALD_ALGORITHMS(BRENVALD_REGISTRY_RECORD)>::template As<L>;
#undef BRENVALD_REGISTRY_RECORD

// Whether a settings record is that of an algorithm of several objectives.
template <class T>
inline constexpr bool several = false;
#define BRENVALD_REGISTRY_SEVERAL(Record, Class, name, objectives, ...) \
    template <>                                                         \
    inline constexpr bool several<Record> = Objectives::objectives == Objectives::several;
BRENVALD_ALGORITHMS(BRENVALD_REGISTRY_SEVERAL)
#undef BRENVALD_REGISTRY_SEVERAL

template <class T>
concept MultiObjective = several<T>;

}  // namespace registry

// Ga, Neat, De and Bo carry a record of their own type; the others declare
// their keys on the variant itself (namespace algorithm). In both forms the
// keys stand beside "type".
struct Algorithm : registry::Records<std::variant> {
    using variant::variant;
};

BRENVALD_SETTINGS_IO(Algorithm);

}  // namespace brenvald::config
