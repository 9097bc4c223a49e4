#pragma once
// Compact JSON writing: no whitespace, numbers in their shortest round-trip
// form (floats keep a point or an exponent, so they read back as floats),
// strings with the standard escapes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace brenvald::json {

class Writer {
  public:
    void null();
    void boolean(bool b);
    void u64(std::uint64_t v);
    void i64(std::int64_t v);
    // Shortest round-trip form: 1.0, 0.1, 1e-5, 1.5e16. JSON has no NaN or
    // infinity: those are written as null.
    void f64(double v);
    void string(std::string_view s);
    // A value already written as compact JSON.
    void raw(std::string_view json);
    // The members of an object already written as compact JSON ("{...}"),
    // into the object open here.
    void members(std::string_view object);

    void begin_array();
    void end_array();
    void begin_object();
    void key(std::string_view k);
    void end_object();

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

  private:
    void value_start();
    std::string out_;
    std::vector<bool> first_;  // one per open container
    bool after_key_ = false;
};

enum class Order : std::uint8_t {
    text,    // object members as they stand in the text
    sorted,  // keys in ascending byte order at every level; of repeated keys the last wins
};

void write(Writer& w, Value v, Order order = Order::text);
std::string to_text(Value v, Order order = Order::text);

// A JSON string literal of `s`, quotes included.
std::string quote(std::string_view s);

}  // namespace brenvald::json
