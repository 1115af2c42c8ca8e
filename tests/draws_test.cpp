// The run's draws are the C library's rand() sequence after srand(seed), on the fast path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/support/draws.h"
#include "support/draws.h"

namespace {

TEST(Draws, AreRandsSequenceForEverySeed) {
    for (const unsigned seed : {2012u, 0u, 1u, 42u, 4294967295u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const std::vector<int> expected = Draws(seed, 100000);

        SeedDraws(seed);

#if defined(__GLIBC__)
        EXPECT_TRUE(DrawsAreFast()) << "glibc's generator, but not the fast path";
#endif
        for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(Draw(), expected[i]) << "draw " << i;
        EXPECT_EQ(std::rand(), expected[0]) << "the C library's generator is not left seeded";
    }
}

TEST(Draws, SeedingAgainStartsTheSequenceAgain) {
    // The same seed twice in a row, as every run of a fuzzer seeds, with draws in between, and
    // after another seed.
    const std::vector<int> expected = Draws(2012, 5000), other = Draws(7, 10);
    for (const unsigned seed : {2012u, 2012u, 7u, 2012u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const std::vector<int>& sequence = seed == 2012 ? expected : other;

        SeedDraws(seed);

        std::vector<int> drawn(sequence.size());
        DrawInto(drawn.data(), drawn.size());
        EXPECT_EQ(drawn, sequence);
        EXPECT_EQ(std::rand(), sequence[0]) << "the C library's generator is not left seeded";
    }
}

TEST(Draws, InChunksAreTheSameSequence) {
    const std::vector<int> expected = Draws(2012, 100000);
    SeedDraws(2012);
    std::vector<int> drawn;
    // Single draws and chunks of every size around the fill's own steps and chunk.
    for (const std::size_t chunk :
         std::initializer_list<std::size_t>{1, 7, 8, 9, 36, 37, 38, 64, 4095, 4096, 4097, 10000, 1, 50000}) {
        if (chunk == 1) {
            drawn.push_back(Draw());
            continue;
        }
        const std::size_t at = drawn.size();
        drawn.resize(std::min(at + chunk, expected.size()));
        DrawInto(drawn.data() + at, drawn.size() - at);
    }
    ASSERT_EQ(drawn.size(), 72489u);
    for (std::size_t i = 0; i < drawn.size(); ++i) ASSERT_EQ(drawn[i], expected[i]) << "draw " << i;
}

TEST(Draws, SkippedAreThoseDrawnOneByOne) {
    // Counts below, at and around the generator's degree (31) and the 61 words a chunk of
    // draws reads back, and far past them; each skip follows a draw, so the state does not
    // start at the seed's, and is followed by a chunk, which reads the oldest words.
    const std::vector<int> expected = Draws(2012, 250000);
    SeedDraws(2012);
    std::size_t at = 0;
    for (const uint64_t skip : {0u, 1u, 30u, 31u, 32u, 60u, 61u, 62u, 91u, 4096u, 100003u, 123456u}) {
        SCOPED_TRACE(testing::Message() << "a skip of " << skip << " after draw " << at);
        ASSERT_EQ(Draw(), expected[at]);
        SkipDraws(skip);
        at += 1 + skip;
        std::vector<int> chunk(100);
        DrawInto(chunk.data(), chunk.size());
        for (std::size_t k = 0; k < chunk.size(); ++k) ASSERT_EQ(chunk[k], expected[at + k]) << "draw " << at + k;
        at += chunk.size();
    }
}

TEST(Draws, InParallelEachIsTakenOnceInItsPlace) {
    // A count that is no multiple of the block nor of a thread's part, after a few draws.
    constexpr std::size_t COUNT = 300001, BEFORE = 5;
    const std::vector<int> expected = Draws(2012, BEFORE + COUNT + 1);
    SeedDraws(2012);
    for (std::size_t k = 0; k < BEFORE; ++k) Draw();
    std::vector<int> got(COUNT, -1);
    std::vector<int> takes((COUNT + DRAW_BLOCK - 1) / DRAW_BLOCK, 0);
    bool misplaced = false;

    DrawInParallel(COUNT, [&](uint64_t first, const int* draws, std::size_t n) {
        if (first % DRAW_BLOCK != 0 || n > DRAW_BLOCK || first + n > COUNT || (n < DRAW_BLOCK && first + n != COUNT)) {
            misplaced = true;  // written by one thread or another, read only after all
            return;
        }
        ++takes[first / DRAW_BLOCK];
        std::copy_n(draws, n, got.begin() + std::ptrdiff_t(first));
    });
    const int next = Draw();

    EXPECT_FALSE(misplaced) << "a block not at a multiple of " << DRAW_BLOCK << " or of another size";
    for (std::size_t b = 0; b < takes.size(); ++b) ASSERT_EQ(takes[b], 1) << "block " << b;
    for (std::size_t i = 0; i < COUNT; ++i) ASSERT_EQ(got[i], expected[BEFORE + i]) << "draw " << i;
    EXPECT_EQ(next, expected[BEFORE + COUNT]) << "the sequence does not stand after the parallel draws";
}

}  // namespace
