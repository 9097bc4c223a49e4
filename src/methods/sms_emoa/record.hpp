/*
 * Declares the settings record from one field list, which the record's field table also uses, so a
 * setting is added or changed in a single place.
 */
#pragma once
// Settings of SMS-EMOA ("sms_emoa").
#include <cstdint>
#include <optional>
#include <vector>

#include "config/initial.hpp"
#include "config/io.hpp"
#include "config/operators.hpp"
#include "json/read.hpp"

namespace brenvald::config::algorithm {

// clang-format off
#define BRENVALD_SMS_EMOA_FIELDS(field, passed)                       \
    field(std::uint64_t, population_size, json::Usize)                \
    field(std::optional<std::uint64_t>, offspring, json::Usize)       \
    field(std::optional<std::uint64_t>, seed)                         \
    field(Variation, variation)                                       \
    field(std::optional<std::vector<InitialGenome>>, initial_genomes)
// clang-format on

struct SmsEmoa {
    // `offspring` stays empty when not given, and the builder then uses `population_size`.
    BRENVALD_RECORD_MEMBERS(BRENVALD_SMS_EMOA_FIELDS)
};

BRENVALD_SETTINGS_IO(SmsEmoa);

}  // namespace brenvald::config::algorithm
