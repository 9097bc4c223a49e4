#include "config/initial.hpp"

#include <algorithm>

namespace brenvald::config {

namespace {

bool all_of_kind(json::Value v, bool numbers) {
    if (v.kind() != json::Kind::array || v.size() == 0) return false;
    const auto elements = v.elements();
    return std::all_of(elements.begin(), elements.end(), [numbers](json::Value e) {
        return numbers ? e.is_number() : e.kind() == json::Kind::boolean;
    });
}

}  // namespace

json::Status read(const json::Cursor& c, InitialGenome& out) {
    if (all_of_kind(c.value(), true)) {
        std::vector<double> row;
        if (auto s = json::read(c, row); !s) return s;
        out = std::move(row);
        return {};
    }
    if (all_of_kind(c.value(), false)) {
        std::vector<bool> row;
        row.reserve(c.value().size());
        for (json::Value e : c.value().elements()) row.push_back(e.boolean());
        out = std::move(row);
        return {};
    }
    gp::tree::Tree tree;
    if (auto s = gp::tree::read(c, tree); !s) return s;
    out = std::move(tree);
    return {};
}

void write(json::Writer& w, const InitialGenome& in) {
    if (const auto* t = std::get_if<gp::tree::Tree>(&in)) {
        gp::tree::write(w, *t);
    } else if (const auto* r = std::get_if<std::vector<double>>(&in)) {
        json::write(w, *r);
    } else {
        w.begin_array();
        for (bool b : std::get<std::vector<bool>>(in)) w.boolean(b);
        w.end_array();
    }
}

}  // namespace brenvald::config
