// The stand-in's memory pools: what a pool counts of its use (used and reserved bytes) through
// allocations, frees, synchronisations and trims; created pools as the device's current one, and
// destroyed with allocations alive; and the calls' refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gpu_runtime/gpu_runtime.h"

namespace {

std::uint64_t Count(cudaMemPool_t pool, cudaMemPoolAttr attribute) {
    std::uint64_t bytes = ~std::uint64_t{0};
    EXPECT_EQ(cudaMemPoolGetAttribute(pool, attribute, &bytes), cudaSuccess);
    return bytes;
}

cudaMemPoolProps DevicePool(std::size_t maxSize = 0) {
    cudaMemPoolProps properties{};
    properties.allocType = cudaMemAllocationTypePinned;
    properties.location = {cudaMemLocationTypeDevice, 0};
    properties.maxSize = maxSize;
    return properties;
}

// A step on a new pool, and its counts after it.
struct PoolStep {
    enum Kind { Allocate, Free, Synchronise, TrimTo, SetThreshold } kind;
    std::uint64_t bytes;  // Allocate, TrimTo, SetThreshold: the bytes; Free: which allocation, by its order
    std::uint64_t used, reserved, reservedHigh;
};

struct PoolCase {
    const char* name;
    std::vector<PoolStep> steps;
};

const PoolCase POOL_CASES[] = {
    {"FreedBytesStayReservedUntilASynchronisation",
     {{PoolStep::Allocate, 1000, 1000, 1000, 1000},
      {PoolStep::Free, 0, 0, 1000, 1000},
      {PoolStep::Synchronise, 0, 0, 0, 1000}}},
    {"TheReleaseThresholdKeepsBytesThroughASynchronisation",
     {{PoolStep::SetThreshold, 600, 0, 0, 0},
      {PoolStep::Allocate, 1000, 1000, 1000, 1000},
      {PoolStep::Free, 0, 0, 1000, 1000},
      {PoolStep::Synchronise, 0, 0, 600, 1000},
      {PoolStep::TrimTo, 0, 0, 0, 1000}}},
    {"KeptBytesAreReusedBeforeTheReservationGrows",
     {{PoolStep::SetThreshold, UINT64_MAX, 0, 0, 0},
      {PoolStep::Allocate, 1000, 1000, 1000, 1000},
      {PoolStep::Free, 0, 0, 1000, 1000},
      {PoolStep::Allocate, 400, 400, 1000, 1000},
      {PoolStep::Allocate, 800, 1200, 1200, 1200},
      {PoolStep::Synchronise, 0, 1200, 1200, 1200}}},
    {"ATrimKeepsWhatIsInUseAndTheBytesAsked",
     {{PoolStep::Allocate, 500, 500, 500, 500},
      {PoolStep::Allocate, 300, 800, 800, 800},
      {PoolStep::Free, 0, 300, 800, 800},
      {PoolStep::TrimTo, 600, 300, 600, 800},
      {PoolStep::TrimTo, 0, 300, 300, 800},
      {PoolStep::Free, 1, 0, 300, 800}}},
};

void PrintTo(const PoolCase& c, std::ostream* out) { *out << c.name; }

class PoolCounts : public testing::TestWithParam<PoolCase> {};

TEST_P(PoolCounts, FollowAllocationsFreesSynchronisationsAndTrims) {
    cudaMemPool_t pool = nullptr;
    const cudaMemPoolProps properties = DevicePool();
    ASSERT_EQ(cudaMemPoolCreate(&pool, &properties), cudaSuccess);
    std::vector<void*> allocations;

    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
        const PoolStep& step = GetParam().steps[i];
        SCOPED_TRACE("after step " + std::to_string(i));
        switch (step.kind) {
            case PoolStep::Allocate:
                allocations.push_back(nullptr);
                ASSERT_EQ(cudaMallocFromPoolAsync(&allocations.back(), step.bytes, pool, nullptr), cudaSuccess);
                break;
            case PoolStep::Free: ASSERT_EQ(cudaFreeAsync(allocations.at(step.bytes), nullptr), cudaSuccess); break;
            case PoolStep::Synchronise: ASSERT_EQ(cudaStreamSynchronize(nullptr), cudaSuccess); break;
            case PoolStep::TrimTo: ASSERT_EQ(cudaMemPoolTrimTo(pool, step.bytes), cudaSuccess); break;
            case PoolStep::SetThreshold: {
                std::uint64_t threshold = step.bytes;
                ASSERT_EQ(cudaMemPoolSetAttribute(pool, cudaMemPoolAttrReleaseThreshold, &threshold), cudaSuccess);
                break;
            }
        }
        EXPECT_EQ(Count(pool, cudaMemPoolAttrUsedMemCurrent), step.used);
        EXPECT_EQ(Count(pool, cudaMemPoolAttrReservedMemCurrent), step.reserved);
        EXPECT_EQ(Count(pool, cudaMemPoolAttrReservedMemHigh), step.reservedHigh);
    }
    for (std::size_t i = 0; i < allocations.size(); ++i) cudaFreeAsync(allocations[i], nullptr);
    EXPECT_EQ(cudaMemPoolDestroy(pool), cudaSuccess);
    cudaGetLastError();
}

INSTANTIATE_TEST_SUITE_P(Pools, PoolCounts, testing::ValuesIn(POOL_CASES),
                         [](const testing::TestParamInfo<PoolCase>& info) { return info.param.name; });

TEST(MemoryPools, ACreatedPoolServesTheDeviceAndOutlivesItsDestructionWhileInUse) {
    cudaMemPool_t pool = nullptr, current = nullptr, defaultPool = nullptr;
    const cudaMemPoolProps properties = DevicePool();
    ASSERT_EQ(cudaMemPoolCreate(&pool, &properties), cudaSuccess);
    ASSERT_EQ(cudaDeviceGetDefaultMemPool(&defaultPool, 0), cudaSuccess);
    ASSERT_NE(pool, defaultPool);
    ASSERT_EQ(cudaDeviceSetMemPool(0, pool), cudaSuccess);
    ASSERT_EQ(cudaDeviceGetMemPool(&current, 0), cudaSuccess);
    EXPECT_EQ(current, pool);

    int* device = nullptr;
    ASSERT_EQ(cudaMallocAsync(&device, 256, nullptr), cudaSuccess);
    EXPECT_EQ(Count(pool, cudaMemPoolAttrUsedMemCurrent), 256u) << "cudaMallocAsync takes the current pool";
    ASSERT_EQ(cudaMemPoolDestroy(pool), cudaSuccess);
    ASSERT_EQ(cudaDeviceGetMemPool(&current, 0), cudaSuccess);
    EXPECT_EQ(current, defaultPool) << "the destroyed current pool leaves the default one current";
    std::uint64_t bytes = 0;
    EXPECT_EQ(cudaMemPoolGetAttribute(pool, cudaMemPoolAttrUsedMemCurrent, &bytes), cudaErrorInvalidValue)
        << "a destroyed pool's handle";
    EXPECT_EQ(cudaMemsetAsync(device, 0, 256, nullptr), cudaSuccess) << "its allocation still device storage";
    EXPECT_EQ(cudaFreeAsync(device, nullptr), cudaSuccess);
    EXPECT_EQ(cudaMemPoolDestroy(defaultPool), cudaErrorInvalidValue) << "the default pool";
    cudaGetLastError();
}

TEST(MemoryPools, APoolsLargestSizeRefusesWhatPassesIt) {
    cudaMemPool_t pool = nullptr;
    const cudaMemPoolProps properties = DevicePool(1024);
    ASSERT_EQ(cudaMemPoolCreate(&pool, &properties), cudaSuccess);
    void *first = nullptr, *second = nullptr;

    ASSERT_EQ(cudaMallocFromPoolAsync(&first, 1000, pool, nullptr), cudaSuccess);
    EXPECT_EQ(cudaMallocFromPoolAsync(&second, 25, pool, nullptr), cudaErrorMemoryAllocation) << "1025 bytes";
    ASSERT_EQ(cudaFreeAsync(first, nullptr), cudaSuccess);
    EXPECT_EQ(cudaMallocFromPoolAsync(&second, 1024, pool, nullptr), cudaSuccess);

    EXPECT_EQ(cudaFreeAsync(second, nullptr), cudaSuccess);
    EXPECT_EQ(cudaMemPoolDestroy(pool), cudaSuccess);
    cudaGetLastError();
}

// Pools as a device of one GPU, without interprocess sharing or pools on the host, allows them.
struct PoolRefusal {
    const char* name;
    cudaMemPoolProps properties;
    cudaError_t error;
};

cudaMemPoolProps With(void (*change)(cudaMemPoolProps&)) {
    cudaMemPoolProps properties = DevicePool();
    change(properties);
    return properties;
}

const PoolRefusal POOL_REFUSALS[] = {
    {"ExportableToOtherProcesses",
     With([](cudaMemPoolProps& p) { p.handleTypes = cudaMemHandleTypePosixFileDescriptor; }), cudaErrorNotSupported},
    {"OnTheHost", With([](cudaMemPoolProps& p) {
         p.location = {cudaMemLocationTypeHost, 0};
     }),
     cudaErrorNotSupported},
    {"ManagedMemory", With([](cudaMemPoolProps& p) { p.allocType = cudaMemAllocationTypeManaged; }),
     cudaErrorNotSupported},
    {"OnASecondDevice", With([](cudaMemPoolProps& p) { p.location.id = 1; }), cudaErrorInvalidDevice},
    {"NoAllocationType", With([](cudaMemPoolProps& p) { p.allocType = cudaMemAllocationTypeInvalid; }),
     cudaErrorInvalidValue},
    {"ReservedBytesSet", With([](cudaMemPoolProps& p) { p.reserved[53] = 1; }), cudaErrorInvalidValue},
};

void PrintTo(const PoolRefusal& c, std::ostream* out) { *out << c.name; }

class PoolCreation : public testing::TestWithParam<PoolRefusal> {};

TEST_P(PoolCreation, IsRefusedAsAOneGpuMachineRefusesIt) {
    cudaMemPool_t pool = nullptr;
    EXPECT_EQ(cudaMemPoolCreate(&pool, &GetParam().properties), GetParam().error);
    EXPECT_EQ(pool, nullptr);
    EXPECT_EQ(cudaGetLastError(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Pools, PoolCreation, testing::ValuesIn(POOL_REFUSALS),
                         [](const testing::TestParamInfo<PoolRefusal>& info) { return info.param.name; });

TEST(MemoryPools, TheDeviceReadsAndWritesItsPoolsAndHasNoPeers) {
    cudaMemPool_t pool = nullptr;
    ASSERT_EQ(cudaDeviceGetDefaultMemPool(&pool, 0), cudaSuccess);
    cudaMemLocation device{cudaMemLocationTypeDevice, 0}, peer{cudaMemLocationTypeDevice, 1};
    cudaMemAccessFlags flags = cudaMemAccessFlagsProtNone;

    ASSERT_EQ(cudaMemPoolGetAccess(&flags, pool, &device), cudaSuccess);
    EXPECT_EQ(flags, cudaMemAccessFlagsProtReadWrite);
    const cudaMemAccessDesc readWrite{device, cudaMemAccessFlagsProtReadWrite},
        readOnly{device, cudaMemAccessFlagsProtRead}, toPeer{peer, cudaMemAccessFlagsProtReadWrite};
    EXPECT_EQ(cudaMemPoolSetAccess(pool, &readWrite, 1), cudaSuccess);
    EXPECT_EQ(cudaMemPoolSetAccess(pool, &readOnly, 1), cudaErrorInvalidValue) << "its own device's access";
    EXPECT_EQ(cudaMemPoolSetAccess(pool, &toPeer, 1), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaMemPoolGetAccess(&flags, pool, &peer), cudaErrorInvalidDevice);

    cudaMemPool_t byLocation = nullptr;
    ASSERT_EQ(cudaMemGetDefaultMemPool(&byLocation, &device, cudaMemAllocationTypePinned), cudaSuccess);
    EXPECT_EQ(byLocation, pool);
    cudaMemLocation host{cudaMemLocationTypeHost, 0};
    EXPECT_EQ(cudaMemGetMemPool(&byLocation, &host, cudaMemAllocationTypePinned), cudaErrorNotSupported);
    cudaGetLastError();
}

}  // namespace
