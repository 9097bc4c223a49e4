/*
 * Turns doubles and strings into message text. Both number forms start from the shortest
 * scientific digits of to_chars: positional() moves the point by hand, and round_trip() uses it
 * for mid-sized values and tidies the exponent for the rest. Values that are not finite are
 * handled first by special(), because the digit handling expects a mantissa and an exponent. The
 * string helpers work on bytes but take care not to break UTF-8 sequences.
 */
#include "text/number.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "text/cut.hpp"

namespace brenvald::text {

namespace {

// Only for values that are not finite; the sign of a NaN is not shown.
std::string special(double x) {
    if (std::isnan(x)) return "NaN";
    return x < 0 ? "-inf" : "inf";
}

std::string chars(double x, std::chars_format fmt) {
    // The callers ask for the shortest scientific form, at most 24 characters, so the text fits
    // with plenty of room.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, x, fmt);
    return std::string(buf, r.ptr);
}

// The shortest round-trip digits written out positionally. Fixed-format to_chars
// is not enough: for large numbers it prints the exact integer (1e23 reads
// 99999999999999991611392), where the shortest digits padded with zeros are wanted.
std::string positional(double x) {
    // Negative zero is not below 0, so its minus sign would be collected as a digit further down.
    if (x == 0) return std::signbit(x) ? "-0" : "0";
    const std::string s = chars(x, std::chars_format::scientific);  // -1.2345e+17
    const auto e = s.find('e');
    std::string out = x < 0 ? "-" : "";
    std::string digits;
    for (std::size_t i = x < 0 ? 1 : 0; i < e; ++i) {
        if (s[i] != '.') digits += s[i];
    }
    // For 1.2345e+17 this is 18; with 5 digits, 13 zeros are appended.
    const long point = std::stol(s.substr(e + 1)) + 1;  // digits before the point
    const auto n = static_cast<long>(digits.size());
    if (point <= 0) {
        // 1e-07 gives a point of -6, so six zeros go before the digit: 0.0000001.
        out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (point >= n) {
        out += digits + std::string(static_cast<std::size_t>(point - n), '0');
    } else {
        // 1.25e+01 has its point after 2 digits and gives 12.5.
        out += digits.substr(0, point) + "." + digits.substr(point);
    }
    return out;
}

}  // namespace

std::string plain(double x) {
    if (!std::isfinite(x)) return special(x);
    return positional(x);
}

std::string round_trip(double x) {
    if (!std::isfinite(x)) return special(x);
    if (x == 0) return std::signbit(x) ? "-0.0" : "0.0";
    double a = std::fabs(x);
    if (a >= 1e-4 && a < 1e16) {
        std::string s = positional(x);
        if (s.find('.') == std::string::npos) s += ".0";
        return s;
    }
    // to_chars writes "1.5e+16" / "1e-05"; the debug form is "1.5e16" / "1e-5".
    std::string s = chars(x, std::chars_format::scientific);
    auto e = s.find('e');
    std::string mant = s.substr(0, e);
    std::string exp = s.substr(e + 1);
    bool neg = exp[0] == '-';
    // Skips the sign, then the zeros that pad the exponent to two digits, but keeps the last
    // digit: "-05" leaves "5".
    size_t i = (exp[0] == '-' || exp[0] == '+') ? 1 : 0;
    while (i + 1 < exp.size() && exp[i] == '0') ++i;
    return mant + "e" + (neg ? "-" : "") + exp.substr(i);
}

std::string range(double lo, double hi) { return round_trip(lo) + "..=" + round_trip(hi); }

std::string cut(std::string_view s) {
    constexpr std::size_t keep = 200;
    if (s.size() <= keep) return std::string(s);
    // s[end] is the first byte dropped. While it is a continuation byte the cut moves back to the
    // lead byte, so a three-byte character starting at 199 is dropped whole.
    std::size_t end = keep;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return std::string(s.substr(0, end)) + "\u2026";
}

std::string quoted(std::string_view s) {
    std::string out = "\"";
    const auto escape = [&out](unsigned code) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "\\u{%x}", code);
        out += buf;
    };
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Unsigned, so that bytes from 0x80 on compare as positive values.
        const auto c = static_cast<unsigned char>(s[i]);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    escape(c);
                } else if (c == 0xC2 && i + 1 < s.size() &&
                           static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
                           static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
                    // U+0080..U+009F, the C1 controls, in their UTF-8 form.
                    escape(static_cast<unsigned char>(s[++i]));
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

}  // namespace brenvald::text
