#include "methods/lbfgsb/record.hpp"

// The field table: the reader and writer of this record are made in this file
// only.

namespace brenvald::config::algorithm {

constexpr auto describe(json::Tag<Lbfgsb>) {
    return BRENVALD_RECORD_TABLE(Lbfgsb, BRENVALD_LBFGSB_FIELDS,
                                 "struct variant Algorithm::Lbfgsb");
}

BRENVALD_SETTINGS_DESCRIBED(Lbfgsb);

}  // namespace brenvald::config::algorithm
