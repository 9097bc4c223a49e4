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

  protected:
    // ReevaluationOutOfTurn while candidates are out (`asked`); else `flag`
    // takes `value`, which records the request.
    static Status mark_reevaluation(bool asked, bool& flag, bool value) {
        if (asked) return fail(Error(error::ReevaluationOutOfTurn{}));
        flag = value;
        return {};
    }
};

}  // namespace brenvald::algorithm
