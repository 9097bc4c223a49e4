#include "text/number.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace brenvald::text {

namespace {

std::string special(double x) {
    if (std::isnan(x)) return "NaN";
    return x < 0 ? "-inf" : "inf";
}

std::string chars(double x, std::chars_format fmt) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, x, fmt);
    return std::string(buf, r.ptr);
}

}  // namespace

std::string plain(double x) {
    if (!std::isfinite(x)) return special(x);
    return chars(x, std::chars_format::fixed);
}

std::string round_trip(double x) {
    if (!std::isfinite(x)) return special(x);
    if (x == 0) return std::signbit(x) ? "-0.0" : "0.0";
    double a = std::fabs(x);
    if (a >= 1e-4 && a < 1e16) {
        std::string s = chars(x, std::chars_format::fixed);
        if (s.find('.') == std::string::npos) s += ".0";
        return s;
    }
    // to_chars writes "1.5e+16" / "1e-05"; the debug form is "1.5e16" / "1e-5".
    std::string s = chars(x, std::chars_format::scientific);
    auto e = s.find('e');
    std::string mant = s.substr(0, e);
    std::string exp = s.substr(e + 1);
    bool neg = exp[0] == '-';
    size_t i = (exp[0] == '-' || exp[0] == '+') ? 1 : 0;
    while (i + 1 < exp.size() && exp[i] == '0') ++i;
    return mant + "e" + (neg ? "-" : "") + exp.substr(i);
}

std::string range(double lo, double hi) { return round_trip(lo) + "..=" + round_trip(hi); }

std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

}  // namespace brenvald::text
