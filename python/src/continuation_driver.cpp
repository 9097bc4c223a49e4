/*
 * Turns one stage's record into a new Python dict with the stage's counts, its best fitness and
 * the way it ended.
 */
#include "continuation_driver.hpp"

namespace binding::run {

nb::dict stage_dict(const brenvald::algorithm::continuation::Stage& s) {
    nb::dict d;
    d["index"] = nb::int_(s.index);
    d["generations"] = nb::int_(s.generations);
    d["evaluations"] = nb::int_(s.evaluations);
    const double v = s.best_fitness.value();
    // NaN is the one double unequal to itself, so a NaN best becomes None, while 2.5 stays a
    // float.
    d["best_fitness"] = v != v ? nb::object(nb::none()) : nb::object(nb::float_(v));
    d["end"] =
        nb::str(s.end == brenvald::algorithm::continuation::StageEnd::Finished ? "finished"
                                                                               : "generations");
    return d;
}

}  // namespace binding::run
