// A macro that turns a launch into a string (#__VA_ARGS__, #call), as error-checking macros do,
// gets the launch as its user wrote it, chevrons and all, from the build's rewritten copy.
#include <gtest/gtest.h>

#include <string>

#include "platform/gpu_runtime/gpu_runtime.h"

namespace {

// A kernel template, whose launches C++ resolves as calls.
template <typename T>
__global__ void Chosen(T*) {}

#define SPELT(...) #__VA_ARGS__
#define SPELT_IN(call) "[" #call "]"

TEST(LaunchSpelling, AStringifiedLaunchReadsAsWritten) {
    // Only spelt, never launched: the names need no kernels.
    [[maybe_unused]] void (*const chosen)(int) = nullptr;

    const std::string spellings[] = {
        SPELT(Nothing<<<1, 2>>>(3)),
        SPELT_IN(AlsoNothing<<<dim3(1, 1), 32, 0, 0>>>(1, 2)),
        SPELT(Nothing<<<4, 5>>>(6)),
        SPELT(chosen<<<7, 8>>>(9)),
        SPELT(plain(1, 2)),
        SPELT(Chosen<<<1, 2>>>(nullptr, 3)),
        SPELT_IN(Chosen<float><<<4, 5>>>()),
    };

    EXPECT_EQ(spellings[0], "Nothing<<<1, 2>>>(3)");
    EXPECT_EQ(spellings[1], "[AlsoNothing<<<dim3(1, 1), 32, 0, 0>>>(1, 2)]");
    EXPECT_EQ(spellings[2], "Nothing<<<4, 5>>>(6)");
    EXPECT_EQ(spellings[3], "chosen<<<7, 8>>>(9)");
    EXPECT_EQ(spellings[4], "plain(1, 2)");
    EXPECT_EQ(spellings[5], "Chosen<<<1, 2>>>(nullptr, 3)");
    EXPECT_EQ(spellings[6], "[Chosen<float><<<4, 5>>>()]");
}

}  // namespace
