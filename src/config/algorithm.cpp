#include "config/algorithm.hpp"

// The field tables: the readers and writers of these records are made in this
// file only.

namespace brenvald::config {

#define BRENVALD_TYPE_NAME(Record, Class, name, ...) , #name
constexpr auto describe(json::Tag<Algorithm>) {
    return json::tagged<Algorithm>("Algorithm" BRENVALD_ALGORITHMS(BRENVALD_TYPE_NAME))
        .with_tag_expected("field identifier");
}
#undef BRENVALD_TYPE_NAME

}  // namespace brenvald::config

namespace brenvald::config {

BRENVALD_SETTINGS_DESCRIBED(Algorithm);

}  // namespace brenvald::config

namespace brenvald::config::registry {

std::span<const Entry> table() { return entries; }

}  // namespace brenvald::config::registry
