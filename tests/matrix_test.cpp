// Host matrices: shapes, the fills and their exact draws, release, and the file round trip.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <utility>
#include <vector>

#include "matrix.h"
#include "platform/support/draws.h"
#include "support/draws.h"
#include "support/temp_folder.h"

namespace {

constexpr unsigned SEED = 2012;

uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }

void ExpectShape(const Matrix& m, uint32_t height, uint32_t width) {
    EXPECT_EQ(m.height, height);
    EXPECT_EQ(m.width, width);
    EXPECT_EQ(m.pitch, width);
}

TEST(AllocateMatrix, ZeroFillTakesOneSignDrawPerElement) {
    const std::vector<int> draws = Draws(SEED, 13);
    SeedDraws(SEED);

    Matrix m = AllocateMatrix(3, 4, INIT_ZERO);
    const int next = Draw();

    ExpectShape(m, 3, 4);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Bits(m.elements[i]), Bits((draws[i] & 1) ? -0.0f : 0.0f));
    }
    EXPECT_EQ(next, draws[12]) << "the fill took another number of draws than 12";
    FreeMatrix(&m);
}

class RandomFill : public testing::TestWithParam<int> {};

TEST_P(RandomFill, TakesValueThenSignDrawPerElement) {
    const std::vector<int> draws = Draws(SEED, 51);
    SeedDraws(SEED);

    Matrix m = AllocateMatrix(5, 5, GetParam());
    const int next = Draw();

    ExpectShape(m, 5, 5);
    for (int i = 0; i < 25; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Bits(m.elements[i]), Bits(ExpectedValue(draws[2 * i], draws[2 * i + 1])));
        EXPECT_LE(std::abs(m.elements[i]), 1.0f);
    }
    EXPECT_EQ(next, draws[50]) << "the fill took another number of draws than 50";
    FreeMatrix(&m);
}

INSTANTIATE_TEST_SUITE_P(AnyInitButZeroAndTwo, RandomFill, testing::Values(INIT_RANDOM, 3, -1));

class LargeFills : public testing::TestWithParam<std::pair<int, int>> {};

TEST_P(LargeFills, KeepTheOrderOfDraws) {
    // Thousands of elements, and hundreds of thousands, whose draws are shared out among the
    // worker pool's threads: a random fill, then a zero fill.
    const auto [height, width] = GetParam();
    const int count = height * width;
    const std::vector<int> draws = Draws(SEED, 3 * std::size_t(count) + 1);
    SeedDraws(SEED);

    Matrix random = AllocateMatrix(height, width, INIT_RANDOM);
    Matrix zero = AllocateMatrix(height, width, INIT_ZERO);
    const int next = Draw();

    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(Bits(random.elements[i]), Bits(ExpectedValue(draws[2 * i], draws[2 * i + 1]))) << "element " << i;
        ASSERT_EQ(Bits(zero.elements[i]), Bits((draws[2 * count + i] & 1) ? -0.0f : 0.0f)) << "element " << i;
    }
    EXPECT_EQ(next, draws[3 * count]) << "the fills took another number of draws than " << 3 * count;
    FreeMatrix(&random);
    FreeMatrix(&zero);
}

INSTANTIATE_TEST_SUITE_P(Shapes, LargeFills, testing::Values(std::pair{61, 97}, std::pair{301, 1009}));

TEST(AllocateForReading, TakesNoDrawUntilItsZeroFillDrawsAreMade) {
    // A file-mode run reads into such storage and then makes the draws its zero fill would
    // have: the output's fill after it draws what it always did.
    const int height = 61, width = 97, count = height * width;
    const std::vector<int> draws = Draws(SEED, count + 1);
    SeedDraws(SEED);

    Matrix m = AllocateForReading(height, width);
    const int first = Draw();
    SeedDraws(SEED);
    MakeZeroFillDraws(m);
    const int next = Draw();

    ExpectShape(m, height, width);
    EXPECT_TRUE(HasStorage(m));
    EXPECT_EQ(first, draws[0]) << "allocating took a draw";
    EXPECT_EQ(next, draws[count]) << "the zero fill's draws were another number than " << count;
    FreeMatrix(&m);
}

TEST(AllocateMatrix, NoStorageAndEmptyShapesTakeNoDraw) {
    struct Case {
        int height, width, init;
        bool storage;
    };
    for (const Case c : {Case{3, 4, INIT_NO_STORAGE, false}, Case{0, 7, INIT_ZERO, true}, Case{7, 0, INIT_RANDOM, true},
                         Case{0, 0, INIT_RANDOM, true}}) {
        SCOPED_TRACE(testing::Message() << c.height << " x " << c.width << " init " << c.init);
        const int first = Draws(SEED, 1)[0];
        SeedDraws(SEED);

        Matrix m = AllocateMatrix(c.height, c.width, c.init);

        EXPECT_EQ(Draw(), first) << "a draw was taken";
        ExpectShape(m, uint32_t(c.height), uint32_t(c.width));
        EXPECT_EQ(HasStorage(m), c.storage);
        if (!c.storage) {
            EXPECT_EQ(m.elements, nullptr);
        }
        FreeMatrix(&m);
    }
}

TEST(ValueFromDraw, ScalesByTwoToTheMinus31AndRoundsOnce) {
    struct Case {
        int draw;
        float value;
    };
    for (const Case c : {Case{0, 0.0f}, Case{1, 0x1p-31f}, Case{1 << 30, 0.5f},
                         // A tie in the conversion: rounds to even, where a division by
                         // RAND_MAX would round up.
                         Case{(1 << 30) + 64, 0.5f}, Case{2147483583, 1.0f - 0x1p-24f}, Case{2147483584, 1.0f},
                         Case{2147483647, 1.0f}}) {
        SCOPED_TRACE(c.draw);
        EXPECT_EQ(Bits(ValueFromDraw(c.draw)), Bits(c.value));
    }
}

TEST(FreeMatrix, SecondReleaseReleasesNothing) {
    Matrix m = AllocateMatrix(2, 3, INIT_ZERO);

    FreeMatrix(&m);
    FreeMatrix(&m);  // free(nullptr): a double free would abort here

    EXPECT_EQ(m.elements, nullptr);
    ExpectShape(m, 2, 3);
}

TEST(MatrixFiles, WriteThenReadGivesTheSameBits) {
    const TempFolder folder;
    Matrix written = AllocateMatrix(2, 3, INIT_ZERO);
    const float values[] = {-0.0f, 0x1p-149f, 1.0f / 3.0f, -3.4028235e38f, 1e-38f, 7.0f};
    std::copy(std::begin(values), std::end(values), written.elements);
    Matrix read = AllocateMatrix(2, 3, INIT_ZERO);

    ASSERT_TRUE(WriteFile(written, (folder / "m.txt").c_str()));
    bool ok = false;
    const unsigned int count = ReadFile(&read, (folder / "m.txt").c_str(), &ok);

    EXPECT_TRUE(ok);
    EXPECT_EQ(count, 6u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Bits(read.elements[i]), Bits(values[i])) << i;
    FreeMatrix(&written);
    FreeMatrix(&read);
}

TEST(MatrixFiles, ReadRefusesAnotherCount) {
    const TempFolder folder;
    Matrix m = AllocateMatrix(2, 2, INIT_ZERO);

    bool ok = true;
    ReadFile(&m, folder.Write("short.txt", "1 2 3\n").c_str(), &ok);
    EXPECT_FALSE(ok);
    ReadFile(&m, folder.Write("long.txt", "1 2 3 4 5\n").c_str(), &ok);
    EXPECT_FALSE(ok);
    FreeMatrix(&m);
}

TEST(MatrixFiles, EmptyMatrixWritesAnEmptyFile) {
    const TempFolder folder;
    Matrix m = AllocateMatrix(0, 5, INIT_ZERO);

    ASSERT_TRUE(WriteFile(m, (folder / "empty.txt").c_str()));

    EXPECT_EQ(ReadText(folder / "empty.txt"), "");
    FreeMatrix(&m);
}

}  // namespace
