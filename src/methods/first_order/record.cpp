/*
 * Maps the first-order settings to their JSON names and creates their readers and writers. Each
 * `describe` or `alternatives_of` table ties a JSON name to an enumerator or a member, and the
 * macros at the end build on those tables. The tables have deduced return types, so they must be
 * defined before anything uses them.
 */
#include "methods/first_order/record.hpp"

// The field tables: the readers and writers of these records are made in this
// file only.

namespace brenvald::config {

constexpr auto describe(json::Tag<GradientSource>) {
    // The strings name no enumerators, so their order must follow the enum's: the first, "auto",
    // stands for `automatic`.
    return json::names<GradientSource>("auto", "supplied", "forward", "central");
}

}  // namespace brenvald::config

namespace brenvald::config::first_order_step {

constexpr auto alternatives_of(auto) {
    // Momentum and Nesterov have the same fields, as a learning rate and a momentum, so the tag is
    // what tells them apart.
    return tagged_union<FirstOrderStep>(
        "FirstOrderStep",
        alternative<Gradient>("gradient", json::field<&Gradient::learning_rate>("learning_rate")),
        alternative<Momentum>("momentum", json::field<&Momentum::learning_rate>("learning_rate"),
                              json::field<&Momentum::momentum>("momentum")),
        alternative<Nesterov>("nesterov", json::field<&Nesterov::learning_rate>("learning_rate"),
                              json::field<&Nesterov::momentum>("momentum")),
        alternative<Adam>("adam", json::field<&Adam::learning_rate>("learning_rate"),
                          json::field<&Adam::beta1>("beta1"), json::field<&Adam::beta2>("beta2"),
                          json::field<&Adam::epsilon>("epsilon")),
        alternative<Adamw>("adamw", json::field<&Adamw::learning_rate>("learning_rate"),
                           json::field<&Adamw::beta1>("beta1"), json::field<&Adamw::beta2>("beta2"),
                           json::field<&Adamw::epsilon>("epsilon"),
                           json::field<&Adamw::weight_decay>("weight_decay")));
}

}  // namespace brenvald::config::first_order_step

namespace brenvald::config::algorithm {

constexpr auto describe(json::Tag<FirstOrder>) {
    // The macro that declares the struct's members also feeds this table, so a field added there
    // reaches both.
    return BRENVALD_RECORD_TABLE(FirstOrder, BRENVALD_FIRST_ORDER_FIELDS,
                                 "struct variant Algorithm::FirstOrder");
}

}  // namespace brenvald::config::algorithm

namespace brenvald::config {

BRENVALD_SETTINGS_DESCRIBED(GradientSource, FirstOrderStep);

namespace algorithm {

BRENVALD_SETTINGS_DESCRIBED(FirstOrder);

}  // namespace algorithm

}  // namespace brenvald::config
