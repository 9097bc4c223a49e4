// A built-in problem's or a balancing task's text, checked against the settings of a seed
// (the first byte picks which), then evaluated once where it was taken.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "assemble/run/host.hpp"
#include "checkpoint/saved.hpp"
#include "config/run.hpp"

namespace A = brenvald::assemble;
namespace ck = brenvald::checkpoint;

namespace {
std::vector<std::string> configs;
std::shared_ptr<std::atomic<bool>> abort_flag;
// Generations observed in the current run. It outlives an input, so it is set back to 0 before
// each run.
std::uint64_t seen = 0;

class Stopping final : public A::GenomeHost<A::Reals> {
  public:
    void observe(const brenvald::engine::GenerationView<A::Reals>&) override {
        // Raises the run's abort flag at the second observation, which keeps an input cheap
        // whatever its settings ask for.
        if (++seen >= 2) abort_flag->store(true);
    }
    void observe(const brenvald::multi::engine::MultiSnapshot<A::Reals>&, std::size_t) override {
        if (++seen >= 2) abort_flag->store(true);
    }
};
class FuzzHost final : public A::Host {
  public:
    Stopping reals;

  protected:
    A::GenomeHost<A::Reals>& genome_host(std::type_identity<A::Reals>) override { return reals; }
};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const auto& e : std::filesystem::directory_iterator(std::getenv("FUZZ_KNOWN"))) {
        std::ifstream f(e.path(), std::ios::binary);
        std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(f), {}};
        auto text = ck::settings_of(ck::image_of(bytes));
        if (!text) continue;
        std::string config = *text;
        // Drops the closing brace so that a stop rule can be added as a last member: {"a":1}
        // becomes {"a":1,"stop":{"generations":3}}.
        config.pop_back();
        configs.push_back(config + R"(,"stop":{"generations":3}})");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Returning -1 tells libFuzzer to keep the input out of the corpus, while 0 lets it in.
    if (size < 1 || configs.empty()) return -1;
    const std::string& config = configs[data[0] % configs.size()];
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    auto read = brenvald::config::read_settings(config);
    if (!read) return -1;
    auto problems = A::read_problems(text, read->run);
    if (!problems) return 0;
    // A continuation needs a stage callback, which this host does not provide.
    if (config.find(R"("type":"continuation")") != std::string::npos) return 0;
    A::Request request{std::move(read->run)};
    // The request holds a plain pointer, so the parsed problems must stay alive in this function
    // until the run ends.
    request.problems = &*problems;
    // The flag is copied before the request is moved into the run, since the observers reach it
    // only through this global.
    abort_flag = request.abort;
    seen = 0;
    FuzzHost host;
    (void)A::run(std::move(request), host);
    return 0;
}
