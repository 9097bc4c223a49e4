#pragma once
// The text of the internal error a call raises, or "no bug": a check that the
// call raises at all and of what it says, in one comparison.
#include <string>

#include "error.hpp"

template <class F>
std::string bug_text(F&& f) {
    try {
        f();
    } catch (const brenvald::Bug& b) {
        return b.what();
    }
    return "no bug";
}
