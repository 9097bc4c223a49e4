// A NEAT network's JSON as a user hands it over, then built and fed.
#include <cstdint>
#include <string_view>
#include <vector>

#include "json/read.hpp"
#include "neat/network.hpp"

namespace net = brenvald::neat::network;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto read = brenvald::json::from_text<net::Network>(text);
    if (!read) return 0;
    // A network that parses but breaks an invariant is a normal rejection; the steps below assume
    // the invariants hold.
    if (net::invariant_fault(*read)) return 0;
    (void)net::to_json(*read);
    if (!net::json_round_trips(*read)) __builtin_trap();
    (void)net::sip_hash(*read);
    // Caps the buffers sized by the input's own counts, so a short text cannot ask for huge
    // vectors.
    if (read->inputs > 4096 || read->outputs > 4096) return 0;
    std::vector<double> in(read->inputs, 0.5), out(read->outputs);
    if (auto ff = read->feed_forward()) ff->activate(in, out);
    if (auto rec = read->recurrent()) {
        // Run twice so that the second pass starts from the state the first one left.
        rec->activate(in, out);
        rec->activate(in, out);
    }
    return 0;
}
