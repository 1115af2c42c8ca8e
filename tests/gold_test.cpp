// The reference convolution: its taps at every border, its order of summation and its precision.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "ostrel_gold.h"
#include "support/matrix_agreement.h"
#include "support/naive_convolution.h"

namespace {

std::vector<float> Mask(std::initializer_list<std::pair<int, float>> taps) {
    std::vector<float> mask(25, 0.0f);
    for (const auto& [index, value] : taps) mask[index] = value;
    return mask;
}

int Tap(int m, int n) { return m * 5 + n; }

std::vector<float> Gold(const std::vector<float>& mask, const std::vector<float>& image, unsigned height,
                        unsigned width) {
    std::vector<float> out(std::size_t(height) * width, std::numeric_limits<float>::quiet_NaN());
    computeGold(out.data(), mask.data(), image.data(), height, width);
    return out;
}

class GoldShapes : public testing::TestWithParam<std::tuple<int, int>> {};

// Small integers keep every sum exact, so any wrong, missing or extra tap shows.
TEST_P(GoldShapes, MatchesTheDefinitionAtEveryBorder) {
    const auto [height, width] = GetParam();
    std::vector<float> mask(25), image(std::size_t(height) * width);
    for (int k = 0; k < 25; ++k) mask[k] = float(k * 7 % 11 - 5);
    for (std::size_t k = 0; k < image.size(); ++k) image[k] = float(int(k * 13 % 17) - 8);

    const std::vector<float> out = Gold(mask, image, height, width);

    const std::vector<double> expected = NaiveConvolution(mask.data(), image.data(), height, width);
    EXPECT_TRUE(MatrixAgrees(out, expected, width, 0.0, {"computeGold", "exact sum"}));
}

INSTANTIATE_TEST_SUITE_P(SidesOneToSeven, GoldShapes, testing::Combine(testing::Range(1, 8), testing::Range(1, 8)));

TEST(Gold, TwoByTwoTakesItsTapsInTableOrder) {
    std::vector<float> mask(25);
    for (int k = 0; k < 25; ++k) mask[k] = float(k + 1);
    const std::vector<float> image{1, 10, 100, 1000};

    const std::vector<float> out = Gold(mask, image, 2, 2);

    const auto m = [&](int r, int c) { return mask[Tap(r, c)]; };
    EXPECT_EQ(out[0], m(2, 2) * 1 + m(2, 3) * 10 + m(3, 2) * 100 + m(3, 3) * 1000);
    EXPECT_EQ(out[1], m(2, 1) * 1 + m(2, 2) * 10 + m(3, 1) * 100 + m(3, 2) * 1000);
    EXPECT_EQ(out[2], m(1, 2) * 1 + m(1, 3) * 10 + m(2, 2) * 100 + m(2, 3) * 1000);
    EXPECT_EQ(out[3], m(1, 1) * 1 + m(1, 2) * 10 + m(2, 1) * 100 + m(2, 2) * 1000);
}

TEST(Gold, SumsInExtendedPrecisionAndRoundsOnce) {
    // 1 + 2^-24 + 2^-60 needs 61 bits: a float or double sum loses the last term and rounds
    // the tie to 1; the extended sum keeps it and rounds up.
    const std::vector<float> mask = Mask({{Tap(2, 2), 1.0f}, {Tap(2, 3), 1.0f}, {Tap(2, 4), 1.0f}});
    const std::vector<float> image{1.0f, 0x1p-24f, 0x1p-60f};

    EXPECT_EQ(Gold(mask, image, 1, 3)[0], 1.0f + 0x1p-23f);
}

TEST(Gold, KeepsExtendedPrecisionAwayFromTheBorder) {
    // Every element sums a rotation of (1, 2^-24, 2^-60), exact in 64 bits; a double sum
    // would lose 2^-60 and round the tie down. Rows alternate in sign.
    constexpr unsigned height = 5, width = 40;
    const std::vector<float> mask = Mask({{Tap(2, 2), 1.0f}, {Tap(2, 3), 1.0f}, {Tap(2, 4), 1.0f}});
    const float triple[] = {1.0f, 0x1p-24f, 0x1p-60f};
    std::vector<float> image(height * width);
    for (unsigned r = 0; r < height; ++r)
        for (unsigned c = 0; c < width; ++c) image[r * width + c] = (r % 2 ? -1.0f : 1.0f) * triple[c % 3];

    const std::vector<float> out = Gold(mask, image, height, width);

    for (unsigned r = 0; r < height; ++r)
        for (unsigned c = 0; c + 2 < width; ++c)
            ASSERT_EQ(out[r * width + c], (r % 2 ? -1.0f : 1.0f) * (1.0f + 0x1p-23f))
                << "row " << r << ", column " << c;
}

// The definition summed in long double, element by element, each sum rounded once.
std::vector<float> ExtendedSums(const std::vector<float>& mask, const std::vector<float>& image, int height,
                                int width) {
    const std::vector<long double> sums = NaiveConvolution<long double>(mask.data(), image.data(), height, width);
    return std::vector<float>(sums.begin(), sums.end());
}

TEST(Gold, RoundsAsTheExtendedSumWhereDoubleErrorsPileUp) {
    // Element (2, 2) of a 5 x 12 image sums 1 + 2^-24, then 22 terms just over half a double
    // ulp of 1, each of which rounds a double sum up, then 22 * 2^-53 + 2^-60 taken back. The
    // extended sum ends 2^-60 under the tie 1 + 2^-24 and rounds to 1; the double sum ends
    // about 2^-48.5 above it, near the largest error a 25-term double sum can reach.
    constexpr unsigned height = 5, width = 12;
    std::vector<float> mask(25, 0x1p-27f), image(height * width, 0.0f);
    const auto window = [&](int m, int n) -> float& { return image[m * width + n]; };
    for (int m = 0; m < 5; ++m)
        for (int n = 0; n < 5; ++n) window(m, n) = 0x1p-26f + 0x1p-46f;  // times 2^-27: 2^-53 (1 + 2^-20)
    mask[0] = 1.0f, window(0, 0) = 1.0f;
    mask[1] = 1.0f, window(0, 1) = 0x1p-24f;
    mask[24] = -2817.0f, window(4, 4) = 0x1p-60f;  // 2817 * 2^-60 = 22 * 2^-53 + 2^-60

    EXPECT_EQ(Gold(mask, image, height, width)[2 * width + 2], 1.0f);
    EXPECT_EQ(ExtendedSums(mask, image, height, width)[2 * width + 2], 1.0f);
}

TEST(Gold, MatchesExtendedSumsBitForBitWhereDoubleSumsRoundOtherwise) {
    // Values whose sums sit on single-precision ties or a few extended ulps beside them, mixed
    // with ordinary, tiny, huge and signed-zero values, over shapes with every kind of border
    // and rows of one or several runs of vectors.
    const float picks[] = {1.0f,      -1.0f, 0x1p-24f, -0x1p-24f, 0x1p-60f, -0x1p-60f, 0x1.8p-24f,
                           0x1p-149f, -0.0f, 0.0f,     3.0e30f,   0.1f,     -0.7f};
    std::mt19937 random(2012);
    const auto draw = [&] {
        return random() % 4 == 0 ? float(random()) / 0x1p32f - 0.5f : picks[random() % std::size(picks)];
    };
    unsigned doubleDisagreements = 0;
    for (const auto& [height, width] : {std::pair{9, 83}, {3, 30}, {40, 17}, {6, 12}, {5, 301}}) {
        SCOPED_TRACE(testing::Message() << height << " x " << width);
        for (int trial = 0; trial < 20; ++trial) {
            std::vector<float> mask(25), image(std::size_t(height) * width);
            for (float& v : mask) v = random() % 3 == 0 ? 0x1p-36f : draw();
            for (float& v : image) v = draw();

            const std::vector<float> out = Gold(mask, image, height, width),
                                     expected = ExtendedSums(mask, image, height, width);

            ASSERT_TRUE(MatrixBitsEqual(out, expected, width, {"computeGold", "extended sum"}));
            const std::vector<double> doubleSums = NaiveConvolution(mask.data(), image.data(), height, width);
            for (std::size_t k = 0; k < out.size(); ++k) doubleDisagreements += float(doubleSums[k]) != expected[k];
        }
    }
    EXPECT_GT(doubleDisagreements, 20u) << "the values should defeat a plain double sum";
}

TEST(Gold, BandsOfRowsOnThePoolGiveTheExtendedSums) {
    // Large enough to be cut into a dozen bands of rows for the pool's workers: the rows at
    // each band's edges read the rows of the bands beside them.
    constexpr unsigned height = 700, width = 1200;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> mask(25), image(std::size_t(height) * width);
    for (float& v : mask) v = value(random);
    for (float& v : image) v = value(random);

    const std::vector<float> out = Gold(mask, image, height, width);

    EXPECT_TRUE(MatrixBitsEqual(out, ExtendedSums(mask, image, height, width), width, {"computeGold", "extended sum"}));
}

TEST(Gold, KeepsTheExtendedSumsSignOfZeroAndNaN) {
    // Where the fast path's two ends round to -0 and +0 they agree as floats but not as bits:
    // products of 2^-140 that cancel leave an extended sum of +0, and bounds that round to a
    // zero of either sign. A NaN tap of either sign leaves the NaN the extended sum makes.
    // Three rows of 40, so that most elements take the vector path.
    constexpr unsigned height = 3, width = 40;
    const std::vector<float> pair = Mask({{Tap(1, 2), 0x1p-70f}, {Tap(1, 3), 0x1p-70f}, {Tap(2, 2), 1.0f}});
    struct Case {
        const char* name;
        float (*value)(unsigned row, unsigned column);
    };
    for (const Case c : {Case{"cancelling tiny products",
                              [](unsigned r, unsigned k) { return r == 0 ? (k % 2 ? -0x1p-70f : 0x1p-70f) : 0.0f; }},
                         Case{"a -NaN tap",
                              [](unsigned r, unsigned k) {
                                  return r == 1 && k == 20 ? -std::numeric_limits<float>::quiet_NaN() : 0.5f;
                              }},
                         Case{"a NaN tap", [](unsigned r, unsigned k) {
                                  return r == 0 && k == 9 ? std::numeric_limits<float>::quiet_NaN() : -0.0f;
                              }}}) {
        SCOPED_TRACE(c.name);
        std::vector<float> image(height * width);
        for (unsigned r = 0; r < height; ++r)
            for (unsigned k = 0; k < width; ++k) image[r * width + k] = c.value(r, k);

        const std::vector<float> out = Gold(pair, image, height, width);

        EXPECT_TRUE(
            MatrixBitsEqual(out, ExtendedSums(pair, image, height, width), width, {"computeGold", "extended sum"}));
    }
}

TEST(Gold, SumsRowByRowThenColumnByColumn) {
    // With 64 bits, 1 + 2^-64 rounds to 1, but -1 + 2^-64 is exact: the order of the taps
    // decides whether 2^-64 survives. In row-major order it is lost.
    const std::vector<float> mask = Mask({{Tap(2, 2), 1.0f}, {Tap(2, 3), 1.0f}, {Tap(3, 2), 1.0f}});
    const std::vector<float> image{1.0f, 0x1p-64f, -1.0f, 0.0f};

    EXPECT_EQ(Gold(mask, image, 2, 2)[0], 0.0f);
}

TEST(Gold, ShiftedTapReadsTheRightNeighbour) {
    const std::vector<float> mask = Mask({{Tap(2, 3), 1.0f}});
    const std::vector<float> image{1, 2, 3, -0.0f, 5, 6};

    const std::vector<float> out = Gold(mask, image, 2, 3);

    EXPECT_EQ(out, (std::vector<float>{2, 3, 0, 5, 6, 0}));
    EXPECT_FALSE(std::signbit(out[2])) << "the sum starts at +0";
}

TEST(Gold, CentreTapReproducesTheImageWithNegativeZeroAsPositive) {
    const std::vector<float> mask = Mask({{Tap(2, 2), 1.0f}});
    const std::vector<float> image{-0.0f, 0x1p-149f, -3.5f};

    const std::vector<float> out = Gold(mask, image, 1, 3);

    EXPECT_EQ(std::bit_cast<uint32_t>(out[0]), 0u);
    EXPECT_EQ(out[1], 0x1p-149f);
    EXPECT_EQ(out[2], -3.5f);
}

TEST(Gold, ZeroWeightsAreNotSkipped) {
    const std::vector<float> mask = Mask({{Tap(2, 2), 1.0f}});
    std::vector<float> image(7 * 7, 1.0f);
    image[3 * 7 + 3] = std::numeric_limits<float>::infinity();

    const std::vector<float> out = Gold(mask, image, 7, 7);

    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 7; ++c) {
            SCOPED_TRACE(testing::Message() << r << ", " << c);
            const float value = out[r * 7 + c];
            if (r == 3 && c == 3)
                EXPECT_EQ(value, std::numeric_limits<float>::infinity());
            else if (std::abs(r - 3) <= 2 && std::abs(c - 3) <= 2)
                EXPECT_TRUE(std::isnan(value));  // 0 * inf
            else
                EXPECT_EQ(value, 1.0f);
        }
}

TEST(Gold, EmptyImageReadsAndWritesNothing) {
    const std::vector<float> mask(25, 1.0f);
    float untouched = 42.0f;

    computeGold(&untouched, mask.data(), nullptr, 0, 5);
    computeGold(&untouched, mask.data(), nullptr, 5, 0);

    EXPECT_EQ(untouched, 42.0f);
}

}  // namespace
