#pragma once
// Bytes shown as text: valid UTF-8 is kept, each maximal ill-formed
// subsequence becomes U+FFFD (the replacement practice of the Unicode
// standard), every other byte, NUL included, is kept as it is.
#include <string>
#include <string_view>

namespace brenvald::text {

std::string lossy_utf8(std::string_view bytes);

}  // namespace brenvald::text
