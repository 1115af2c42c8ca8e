// Mipmapped arrays: a chain of halved levels, each an array for copies, freed with its chain
// only; and a texture over one choosing its level as a GPU does (the level asked for, or the
// log2 of the gradients' length in texels, plus the bias, within the clamps; the nearest level or
// a blend of the two about it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gpu_runtime/gpu_runtime.h"

namespace {

TEST(MipmappedArrays, HalveEachLevelDownToOneAndAreFreedWhole) {
    const cudaChannelFormatDesc format = cudaCreateChannelDesc<float>();
    const std::size_t before = host_stand_in::BytesInUse();
    cudaMipmappedArray_t chain = nullptr;
    ASSERT_EQ(cudaMallocMipmappedArray(&chain, &format, make_cudaExtent(8, 3, 0), 10), cudaSuccess);
    std::vector<std::size_t> sides;
    cudaArray_t level = nullptr;
    for (unsigned int l = 0; cudaGetMipmappedArrayLevel(&level, chain, l) == cudaSuccess; ++l) {
        cudaExtent extent{};
        ASSERT_EQ(cudaArrayGetInfo(nullptr, &extent, nullptr, level), cudaSuccess);
        sides.push_back(extent.width * 10 + extent.height);
    }
    cudaGetLastError();
    const std::size_t held = host_stand_in::BytesInUse() - before;
    const cudaError_t freedAlone = cudaFreeArray(level);
    cudaGetLastError();

    ASSERT_EQ(cudaFreeMipmappedArray(chain), cudaSuccess);

    EXPECT_EQ(sides, (std::vector<std::size_t>{83, 41, 21, 11})) << "8 x 3, 4 x 1, 2 x 1, 1 x 1: four levels of ten";
    EXPECT_EQ(held, (24u + 4 + 2 + 1) * sizeof(float));
    EXPECT_EQ(freedAlone, cudaErrorInvalidValue) << "a level is freed with its chain";
    EXPECT_EQ(host_stand_in::BytesInUse(), before);
    EXPECT_EQ(cudaFreeMipmappedArray(chain), cudaErrorInvalidValue) << "freed twice";
    cudaGetLastError();
}

struct LevelCase {
    const char* name;
    cudaTextureFilterMode mipmapFilter;
    float bias, maxClamp;
    float level;  // asked for; or, with gradients, the gradient's x in normalized coordinates
    bool gradient;
    float expected;
};

void PrintTo(const LevelCase& c, std::ostream* out) { *out << c.name; }

// Three levels of 4 x 4, 2 x 2 and 1 x 1 floats holding 16, 8 and 4 throughout.
constexpr cudaTextureFilterMode NEAREST = cudaFilterModePoint, BLEND = cudaFilterModeLinear;
const LevelCase LEVELS[] = {
    {"TheFirstLevel", NEAREST, 0, 2, 0.0f, false, 16},
    {"TheSecondLevel", NEAREST, 0, 2, 1.0f, false, 8},
    {"NearestBelowHalfway", NEAREST, 0, 2, 0.4f, false, 16},
    {"NearestPastHalfway", NEAREST, 0, 2, 0.6f, false, 8},
    {"PastTheLastLevel", NEAREST, 0, 2, 5.0f, false, 4},
    {"BelowTheFirstLevel", NEAREST, 0, 2, -3.0f, false, 16},
    {"BlendedHalfway", BLEND, 0, 2, 0.5f, false, 12},
    {"BlendedAQuarterOn", BLEND, 0, 2, 1.25f, false, 7},
    {"Biased", NEAREST, 1, 2, 0.0f, false, 8},
    {"ClampedToTheMaximum", NEAREST, 0, 1, 2.0f, false, 8},
    {"GradientOfOneElement", NEAREST, 0, 2, 0.25f, true, 16},
    {"GradientOfTwoElements", NEAREST, 0, 2, 0.5f, true, 8},
    // log2(3) = 1.585: levels 1 and 2 weighted by 0.585, held to 150 / 256 as a texel's weight is.
    {"GradientOfThreeElementsBlended", BLEND, 0, 2, 0.75f, true, 8 - 4 * 150.0f / 256},
};

class MipmappedTexture : public testing::TestWithParam<LevelCase> {};

TEST_P(MipmappedTexture, ReadsTheLevelAGpuChooses) {
    const LevelCase& c = GetParam();
    const cudaChannelFormatDesc format = cudaCreateChannelDesc<float>();
    cudaMipmappedArray_t chain = nullptr;
    ASSERT_EQ(cudaMallocMipmappedArray(&chain, &format, make_cudaExtent(4, 4, 0), 3), cudaSuccess);
    for (unsigned int l = 0; l < 3; ++l) {
        cudaArray_t level = nullptr;
        ASSERT_EQ(cudaGetMipmappedArrayLevel(&level, chain, l), cudaSuccess);
        const std::size_t side = std::size_t{4} >> l;
        const std::vector<float> fill(side * side, static_cast<float>(16 >> l));
        ASSERT_EQ(cudaMemcpy2DToArray(level, 0, 0, fill.data(), side * sizeof(float), side * sizeof(float), side,
                                      cudaMemcpyHostToDevice),
                  cudaSuccess);
    }
    cudaResourceDesc resource{};
    resource.resType = cudaResourceTypeMipmappedArray;
    resource.res.mipmap.mipmap = chain;
    cudaTextureDesc description{};
    description.normalizedCoords = 1;
    description.filterMode = cudaFilterModeLinear;
    description.mipmapFilterMode = c.mipmapFilter;
    description.mipmapLevelBias = c.bias;
    description.maxMipmapLevelClamp = c.maxClamp;
    cudaTextureObject_t texture = 0;
    ASSERT_EQ(cudaCreateTextureObject(&texture, &resource, &description, nullptr), cudaSuccess);

    const float fetched =
        c.gradient ? tex2DGrad<float>(texture, 0.5f, 0.5f, make_float2(c.level, 0), make_float2(0, c.level / 2))
                   : tex2DLod<float>(texture, 0.5f, 0.5f, c.level);
    const float plain = tex2D<float>(texture, 0.3f, 0.6f);
    cudaDestroyTextureObject(texture);
    cudaFreeMipmappedArray(chain);

    EXPECT_EQ(fetched, c.expected) << "off by " << fetched - c.expected;
    EXPECT_EQ(plain, c.bias == 0 ? 16 : 8) << "a fetch without a level reads level 0, biased";
}

INSTANTIATE_TEST_SUITE_P(Cases, MipmappedTexture, testing::ValuesIn(LEVELS),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
