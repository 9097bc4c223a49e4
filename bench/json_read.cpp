// Reading a settings document: parse into the value tree, read as the
// settings root, and make the settings text. Built with -DBRENVALD_BENCH=ON;
// bench/json_read.py writes the document, runs build/json_read on it and
// compares with Python's json.loads of the same text.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/run.hpp"
#include "json/value.hpp"

using namespace brenvald;
using Clock = std::chrono::steady_clock;

namespace {

template <class F>
double best_of(int repeats, F&& f) {
    double best = 1e300;
    for (int k = 0; k < repeats; ++k) {
        auto start = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: json_read FILE [REPEATS]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    const std::string text = buf.str();
    int repeats = argc > 2 ? std::atoi(argv[2]) : 20;

    std::size_t nodes = 0;
    double parse = best_of(repeats, [&] {
        auto d = json::parse(text);
        if (!d) std::abort();
        nodes = d->root().size();
    });
    double read = best_of(repeats, [&] {
        auto r = config::read_run(text);
        if (!r) {
            std::fprintf(stderr, "%s\n", config::message(r.error()).c_str());
            std::exit(1);
        }
    });
    double settings = best_of(repeats, [&] {
        auto r = config::read_settings(text);
        if (!r) std::exit(1);
    });
    std::printf("bytes %zu\n", text.size());
    std::printf("parse %.9f\n", parse);
    std::printf("read_run %.9f\n", read);
    std::printf("read_settings %.9f\n", settings);
    return nodes == 0 ? 1 : 0;
}
