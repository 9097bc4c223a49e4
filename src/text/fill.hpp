#pragma once
// The one "{}" filler of messages. Doubles must go through text::plain or
// text::round_trip first, so every message states which number form it uses.
#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

namespace brenvald::text {

namespace detail {

template <class T>
std::string piece(const T& v) {
    using U = std::remove_cvref_t<T>;
    static_assert(!std::is_floating_point_v<U>, "format doubles with text::plain or text::round_trip");
    if constexpr (std::is_same_v<U, bool>) {
        return v ? "true" : "false";
    } else if constexpr (std::is_same_v<U, char>) {
        return std::string(1, v);
    } else if constexpr (std::is_integral_v<U>) {
        return std::to_string(v);
    } else {
        return std::string(std::string_view(v));
    }
}

inline void fill_into(std::string& out, std::string_view tmpl) { out += tmpl; }

template <class A, class... Rest>
void fill_into(std::string& out, std::string_view tmpl, const A& a, const Rest&... rest) {
    auto at = tmpl.find("{}");
    if (at == std::string_view::npos) {
        out += tmpl;
        return;
    }
    out += tmpl.substr(0, at);
    out += piece(a);
    fill_into(out, tmpl.substr(at + 2), rest...);
}

}  // namespace detail

// Replaces each "{}" of `tmpl`, left to right, by the next argument.
template <class... Args>
std::string fill(std::string_view tmpl, const Args&... args) {
    std::string out;
    out.reserve(tmpl.size() + 16 * sizeof...(Args));
    detail::fill_into(out, tmpl, args...);
    return out;
}

}  // namespace brenvald::text
