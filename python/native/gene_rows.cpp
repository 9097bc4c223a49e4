/*
 * Copies or converts the rows of a strided float64 matrix into real, bit and integer genomes, and
 * lays genomes out flat again. Each matrix reader compares the column count first and looks at
 * cells only after that. Bad input comes back as an error text in the result, and the genomes read
 * up to then are dropped. Single bit genomes take the matrix path as a view of one row, and
 * integer cells pass one by one through the whole-number check.
 */
#include "native/gene_rows.hpp"


#include <cmath>
#include <cstring>

#include "parallel.hpp"
#include "text/fill.hpp"
#include "text/number.hpp"

namespace brenvald::assemble::problems {

namespace text = brenvald::text;
using brenvald::genome::binary::Bits;
using brenvald::genome::integer::Integers;

// The strides count bytes, so no factor of 8 enters: with strides 24 and 8, element (2, 1) starts
// at byte 56. The indices are made signed before the multiplication because a stride may be
// negative, as in a reversed view.
double MatrixView::at(std::size_t r, std::size_t c) const {
    const std::int64_t offset = static_cast<std::int64_t>(r) * row_stride +
                                static_cast<std::int64_t>(c) * column_stride;
    double v;
    std::memcpy(&v, data + offset, sizeof v);
    return v;
}

namespace {
std::string wrong_genes(std::string_view name, std::size_t genes, std::size_t got) {
    return text::fill("{} takes genomes of {} genes, not {}", name, genes, got);
}
}  // namespace

Checked<std::vector<double>> rows(std::string_view name, std::size_t genes, const MatrixView& m) {
    if (m.columns != genes) return std::unexpected(wrong_genes(name, genes, m.columns));
    std::vector<double> out(m.rows * m.columns);
    for (std::size_t r = 0; r < m.rows; ++r) {
        double* row = out.data() + r * m.columns;
        // Values 8 bytes apart are adjacent, so the row is copied in one piece. With fewer than
        // two columns the column stride is never stepped over and may hold anything.
        if (m.column_stride == 8 || m.columns < 2) {
            // Without columns the buffer is empty and its pointer may be null, which memcpy
            // doesn't allow even for zero bytes.
            if (m.columns > 0) {
                std::memcpy(row, m.data + static_cast<std::int64_t>(r) * m.row_stride,
                            m.columns * sizeof(double));
            }
        } else {
            for (std::size_t c = 0; c < m.columns; ++c) row[c] = m.at(r, c);
        }
    }
    return out;
}

namespace {
std::string not_a_bit(std::string_view name, double v) {
    return text::fill("{} takes bits, 0 or 1, as genes, not {}", name, text::plain(v));
}
}  // namespace

Checked<std::vector<Bits>> bit_rows(std::string_view name, std::size_t bits, const MatrixView& m) {
    if (m.columns != bits) {
        return std::unexpected(text::fill("{} takes genomes of {} bits, not {}", name, bits,
                                          m.columns));
    }
    const std::size_t words = Bits::words_for(bits);
    auto cell = [&](std::size_t r, std::size_t c) {
        double v;
        std::memcpy(&v,
                    m.data + static_cast<std::int64_t>(r) * m.row_stride +
                        static_cast<std::int64_t>(c) * m.column_stride,
                    sizeof v);
        return v;
    };
    // Rows packed a word at a time, without branches on the (random) bits,
    // each alone and so in any order; a row with a stray value is read again
    // in order, so the first one in row order is the one reported.
    std::vector<std::vector<std::uint64_t>> packed(m.rows);
    // One byte per row and not a vector<bool>: ranges packed in parallel write neighbouring
    // entries, which must not share a byte.
    std::vector<std::uint8_t> stray(m.rows, 0);
    auto pack = [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r) {
            std::vector<std::uint64_t> w(words, 0);
            bool bad = false;
            for (std::size_t c = 0; c < m.columns; ++c) {
                const double v = cell(r, c);
                const bool one = v == 1.0;
                // NaN equals neither 0 nor 1 and so counts as stray, while -0.0 compares equal to
                // 0 and passes as a clear bit.
                bad |= !one & (v != 0.0);
                // Gene 70 becomes bit 6 of word 1. A stray value leaves its bit clear, but its row
                // is refused below.
                w[c / 64] |= std::uint64_t{one} << (c % 64);
            }
            packed[r] = std::move(w);
            stray[r] = bad;
        }
    };
    // Small matrices are packed on the calling thread: 100 rows of 100 columns count as 10100,
    // 1000 such rows as 101000 and go parallel. The added 1 lets rows without columns count too.
    if (m.rows * (m.columns + 1) < 65536) {
        pack(0, m.rows);
    } else {
        brenvald::parallel::for_each_range(m.rows, 16, pack);
    }
    std::vector<Bits> out;
    out.reserve(m.rows);
    for (std::size_t r = 0; r < m.rows; ++r) {
        if (stray[r]) {
            for (std::size_t c = 0; c < m.columns; ++c) {
                const double v = cell(r, c);
                if (v != 0.0 && v != 1.0) return std::unexpected(not_a_bit(name, v));
            }
        }
        // Only bits below the column count, equal to `bits` here, were set, so the unused high
        // bits of the last word are zero and the check holds.
        auto b = Bits::from_words(std::move(packed[r]), bits);
        brenvald::expect(b.has_value(), "packed bits past the length are clear");
        out.push_back(std::move(*b));
    }
    return out;
}

Checked<Bits> bit_string(std::string_view name, std::size_t bits, std::span<const double> genome) {
    const MatrixView one{reinterpret_cast<const unsigned char*>(genome.data()), 1, genome.size(),
                         static_cast<std::int64_t>(genome.size() * sizeof(double)), sizeof(double)};
    // The genome's own size is passed as the expected one, so the column check can't fail and a
    // stray value is reported before a wrong length: {0, 2} for three bits names the 2.
    auto rows = bit_rows(name, genome.size(), one);
    if (!rows) return std::unexpected(std::move(rows.error()));
    if (genome.size() != bits) {
        return std::unexpected(
            text::fill("{} takes genomes of {} bits, not {}", name, bits, genome.size()));
    }
    return std::move((*rows)[0]);
}

Checked<std::int64_t> whole(std::string_view name, double x) {
    // For NaN and the infinities the difference is NaN, so the first test refuses them. The upper
    // bound is strict because 2^63 itself doesn't fit, and the range is tested before the cast,
    // which is undefined outside it.
    if (x - std::trunc(x) == 0.0 && x >= -0x1p63 && x < 0x1p63) {
        return static_cast<std::int64_t>(x);
    }
    return std::unexpected(
        text::fill("{} takes whole numbers as genes, not {}", name, text::plain(x)));
}

Checked<std::vector<Integers>> integer_rows(std::string_view name, std::size_t genes,
                                            const MatrixView& m) {
    if (m.columns != genes) return std::unexpected(wrong_genes(name, genes, m.columns));
    std::vector<Integers> out;
    for (std::size_t r = 0; r < m.rows; ++r) {
        std::vector<std::int64_t> g;
        g.reserve(m.columns);
        for (std::size_t c = 0; c < m.columns; ++c) {
            auto v = whole(name, m.at(r, c));
            // Cells are read row by row, so the error names the first bad one in that order.
            if (!v) return std::unexpected(std::move(v.error()));
            g.push_back(*v);
        }
        out.emplace_back(std::move(g));
    }
    return out;
}

Checked<void> check_length(std::string_view name, std::size_t expected, std::size_t got) {
    if (expected != got) return std::unexpected(wrong_genes(name, expected, got));
    return {};
}

std::vector<double> zeros(std::size_t n) { return std::vector<double>(n, 0.0); }

// Lengths aren't compared here; the result is a matrix only if the genomes are equally long.
std::vector<double> flatten(std::span<const brenvald::genome::real::Reals> genomes) {
    std::vector<double> out;
    for (const auto& g : genomes) out.insert(out.end(), g.genes.begin(), g.genes.end());
    return out;
}

std::vector<std::int64_t> flatten(std::span<const Integers> genomes) {
    std::vector<std::int64_t> out;
    for (const auto& g : genomes) out.insert(out.end(), g.genes.begin(), g.genes.end());
    return out;
}

}  // namespace brenvald::assemble::problems
