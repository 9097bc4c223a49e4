// A run's settings JSON: read, its settings text made, and read back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/run.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto read = brenvald::config::read_settings(text);
    if (!read) {
        (void)brenvald::config::message(read.error());
        return 0;
    }
    // The saved text, read back with a stop, gives itself.
    std::string again = read->text;
    if (again.size() < 2 || again.back() != '}') return 0;
    again.pop_back();
    again += again.size() > 1 ? R"(,"stop":{"generations":1}})" : R"("stop":{"generations":1}})";
    auto back = brenvald::config::read_settings(again);
    if (std::getenv("FUZZ_STRICT") && (!back || back->text != read->text)) __builtin_trap();
    return 0;
}
