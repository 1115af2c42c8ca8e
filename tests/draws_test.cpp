// The run's draws are the C library's rand() sequence after srand(seed), on the fast path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/draws.h"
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

}  // namespace
