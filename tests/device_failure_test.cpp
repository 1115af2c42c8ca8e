// The device path on the host stand-in: storage back at its level after a call, and the first
// failing call reported with everything already allocated released.
#include <gtest/gtest.h>

#include <vector>

#include "convolution.h"
#include "platform/gpu_runtime/host_stand_in/host_stand_in.h"
#include "support/wrap_matrix.h"

namespace {

class DeviceStorage : public testing::Test {
protected:
    void TearDown() override { host_stand_in::SetMemoryLimit(limit_); }

    const std::size_t limit_ = host_stand_in::MemoryLimit();
    std::vector<float> mask_ = std::vector<float>(25, 0.5f);
    std::vector<float> image_ = std::vector<float>(40 * 30, 1.0f);
    std::vector<float> output_ = std::vector<float>(40 * 30);
};

TEST_F(DeviceStorage, IsBackAtItsLevelAfterACall) {
    const std::size_t before = host_stand_in::BytesInUse();

    ASSERT_TRUE(ConvolutionOnDevice(Wrap(mask_, 5, 5), Wrap(image_, 40, 30), Wrap(output_, 40, 30)).Ok());

    EXPECT_EQ(host_stand_in::BytesInUse(), before);
}

TEST_F(DeviceStorage, FirstFailureIsReportedAndAllocationsReleased) {
    const std::size_t before = host_stand_in::BytesInUse();
    // Room for the mask and the image, not for the output as well.
    host_stand_in::SetMemoryLimit(before + 100 + 2 * 4800 - 1);

    const DeviceStatus status = ConvolutionOnDevice(Wrap(mask_, 5, 5), Wrap(image_, 40, 30), Wrap(output_, 40, 30));

    EXPECT_FALSE(status.Ok());
    EXPECT_EQ(status.Message(), "Device error in cudaMalloc: out of memory");
    EXPECT_EQ(host_stand_in::BytesInUse(), before);
    EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
}

TEST_F(DeviceStorage, NoCallFollowsAFailureButTheReleases) {
    // The image has no host storage, so its copy fails; the room left would not take the
    // output's twin, so an allocation after the failure would leave its own error behind, as
    // would a launch or a copy back over twins not made.
    static_cast<void>(cudaGetLastError());
    const std::size_t before = host_stand_in::BytesInUse();
    host_stand_in::SetMemoryLimit(before + 100 + 4800);
    Matrix image = Wrap(image_, 40, 30);
    image.elements = nullptr;

    const DeviceStatus status = ConvolutionOnDevice(Wrap(mask_, 5, 5), image, Wrap(output_, 40, 30));

    EXPECT_EQ(status.Message(), "Device error in cudaMemcpy: invalid argument");
    EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidValue) << "a device call after the failure failed in turn";
    EXPECT_EQ(host_stand_in::BytesInUse(), before);
}

TEST(DeviceTwins, ReleasingWhatTheDeviceNeverGaveIsADeviceError) {
    float hostValues[4] = {};
    Matrix notATwin{2, 2, 2, hostValues};
    DeviceStatus status;

    FreeDeviceMatrix(&notATwin, status);

    EXPECT_EQ(status.Message(), "Device error in cudaFree: invalid argument");
    EXPECT_EQ(notATwin.elements, nullptr);
    static_cast<void>(cudaGetLastError());
}

}  // namespace
