#pragma once
// What a checkpoint's payload holds: the run's settings text, then the
// algorithm's state; and reading it back from a whole image.
#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "checkpoint/file.hpp"
#include "fn_ref.hpp"
#include "serial/codec.hpp"

namespace brenvald::checkpoint {

template <class A>
struct Saved {
    std::string settings;
    A algorithm;
    // The host's record behind the state, a copy (the image may go before the
    // state does); empty when the payload ends with the state.
    std::vector<std::uint8_t> record;
};

// Appends the payload of `settings` and `algorithm`.
template <class A>
void write_saved(std::vector<std::uint8_t>& out, std::string_view settings, const A& algorithm) {
    serial::Writer w(out);
    w.text(settings);
    serial::write<A>(w, algorithm);
}

// What names a host's record behind the state (a run's history rows).
inline constexpr std::string_view record_marker = "history";

// Appends a host's record behind the state: the marker, the record's length,
// then its bytes as `body` writes them.
inline void write_record(std::vector<std::uint8_t>& out,
                         FnRef<void(std::vector<std::uint8_t>&)> body) {
    std::vector<std::uint8_t> bytes;
    body(bytes);
    serial::Writer w(out);
    w.text(record_marker);
    w.index(bytes.size());
    w.bytes(bytes);
}

// The host's record behind the state, which must end the payload exactly.
inline Result<std::span<const std::uint8_t>> read_record(serial::Reader& r) {
    if (r.at_end()) return std::span<const std::uint8_t>{};
    // The marker as the writer's text, compared in place.
    auto size = r.index();
    if (!size || *size != record_marker.size()) return fail(serial::payload_left_over());
    auto marker = r.bytes(*size);
    if (!marker || !std::ranges::equal(*marker, record_marker, [](std::uint8_t a, char b) {
            return a == static_cast<std::uint8_t>(b);
        })) {
        return fail(serial::payload_left_over());
    }
    auto length = r.index();
    if (!length || *length != r.remaining()) return fail(serial::payload_left_over());
    auto bytes = r.bytes(*length);
    if (!bytes) return fail(serial::payload_error(bytes.error()));
    return *bytes;
}

// The record of an image that holds `tag`: the framing checks, then the
// payload decoded whole. A multi-objective state passes its objective count
// (its scores carry none); 0 for every other state.
template <class A>
Result<Saved<A>> load(const Image& image, std::string_view tag, std::size_t objectives = 0) {
    auto payload = payload_of(image, tag);
    if (!payload) return fail(std::move(payload.error()));
    serial::Reader r(*payload);
    if (objectives != 0) r.set_objectives(objectives);
    auto settings = r.text();
    if (!settings) return fail(serial::payload_error(settings.error()));
    auto algorithm = serial::read<A>(r);
    if (!algorithm) return fail(serial::payload_error(algorithm.error()));
    auto record = read_record(r);
    if (!record) return fail(std::move(record.error()));
    return Saved<A>{std::move(*settings), std::move(*algorithm),
                    std::vector<std::uint8_t>(record->begin(), record->end())};
}

// The settings text an image holds ahead of its algorithm's state, after
// the framing checks for the tag its header names: what a resumed run is
// compared with, read without decoding the state.
inline Result<std::string> settings_of(const Image& image) {
    auto payload = payload_of(image, stored_tag(image));
    if (!payload) return fail(std::move(payload.error()));
    serial::Reader r(*payload);
    auto settings = r.text();
    if (!settings) return fail(serial::payload_error(settings.error()));
    return std::move(*settings);
}

}  // namespace brenvald::checkpoint
