#pragma once
// Damaged copies of valid texts for the reader fuzz tests: seeded and
// deterministic, so a failing round can be replayed.
#include <cstddef>
#include <random>
#include <string>
#include <string_view>

namespace text_fuzz {

// Applies 1 to `max_edits` edits to `text`, each one of: a character replaced
// by one from `alphabet`, a run of 1 to `max_cut` characters erased, a
// character from `alphabet` inserted, or the text cut short.
inline void damage(std::string& text, std::mt19937_64& g, std::string_view alphabet, int max_edits,
                   std::size_t max_cut) {
    int edits = 1 + static_cast<int>(g() % static_cast<unsigned>(max_edits));
    for (int k = 0; k < edits && !text.empty(); ++k) {
        std::size_t at = g() % text.size();
        switch (g() % 4) {
            case 0:
                text[at] = alphabet[g() % alphabet.size()];
                break;
            case 1:
                text.erase(at, 1 + g() % max_cut);
                break;
            case 2:
                text.insert(at, 1, alphabet[g() % alphabet.size()]);
                break;
            default:
                text.resize(at);
                break;
        }
    }
}

}  // namespace text_fuzz
