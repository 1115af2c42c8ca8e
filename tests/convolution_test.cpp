// The device convolution against the reference, over shapes that stress the border and the
// launch shape, and named mask modes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "convolution.h"
#include "ostrel_gold.h"
#include "support/device_available.h"
#include "support/matrix_agreement.h"
#include "support/naive_convolution.h"
#include "support/wrap_matrix.h"

namespace {

enum class MaskMode { Random, CentreOnly, ShiftedTap, AllZero };

std::string Name(MaskMode mode) {
    switch (mode) {
        case MaskMode::Random: return "Random";
        case MaskMode::CentreOnly: return "CentreOnly";
        case MaskMode::ShiftedTap: return "ShiftedTap";
        case MaskMode::AllZero: return "AllZero";
    }
    return "";
}

std::vector<float> MakeMask(MaskMode mode, std::mt19937& random) {
    std::vector<float> mask(25, 0.0f);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    switch (mode) {
        case MaskMode::Random:
            for (float& v : mask) v = value(random);
            break;
        case MaskMode::CentreOnly: mask[12] = 1.0f; break;
        case MaskMode::ShiftedTap: mask[13] = 1.0f; break;
        case MaskMode::AllZero: break;
    }
    return mask;
}

struct Shape {
    uint32_t height, width;
};

void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.height << " x " << shape.width; }
void PrintTo(MaskMode mode, std::ostream* out) { *out << Name(mode); }

class DeviceConvolution : public testing::TestWithParam<std::tuple<Shape, MaskMode>> {
protected:
    void SetUp() override { SKIP_WITHOUT_DEVICE(); }
};

TEST_P(DeviceConvolution, MatchesTheReference) {
    const auto [shape, mode] = GetParam();
    std::mt19937 random(shape.height * 7919u + shape.width);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> mask = MakeMask(mode, random);
    std::vector<float> image(std::size_t(shape.height) * shape.width);
    for (float& v : image) v = value(random);
    // Whatever the output held before must not matter.
    std::vector<float> output(image.size(), std::numeric_limits<float>::quiet_NaN());
    const std::vector<float> maskBefore = mask, imageBefore = image;
    const Matrix maskRecord = Wrap(mask, 5, 5), imageRecord = Wrap(image, shape.height, shape.width);
    const Matrix outputRecord = Wrap(output, shape.height, shape.width);

    const DeviceStatus status = ConvolutionOnDevice(maskRecord, imageRecord, outputRecord);

    ASSERT_TRUE(status.Ok()) << status.Message();
    std::vector<float> reference(image.size());
    computeGold(reference.data(), mask.data(), image.data(), shape.height, shape.width);
    EXPECT_TRUE(MatrixAgrees(output, reference, shape.width, 0.001));
    EXPECT_EQ(mask, maskBefore);
    EXPECT_EQ(image, imageBefore);
    if (mode == MaskMode::AllZero) {
        EXPECT_TRUE(
            MatrixAgrees(output, std::vector<float>(output.size(), 0.0f), shape.width, 0.0, {"device", "zero"}));
    }
    if (mode == MaskMode::CentreOnly) {
        EXPECT_TRUE(MatrixAgrees(output, image, shape.width, 0.0, {"device", "image"}));
    }
}

// 70000 rows: more than a grid's 65535 blocks down, so the kernel's stride over rows runs.
const Shape SHAPES[] = {{1, 1}, {1, 37}, {37, 1},  {2, 2},  {3, 3},   {4, 4},       {5, 5},
                        {2, 5}, {5, 3},  {33, 31}, {9, 65}, {127, 3}, {1024, 1024}, {70000, 13}};

INSTANTIATE_TEST_SUITE_P(ShapesAndMasks, DeviceConvolution,
                         testing::Combine(testing::ValuesIn(SHAPES),
                                          testing::Values(MaskMode::Random, MaskMode::CentreOnly, MaskMode::ShiftedTap,
                                                          MaskMode::AllZero)),
                         [](const auto& info) {
                             const Shape shape = std::get<0>(info.param);
                             return std::to_string(shape.height) + "x" + std::to_string(shape.width) + "_" +
                                    Name(std::get<1>(info.param));
                         });

TEST(DeviceConvolutionBorders, IntegerValuesComeOutExactly) {
    SKIP_WITHOUT_DEVICE();
    // Small integers make every float sum exact: the border taps must be exactly the
    // definition's, not merely within the tolerance.
    const uint32_t height = 6, width = 9;
    std::vector<float> mask(25), image(height * width), output(height * width, 99.0f);
    for (int k = 0; k < 25; ++k) mask[k] = float(k % 7 - 3);
    for (std::size_t k = 0; k < image.size(); ++k) image[k] = float(int(k * 5 % 13) - 6);

    ASSERT_TRUE(ConvolutionOnDevice(Wrap(mask, 5, 5), Wrap(image, height, width), Wrap(output, height, width)).Ok());

    const std::vector<double> expected = NaiveConvolution(mask.data(), image.data(), height, width);
    EXPECT_TRUE(MatrixAgrees(output, expected, width, 0.0, {"device", "exact sum"}));
}

TEST(DeviceConvolutionBorders, EmptyImageLaunchesNothing) {
    SKIP_WITHOUT_DEVICE();
    std::vector<float> mask(25, 1.0f), none;

    const DeviceStatus status = ConvolutionOnDevice(Wrap(mask, 5, 5), Wrap(none, 0, 7), Wrap(none, 0, 7));

    EXPECT_TRUE(status.Ok()) << status.Message();
}

}  // namespace
