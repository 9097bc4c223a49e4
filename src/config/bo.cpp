/*
 * Reads the Bayesian optimisation settings from JSON in two forms: from a cursor into a value the
 * caller holds, and from a text of its own into a new value. Both rest on the describe overloads
 * of the header, so a new key is added there.
 */
#include "config/bo.hpp"

namespace brenvald::config {

json::Status read(const json::Cursor& c, Acquisition& out) { return json::read_described(c, out); }
json::Status read(const json::Cursor& c, NoiseConfig& out) { return json::read_described(c, out); }
json::Status read(const json::Cursor& c, KernelName& out) { return json::read_described(c, out); }
json::Status read(const json::Cursor& c, BoOutput& out) { return json::read_described(c, out); }
json::Status read(const json::Cursor& c, BoFantasy& out) { return json::read_described(c, out); }
json::Status read(const json::Cursor& c, Bo& out) { return json::read_described(c, out); }

// The result holds either the parsed value or the json::ReadError, so test it before taking the
// value.
std::expected<Acquisition, json::ReadError> parse_acquisition(std::string_view text) {
    return json::from_text<Acquisition>(text);
}
std::expected<BoFantasy, json::ReadError> parse_fantasy(std::string_view text) {
    return json::from_text<BoFantasy>(text);
}
std::expected<KernelName, json::ReadError> parse_kernel(std::string_view text) {
    return json::from_text<KernelName>(text);
}
std::expected<NoiseConfig, json::ReadError> parse_noise(std::string_view text) {
    return json::from_text<NoiseConfig>(text);
}

}  // namespace brenvald::config
