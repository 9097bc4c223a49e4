#pragma once
// The operations of Boolean trees and their JSON form.
#include <cstdint>

#include "json/read.hpp"
#include "json/write.hpp"

namespace brenvald::gp::boolean {

struct Logic {
    enum class Kind : std::uint16_t { And, Or, Nand, Nor, Not, If, Input };
    Kind kind = Kind::And;
    std::uint16_t input = 0;  // of Input only

    friend bool operator==(const Logic& a, const Logic& b) {
        return a.kind == b.kind && (a.kind != Kind::Input || a.input == b.input);
    }
};

json::Status read(const json::Cursor& c, Logic& out);
void write(json::Writer& w, const Logic& l);

}  // namespace brenvald::gp::boolean
