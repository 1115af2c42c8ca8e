// Tests that run device code skip themselves in a cuda build on a machine without a GPU.
#pragma once

#include <gtest/gtest.h>

#include "platform/gpu_runtime/gpu_runtime.h"

inline bool DeviceAvailable() {
    int count = 0;
    const bool found = cudaGetDeviceCount(&count) == cudaSuccess && count > 0;
    cudaGetLastError();
    return found;
}

#define SKIP_WITHOUT_DEVICE() \
    if (!DeviceAvailable()) GTEST_SKIP() << "no usable GPU for the cuda build"
