#pragma once
// The operations of Boolean trees and their JSON form.
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "error.hpp"
#include "gp/primitives.hpp"
#include "gp/tree.hpp"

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

// The operation on whole words (64 cases each): the argument words in
// argument order, the input words of the current block.
std::uint64_t apply(const Logic& op, std::span<const std::uint64_t> args,
                    std::span<const std::uint64_t> inputs);

using LogicSet = primitives::PrimitiveSet<Logic>;

// The truth table of a problem: for block w the input words masks[w * inputs
// + m] and the wanted outputs targets[w]; bits beyond the last case are 0.
struct Table {
    LogicSet primitives;
    std::vector<std::uint64_t> masks;
    std::vector<std::uint64_t> targets;
    std::size_t inputs = 0;
    std::uint64_t cases = 0;

    // The cases the tree gets wrong. `cancel`, when set, stops early (the
    // count is then meaningless).
    std::uint64_t errors(const tree::Tree& t, const std::atomic<bool>* cancel = nullptr) const;
    std::vector<std::uint64_t> outputs(const tree::Tree& t) const;
};

struct Multiplexer {
    Table table;
    std::uint64_t address_bits = 0;
    static Result<Multiplexer> make(std::uint64_t address_bits);
};

struct EvenParity {
    Table table;
    static Result<EvenParity> make(std::uint64_t inputs);
};

}  // namespace brenvald::gp::boolean
