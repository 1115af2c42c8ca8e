// The fast path of the draws: glibc's rand() is random() with a 128-byte state, an additive
// feedback generator of degree 31 and separation 3 over 32-bit words, seeded through the
// Park-Miller multiplier 16807 and run 310 steps before its first output; each output is the
// new word shifted right by one.
#include "platform/support/draws.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "platform/support/vector_targets.h"

namespace {

constexpr int DEGREE = 31;
constexpr int SEPARATION = 3;
constexpr int WARM_UP_STEPS = 10 * DEGREE;
// How many outputs seeding compares with rand's: some thirty turns of the state, at a cost of
// microseconds.
constexpr int CHECKED_DRAWS = 1024;

// Fill's words: 16 KiB, kept off the stack, which may be as small as 32 KiB, and out of the
// generator, which seeding copies. One thread draws.
std::array<uint32_t, DEGREE + 10 * SEPARATION + 4096> fillWords{};

// The words the generator has made, the last HISTORY of them in a ring; word n is
// word(n - 3) + word(n - 31), and its output word(n) >> 1.
class AdditiveFeedback {
public:
    void Seed(unsigned int seed) {
        std::array<uint32_t, DEGREE> seeded{};
        int32_t word = static_cast<int32_t>(seed == 0 ? 1 : seed);
        seeded[0] = static_cast<uint32_t>(word);
        for (int i = 1; i < DEGREE; ++i) {
            // 16807 * word mod (2^31 - 1), without overflow (Schrage's method).
            const int32_t high = word / 127773, low = word % 127773;
            word = 16807 * low - 2836 * high;
            if (word < 0) word += 2147483647;
            seeded[i] = static_cast<uint32_t>(word);
        }
        // glibc's first step adds word 0 to word 3, so the oldest word is word 3 and the
        // newest word 2.
        made_ = 0;
        for (int i = 0; i < DEGREE; ++i) Push(seeded[(i + SEPARATION) % DEGREE]);
        for (int i = 0; i < WARM_UP_STEPS; ++i) Next();
    }

    int Next() {
        const uint32_t word = Back(SEPARATION) + Back(DEGREE);
        Push(word);
        return static_cast<int>(word >> 1);
    }

    // count outputs at once. Eleven steps of the recurrence make one whose shortest lag is 33:
    // word(n) = word(n - 33) + the sum of word(n - 31 - 3m) for m from 0 to 10. Sixteen words
    // at a time (AVX-512; eight with AVX2) then depend only on words stored more than two vector
    // steps before, which the loads no longer wait for (at lags 9 and 24 a load that straddled
    // the last stores stalled the loop), and the loop runs as vector additions.
    OSTREL_VECTOR_TARGETS void Fill(int* draws, std::size_t count) {
        constexpr std::size_t EXPANSION = 11;
        constexpr std::size_t SHORTEST_LAG = EXPANSION * SEPARATION;                // 33
        constexpr std::size_t LONGEST_LAG = DEGREE + (EXPANSION - 1) * SEPARATION;  // 61
        static_assert(LONGEST_LAG < HISTORY && LONGEST_LAG + FILL_CHUNK <= std::tuple_size_v<decltype(fillWords)>);
        for (std::size_t done = 0; done < count;) {
            const std::size_t chunk = std::min(count - done, FILL_CHUNK);
            uint32_t* const words = fillWords.data();
            for (std::size_t k = 0; k < LONGEST_LAG; ++k) words[k] = Back(LONGEST_LAG - k);
            for (std::size_t n = LONGEST_LAG; n < LONGEST_LAG + chunk; ++n) {
                uint32_t word = words[n - SHORTEST_LAG];
                for (std::size_t m = 0; m < EXPANSION; ++m) word += words[n - DEGREE - SEPARATION * m];
                words[n] = word;
            }
            for (std::size_t k = 0; k < chunk; ++k) draws[done + k] = static_cast<int>(words[LONGEST_LAG + k] >> 1);
            const std::size_t kept = std::min<std::size_t>(HISTORY, LONGEST_LAG + chunk);
            for (std::size_t k = LONGEST_LAG + chunk - kept; k < LONGEST_LAG + chunk; ++k) Push(words[k]);
            done += chunk;
        }
    }

private:
    static constexpr std::size_t HISTORY = 64;  // a power of two, above the longest lag
    static constexpr std::size_t FILL_CHUNK = 4096;

    uint32_t Back(std::size_t age) const { return history_[(made_ - age) % HISTORY]; }  // age >= 1
    void Push(uint32_t word) { history_[made_++ % HISTORY] = word; }

    std::array<uint32_t, HISTORY> history_{};
    uint64_t made_ = 0;
};

AdditiveFeedback generator;
bool fast = false;

// The generator as the last seed left it, and whether it drew as rand: seeding again with the
// same seed (a fuzzer runs the harness thousands of times a second) copies it instead of
// making the 340 steps and the check's 2048 draws again, which took half of such a run.
struct Seeded {
    bool made = false;
    unsigned int seed = 0;
    AdditiveFeedback generator;
    bool fast = false;
};
Seeded lastSeeded;

}  // namespace

void SeedDraws(unsigned int seed) {
    if (!lastSeeded.made || lastSeeded.seed != seed) {
        Seeded seeded{true, seed, {}, true};
        seeded.generator.Seed(seed);
        std::srand(seed);
        for (int i = 0; i < CHECKED_DRAWS && seeded.fast; ++i) seeded.fast = seeded.generator.Next() == std::rand();
        seeded.generator.Seed(seed);
        lastSeeded = seeded;
    }
    generator = lastSeeded.generator;
    fast = lastSeeded.fast;
    std::srand(seed);
}

int Draw() { return fast ? generator.Next() : std::rand(); }

void DrawInto(int* draws, std::size_t count) {
    if (fast) {
        generator.Fill(draws, count);
    } else {
        for (std::size_t i = 0; i < count; ++i) draws[i] = std::rand();
    }
}

bool DrawsAreFast() { return fast; }
