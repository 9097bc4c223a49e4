#pragma once
// The saved form of the algorithms on one representation: the
// representation, then the fields that T passes in order to the function
// given to its `saved_state(self, f)`. The reader makes T from the
// representation, reads the rest and refuses a state that does not hold
// together (`consistent()`). T makes SavedState a friend.
#include <utility>

#include "serial/codec.hpp"

namespace brenvald::algorithm {

struct SavedState {
    template <class T>
    static void save(serial::Writer& w, const T& t) {
        T::saved_state(t, [&](const auto&... field) { serial::write_all(w, field...); });
    }

    template <class T, class Representation>
    static serial::Decoded<T> load(serial::Reader& r) {
        auto representation = serial::read<Representation>(r);
        if (!representation) return serial::fail(representation.error());
        T t(std::move(*representation));
        serial::Check ok;
        T::saved_state(t, [&](const auto&, auto&... field) { ok = serial::read_all(r, field...); });
        if (!ok) return serial::fail(ok.error());
        if (!t.consistent()) return serial::fail(serial::DecodeError::Refused);
        return t;
    }
};

}  // namespace brenvald::algorithm
