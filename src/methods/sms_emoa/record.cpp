#include "methods/sms_emoa/record.hpp"

// The field table: the reader and writer of this record are made in this file
// only.

namespace brenvald::config::algorithm {

constexpr auto describe(json::Tag<SmsEmoa>) {
    return json::record("struct variant Algorithm::SmsEmoa", population_size_field<SmsEmoa>,
                        json::field<&SmsEmoa::offspring, json::Usize>("offspring"),
                        seed_field<SmsEmoa>, json::field<&SmsEmoa::variation>("variation"),
                        json::field<&SmsEmoa::initial_genomes>("initial_genomes"))
        .arrayed_first(4);
}

BRENVALD_SETTINGS_DESCRIBED(SmsEmoa);

}  // namespace brenvald::config::algorithm
