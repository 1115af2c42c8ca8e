// The fast path of the draws: glibc's rand() is random() with a 128-byte state, an additive
// feedback generator of degree 31 and separation 3 over 32-bit words, seeded through the
// Park-Miller multiplier 16807 and run 310 steps before its first output; each output is the
// new word shifted right by one.
//
// The recurrence is linear, so the word n steps ahead is a fixed combination of the 31 words
// that stand now: with E the step from one word to the next, E^31 = E^28 + 1, and E^n is
// x^n mod (x^31 - x^28 - 1) over 32-bit words, found by squaring in about log2(n) products of
// such polynomials. Skipping draws and starting a thread's part of a long fill take that way.
#include "platform/support/draws.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <memory>

#include "platform/support/vector_targets.h"
#include "platform/support/worker_pool.h"

namespace {

constexpr int DEGREE = 31;
constexpr int SEPARATION = 3;
constexpr int WARM_UP_STEPS = 10 * DEGREE;
// How many outputs seeding compares with rand's: some thirty turns of the state, at a cost of
// microseconds.
constexpr int CHECKED_DRAWS = 1024;

// Fill's words: 16 KiB, kept off the stack, which may be as small as 32 KiB, and out of the
// generator, which seeding copies. The run's own generator fills into these; a thread's part
// of a parallel fill into words of its own.
using FillWords = std::array<uint32_t, DEGREE + 10 * SEPARATION + DRAW_BLOCK>;
FillWords fillWords{};

// A polynomial of degree below DEGREE in E, the step: word(n + k) as a combination of
// word(n) ... word(n + 30).
using Steps = std::array<uint32_t, DEGREE>;

// a * b mod (x^31 - x^28 - 1), coefficients wrapping as the words do.
Steps MultiplySteps(const Steps& a, const Steps& b) {
    std::array<uint32_t, 2 * DEGREE - 1> product{};
    for (int i = 0; i < DEGREE; ++i)
        for (int j = 0; j < DEGREE; ++j) product[i + j] += a[i] * b[j];
    // x^d = x^(d - 3) + x^(d - 31), from the top down, so each term folds into lower ones once.
    for (int d = 2 * DEGREE - 2; d >= DEGREE; --d) {
        product[d - SEPARATION] += product[d];
        product[d - DEGREE] += product[d];
    }
    Steps reduced{};
    std::copy_n(product.begin(), DEGREE, reduced.begin());
    return reduced;
}

// x^n mod (x^31 - x^28 - 1): the combination that makes the word n steps ahead.
Steps StepsAhead(uint64_t n) {
    Steps result{};
    result[0] = 1;
    for (int bit = static_cast<int>(std::bit_width(n)) - 1; bit >= 0; --bit) {
        result = MultiplySteps(result, result);
        if ((n >> bit) & 1) {
            // Times x: a shift, and the top coefficient folded back as x^31 = x^28 + 1.
            const uint32_t top = result[DEGREE - 1];
            for (int i = DEGREE - 1; i > 0; --i) result[i] = result[i - 1];
            result[0] = top;
            result[DEGREE - SEPARATION] += top;
        }
    }
    return result;
}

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
    OSTREL_VECTOR_TARGETS void Fill(int* draws, std::size_t count, FillWords& scratch) {
        constexpr std::size_t EXPANSION = 11;
        constexpr std::size_t SHORTEST_LAG = EXPANSION * SEPARATION;                // 33
        constexpr std::size_t LONGEST_LAG = DEGREE + (EXPANSION - 1) * SEPARATION;  // 61
        static_assert(LONGEST_LAG < HISTORY && LONGEST_LAG + FILL_CHUNK <= std::tuple_size_v<FillWords>);
        for (std::size_t done = 0; done < count;) {
            const std::size_t chunk = std::min(count - done, FILL_CHUNK);
            uint32_t* const words = scratch.data();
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

    // Moves on count words, as count calls of Next() would.
    void Skip(uint64_t count) {
        if (count < KEPT) {
            for (uint64_t k = 0; k < count; ++k) Next();
            return;
        }
        // Fill reads words up to KEPT back, so the newest KEPT words after the skip are made.
        // With words n to n + 30 standing, they are words n + d + j for j below KEPT, where
        // d = count + 31 - KEPT: each the combination of d steps over words n + j to n + j + 30,
        // so the words that stand (oldest first) are run on by KEPT - 1 more.
        std::array<uint32_t, DEGREE + KEPT - 1> words{};
        for (std::size_t i = 0; i < DEGREE; ++i) words[i] = Back(DEGREE - i);
        for (std::size_t i = DEGREE; i < words.size(); ++i) words[i] = words[i - SEPARATION] + words[i - DEGREE];
        const Steps steps = StepsAhead(count + DEGREE - KEPT);
        std::array<uint32_t, KEPT> ahead{};
        for (std::size_t j = 0; j < KEPT; ++j)
            for (std::size_t i = 0; i < DEGREE; ++i) ahead[j] += steps[i] * words[i + j];
        for (const uint32_t word : ahead) Push(word);
    }

private:
    static constexpr std::size_t HISTORY = 64;  // a power of two, above the longest lag
    static constexpr std::size_t FILL_CHUNK = DRAW_BLOCK;
    static constexpr std::size_t KEPT = DEGREE + 10 * SEPARATION;  // Fill's longest lag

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
        generator.Fill(draws, count, fillWords);
    } else {
        for (std::size_t i = 0; i < count; ++i) draws[i] = std::rand();
    }
}

void SkipDraws(uint64_t count) {
    if (fast) {
        generator.Skip(count);
    } else {
        for (uint64_t i = 0; i < count; ++i) std::rand();
    }
}

namespace {

// Blocks a thread takes at least when a fill is shared out: its start's skip costs far less.
constexpr uint64_t PART_BLOCKS = 16;

// Draws [begin, end) of those after `start`, a block at a time.
void DrawPart(const AdditiveFeedback& start, uint64_t begin, uint64_t end,
              const std::function<void(uint64_t, const int*, std::size_t)>& take) {
    AdditiveFeedback part = start;
    part.Skip(begin);
    const auto scratch = std::make_unique<FillWords>();
    const auto block = std::make_unique<int[]>(DRAW_BLOCK);
    for (uint64_t first = begin; first < end; first += DRAW_BLOCK) {
        const auto n = static_cast<std::size_t>(std::min<uint64_t>(end - first, DRAW_BLOCK));
        part.Fill(block.get(), n, *scratch);
        take(first, block.get(), n);
    }
}

}  // namespace

void DrawInParallel(uint64_t count, const std::function<void(uint64_t first, const int* draws, std::size_t n)>& take) {
    WorkerPool& pool = WorkerPool::Shared();
    const uint64_t blocks = (count + DRAW_BLOCK - 1) / DRAW_BLOCK;
    if (!fast || blocks < 2 * PART_BLOCKS || pool.ThreadCount() == 1) {
        const auto block = std::make_unique<int[]>(DRAW_BLOCK);
        for (uint64_t first = 0; first < count; first += DRAW_BLOCK) {
            const auto n = static_cast<std::size_t>(std::min<uint64_t>(count - first, DRAW_BLOCK));
            DrawInto(block.get(), n);
            take(first, block.get(), n);
        }
        return;
    }
    // A few parts a thread, so that a thread the system holds up leaves its share to others.
    const uint64_t partBlocks = std::max(PART_BLOCKS, blocks / (uint64_t{pool.ThreadCount()} * 4));
    const AdditiveFeedback start = generator;
    pool.ParallelForRanges(count, partBlocks * DRAW_BLOCK,
                           [&](uint64_t begin, uint64_t end) { DrawPart(start, begin, end, take); });
    generator.Skip(count);
}

bool DrawsAreFast() { return fast; }
