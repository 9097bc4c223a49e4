#pragma once
// The request, made between a tell and the next ask, that the next cycle
// evaluate again what the algorithm keeps (for noisy objectives).
#include "error.hpp"

namespace brenvald::algorithm {

class Reevaluate {
  public:
    virtual ~Reevaluate() = default;
    // ReevaluationOutOfTurn while candidates are out; changes nothing then.
    virtual Status reevaluate() = 0;
};

}  // namespace brenvald::algorithm
