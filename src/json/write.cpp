/*
 * Writes JSON text without optional whitespace, either call by call through Writer or from a
 * parsed Value. Writer keeps one flag per open container in first_, true until something is
 * written in it, and after_key_ between a key and its value; together they decide where commas go.
 * Value calls go through value_start() before they append, while key() and members() place their
 * own comma. write() walks a Value recursively and feeds the same calls, in text order or with
 * keys sorted and repeats dropped.
 */
#include "json/write.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "error.hpp"
#include "text/number.hpp"

namespace brenvald::json {

namespace {

// Copies unescaped runs in one go: seg marks the start of the pending run and moves past each
// escaped byte. Bytes from 0x80 up pass through unchanged, so UTF-8 input stays as it is.
void append_quoted(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t seg = 0;
    for (std::size_t k = 0; k < s.size(); ++k) {
        unsigned char c = static_cast<unsigned char>(s[k]);
        const char* esc = nullptr;
        switch (c) {
            case '"':
                esc = "\\\"";
                break;
            case '\\':
                esc = "\\\\";
                break;
            case '\n':
                esc = "\\n";
                break;
            case '\r':
                esc = "\\r";
                break;
            case '\t':
                esc = "\\t";
                break;
            case '\b':
                esc = "\\b";
                break;
            case '\f':
                esc = "\\f";
                break;
            default:
                break;
        }
        if (!esc && c >= 0x20) continue;
        out.append(s.data() + seg, k - seg);
        if (esc) {
            out += esc;
        } else {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
        seg = k + 1;
    }
    out.append(s.data() + seg, s.size() - seg);
    out += '"';
}

// The round-trip form of text::round_trip, written in place.
void append_double(std::string& out, double x) {
    char buf[64];
    double a = std::fabs(x);
    // Handled apart because zero lies below the fixed range and its sign has to survive.
    if (x == 0) {
        out += std::signbit(x) ? "-0.0" : "0.0";
        return;
    }
    // Within these bounds the fixed form stays short enough for buf; far larger values would run
    // to hundreds of digits.
    if (a >= 1e-4 && a < 1e16) {
        auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
        out.append(buf, r.ptr);
        // Without the suffix 3.0 would be written as 3 and read back as an integer.
        if (std::find(buf, r.ptr, '.') == r.ptr) out += ".0";
        return;
    }
    // to_chars writes "1.5e+16" and "1e-05"; the form here is "1.5e16" and "1e-5".
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    char* e = std::find(buf, r.ptr, 'e');
    out.append(buf, e + 1);
    char* p = e + 1;
    if (*p == '-') out += *p;
    // For "1e-05" the minus is already copied; this skips it, the loop drops the 0, and 5 remains.
    // The loop stops before the last digit, so the exponent is never left empty.
    if (*p == '-' || *p == '+') ++p;
    while (p + 1 < r.ptr && *p == '0') ++p;
    out.append(p, r.ptr);
}

}  // namespace

std::string quote(std::string_view s) {
    std::string out;
    append_quoted(out, s);
    return out;
}

// Puts the separator due before a value. After a key there is none, since key() wrote both comma
// and colon; at the top level there is none either. In an array, 1 then 2 gives "1" with the flag
// cleared, then ",2".
void Writer::value_start() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!first_.empty()) {
        if (!first_.back()) out_ += ',';
        first_.back() = false;
    }
}

void Writer::null() {
    value_start();
    out_ += "null";
}

void Writer::boolean(bool b) {
    value_start();
    out_ += b ? "true" : "false";
}

void Writer::u64(std::uint64_t v) {
    value_start();
    // Twenty characters hold the longest 64-bit integer, sign included.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}

void Writer::i64(std::int64_t v) {
    value_start();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}

void Writer::f64(double v) {
    value_start();
    // JSON has no infinity or NaN. The separator is already written, so null takes the value's
    // place.
    if (!std::isfinite(v)) {
        out_ += "null";
        return;
    }
    append_double(out_, v);
}

void Writer::string(std::string_view s) {
    value_start();
    append_quoted(out_, s);
}

// The text is appended as given, so it has to be one complete JSON value.
void Writer::raw(std::string_view json) {
    value_start();
    out_ += json;
}

// Splices the members of a finished object's text into the object being written. Only the outer
// braces are checked, and keys already present are not looked for.
void Writer::members(std::string_view object) {
    expect(!first_.empty() && !after_key_, "json writer: members outside an object");
    expect(object.size() >= 2 && object.front() == '{' && object.back() == '}',
           "json writer: members of something other than an object");
    const std::string_view inner = object.substr(1, object.size() - 2);
    // Returns before the flag is touched, so after "{}" the next member still goes without a
    // comma.
    if (inner.empty()) return;
    if (!first_.back()) out_ += ',';
    first_.back() = false;
    out_ += inner;
}

void Writer::begin_array() {
    value_start();
    out_ += '[';
    first_.push_back(true);
}

void Writer::end_array() {
    expect(!first_.empty() && !after_key_, "json writer: no array to end");
    // The parent's flag needs no change: value_start() cleared it when this container was begun.
    first_.pop_back();
    out_ += ']';
}

void Writer::begin_object() {
    value_start();
    out_ += '{';
    first_.push_back(true);
}

void Writer::key(std::string_view k) {
    expect(!first_.empty() && !after_key_, "json writer: a key outside an object");
    if (!first_.back()) out_ += ',';
    first_.back() = false;
    append_quoted(out_, k);
    out_ += ':';
    // Until a value clears this, another key or the end of a container is refused.
    after_key_ = true;
}

void Writer::end_object() {
    expect(!first_.empty() && !after_key_, "json writer: no object to end");
    first_.pop_back();
    out_ += '}';
}

namespace {

// `scratch` holds the members of the objects being written, one segment per
// open object; depth is bounded by the parser's nesting limit.
void write_value(Writer& w, Value v, Order order, std::vector<Member>& scratch) {
    switch (v.kind()) {
        case Kind::null:
            w.null();
            return;
        case Kind::boolean:
            w.boolean(v.boolean());
            return;
        case Kind::u64:
            w.u64(v.u64());
            return;
        case Kind::i64:
            w.i64(v.i64());
            return;
        case Kind::f64:
            w.f64(v.f64());
            return;
        case Kind::string:
            w.string(v.string());
            return;
        case Kind::array:
            w.begin_array();
            for (Value e : v.elements()) write_value(w, e, order, scratch);
            w.end_array();
            return;
        case Kind::object: {
            w.begin_object();
            if (order == Order::text) {
                for (const auto& m : v.members()) {
                    w.key(m.key);
                    write_value(w, m.value, order, scratch);
                }
            } else {
                // This object's members occupy scratch from here to last; those of enclosing
                // objects lie before it and must stay untouched.
                std::size_t first = scratch.size();
                for (const auto& m : v.members()) scratch.push_back(m);
                std::size_t last = scratch.size();
                // Stable, so the last of repeated keys comes last in its run;
                // objects are mostly small, where insertion allocates nothing.
                auto begin = scratch.begin() + static_cast<std::ptrdiff_t>(first);
                auto by_key = [](const Member& a, const Member& b) { return a.key < b.key; };
                if (last - first > 32) {
                    std::stable_sort(begin, scratch.end(), by_key);
                } else {
                    for (auto it = begin + 1; it < scratch.end(); ++it) {
                        Member m = *it;
                        auto hole = it;
                        // The comparison is strict, so a member stops behind an equal key and
                        // repeats keep their text order.
                        for (; hole > begin && by_key(m, *(hole - 1)); --hole) *hole = *(hole - 1);
                        *hole = m;
                    }
                }
                for (std::size_t k = first; k < last; ++k) {
                    // Skips all but the last of a run of equal keys: {"b":1,"a":2,"a":3} is
                    // written as {"a":3,"b":1}.
                    if (k + 1 < last && scratch[k + 1].key == scratch[k].key) continue;
                    // A copy, taken by index: the recursive call may grow scratch and reallocate
                    // it, which would invalidate references and iterators.
                    Member m = scratch[k];
                    w.key(m.key);
                    write_value(w, m.value, order, scratch);
                }
                // Hands scratch back at the size it had on entry, which the caller's own loop over
                // its segment depends on.
                scratch.resize(first);
            }
            w.end_object();
            return;
        }
    }
}

}  // namespace

void write(Writer& w, Value v, Order order) {
    // Shared by the whole walk, so nested objects reuse its capacity.
    std::vector<Member> scratch;
    write_value(w, v, order, scratch);
}

std::string to_text(Value v, Order order) {
    Writer w;
    write(w, v, order);
    return w.take();
}

}  // namespace brenvald::json
