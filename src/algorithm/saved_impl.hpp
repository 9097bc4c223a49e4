/*
 * Saves and restores through one field list, T::saved_state, so the order written is the order
 * read back. A load that fails at any stage returns the decode error and no T.
 */
#pragma once
// The bodies of SavedAs, for the source file of each algorithm that uses it.
#include <utility>

#include "algorithm/saved.hpp"
#include "serial/codec.hpp"

namespace brenvald::algorithm {

template <class T, class Representation>
void SavedAs<T, Representation>::save(serial::Writer& w) const {
    T::saved_state(static_cast<const T&>(*this),
                   [&](const auto&... field) { serial::write_all(w, field...); });
}

template <class T, class Representation>
serial::Decoded<T> SavedAs<T, Representation>::load(serial::Reader& r) {
    auto representation = serial::read<Representation>(r);
    if (!representation) return serial::fail(representation.error());
    T t(std::move(*representation));
    serial::Check ok;
    // The unnamed first parameter skips the representation, already read to construct t, so
    // saved_state must pass it first; any other order would put the reads out of step with the
    // bytes.
    T::saved_state(t, [&](const auto&, auto&... field) { ok = serial::read_all(r, field...); });
    if (!ok) return serial::fail(ok.error());
    // Checked last, since the fields can only be judged against each other once all are read.
    if (!t.consistent()) return serial::fail(serial::DecodeError::Refused);
    return t;
}

}  // namespace brenvald::algorithm
