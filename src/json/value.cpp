/*
 * Turns JSON text into a flat vector of nodes in text order and answers lookups on it. parse()
 * sets up a Parser, which copies the text into its Document; run() then reads it with an explicit
 * stack of frames, one per open container, instead of recursing. Each finished node stores the
 * index just after its subtree, so a container's first child sits right behind it and siblings are
 * reached by hopping. Strings without escapes stay spans of the text, while the others are decoded
 * into a shared pool. A failure returns a ReadError whose path comes from the frames still open.
 */
#include "json/value.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

#include "error.hpp"
#include "text/fill.hpp"

namespace brenvald::json {

std::string ReadError::text() const {
    if (!position) return message;
    return text::fill("{} at line {} column {}", message, position->line, position->column);
}

Position Document::position(std::uint32_t offset) const {
    std::size_t end = std::min<std::size_t>(offset, text_.size());
    Position p;
    std::size_t line_start = 0;
    for (std::size_t k = 0; k < end; ++k) {
        if (text_[k] == '\n') {
            ++p.line;
            line_start = k + 1;
        }
    }
    p.column = end - line_start;
    return p;
}

bool Value::is_number() const {
    Kind k = kind();
    return k == Kind::u64 || k == Kind::i64 || k == Kind::f64;
}

bool Value::boolean() const {
    expect(kind() == Kind::boolean, "json: not a boolean");
    return doc_->node(index_).b;
}

// Covers zero and positive integers. The parser gives negative ones the kind i64, so a caller that
// takes either sign has to look at the kind first.
std::uint64_t Value::u64() const {
    expect(kind() == Kind::u64, "json: not an unsigned integer");
    return doc_->node(index_).u;
}

// A 5 in the text has the kind u64 and is refused here, although it would fit.
std::int64_t Value::i64() const {
    expect(kind() == Kind::i64, "json: not a negative integer");
    return doc_->node(index_).i;
}

// The one numeric accessor that takes all three number kinds. Integers beyond 2^53 in magnitude
// may be rounded by the conversion.
double Value::f64() const {
    const Node& n = doc_->node(index_);
    switch (n.kind) {
        case Kind::u64:
            return static_cast<double>(n.u);
        case Kind::i64:
            return static_cast<double>(n.i);
        case Kind::f64:
            return n.f;
        default:
            throw Bug("json: not a number");
    }
}

// The view points into the document's text or its pool, so it must not outlive the document.
std::string_view Value::string() const {
    const Node& n = doc_->node(index_);
    expect(n.kind == Kind::string, "json: not a string");
    return doc_->string_of(n);
}

Value Value::element(std::size_t i) const {
    expect(kind() == Kind::array && i < size(), "json: element out of range");
    // The first child directly follows its array. Each next jumps over a whole subtree, so element
    // i costs i hops however deep the earlier elements are.
    std::uint32_t at = index_ + 1;
    for (std::size_t k = 0; k < i; ++k) at = doc_->node(at).next;
    return Value(doc_, at);
}

// A linear scan that stops at the first match. For {"a":1,"a":2} this yields 1, whereas writing in
// sorted order keeps the 2. Anything but an object has an empty member range and yields nullopt.
std::optional<Value> Value::find(std::string_view key) const {
    for (const auto& m : members()) {
        if (m.key == key) return m.value;
    }
    return std::nullopt;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Expects a code point that is not a surrogate; string() joins or rejects those beforehand. Each
// continuation byte carries six bits: 0xE9 becomes 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Length of the well-formed UTF-8 sequence at s[0..n), or 0.
std::size_t utf8_length(const unsigned char* s, std::size_t n) {
    // Reads s[0] without a check, so n must be at least 1.
    unsigned char c = s[0];
    auto cont = [&](std::size_t k, unsigned char lo, unsigned char hi) {
        // The bound is tested before the byte is read, so a sequence cut off by the end of the
        // text yields 0.
        return k < n && s[k] >= lo && s[k] <= hi;
    };
    if (c >= 0xC2 && c <= 0xDF) return cont(1, 0x80, 0xBF) ? 2 : 0;
    // The second byte has a narrower range after four lead bytes. After 0xE0 and 0xF0 this shuts
    // out overlong forms, after 0xED surrogates, and after 0xF4 code points above 0x10FFFF.
    if (c == 0xE0) return cont(1, 0xA0, 0xBF) && cont(2, 0x80, 0xBF) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
        return cont(1, 0x80, 0xBF) && cont(2, 0x80, 0xBF) ? 3 : 0;
    if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2, 0x80, 0xBF) ? 3 : 0;
    if (c == 0xF0) return cont(1, 0x90, 0xBF) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3)
        return cont(1, 0x80, 0xBF) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
    if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2, 0x80, 0xBF) && cont(3, 0x80, 0xBF) ? 4 : 0;
    // Reached by stray continuation bytes, by 0xC0 and 0xC1, which could only start overlong
    // forms, and by 0xF5 and above.
    return 0;
}

// Whether a decimal number that does not fit a double is too large (rather
// than too small): its leading digit's power of ten is positive.
bool too_large(std::string_view lexeme) {
    std::size_t k = 0;
    if (k < lexeme.size() && lexeme[k] == '-') ++k;
    long long magnitude = 0;  // power of ten of the first non-zero digit
    bool found = false;
    long long int_digits = 0;
    for (; k < lexeme.size() && is_digit(lexeme[k]); ++k) {
        if (!found && lexeme[k] != '0') {
            found = true;
            magnitude = 0;
        }
        if (found) ++int_digits;
    }
    // Leading zeros are not counted, so 250 has three digits and its leading power of ten is 2.
    if (found) magnitude = int_digits - 1;
    if (k < lexeme.size() && lexeme[k] == '.') {
        ++k;
        // Place of the digit being looked at: in 0.004 the 4 is found at place -3, which becomes
        // the magnitude.
        long long place = -1;
        for (; k < lexeme.size() && is_digit(lexeme[k]); ++k, --place) {
            if (!found && lexeme[k] != '0') {
                found = true;
                magnitude = place;
            }
        }
    }
    long long exp = 0;
    if (k < lexeme.size() && (lexeme[k] == 'e' || lexeme[k] == 'E')) {
        ++k;
        bool neg = false;
        if (k < lexeme.size() && (lexeme[k] == '+' || lexeme[k] == '-')) neg = lexeme[k++] == '-';
        for (; k < lexeme.size(); ++k) {
            // Digits are dropped once the exponent reaches 1'000'000'000, so a very long exponent
            // cannot overflow the variable.
            if (exp < 1'000'000'000) exp = exp * 10 + (lexeme[k] - '0');
        }
        if (neg) exp = -exp;
    }
    // 1e400 gives 0 + 400 and counts as too large; 1e-400 gives -400 and does not. With zero
    // digits only, nothing was found and the answer is false whatever the exponent.
    return found && magnitude + exp > 0;
}

}  // namespace

// Good for one run: on success run() moves the document out. While reading, i_ is the next unread
// byte and never passes n_.
class Parser {
  public:
    Parser(std::string_view text, Trailing trailing, KeyStep key_step)
        : trailing_(trailing), key_step_(key_step) {
        doc_.text_.assign(text);
        // Points into the document's own copy, so text_ must stay unchanged and in place until
        // reading is over.
        s_ = doc_.text_.data();
        n_ = doc_.text_.size();
    }

    std::expected<Document, ReadError> run();

  private:
    // An open container. It refers to its node by index because nodes_ may reallocate as children
    // are added.
    struct Frame {
        std::uint32_t node;
        bool object;
        bool has_key = false;  // a member's key was read: errors name it
        // Index of the key's node; meaningful only while has_key is set.
        std::uint32_t key = 0;
    };

    using Fail = std::unexpected<ReadError>;

    // The path is taken from stack_ here, so a failure must be reported before the frame it
    // belongs to is popped.
    Fail fail_at(std::size_t offset, std::string message) {
        ReadError e;
        e.message = std::move(message);
        e.path = path();
        e.position = doc_.position(static_cast<std::uint32_t>(std::min(offset, n_)));
        return Fail(std::move(e));
    }
    // At the character just looked at (1-based column of that character).
    Fail peek_error(std::string message) {
        // For "[1 2]" the unexpected 2 is at offset 3, so offset 4 is reported, which position()
        // turns into column 4. At the end of the text the clamp keeps the offset at n_.
        return fail_at(std::min(n_, i_ + 1), std::move(message));
    }
    // Just after what has been consumed.
    Fail error(std::string message) { return fail_at(i_, std::move(message)); }

    std::string path() const;

    void skip_ws() {
        while (i_ < n_ && is_ws(s_[i_])) ++i_;
    }

    // Records i_ as the value's begin, so it has to run before the first character is consumed. It
    // returns an index, since a reference could dangle after the next push_back.
    std::uint32_t add(Kind kind) {
        Node n;
        n.kind = kind;
        n.begin = static_cast<std::uint32_t>(i_);
        doc_.nodes_.push_back(n);
        return static_cast<std::uint32_t>(doc_.nodes_.size() - 1);
    }
    // Call once the last character is consumed, because i_ becomes the exclusive end. A scalar has
    // no children, so its subtree ends at the following index.
    void finish_scalar(std::uint32_t idx) {
        Node& n = doc_.nodes_[idx];
        n.end = static_cast<std::uint32_t>(i_);
        n.next = idx + 1;
    }
    // Call after consuming the closing bracket. All nodes added since the container was opened
    // belong to it, so the current node count is the index just past its subtree.
    void close() {
        Node& n = doc_.nodes_[stack_.back().node];
        n.end = static_cast<std::uint32_t>(i_);
        n.next = static_cast<std::uint32_t>(doc_.nodes_.size());
        stack_.pop_back();
    }

    std::expected<void, ReadError> string(std::uint32_t idx);
    std::expected<void, ReadError> hex(std::uint32_t& out);
    std::expected<void, ReadError> number();
    std::expected<void, ReadError> ident(const char* rest, Kind kind, bool b);
    // A member's key and its colon; leaves the value to be read.
    std::expected<void, ReadError> key();

    Trailing trailing_;
    KeyStep key_step_;
    Document doc_;
    const char* s_ = nullptr;
    std::size_t n_ = 0;
    std::size_t i_ = 0;
    std::vector<Frame> stack_;
};

std::string Parser::path() const {
    std::string out;
    for (const Frame& f : stack_) {
        if (f.object) {
            // An object that is waiting for a key has no name for its step; under KeyStep::omit
            // the path then stops at the parent.
            if (!f.has_key && key_step_ == KeyStep::omit) continue;
            if (!out.empty()) out += '.';
            if (f.has_key) {
                out += doc_.string_of(doc_.nodes_[f.key]);
            } else {
                out += '?';
            }
        } else {
            out += '[';
            // The count covers completed elements only, so it equals the index of the one being
            // read: in "[1,x]" the failure at x is reported under "[1]".
            out += std::to_string(doc_.nodes_[f.node].count);
            out += ']';
        }
    }
    return out.empty() ? "." : out;
}

std::expected<void, ReadError> Parser::hex(std::uint32_t& out) {
    // Fewer than four characters left counts as the end of the text, even if one of them is not a
    // hex digit.
    if (n_ - i_ < 4) {
        i_ = n_;
        return error("EOF while parsing a string");
    }
    out = 0;
    for (int k = 0; k < 4; ++k) {
        int d = hex_digit(s_[i_++]);
        if (d < 0) return error("invalid escape");
        // Digits arrive most significant first: 00e9 runs through 0, 0, 14 and 14 * 16 + 9 = 233.
        out = out * 16 + static_cast<std::uint32_t>(d);
    }
    return {};
}

// Reads a string, value or key, into the node idx, with i_ at the opening quote. Text is scanned
// in place until the first escape; from there the decoded string is built in the pool. For "a\nb"
// the pool receives a, then a newline, then b, and the length is 3.
std::expected<void, ReadError> Parser::string(std::uint32_t idx) {
    ++i_;  // opening quote
    std::size_t first = i_;
    // Start of the run not yet copied to the pool. At the first escape it still equals first, so
    // everything before that escape is copied along.
    std::size_t seg = i_;
    bool escaped = false;
    std::size_t pool_start = 0;
    std::string& pool = doc_.pool_;
    for (;;) {
        if (i_ == n_) return error("EOF while parsing a string");
        unsigned char c = static_cast<unsigned char>(s_[i_]);
        if (c == '"') break;
        if (c == '\\') {
            if (!escaped) {
                escaped = true;
                // The pool is shared by all strings, so this one's start has to be remembered. An
                // escape never decodes to more bytes than it takes up in the text, so pool offsets
                // fit 32 bits as text offsets do.
                pool_start = pool.size();
            }
            pool.append(s_ + seg, i_ - seg);
            ++i_;
            if (i_ == n_) return error("EOF while parsing a string");
            char e = s_[i_++];
            switch (e) {
                case '"':
                    pool += '"';
                    break;
                case '\\':
                    pool += '\\';
                    break;
                case '/':
                    pool += '/';
                    break;
                case 'b':
                    pool += '\b';
                    break;
                case 'f':
                    pool += '\f';
                    break;
                case 'n':
                    pool += '\n';
                    break;
                case 'r':
                    pool += '\r';
                    break;
                case 't':
                    pool += '\t';
                    break;
                case 'u': {
                    std::uint32_t u = 0;
                    if (auto r = hex(u); !r) return r;
                    // A low surrogate is valid only as the second half of a pair, which the branch
                    // below consumes itself.
                    if (u >= 0xDC00 && u <= 0xDFFF)
                        return error("lone leading surrogate in hex escape");
                    if (u >= 0xD800 && u <= 0xDBFF) {
                        if (i_ == n_) return error("EOF while parsing a string");
                        if (s_[i_] != '\\') {
                            ++i_;
                            return error("unexpected end of hex escape");
                        }
                        ++i_;
                        if (i_ == n_) return error("EOF while parsing a string");
                        if (s_[i_] != 'u') {
                            ++i_;
                            return error("unexpected end of hex escape");
                        }
                        ++i_;
                        std::uint32_t low = 0;
                        if (auto r = hex(low); !r) return r;
                        if (low < 0xDC00 || low > 0xDFFF) {
                            return error("lone leading surrogate in hex escape");
                        }
                        // Each half supplies ten bits: for D83D and DE00 this is 0x10000 + (0x3D
                        // << 10) + 0x200 = 0x1F600.
                        u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                    }
                    append_utf8(pool, u);
                    break;
                }
                default:
                    return error("invalid escape");
            }
            seg = i_;
        } else if (c < 0x20) {
            ++i_;
            return error("control character (\\u0000-\\u001F) found while parsing a string");
        } else if (c < 0x80) {
            ++i_;
        } else {
            // Multi-byte sequences are checked whole and skipped whole.
            std::size_t len = utf8_length(reinterpret_cast<const unsigned char*>(s_ + i_), n_ - i_);
            if (len == 0) {
                ++i_;
                return error("invalid unicode code point");
            }
            i_ += len;
        }
    }
    Node& n = doc_.nodes_[idx];
    if (escaped) {
        // Copies what follows the last escape; the closing quote is not part of it.
        pool.append(s_ + seg, i_ - seg);
        n.pooled = true;
        n.str_off = static_cast<std::uint32_t>(pool_start);
        n.str_len = static_cast<std::uint32_t>(pool.size() - pool_start);
    } else {
        n.str_off = static_cast<std::uint32_t>(first);
        n.str_len = static_cast<std::uint32_t>(i_ - first);
    }
    // Consumed before finish_scalar so that the node's end lies past the quote, which
    // Member::key_end depends on.
    ++i_;  // closing quote
    finish_scalar(idx);
    return {};
}

// Checks the grammar by hand first, then picks the kind: plain integers become u64 or i64 where
// they fit, and the rest goes through from_chars as a double. The u64 kind given to add() is only
// provisional.
std::expected<void, ReadError> Parser::number() {
    std::uint32_t idx = add(Kind::u64);
    std::size_t start = i_;
    bool neg = false;
    if (s_[i_] == '-') {
        neg = true;
        ++i_;
    }
    if (i_ == n_) return error("invalid number");
    char c = s_[i_++];
    if (c == '0') {
        // JSON allows no leading zeros, so 012 fails at the 1.
        if (i_ < n_ && is_digit(s_[i_])) return peek_error("invalid number");
    } else if (c >= '1' && c <= '9') {
        while (i_ < n_ && is_digit(s_[i_])) ++i_;
    } else {
        return error("invalid number");
    }
    std::size_t int_end = i_;
    bool is_float = false;
    if (i_ < n_ && s_[i_] == '.') {
        ++i_;
        if (i_ == n_) return peek_error("EOF while parsing a value");
        if (!is_digit(s_[i_])) return peek_error("invalid number");
        while (i_ < n_ && is_digit(s_[i_])) ++i_;
        is_float = true;
    }
    if (i_ < n_ && (s_[i_] == 'e' || s_[i_] == 'E')) {
        ++i_;
        if (i_ < n_ && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
        if (i_ == n_) return error("invalid number");
        if (!is_digit(s_[i_++])) return error("invalid number");
        while (i_ < n_ && is_digit(s_[i_])) ++i_;
        is_float = true;
    }
    Node& n = doc_.nodes_[idx];
    if (!is_float) {
        std::uint64_t mag = 0;
        bool overflow = false;
        for (std::size_t k = start + (neg ? 1 : 0); k < int_end; ++k) {
            std::uint64_t d = static_cast<std::uint64_t>(s_[k] - '0');
            // Tests whether mag * 10 + d would pass the 64-bit maximum without computing it.
            // 18446744073709551615 still fits; with a last digit of 6 the limit drops by one, the
            // test trips and the number is read as a double.
            if (mag > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
                overflow = true;
                break;
            }
            mag = mag * 10 + d;
        }
        if (!overflow) {
            if (!neg) {
                n.kind = Kind::u64;
                n.u = mag;
                finish_scalar(idx);
                return {};
            }
            // -0 and integers below the i64 range are read as floats.
            if (mag != 0 && mag <= (std::uint64_t{1} << 63)) {
                n.kind = Kind::i64;
                // The magnitude 2^63 has no positive int64_t counterpart to negate, so the minimum
                // is assigned directly.
                n.i = mag == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                      : -static_cast<std::int64_t>(mag);
                finish_scalar(idx);
                return {};
            }
        }
    }
    std::string_view lexeme(s_ + start, i_ - start);
    double d = 0;
    auto r = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), d);
    if (r.ec == std::errc::result_out_of_range) {
        // On this error from_chars leaves d alone and does not say which end of the range was
        // missed. 1e400 is refused, while -1e-400 is accepted as -0.0.
        if (too_large(lexeme)) return error("number out of range");
        d = neg ? -0.0 : 0.0;
    } else if (r.ec != std::errc() || r.ptr != lexeme.data() + lexeme.size()) {
        return error("invalid number");
    }
    Node& m = doc_.nodes_[idx];
    m.kind = Kind::f64;
    m.f = d;
    finish_scalar(idx);
    return {};
}

// The caller has matched the first letter, and rest holds the others. What follows the word is
// left to run(): "nullx" passes here and fails at the x only if the text after the value is
// examined.
std::expected<void, ReadError> Parser::ident(const char* rest, Kind kind, bool b) {
    std::uint32_t idx = add(kind);
    ++i_;
    for (const char* p = rest; *p; ++p) {
        if (i_ == n_) return error("EOF while parsing a value");
        if (s_[i_] != *p) {
            ++i_;
            return error("expected ident");
        }
        ++i_;
    }
    doc_.nodes_[idx].b = b;
    finish_scalar(idx);
    return {};
}

// The key gets a node of its own, and the value read next lands at the index right behind it.
// Iterating members relies on that adjacency.
std::expected<void, ReadError> Parser::key() {
    std::uint32_t idx = add(Kind::string);
    if (auto r = string(idx); !r) return r;
    Frame& f = stack_.back();
    // Set before the colon is looked for, so an error about a missing colon already names this
    // key.
    f.has_key = true;
    f.key = idx;
    skip_ws();
    if (i_ == n_) return peek_error("EOF while parsing an object");
    if (s_[i_] != ':') return peek_error("expected `:`");
    ++i_;
    return {};
}

// Alternates between two phases: read or open one value, then, once a value is complete, work
// outwards through the containers it may finish. Syntax errors return at once and the partly built
// document is dropped.
std::expected<Document, ReadError> Parser::run() {
    // Checked before any offset is stored, since nodes keep 32-bit ones. No position is set and
    // the path stays ".".
    if (n_ > max_text) {
        ReadError e;
        e.message = "the text is too long";
        return Fail(std::move(e));
    }
    // Estimates one node per eight bytes, so 800 bytes reserve 104. The cap limits what a huge
    // text claims up front.
    doc_.nodes_.reserve(std::min<std::size_t>(n_ / 8 + 4, std::size_t{1} << 20));
    for (;;) {
        // Read the start of a value: a scalar whole, or open a container.
        skip_ws();
        if (i_ == n_) return peek_error("EOF while parsing a value");
        char c = s_[i_];
        // Turns false when a container has been opened and its first child is still to be read. An
        // empty container is closed on the spot and counts as complete.
        bool completed = true;
        if (c == '{' || c == '[') {
            // With 126 containers open another is accepted; with 127 the sum is 128 and it is
            // refused. write_value() recurses per level and leans on this bound.
            if (stack_.size() + 1 >= max_depth) return peek_error("recursion limit exceeded");
            bool object = c == '{';
            std::uint32_t idx = add(object ? Kind::object : Kind::array);
            ++i_;
            stack_.push_back(Frame{idx, object});
            skip_ws();
            if (object) {
                if (i_ == n_) return peek_error("EOF while parsing an object");
                if (s_[i_] == '}') {
                    ++i_;
                    close();
                } else if (s_[i_] != '"') {
                    return peek_error("key must be a string");
                } else {
                    if (auto r = key(); !r) return Fail(r.error());
                    completed = false;
                }
            } else {
                if (i_ == n_) return peek_error("EOF while parsing a list");
                if (s_[i_] == ']') {
                    ++i_;
                    close();
                } else {
                    completed = false;
                }
            }
        } else if (c == '"') {
            std::uint32_t idx = add(Kind::string);
            if (auto r = string(idx); !r) return Fail(r.error());
        } else if (c == '-' || is_digit(c)) {
            if (auto r = number(); !r) return Fail(r.error());
        } else if (c == 't') {
            if (auto r = ident("rue", Kind::boolean, true); !r) return Fail(r.error());
        } else if (c == 'f') {
            if (auto r = ident("alse", Kind::boolean, false); !r) return Fail(r.error());
        } else if (c == 'n') {
            if (auto r = ident("ull", Kind::null, false); !r) return Fail(r.error());
        } else {
            return peek_error("expected value");
        }
        if (!completed) continue;

        // A value is complete: go on in the enclosing containers.
        bool next_value = false;
        // Each pass hands one completed value to its parent. In "[[1]]" the 1 completes the inner
        // array, whose closing completes the outer one, and the third pass finds the stack empty.
        while (!next_value) {
            if (stack_.empty()) {
                if (trailing_ == Trailing::refuse) {
                    skip_ws();
                    if (i_ < n_) return peek_error("trailing characters");
                }
                // Nodes hold indexes and offsets, not pointers, so they remain right after the
                // move.
                return std::move(doc_);
            }
            Frame& f = stack_.back();
            ++doc_.nodes_[f.node].count;
            skip_ws();
            if (f.object) {
                // The member is finished, so an error from here on belongs to the object and must
                // not name the old key.
                f.has_key = false;
                if (i_ == n_) return peek_error("EOF while parsing an object");
                char d = s_[i_];
                if (d == ',') {
                    ++i_;
                    skip_ws();
                    if (i_ == n_) return peek_error("EOF while parsing a value");
                    // Tested ahead of the quote check so that "{"a":1,}" gets this message instead
                    // of the one about keys.
                    if (s_[i_] == '}') return peek_error("trailing comma");
                    if (s_[i_] != '"') return peek_error("key must be a string");
                    if (auto r = key(); !r) return Fail(r.error());
                    next_value = true;
                } else if (d == '}') {
                    ++i_;
                    close();
                } else {
                    return peek_error("expected `,` or `}`");
                }
            } else {
                if (i_ == n_) return peek_error("EOF while parsing a list");
                char d = s_[i_];
                if (d == ',') {
                    ++i_;
                    skip_ws();
                    if (i_ == n_) return peek_error("EOF while parsing a value");
                    if (s_[i_] == ']') return peek_error("trailing comma");
                    next_value = true;
                } else if (d == ']') {
                    ++i_;
                    close();
                } else {
                    return peek_error("expected `,` or `]`");
                }
            }
        }
    }
}

std::optional<ReadError> trailing_error(const Document& doc) {
    std::string_view t = doc.text();
    // The root is node 0 and its end is where parsing stopped. The document must come from a
    // successful parse, as the node is read unchecked.
    std::size_t at = doc.node(0).end;
    while (at < t.size() && is_ws(t[at])) ++at;
    if (at == t.size()) return std::nullopt;
    ReadError e;
    e.message = "trailing characters";
    // One past the offending character, the same convention as peek_error(), so the result matches
    // what Trailing::refuse would have reported.
    e.position = doc.position(static_cast<std::uint32_t>(at + 1));
    return e;
}

std::expected<Document, ReadError> parse(std::string_view text, Trailing trailing,
                                         KeyStep key_step) {
    Parser p(text, trailing, key_step);
    return p.run();
}

}  // namespace brenvald::json
