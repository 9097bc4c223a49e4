/*
 * Turns trees into text such as add(x, 2) and parses such text back. Nodes are stored with a
 * function before its arguments, so both directions run in one pass and keep a stack of open
 * functions instead of recursing. The parser also tracks the type expected at the current place,
 * and checks names and constants against it before adding a node. Both token ends and skipped
 * blanks are decided with whitespace_at, so they agree on what a blank is.
 */
#include "gp/text.hpp"

#include <vector>

#include "gp/primitives.hpp"
#include "gp/tree.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald::gp {

using text::fill;

// Gives the length in bytes of the UTF-8 blank that starts at `at`, or 0 if there is none. U+2003,
// for example, is E2 80 83: the third byte lies in 80 to 8A, so the result is 3.
std::size_t whitespace_at(std::string_view s, std::size_t at) {
    // Bytes past the end read as 0, which matches no blank, so a sequence cut off by the end of
    // the text gives 0.
    const auto b = [&](std::size_t k) -> unsigned {
        return at + k < s.size() ? static_cast<unsigned char>(s[at + k]) : 0u;
    };
    const unsigned c = b(0);
    if ((c >= 9 && c <= 13) || c == 32) return 1;
    if (c == 0xC2) return (b(1) == 0x85 || b(1) == 0xA0) ? 2 : 0;  // U+0085, U+00A0
    if (c == 0xE1) return (b(1) == 0x9A && b(2) == 0x80) ? 3 : 0;  // U+1680
    if (c == 0xE2) {
        if (b(1) == 0x80) {
            const unsigned d = b(2);
            // U+2000..U+200A, U+2028, U+2029, U+202F
            return ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) ? 3 : 0;
        }
        return (b(1) == 0x81 && b(2) == 0x9F) ? 3 : 0;  // U+205F
    }
    if (c == 0xE3) return (b(1) == 0x80 && b(2) == 0x80) ? 3 : 0;  // U+3000
    return 0;
}

namespace tree {

void display_into(std::string& out, const Tree& t, const primitives::SetCore& set) {
    std::vector<std::size_t> open;  // arguments still to be written, per open function
    for (const Node& n : t.nodes) {
        if (n.constant) {
            out += primitives::float_text(n.value);
        } else if (n.index >= set.size()) {
            // An index outside the set has no name or known argument count, so it is shown as
            // #index and treated as a leaf.
            out += '#';
            out += std::to_string(n.index);
        } else {
            const auto& p = set.primitive(n.index);
            out += p.name;
            if (!p.args.empty()) {
                out += '(';
                open.push_back(p.args.size());
                // The function has only been opened; no argument is complete yet, so the closing
                // loop must not run.
                continue;
            }
        }
        // A finished leaf may finish several functions at once. In add(x, mul(y, z)) the counts
        // are [1, 1] when z is written: the inner one drops to 0 and closes, then the outer one
        // does, giving "))".
        while (!open.empty()) {
            if (--open.back() == 0) {
                out += ')';
                open.pop_back();
            } else {
                out += ", ";
                break;
            }
        }
    }
}

std::string display(const Tree& t, const primitives::SetCore& set) {
    std::string out;
    out.reserve(t.nodes.size() * 4);
    display_into(out, t, set);
    return out;
}

}  // namespace tree

namespace primitives {

void Parser::skip_whitespace() {
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c == ' ') {
            ++pos_;
            continue;
        }
        const std::size_t n = whitespace_at(text_, pos_);
        if (n == 0) return;
        pos_ += n;
    }
}

// Blanks are skipped even when the character doesn't match, so pos_ then stands on the offending
// byte and the caller can report it.
bool Parser::expect(char c) {
    skip_whitespace();
    if (pos_ < text_.size() && text_[pos_] == c) {
        ++pos_;
        return true;
    }
    return false;
}

Error Parser::failure(std::size_t at, std::string message) const {
    return error::invalid_genome(fill("at byte {} of {}: {}", at, text::quoted(text_), message));
}

Result<tree::Tree> Parser::parse() {
    struct Open {
        std::uint32_t primitive;
        std::size_t next;  // arguments complete
    };
    std::vector<Open> open;
    tree::Tree out;
    Type expected = set_.root();
    const auto& types = set_.types();
    for (;;) {
        skip_whitespace();
        const std::size_t start = pos_;
        // The scan moves byte by byte. Bytes of a non-ASCII name stay in the token, since the
        // continuation bytes 0x80 to 0xBF never begin a blank.
        while (pos_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c < 0x80) {
                // ASCII: punctuation and the blanks 9 to 13 and 32 end a token.
                if (c == '(' || c == ')' || c == ',' || c == ' ' || (c >= 9 && c <= 13)) break;
            } else if (whitespace_at(text_, pos_) > 0) {
                break;
            }
            ++pos_;
        }
        const std::string_view token = text_.substr(start, pos_ - start);
        if (token.empty()) return fail(failure(start, "expected a name or a number"));
        const auto& names = set_.tables().names;
        auto found = names.find(token);
        // Names are tried before numbers, so a primitive whose name looks like a number wins over
        // the constant.
        if (found != names.end()) {
            const std::uint32_t p = found->second;
            const Signature& sig = set_.primitive(p);
            if (sig.returns != expected) {
                return fail(failure(start, fill("`{}` returns `{}` where `{}` is expected", token,
                                                types[sig.returns], types[expected])));
            }
            out.nodes.push_back(tree::Node::primitive(p));
            if (!sig.args.empty()) {
                if (!expect('(')) return fail(failure(pos_, "expected `(`"));
                open.push_back(Open{p, 0});
                expected = sig.args[0];
                continue;
            }
        } else {
            const auto value = read_number(token);
            if (!value) return fail(failure(start, fill("`{}` isn't a primitive of the set", token)));
            // A constant has no type of its own in the text; it takes the type expected here,
            // whose constants must also hold the value.
            const Constants* k = set_.constants_of(expected);
            if (!k) {
                return fail(failure(start, fill("the constant {} where `{}`, which has no "
                                                "constants, is expected",
                                                token, types[expected])));
            }
            if (!k->holds(*value)) {
                return fail(failure(start, fill("the constant {} isn't one of the constants of `{}`",
                                                token, types[expected])));
            }
            out.nodes.push_back(tree::Node::make_constant(expected, *value));
        }
        // A subtree is complete: close what it completes.
        bool more = false;
        // After x in add(x, y), `next` becomes 1, below 2, so a comma is required and parsing goes
        // on with the second type. After y it becomes 2, so `)` is required and the finished call
        // counts as an argument of the function around it.
        while (!open.empty()) {
            Open& top = open.back();
            const Signature& sig = set_.primitive(top.primitive);
            if (++top.next < sig.args.size()) {
                if (!expect(',')) return fail(failure(pos_, "expected `,`"));
                expected = sig.args[top.next];
                more = true;
                break;
            }
            if (!expect(')')) return fail(failure(pos_, "expected `)`"));
            open.pop_back();
        }
        if (more) continue;
        skip_whitespace();
        // With no function left open the tree is complete, and only blanks may follow.
        if (pos_ < text_.size()) return fail(failure(pos_, "expected the end of the tree"));
        return out;
    }
}

}  // namespace primitives

}  // namespace brenvald::gp
