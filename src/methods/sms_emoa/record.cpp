#include "methods/sms_emoa/record.hpp"

// The field table: the reader and writer of this record are made in this file
// only.

namespace brenvald::config::algorithm {

constexpr auto describe(json::Tag<SmsEmoa>) {
    return BRENVALD_RECORD_TABLE(SmsEmoa, BRENVALD_SMS_EMOA_FIELDS,
                                 "struct variant Algorithm::SmsEmoa")
        .arrayed_first(4);
}

BRENVALD_SETTINGS_DESCRIBED(SmsEmoa);

}  // namespace brenvald::config::algorithm
