#pragma once
// The tree text form, add(x, mul(1.5, y)): written by `display`, read back
// against a set by `Parser`. Both walk with explicit stacks.
#include <cstdint>
#include <string>
#include <string_view>

#include "error.hpp"

namespace brenvald::gp::primitives {
class SetCore;
}
namespace brenvald::gp::tree {
struct Tree;
}

namespace brenvald::gp {

// Bytes of the Unicode white-space character at `at`, or 0.
std::size_t whitespace_at(std::string_view s, std::size_t at);

namespace tree {
// The text of the tree; a primitive index beyond the set shows as "#7".
std::string display(const Tree& t, const primitives::SetCore& set);
void display_into(std::string& out, const Tree& t, const primitives::SetCore& set);
}  // namespace tree

namespace primitives {

class Parser {
  public:
    Parser(const SetCore& set, std::string_view text) : set_(set), text_(text) {}

    // A well-formed tree of the set whose root returns the root type, or
    // InvalidGenome "at byte {} of {}: {}".
    Result<tree::Tree> parse();

    void skip_whitespace();

  private:
    Error failure(std::size_t at, std::string message) const;
    // Skips whitespace, then moves past `c`; false when another character stands there.
    bool expect(char c);

    const SetCore& set_;
    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace primitives

}  // namespace brenvald::gp

// The names the library gives its own users.
namespace brenvald::gp::primitives {
using gp::whitespace_at;
}
