// The device as the stand-in describes it: its properties and attributes, one device, and the
// occupancy and shared-memory limits of a kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <string>
#include <thread>

#include "platform/gpu_runtime/gpu_runtime.h"
#include "platform/support/worker_pool.h"

namespace {

TEST(DeviceProperties, DescribeTheStandInAsItIs) {
    cudaDeviceProp p{};
    int count = 0, device = -1;

    ASSERT_EQ(cudaGetDeviceCount(&count), cudaSuccess);
    ASSERT_EQ(cudaGetDevice(&device), cudaSuccess);
    ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
    ASSERT_EQ(cudaGetDeviceProperties(&p, 0), cudaSuccess);

    EXPECT_EQ(count, 1);
    EXPECT_EQ(device, 0);
    EXPECT_NE(std::string(p.name).find("host stand-in"), std::string::npos) << p.name;
    EXPECT_EQ(p.warpSize, 32);
    EXPECT_EQ(p.maxThreadsPerBlock, 1024);
    EXPECT_EQ(p.maxThreadsDim[2], 64);
    EXPECT_EQ(p.maxGridSize[1], 65535);
    EXPECT_EQ(p.sharedMemPerBlock, 48u * 1024);
    EXPECT_EQ(p.totalConstMem, 64u * 1024);
    EXPECT_EQ(p.multiProcessorCount, int(WorkerPool::Shared().ThreadCount()));
    EXPECT_GT(p.totalGlobalMem, 0u);
    struct Attribute {
        cudaDeviceAttr attribute;
        int expected;
    };
    for (const Attribute a :
         {Attribute{cudaDevAttrWarpSize, p.warpSize}, Attribute{cudaDevAttrMaxThreadsPerBlock, p.maxThreadsPerBlock},
          Attribute{cudaDevAttrMaxBlockDimZ, p.maxThreadsDim[2]}, Attribute{cudaDevAttrMaxGridDimX, p.maxGridSize[0]},
          Attribute{cudaDevAttrMaxSharedMemoryPerBlock, int(p.sharedMemPerBlock)},
          Attribute{cudaDevAttrTotalConstantMemory, int(p.totalConstMem)},
          Attribute{cudaDevAttrMultiProcessorCount, p.multiProcessorCount},
          Attribute{cudaDevAttrComputeCapabilityMajor, p.major},
          Attribute{cudaDevAttrComputeCapabilityMinor, p.minor}}) {
        SCOPED_TRACE(testing::Message() << "attribute " << a.attribute);
        int value = -1;
        ASSERT_EQ(cudaDeviceGetAttribute(&value, a.attribute, 0), cudaSuccess);
        EXPECT_EQ(value, a.expected);
    }
}

// Every attribute the runtime names is answered, and as the properties say it: a program may
// read either. The numbers the runtime keeps reserved are refused, as a GPU refuses them.
TEST(DeviceAttributes, EachIsAnsweredAsThePropertiesSayIt) {
    cudaDeviceProp p{};
    ASSERT_EQ(cudaGetDeviceProperties(&p, 0), cudaSuccess);
    struct Field {
        cudaDeviceAttr attribute;
        long long property;
    };
    const Field fields[] = {
        {cudaDevAttrMaxTexture1DWidth, p.maxTexture1D},
        {cudaDevAttrMaxTexture2DHeight, p.maxTexture2D[1]},
        {cudaDevAttrMaxTexture2DGatherWidth, p.maxTexture2DGather[0]},
        {cudaDevAttrMaxTexture2DLinearPitch, p.maxTexture2DLinear[2]},
        {cudaDevAttrMaxTexture3DDepth, p.maxTexture3D[2]},
        {cudaDevAttrMaxTexture2DLayeredLayers, p.maxTexture2DLayered[2]},
        {cudaDevAttrMaxTexture1DLayeredWidth, p.maxTexture1DLayered[0]},
        {cudaDevAttrMaxTextureCubemapWidth, p.maxTextureCubemap},
        {cudaDevAttrMaxTextureCubemapLayeredLayers, p.maxTextureCubemapLayered[1]},
        {cudaDevAttrMaxTexture1DMipmappedWidth, p.maxTexture1DMipmap},
        {cudaDevAttrMaxTexture2DMipmappedHeight, p.maxTexture2DMipmap[1]},
        {cudaDevAttrMaxSurfaceCubemapWidth, p.maxSurfaceCubemap},
        {cudaDevAttrMaxSurface2DWidth, p.maxSurface2D[0]},
        {cudaDevAttrMaxSurface2DLayeredLayers, p.maxSurface2DLayered[2]},
        {cudaDevAttrMaxSurfaceCubemapLayeredLayers, p.maxSurfaceCubemapLayered[1]},
        {cudaDevAttrSurfaceAlignment, static_cast<long long>(p.surfaceAlignment)},
        {cudaDevAttrTexturePitchAlignment, static_cast<long long>(p.texturePitchAlignment)},
        {cudaDevAttrStreamPrioritiesSupported, p.streamPrioritiesSupported},
        {cudaDevAttrConcurrentManagedAccess, p.concurrentManagedAccess},
        {cudaDevAttrPageableMemoryAccess, p.pageableMemoryAccess},
        {cudaDevAttrHostNativeAtomicSupported, p.hostNativeAtomicSupported},
        {cudaDevAttrCanUseHostPointerForRegisteredMem, p.canUseHostPointerForRegisteredMem},
        {cudaDevAttrDirectManagedMemAccessFromHost, p.directManagedMemAccessFromHost},
        {cudaDevAttrMemoryPoolsSupported, p.memoryPoolsSupported},
        {cudaDevAttrMemoryPoolSupportedHandleTypes, p.memoryPoolSupportedHandleTypes},
        {cudaDevAttrHostRegisterSupported, p.hostRegisterSupported},
        {cudaDevAttrReservedSharedMemoryPerBlock, static_cast<long long>(p.reservedSharedMemPerBlock)},
        {cudaDevAttrClusterLaunch, p.clusterLaunch},
        {cudaDevAttrNumaId, p.deviceNumaId},
        {cudaDevAttrHostNumaId, p.hostNumaId},
        {cudaDevAttrMpsEnabled, p.mpsEnabled},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(testing::Message() << "attribute " << f.attribute);
        int value = -7;
        ASSERT_EQ(cudaDeviceGetAttribute(&value, f.attribute, 0), cudaSuccess);
        EXPECT_EQ(value, f.property);
    }

    // The numbers the runtime's list skips or keeps reserved, and its end, are refused.
    const int refused[] = {44,  92,  93,  94,  96,  102, 103, 104, 105, 107, 110, 122,
                           123, 124, 127, 128, 129, 132, 136, 137, 141, 145, 146, cudaDevAttrMax};
    for (int attribute = cudaDevAttrMaxThreadsPerBlock; attribute <= cudaDevAttrMax; ++attribute) {
        SCOPED_TRACE(testing::Message() << "attribute " << attribute);
        const bool isRefused = std::count(std::begin(refused), std::end(refused), attribute) != 0;
        int value = -7;
        const cudaError_t error = cudaDeviceGetAttribute(&value, static_cast<cudaDeviceAttr>(attribute), 0);
        EXPECT_EQ(error, isRefused ? cudaErrorInvalidValue : cudaSuccess);
        if (isRefused) {
            EXPECT_EQ(value, -7) << "left as it was";
        }
    }
    cudaGetLastError();
}

__global__ void DoNothing() {}

// The device's limits are one table: the properties report it, and the launch checks refuse a
// launch one past each of its limits and run one at it.
TEST(DeviceLimits, PropertiesAndLaunchChecksReadTheOneTable) {
    const host_stand_in::DeviceLimits& limits = host_stand_in::DEVICE_LIMITS;
    cudaDeviceProp p{};
    ASSERT_EQ(cudaGetDeviceProperties(&p, 0), cudaSuccess);
    EXPECT_EQ(p.warpSize, int(limits.warpSize));
    EXPECT_EQ(warpSize, int(limits.warpSize));
    EXPECT_EQ(p.maxThreadsPerBlock, int(limits.threadsPerBlock));
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(p.maxThreadsDim[k], int(limits.blockSides[k])) << "side " << k;
        EXPECT_EQ(p.maxGridSize[k], int(limits.gridSides[k])) << "side " << k;
    }
    EXPECT_EQ(p.sharedMemPerBlock, limits.sharedBytesPerBlock);
    EXPECT_EQ(p.totalConstMem, limits.constantBytes);
    EXPECT_EQ(p.regsPerBlock, limits.registersPerBlock);
    EXPECT_EQ(p.major * 10 + p.minor, limits.computeMajor * 10 + limits.computeMinor);

    const unsigned int threads = limits.threadsPerBlock, deepest = limits.blockSides[2];
    const unsigned int tallest = limits.gridSides[1], deepestGrid = limits.gridSides[2];
    const std::size_t dynamicBytes = limits.sharedBytesPerBlock - host_stand_in::StaticSharedBytes();
    struct Case {
        const char* what;
        dim3 grid, block;
        std::size_t sharedBytes;
        cudaError_t expected;
    };
    for (const Case& c :
         {Case{"the most threads", dim3(1), dim3(threads), 0, cudaSuccess},
          Case{"one thread more", dim3(1), dim3(threads + 1), 0, cudaErrorInvalidConfiguration},
          Case{"the deepest block", dim3(1), dim3(1, 1, deepest), 0, cudaSuccess},
          Case{"one deeper", dim3(1), dim3(1, 1, deepest + 1), 0, cudaErrorInvalidConfiguration},
          Case{"the tallest grid", dim3(1, tallest), dim3(1), 0, cudaSuccess},
          Case{"one taller", dim3(1, tallest + 1), dim3(1), 0, cudaErrorInvalidConfiguration},
          Case{"the deepest grid", dim3(1, 1, deepestGrid), dim3(1), 0, cudaSuccess},
          Case{"one deeper grid", dim3(1, 1, deepestGrid + 1), dim3(1), 0, cudaErrorInvalidConfiguration},
          Case{"one wider grid", dim3(limits.gridSides[0] + 1), dim3(1), 0, cudaErrorInvalidConfiguration},
          Case{"all the shared memory", dim3(1), dim3(1), dynamicBytes, cudaSuccess},
          Case{"a byte more", dim3(1), dim3(1), dynamicBytes + 1, cudaErrorInvalidValue}}) {
        SCOPED_TRACE(c.what);
        const cudaError_t launched =
            host_stand_in::Launch<DoNothing>(host_stand_in::LaunchConfiguration{c.grid, c.block, c.sharedBytes});
        EXPECT_EQ(launched, c.expected);
        EXPECT_EQ(cudaGetLastError(), c.expected);
    }
}

TEST(DeviceProperties, MemoryInfoCountsWhatIsInUse) {
    const std::size_t limitBefore = host_stand_in::MemoryLimit();
    const std::size_t limit = host_stand_in::BytesInUse() + (std::size_t{1} << 20);
    host_stand_in::SetMemoryLimit(limit);
    void* device = nullptr;
    std::size_t freeBefore = 0, freeAfter = 0, total = 0;
    cudaDeviceProp p{};

    ASSERT_EQ(cudaMemGetInfo(&freeBefore, &total), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&device, 4096), cudaSuccess);
    ASSERT_EQ(cudaMemGetInfo(&freeAfter, &total), cudaSuccess);
    ASSERT_EQ(cudaGetDeviceProperties(&p, 0), cudaSuccess);
    const cudaError_t intoNull = cudaMemGetInfo(nullptr, &total);
    cudaGetLastError();
    cudaFree(device);
    host_stand_in::SetMemoryLimit(limitBefore);

    EXPECT_EQ(total, p.totalGlobalMem);
    EXPECT_LE(total, limit);
    EXPECT_EQ(freeBefore - freeAfter, 4096u);
    EXPECT_EQ(intoNull, cudaErrorInvalidValue);
}

std::atomic<bool> waitingKernelRuns{false}, copiesFinished{false};

// Runs until the copies on another stream have finished, or a minute has passed without them.
__global__ void WaitForCopies(int* sawCopies) {
    waitingKernelRuns = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!copiesFinished && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    *sawCopies = copiesFinished ? 1 : 0;
}

// The overlap the properties claim: copies each way on one stream finish while a kernel on
// another is still running (the kernel waits for them, so they cannot be queued behind it).
TEST(DeviceProperties, CopiesOverlapAKernelOnAnotherStream) {
    cudaDeviceProp p{};
    ASSERT_EQ(cudaGetDeviceProperties(&p, 0), cudaSuccess);
    int overlap = -1, engines = -1;
    ASSERT_EQ(cudaDeviceGetAttribute(&overlap, cudaDevAttrGpuOverlap, 0), cudaSuccess);
    ASSERT_EQ(cudaDeviceGetAttribute(&engines, cudaDevAttrAsyncEngineCount, 0), cudaSuccess);
    EXPECT_EQ(p.deviceOverlap, 1);
    EXPECT_EQ(p.asyncEngineCount, 2) << "a copy each way";
    EXPECT_EQ(overlap, p.deviceOverlap);
    EXPECT_EQ(engines, p.asyncEngineCount);

    cudaStream_t kernelStream = nullptr, copyStream = nullptr;
    int *sawCopies = nullptr, *device = nullptr;
    ASSERT_EQ(cudaStreamCreateWithFlags(&kernelStream, cudaStreamNonBlocking), cudaSuccess);
    ASSERT_EQ(cudaStreamCreateWithFlags(&copyStream, cudaStreamNonBlocking), cudaSuccess);
    ASSERT_EQ(cudaMallocManaged(&sawCopies, sizeof(int)), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&device, 64 * sizeof(int)), cudaSuccess);
    waitingKernelRuns = copiesFinished = false;
    int sent[64], received[64] = {};
    for (int i = 0; i < 64; ++i) sent[i] = 3 * i + 1;
    cudaError_t up = cudaErrorUnknown, down = cudaErrorUnknown, synchronised = cudaErrorUnknown;

    std::thread copier([&] {
        while (!waitingKernelRuns) std::this_thread::yield();
        up = cudaMemcpyAsync(device, sent, sizeof sent, cudaMemcpyHostToDevice, copyStream);
        down = cudaMemcpyAsync(received, device, sizeof received, cudaMemcpyDeviceToHost, copyStream);
        synchronised = cudaStreamSynchronize(copyStream);
        copiesFinished = true;
    });
    const cudaError_t launched = host_stand_in::Launch<WaitForCopies>(
        host_stand_in::LaunchConfiguration{dim3(1), dim3(1), 0, kernelStream}, sawCopies);
    copier.join();

    EXPECT_EQ(launched, cudaSuccess);
    EXPECT_EQ(up, cudaSuccess);
    EXPECT_EQ(down, cudaSuccess);
    EXPECT_EQ(synchronised, cudaSuccess);
    EXPECT_EQ(*sawCopies, 1) << "the kernel ran out of time before the copies finished";
    for (int i = 0; i < 64; ++i) EXPECT_EQ(received[i], sent[i]) << "element " << i;
    cudaFree(device);
    cudaFree(sawCopies);
    cudaStreamDestroy(copyStream);
    cudaStreamDestroy(kernelStream);
}

__global__ void ReadCycles(long long* cycles) { cycles[threadIdx.x] = clock64(); }

// Two reads of the cycle counter, a 20 ms sleep apart, differ by at least 19 ms of cycles at clockRate
// (19: the counts are truncated to whole cycles).
TEST(DeviceProperties, CyclesCountAtTheClockRate) {
    long long* cycles = nullptr;
    ASSERT_EQ(cudaMallocManaged(&cycles, 2 * sizeof(long long)), cudaSuccess);
    cudaDeviceProp p{};
    ASSERT_EQ(cudaGetDeviceProperties(&p, 0), cudaSuccess);

    ASSERT_EQ(LaunchKernel<ReadCycles>(dim3(1), dim3(1), cycles), cudaSuccess);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(LaunchKernel<ReadCycles>(dim3(1), dim3(1), cycles + 1), cudaSuccess);

    const long long atLeast = 19LL * (p.clockRate > 0 ? p.clockRate : 1000000);
    EXPECT_GE(cycles[1] - cycles[0], atLeast) << "cycles over 20 ms at " << p.clockRate << " kHz";
    cudaFree(cycles);
}

__global__ void Empty() {}

TEST(DeviceProperties, OccupancyFillsEachWorkerWithOneBlock) {
    int minGrid = 0, blockSize = 0;

    ASSERT_EQ(cudaOccupancyMaxPotentialBlockSize(&minGrid, &blockSize, Empty), cudaSuccess);
    EXPECT_EQ(blockSize, 1024);
    EXPECT_EQ(minGrid, int(WorkerPool::Shared().ThreadCount()));

    ASSERT_EQ(cudaOccupancyMaxPotentialBlockSize(&minGrid, &blockSize, Empty, 0, 100), cudaSuccess);
    EXPECT_EQ(blockSize, 96) << "whole warps within the limit asked";
    int blocks = -1;
    ASSERT_EQ(cudaOccupancyMaxActiveBlocksPerMultiprocessor(&blocks, Empty, 256, 0), cudaSuccess);
    EXPECT_EQ(blocks, 1);
    ASSERT_EQ(cudaOccupancyMaxActiveBlocksPerMultiprocessor(&blocks, Empty, 1025, 0), cudaSuccess);
    EXPECT_EQ(blocks, 0) << "a block too large to run";
}

__global__ void Sized() {}

TEST(Occupancy, TheBlockSizeFitsTheSharedMemoryEachSizeNeeds) {
    const std::size_t staticBytes = host_stand_in::StaticSharedBytes(), blockBytes = 48 * 1024;
    const auto bytesPerThread = [](int threads) { return std::size_t(threads) * 100; };
    int minGrid = 0, size = 0, blocks = -1;
    std::size_t available = 0, forTwo = 1;

    ASSERT_EQ(cudaOccupancyMaxPotentialBlockSizeVariableSMem(&minGrid, &size, Sized, bytesPerThread), cudaSuccess);
    ASSERT_EQ(cudaOccupancyAvailableDynamicSMemPerBlock(&available, Sized, 1, 256), cudaSuccess);
    ASSERT_EQ(cudaOccupancyAvailableDynamicSMemPerBlock(&forTwo, Sized, 2, 256), cudaSuccess);
    ASSERT_EQ(cudaOccupancyMaxActiveBlocksPerMultiprocessorWithFlags(&blocks, Sized, 256, available,
                                                                     cudaOccupancyDisableCachingOverride),
              cudaSuccess);

    EXPECT_EQ(size % 32, 0);
    EXPECT_LE(staticBytes + bytesPerThread(size), blockBytes) << "block of " << size;
    EXPECT_GT(staticBytes + bytesPerThread(size + 32), blockBytes) << "a warp more would fit too";
    EXPECT_EQ(minGrid, int(WorkerPool::Shared().ThreadCount()));
    EXPECT_EQ(available, blockBytes - staticBytes);
    EXPECT_EQ(forTwo, 0u) << "a worker runs one block at a time";
    EXPECT_EQ(blocks, 1);
    EXPECT_EQ(cudaOccupancyMaxActiveBlocksPerMultiprocessorWithFlags(&blocks, Sized, 256, 0, 4), cudaErrorInvalidValue);
    cudaGetLastError();
}

}  // namespace
