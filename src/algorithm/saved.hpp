#pragma once
// The saved form of an algorithm on one representation, as `save` and
// `load` of the algorithm T that derives from SavedAs<T, Representation>:
// the representation, then the fields that T passes in order to the
// function given to its `saved_state(self, f)`. `load` makes T from the
// representation, reads the rest and refuses a state that does not hold
// together (`consistent()`). T makes its SavedAs a friend; T's source file
// includes saved_impl.hpp and instantiates SavedAs<T, Representation>.
#include "serial/encoding.hpp"

namespace brenvald::algorithm {

template <class T, class Representation>
class SavedAs {
  public:
    void save(serial::Writer& w) const;
    static serial::Decoded<T> load(serial::Reader& r);
};

}  // namespace brenvald::algorithm
