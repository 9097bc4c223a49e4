#pragma once
// The settings root of a run (the `config` text of `run`) and the settings
// text that checkpoints store and compare.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/algorithm.hpp"
#include "config/genome.hpp"
#include "config/io.hpp"
#include "config/stop.hpp"
#include "json/read.hpp"

namespace brenvald::config {

// The root; the number of objectives is the run's objective count.
struct Run {
    Genome genome;
    Algorithm algorithm;
    std::vector<Objective> objectives;
    Stop stop;
};

BRENVALD_SETTINGS_IO(Run);

// Reads the `config` text.
std::expected<Run, json::ReadError> read_run(std::string_view config);

// The settings text of a root that has been read as a Run: the root without
// its "stop", compact, object keys in ascending byte order at every level,
// integers kept as integers. A root in array form is written as the object
// of its first three values, so both forms give one text.
std::string settings_text(json::Value root);

// A settings text with one more top-level member, `key` among the others in
// byte order and `value` written compactly with sorted keys: what the host
// keeps of a run beside its settings (a search space's parameters, the count
// of constraint values), compared on resume as the rest is. The text must be
// a settings text, without that key.
std::string with_member(std::string_view text, std::string_view key, json::Value value);

// The run settings and their settings text, from one parse of `config`.
struct Settings {
    Run run;
    std::string text;
};
std::expected<Settings, json::ReadError> read_settings(std::string_view config);

// "invalid setting `{path}`: {message}[ at line {} column {}]".
std::string message(const json::ReadError& e);

}  // namespace brenvald::config
