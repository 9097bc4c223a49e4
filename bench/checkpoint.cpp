// Saving a genetic algorithm of 1,000 real genomes of 100 genes: the payload,
// the framed image, the write without the sync, the whole safe save, and the
// checksum's throughput. Prints "name value" lines (milliseconds, GB/s);
// bench/checkpoint.py runs it beside a pickle of the same population.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "methods/ga/algorithm.hpp"
#include "checkpoint/file.hpp"
#include "checkpoint/saved.hpp"
#include "checkpoint/tags.hpp"

using namespace brenvald;
using Clock = std::chrono::steady_clock;

namespace {

// Calls f once untimed, so first-call costs such as growing a buffer or creating the file stay out
// of the figure, then returns the fastest of the timed calls. f therefore runs repeats + 1 times,
// 16 by default.
template <class F>
double best_ms(F&& f, int repeats = 15) {
    f();
    double best = 1e300;
    for (int k = 0; k < repeats; ++k) {
        const auto t = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t).count());
    }
    return best;
}

algorithm::ga::RealGa evaluated_ga() {
    using Builder = algorithm::ga::GaBuilder<genome::real::Real, op::RealCrossover, op::RealMutation>;
    auto ga = proven(Builder(proven(genome::real::Real::uniform(100, {-5.0, 5.0}), "space"))
                         .population_size(1000)
                         .seed(1)
                         .select(op::select::Tournament{3})
                         .crossover(op::crossover::SimulatedBinaryCrossover{15.0})
                         .mutate(proven(op::mutate::PolynomialMutation::per_gene(0.01, 20.0), "m"))
                         .objective(fitness::Objective::Minimize)
                         .build(),
                     "ga");
    // One ask and tell, so the algorithm being saved carries fitness values. The values are pushed
    // in the order the candidates were asked.
    auto asked = ga.ask();
    std::vector<fitness::Fitness> values;
    for (const auto& g : asked) {
        double s = 0;
        for (double x : g.genes) s += x * x;
        values.push_back(proven(fitness::Fitness::of(s), "fitness"));
    }
    if (!ga.tell(values)) std::abort();
    return ga;
}

}  // namespace

int main(int argc, char** argv) {
    // On Linux /dev/shm is held in memory, so the default shows little of a disk's sync cost; pass
    // a directory on a disk to measure that.
    const std::string dir = argc > 1 ? argv[1] : "/dev/shm";
    const std::string path = dir + "/brenvald-bench.ckpt";
    const auto ga = evaluated_ga();
    const std::string_view tag = checkpoint::tag_of("ga real");
    const std::string settings(300, 's');

    std::vector<std::uint8_t> payload, image;
    const double encode = best_ms([&] {
        // Clearing keeps the vector's capacity, so timed runs reuse the memory of the untimed one.
        // The last run leaves payload filled for the framing below.
        payload.clear();
        checkpoint::write_saved(payload, settings, ga);
    });
    const double frame = best_ms([&] { image = checkpoint::encode_image(tag, payload); });
    // Encodes and frames again inside the timing, so this figure compares directly with the full
    // save.
    const double unsynced = best_ms([&] {
        const auto img = checkpoint::build_image(
            tag, [&](std::vector<std::uint8_t>& out) { checkpoint::write_saved(out, settings, ga); });
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        // A short write counts as a failure, just like -1, since there is no loop to write the
        // rest.
        if (fd < 0 || ::write(fd, img.data(), img.size()) != static_cast<ssize_t>(img.size())) {
            std::abort();
        }
        ::close(fd);
    });
    // Must come before the load timing, which reads the file this leaves at path.
    const double safe = best_ms([&] {
        auto s = checkpoint::save_file(path, tag, [&](std::vector<std::uint8_t>& out) {
            checkpoint::write_saved(out, settings, ga);
        });
        if (!s) std::abort();
    }, 5);
    // Using the hashes keeps the calls from being optimised away. The 16 equal results cancel
    // under XOR, leaving 0 and a zero exit code.
    std::uint64_t sink = 0;
    const double hash = best_ms([&] { sink ^= checkpoint::fnv1a64(image); });
    const double loaded = best_ms([&] {
        auto bytes = checkpoint::read_file(path);
        auto back = checkpoint::load<algorithm::ga::RealGa>(*bytes, tag);
        if (!back) std::abort();
    });
    ::unlink(path.c_str());
    std::printf("image_bytes %zu\n", image.size());
    std::printf("encode_ms %.4f\n", encode);
    std::printf("frame_ms %.4f\n", frame);
    std::printf("save_without_sync_ms %.4f\n", unsynced);
    std::printf("safe_save_ms %.4f\n", safe);
    std::printf("resume_read_ms %.4f\n", loaded);
    // Bytes / (ms * 1e6) is GB/s: 1,000,000 bytes in 0.5 ms gives 2.
    std::printf("checksum_gb_per_s %.3f\n", static_cast<double>(image.size()) / (hash * 1e6));
    return sink == 1 ? 1 : 0;
}
