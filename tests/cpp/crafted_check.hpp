#pragma once
// The crafted-state check every single-objective algorithm's saved form goes
// through, as one type-parameterised suite: a record in some state, its
// fields written back to the very same bytes, and each edit of a table
// refused at load. Each algorithm's test file instantiates it beside the
// helpers that build and step the algorithm, with traits giving
//   Algo, Fields,
//   static Algo subject(), static Fields fields(const Algo&),
//   static Bytes encode(const Algo&, const Fields&),
//   static std::vector<FieldEdit<Fields>> refused(),
//   static void more(const Algo&)  (the checks past the table).
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "serial/codec.hpp"
#include "serial_check.hpp"

template <class F>
struct FieldEdit {
    const char* name;
    std::function<void(F&)> edit;
};

template <class T>
class CraftedState : public testing::Test {};
TYPED_TEST_SUITE_P(CraftedState);

TYPED_TEST_P(CraftedState, CraftedStatesAreRefused) {
    using T = TypeParam;
    const typename T::Algo a = T::subject();
    ASSERT_TRUE(serial_check::decode<typename T::Algo>(brenvald::serial::encode(a)).has_value());
    const typename T::Fields base = T::fields(a);
    ASSERT_EQ(serial_check::hex(T::encode(a, base)),
              serial_check::hex(brenvald::serial::encode(a)));
    for (const auto& c : T::refused()) {
        typename T::Fields f = base;
        c.edit(f);
        EXPECT_EQ(serial_check::error_of<typename T::Algo>(T::encode(a, f)), serial_check::Refused)
            << c.name;
    }
    T::more(a);
}

REGISTER_TYPED_TEST_SUITE_P(CraftedState, CraftedStatesAreRefused);
