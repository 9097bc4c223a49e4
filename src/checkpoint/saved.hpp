#pragma once
// What a checkpoint's payload holds: the run's settings text, then the
// algorithm's state; and reading it back from a whole image.
#include <string>
#include <string_view>

#include "checkpoint/file.hpp"
#include "serial/codec.hpp"

namespace brenvald::checkpoint {

template <class A>
struct Saved {
    std::string settings;
    A algorithm;
};

// Appends the payload of `settings` and `algorithm`.
template <class A>
void write_saved(std::vector<std::uint8_t>& out, std::string_view settings, const A& algorithm) {
    serial::Writer w(out);
    w.text(settings);
    serial::write<A>(w, algorithm);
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
    if (!r.at_end()) return fail(serial::payload_left_over());
    return Saved<A>{std::move(*settings), std::move(*algorithm)};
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
