// The check every device call goes through: it keeps the first failure, whatever follows.
#include <gtest/gtest.h>

#include <string>

#include "device.h"

namespace {

TEST(DeviceStatus, KeepsTheFirstFailedCall) {
    DeviceStatus status;

    EXPECT_TRUE(status.Check(cudaSuccess, "cudaMalloc"));
    EXPECT_TRUE(status.Ok());
    EXPECT_EQ(status.Message(), "");
    EXPECT_FALSE(status.Check(cudaErrorMemoryAllocation, "cudaMalloc"));
    EXPECT_FALSE(status.Check(cudaErrorInvalidValue, "cudaMemcpy"));
    EXPECT_TRUE(status.Check(cudaSuccess, "cudaFree")) << "a later success is still the call's own outcome";

    EXPECT_FALSE(status.Ok());
    EXPECT_EQ(status.Message(),
              std::string("Device error in cudaMalloc: ") + cudaGetErrorString(cudaErrorMemoryAllocation));
}

}  // namespace
