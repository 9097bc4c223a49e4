/*
 * Renders control values as compact JSON and words the messages for settings that can't be read or
 * don't exist. `render` hands one output string down through `render_into`, which picks a branch
 * by the type the variant holds and calls itself for array elements and object members. Numbers
 * and strings that need care go to their own helpers. Each helper only appends to that string, so
 * the text comes out in order with no pieces to join.
 */
#include "assemble/control.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include "overloaded.hpp"
#include "text/fill.hpp"

namespace brenvald::assemble::control {

namespace {

void render_float(std::string& out, double v) {
    // JSON has no NaN or infinity, so both become null. The check comes before the sign so that
    // minus infinity doesn't give "-null".
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    // signbit also sees the sign of negative zero, which a `v < 0` test would miss: -0.0 gives
    // "-0.0". From here on only the magnitude is formatted.
    if (std::signbit(v)) out += '-';
    v = std::fabs(v);
    if (v == 0.0) {
        out += "0.0";
        return;
    }
    // The shortest digits that read back, as d.ddde±x.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string_view sci(buf, r.ptr);
    const std::size_t e_at = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_at)) {
        if (c != '.') digits += c;
    }
    int exponent = 0;
    const std::string_view exp_text = sci.substr(e_at + 1);
    // from_chars accepts a leading minus but not a plus, so a plus is skipped; otherwise "+01"
    // would fail and leave the exponent at 0.
    std::from_chars(exp_text.data() + (exp_text[0] == '+' ? 1 : 0),
                    exp_text.data() + exp_text.size(), exponent);
    if (exponent >= -5 && exponent <= 15) {
        // The digits carry no point, so the exponent alone places it: 0.00123 has digits "123" and
        // exponent -3, giving "0.", two zeros, then "123".
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
            return;
        }
        const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
        // 100 has digits "1" and exponent 2, so it is padded to three places as "100.0"; 12.5 has
        // digits "125" and exponent 1, so it splits after two as "12.5".
        if (digits.size() <= whole) {
            out += digits;
            out.append(whole - digits.size(), '0');
            out += ".0";
        } else {
            out += digits.substr(0, whole);
            out += '.';
            out += digits.substr(whole);
        }
        return;
    }
    out += digits[0];
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += exponent < 0 ? "e-" : "e+";
    out += std::to_string(exponent < 0 ? -exponent : exponent);
}

void render_string(std::string& out, std::string_view s) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += '"';
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (u < 0x20) {
                    out += "\\u00";
                    out += HEX[u >> 4];
                    out += HEX[u & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

void render_into(std::string& out, const Value& value) {
    std::visit(
        [&](const auto& v) {
            using T = std::remove_cvref_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                out += "null";
            } else if constexpr (std::is_same_v<T, bool>) {
                out += v ? "true" : "false";
            } else if constexpr (std::is_same_v<T, std::int64_t> ||
                                 std::is_same_v<T, std::uint64_t>) {
                out += std::to_string(v);
            } else if constexpr (std::is_same_v<T, double>) {
                render_float(out, v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                render_string(out, v);
            } else if constexpr (std::is_same_v<T, Value::Array>) {
                out += '[';
                for (std::size_t i = 0; i < v.size(); ++i) {
                    if (i) out += ',';
                    render_into(out, v[i]);
                }
                out += ']';
            } else {
                std::vector<const std::pair<std::string, Value>*> members;
                for (const auto& m : v) members.push_back(&m);
                // Sorting pointers leaves the const value untouched and copies no members. The
                // sort is stable, so members with equal keys are all written, in their stored
                // order.
                std::ranges::stable_sort(members, {}, [](const auto* m) -> const std::string& {
                    return m->first;
                });
                out += '{';
                for (std::size_t i = 0; i < members.size(); ++i) {
                    if (i) out += ',';
                    render_string(out, members[i]->first);
                    out += ':';
                    render_into(out, members[i]->second);
                }
                out += '}';
            }
        },
        value.v);
}

}  // namespace

std::string render(const Value& value) {
    std::string out;
    render_into(out, value);
    return out;
}

std::string unreadable(std::string_view name, const brenvald::json::ReadError& e) {
    return brenvald::text::fill("invalid setting `{}`: {}", name, e.text());
}

std::string no_setting(std::string_view name) {
    return brenvald::text::fill("the algorithm has no setting `{}` to control", name);
}

}  // namespace brenvald::assemble::control
