#pragma once
// Helpers of the genome kind tests: the text of an expected failure, the text
// of an expected Bug, and the value of a maker expected to succeed.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "bug_text.hpp"
#include "error.hpp"

namespace genome_test {

// The text of the error of `r`; a value is a test failure (and gives "").
template <class T>
std::string failure(const T& r) {
    EXPECT_FALSE(r.has_value());
    return r ? std::string() : r.error().text();
}

// The value a maker gave; an error is a test failure.
template <class T>
T made(brenvald::Result<T> r) {
    EXPECT_TRUE(r.has_value()) << r.error().text();
    return std::move(*r);
}

// The length cap the vector genome kinds share: 2^24 is taken, one more refused.
template <class Space>
void expect_length_cap() {
    EXPECT_EQ(failure(Space::make(16777217)),
              "invalid setting `len`: must be at most 16777216 (2^24), got 16777217");
    auto s = Space::make(16777216);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->len(), 16777216u);
}

}  // namespace genome_test
