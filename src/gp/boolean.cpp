/*
 * Scores Boolean trees against complete truth tables, 64 cases to a machine word. The two make
 * functions check the problem size, list the primitives and hand make_table a rule that gives the
 * wanted output of case j. errors and outputs then run the tree once per block through each_block,
 * which passes apply the input words of that block. Case j sets input m to bit m of j; the masks,
 * the targets and both rules depend on that numbering.
 */
#include "gp/boolean.hpp"

#include <array>
#include <bit>
#include "text/fill.hpp"

#include "gp/evaluate.hpp"

#include "gp/set_json.hpp"

namespace brenvald::gp::boolean {

namespace {
// This array and the next are indexed by Logic::Kind, so their order must follow the enum.
constexpr std::array<std::string_view, 7> names{"And", "Or", "Nand", "Nor", "Not", "If", "Input"};
constexpr std::array<json::Carries, 7> carries{
    json::Carries::nothing, json::Carries::nothing, json::Carries::nothing, json::Carries::nothing,
    json::Carries::nothing, json::Carries::nothing, json::Carries::value};
}  // namespace

json::Status read(const json::Cursor& c, Logic& out) {
    return primitives::read_numbered(c, json::ExternalView{"Logic", names, carries}, out);
}

void write(json::Writer& w, const Logic& l) {
    primitives::write_numbered(w, names[static_cast<std::size_t>(l.kind)],
                               l.kind == Logic::Kind::Input, l.input);
}

}  // namespace brenvald::gp::boolean

namespace brenvald::gp::boolean {

std::uint64_t apply(const Logic& op, std::span<const std::uint64_t> a,
                    std::span<const std::uint64_t> inputs) {
    using K = Logic::Kind;
    switch (op.kind) {
        case K::And: return a[0] & a[1];
        case K::Or: return a[0] | a[1];
        case K::Nand: return ~(a[0] & a[1]);
        case K::Nor: return ~(a[0] | a[1]);
        case K::Not: return ~a[0];
        // Chooses bit by bit without a branch: a[1] where a[0] is 1, else a[2]. With a[0] = 1100,
        // a[1] = 1010 and a[2] = 0110 the result is 1010.
        case K::If: return ((a[2] ^ a[1]) & a[0]) ^ a[2];
        case K::Input:
            expect(op.input < inputs.size(), "an input of the table");
            return inputs[op.input];
    }
    return 0;
}

namespace {

// The division is exact because make_table sets cases to a power of two: 8 cases share one partly
// filled word, 2048 cases take 32.
std::uint64_t blocks_of(std::uint64_t cases) { return cases < 64 ? 1 : cases / 64; }

// The word of block w cut to the cases that exist.
std::uint64_t cut(std::uint64_t word, std::uint64_t cases, std::uint64_t w) {
    const std::uint64_t left = cases - 64 * w;
    // A shift by 64 would be undefined, so a full block returns its word as it is. With 8 cases
    // the mask is 255, which drops the high bits that Not, Nand and Nor set.
    return left < 64 ? word & ((std::uint64_t{1} << left) - 1) : word;
}

template <class F>
void each_block(const Table& t, const tree::Tree& tree, const std::atomic<bool>* cancel, F&& f) {
    std::vector<std::uint64_t> stack;
    const std::uint64_t blocks = blocks_of(t.cases);
    for (std::uint64_t w = 0; w < blocks; ++w) {
        // The flag is read once in 64 blocks (4096 cases). Returning here means f is not called
        // for the remaining blocks.
        if (cancel && (w & 63) == 0 && cancel->load(std::memory_order_relaxed)) return;
        std::span<const std::uint64_t> in(t.masks.data() + w * t.inputs, t.inputs);
        const std::uint64_t out = evaluate::evaluate<std::uint64_t>(
            t.primitives, tree, stack, [](double) -> std::uint64_t {
                // make_table gives the set no constants, so a constant node means the tree belongs
                // to another set.
                throw Bug("a Boolean tree has no constants");
            },
            [&](const Logic& op, std::span<const std::uint64_t> args) {
                return apply(op, args, in);
            });
        f(w, cut(out, t.cases, w));
    }
}

Result<Table> make_table(std::vector<primitives::Primitive<Logic>> prims, std::size_t inputs,
                         json::FnRef<bool(std::uint64_t)> target) {
    auto set = LogicSet::from_parts({"bool"}, std::move(prims), {}, 0);
    if (!set) return fail(std::move(set.error()));
    Table t{std::move(*set), {}, {}, inputs, std::uint64_t{1} << inputs};
    const std::uint64_t blocks = blocks_of(t.cases);
    // Laid out block by block, so that each_block can pass the inputs of one block as a contiguous
    // span.
    t.masks.assign(blocks * inputs, 0);
    t.targets.assign(blocks, 0);
    for (std::uint64_t j = 0; j < t.cases; ++j) {
        // Case 70 is bit 6 of block 1 and, since 70 = 64 + 4 + 2, sets inputs 1, 2 and 6.
        const std::uint64_t w = j / 64, c = j % 64;
        for (std::size_t m = 0; m < inputs; ++m)
            t.masks[w * inputs + m] |= ((j >> m) & 1) << c;
        if (target(j)) t.targets[w] |= std::uint64_t{1} << c;
    }
    return t;
}

primitives::Primitive<Logic> function(std::string name, Logic::Kind k, std::size_t args) {
    return {std::move(name), Logic{k, 0}, std::vector<primitives::Type>(args, 0), 0};
}

primitives::Primitive<Logic> input(std::string name, std::size_t k) {
    return {std::move(name), Logic{Logic::Kind::Input, static_cast<std::uint16_t>(k)}, {}, 0};
}

}  // namespace

std::uint64_t Table::errors(const tree::Tree& t, const std::atomic<bool>* cancel) const {
    std::uint64_t sum = 0;
    each_block(*this, t, cancel, [&](std::uint64_t w, std::uint64_t out) {
        // A differing bit is a wrong case. Both words are 0 beyond the last case, so unused bits
        // add nothing.
        sum += static_cast<std::uint64_t>(std::popcount(cut(out ^ targets[w], cases, w)));
    });
    return sum;
}

std::vector<std::uint64_t> Table::outputs(const tree::Tree& t) const {
    std::vector<std::uint64_t> out;
    out.reserve(targets.size());
    each_block(*this, t, nullptr, [&](std::uint64_t, std::uint64_t word) { out.push_back(word); });
    return out;
}

Result<Multiplexer> Multiplexer::make(std::uint64_t k) {
    // k = 4 already means 4 + 16 = 20 inputs, hence 2^20 cases.
    if (k < 1 || k > 4) {
        return fail(error::invalid_setting("address_bits", text::fill("must be 1 to 4, got {}", k)));
    }
    std::vector<primitives::Primitive<Logic>> prims{
        function("and", Logic::Kind::And, 2), function("or", Logic::Kind::Or, 2),
        function("not", Logic::Kind::Not, 1), function("if", Logic::Kind::If, 3)};
    const std::size_t data = std::size_t{1} << k;
    for (std::size_t a = 0; a < k; ++a) prims.push_back(input(text::fill("a{}", a), a));
    for (std::size_t d = 0; d < data; ++d) prims.push_back(input(text::fill("d{}", d), k + d));
    // The low k bits of j are the address, the bits above them the data. For k = 2, case 18
    // (010010) has address 2, so its output is bit 2 + 2 = 4, which is 1.
    auto t = make_table(std::move(prims), k + data,
                        [&](std::uint64_t j) { return ((j >> (k + (j % data))) & 1) != 0; });
    if (!t) return fail(std::move(t.error()));
    return Multiplexer{std::move(*t), k};
}

Result<EvenParity> EvenParity::make(std::uint64_t n) {
    if (n < 2 || n > 20) {
        return fail(error::invalid_setting(
            "inputs", text::fill("the problem must have {} to {} inputs (2^{} cases), got {}", 2,
                                  20, 20, n)));
    }
    std::vector<primitives::Primitive<Logic>> prims{
        function("and", Logic::Kind::And, 2), function("or", Logic::Kind::Or, 2),
        function("nand", Logic::Kind::Nand, 2), function("nor", Logic::Kind::Nor, 2)};
    for (std::size_t d = 0; d < n; ++d) prims.push_back(input(text::fill("d{}", d), d));
    // No ones count as even: cases 0 and 3 want true, case 7 with its three ones wants false.
    auto t = make_table(std::move(prims), n, [&](std::uint64_t j) {
        const std::uint64_t low = j & ((std::uint64_t{1} << n) - 1);
        return std::popcount(low) % 2 == 0;
    });
    if (!t) return fail(std::move(t.error()));
    return EvenParity{std::move(*t)};
}

}  // namespace brenvald::gp::boolean
