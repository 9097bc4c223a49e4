#include "methods/ga/record.hpp"

// The field tables: the readers and writers of these records are made in this
// file only.

namespace brenvald::config {

constexpr auto describe(json::Tag<Ga>) {
    return BRENVALD_RECORD_TABLE(Ga, BRENVALD_GA_FIELDS, "struct Ga").arrayed_first(10);
}

}  // namespace brenvald::config

namespace brenvald::config {

BRENVALD_SETTINGS_DESCRIBED(Ga);

}  // namespace brenvald::config
