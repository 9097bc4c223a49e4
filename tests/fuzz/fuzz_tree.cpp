// A primitive set's JSON and a tree's JSON (split at the first NUL), read as
// a user's bv.gp calls read them, checked, shown and written back.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "assemble/tree/trees.hpp"
#include "gp/op.hpp"
#include "gp/text.hpp"
#include "json/read.hpp"

namespace gp = brenvald::gp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view all(reinterpret_cast<const char*>(data), size);
    const auto cut = all.find('\0');
    std::string_view set_text = all.substr(0, cut);
    auto set = gp::primitives::set_from_text(set_text);
    if (!set) return 0;
    (void)gp::primitives::set_to_text(*set);
    (void)brenvald::assemble::trees::set_repr(*set);
    (void)brenvald::assemble::trees::set_hash(*set);
    if (cut == std::string_view::npos) return 0;
    const std::string_view rest = all.substr(cut + 1);
    if (auto parsed = gp::primitives::Parser(*set, rest).parse()) {
        (void)gp::tree::display(*parsed, *set);
    }
    auto tree = brenvald::json::from_text<gp::tree::Tree>(rest);
    if (!tree) return 0;
    auto rep = brenvald::assemble::trees::structural_gp(*set);
    if (!rep) return 0;
    if (auto s = rep->validate(*tree); !s) return 0;
    (void)gp::tree::display(*tree, *set);
    (void)brenvald::json::to_text(*tree);
    return 0;
}
