#include "methods/continuation/record.hpp"

#include "config/algorithm.hpp"

// The field tables: the readers and writers of these records are made in this
// file only.

namespace brenvald::config {

constexpr auto describe(json::Tag<Keep>) { return json::names<Keep>("state", "point"); }

}  // namespace brenvald::config

namespace brenvald::config::algorithm {

constexpr auto describe(json::Tag<Continuation>) {
    return BRENVALD_RECORD_TABLE(Continuation, BRENVALD_CONTINUATION_FIELDS,
                                 "struct variant Algorithm::Continuation");
}

BRENVALD_SETTINGS_DESCRIBED(Continuation);

}  // namespace brenvald::config::algorithm
