#pragma once
// Values echoed in messages, cut short.
#include <string>
#include <string_view>

namespace brenvald::text {

// A value echoed in a message: its first 200 bytes, never splitting a UTF-8
// sequence, and "…" when there is more.
std::string cut(std::string_view s);

}  // namespace brenvald::text
