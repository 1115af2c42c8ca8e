// The run's draws are the C library's rand() sequence after srand(seed), on the fast path.
#include <gtest/gtest.h>

#include <algorithm>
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

}  // namespace
