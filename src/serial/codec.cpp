/*
 * Saves an optional square matrix as a presence tag and m * m values with no count, and builds the
 * errors for payloads that fail to decode or leave bytes over.
 */
#include "serial/codec.hpp"

#include "text/fill.hpp"

namespace brenvald::serial {

void write_option_matrix(Writer& w, std::optional<std::span<const double>> row_major,
                         std::size_t m) {
    w.tag(row_major.has_value());
    if (!row_major) return;
    // The size isn't written, so a wrong one would make the reader take matrix values for later
    // fields, or the reverse.
    expect(row_major->size() == m * m, "matrix of the wrong size");
    for (double x : *row_major) w.f64(x);
}

Decoded<std::optional<std::vector<double>>> read_option_matrix(Reader& r, std::size_t m) {
    // 6 is the default capacity of ArrayOwned, which holds one row at a time.
    expect(m <= 6, "matrix larger than 6 x 6");
    auto present = r.tag();
    if (!present) return fail(present.error());
    if (!*present) return std::optional<std::vector<double>>();
    std::vector<double> out;
    out.reserve(m * m);
    for (std::size_t row = 0; row < m; ++row) {
        auto values = ArrayOwned<double>::read(r, m);
        if (!values) return fail(values.error());
        out.insert(out.end(), values->items().begin(), values->items().end());
    }
    return std::optional<std::vector<double>>(std::move(out));
}

Error payload_error(DecodeError e) {
    return error::checkpoint_error(
        text::fill("doesn't hold an algorithm of this type: {}", text(e)));
}

Error payload_left_over() {
    return error::checkpoint_error("doesn't hold an algorithm of this type: bytes left over");
}

}  // namespace brenvald::serial
