/*
 * Builds settings text around a fragment, reads it through the full config reader and compares the
 * outcome with a table. Table checks report a bad case and go on to the next, so one run shows
 * every mismatch.
 */
#include "config_support.hpp"

#include <pthread.h>

namespace config_test {

std::string root_with(const std::string& algorithm, const std::string& genome) {
    // The fragments are pasted in as raw JSON, so a test can pass malformed text on purpose.
    return "{\"genome\": " + genome + ", \"algorithm\": " + algorithm +
           ", \"objectives\": [\"minimize\"], \"stop\": {}}";
}

std::expected<config::Algorithm, json::ReadError> read_algorithm(const std::string& algorithm) {
    // Reading the whole root makes error paths start at the root, hence the default path
    // "algorithm" in Fail.
    auto r = config::read_run(root_with(algorithm));
    if (!r) return std::unexpected(r.error());
    return std::move(r->algorithm);
}

void expect_reads(std::span<const Read> cases) {
    for (const auto& c : cases) {
        auto r = read_algorithm(c.text);
        if (!r) {
            ADD_FAILURE() << c.text << "\n" << config::message(r.error());
            continue;
        }
        EXPECT_EQ(json::to_text(*r), c.written) << c.text;
    }
}

void expect_failures(std::span<const Fail> cases) {
    for (const auto& c : cases) {
        auto r = read_algorithm(c.text);
        if (r) {
            ADD_FAILURE() << c.text << "\nread as " << json::to_text(*r);
            continue;
        }
        EXPECT_EQ(r.error().message, c.message) << c.text;
        EXPECT_EQ(r.error().path, c.path) << c.text;
        EXPECT_TRUE(r.error().position) << c.text;
    }
}

std::string ga_with(const std::string& select, const std::string& crossover,
                    const std::string& mutate, const std::string& rest) {
    std::string s = R"({"type": "ga", "population_size": 10, "select": )" + select +
                    R"(, "crossover": )" + crossover + R"(, "mutate": )" + mutate;
    // `rest` holds bare members, without braces or a leading comma.
    if (!rest.empty()) s += ", " + rest;
    return s + "}";
}

void on_small_stack(void* (*read)(void*), bool& ok) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, std::size_t{2} << 20);
    pthread_t thread;
    // `read` receives the address of `ok` as a void pointer and must cast it back to bool*.
    ASSERT_EQ(pthread_create(&thread, &attr, read, &ok), 0);
    // Joining first means `ok` has its final value, and is no longer used by the thread, when the
    // caller looks at it.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

}  // namespace config_test
