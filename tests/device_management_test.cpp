// The device's settings as one CPU device keeps them: limits, preferences and flags kept and
// checked, a reset that gives back what the program held, PCI bus ids, a machine without
// peers, and every error code's name and message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>

#include "platform/gpu_runtime/gpu_runtime.h"

namespace {

struct LimitCase {
    const char* name;
    cudaLimit limit;
    std::size_t value;
    cudaError_t expected;  // of setting it; a value set is read back
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

const LimitCase LIMITS[] = {
    {"StackWithinAFibersStack", cudaLimitStackSize, 16384, cudaSuccess},
    {"StackBeyondAFibersStack", cudaLimitStackSize, std::size_t{1} << 20, cudaErrorMemoryAllocation},
    {"PrintfFifo", cudaLimitPrintfFifoSize, std::size_t{4} << 20, cudaSuccess},
    {"MallocHeap", cudaLimitMallocHeapSize, std::size_t{64} << 20, cudaSuccess},
    {"L2FetchGranularity", cudaLimitMaxL2FetchGranularity, 128, cudaSuccess},
    {"L2FetchGranularityBeyond128", cudaLimitMaxL2FetchGranularity, 129, cudaErrorInvalidValue},
    {"PersistingL2None", cudaLimitPersistingL2CacheSize, 0, cudaSuccess},
    {"PersistingL2Some", cudaLimitPersistingL2CacheSize, 4096, cudaErrorUnsupportedLimit},
    {"LaunchesInKernels", cudaLimitDevRuntimePendingLaunchCount, 4096, cudaErrorUnsupportedLimit},
    {"NotALimit", static_cast<cudaLimit>(99), 1, cudaErrorUnsupportedLimit},
};

class DeviceLimit : public testing::TestWithParam<LimitCase> {
protected:
    void TearDown() override { cudaDeviceReset(); }
};

TEST_P(DeviceLimit, IsKeptOrRefusedAsAGpuDoes) {
    const LimitCase& c = GetParam();
    std::size_t before = 0, after = 0;
    const cudaError_t readBefore = cudaDeviceGetLimit(&before, c.limit);

    const cudaError_t set = cudaDeviceSetLimit(c.limit, c.value);
    const cudaError_t last = cudaGetLastError();
    const cudaError_t readAfter = cudaDeviceGetLimit(&after, c.limit);
    cudaGetLastError();

    EXPECT_EQ(set, c.expected) << cudaGetErrorName(set);
    EXPECT_EQ(last, c.expected) << "the refusal is the last error too";
    EXPECT_EQ(readAfter, readBefore);
    if (readAfter == cudaSuccess) {
        EXPECT_EQ(after, c.expected == cudaSuccess ? c.value : before);
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, DeviceLimit, testing::ValuesIn(LIMITS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceLimit, StartAtAGpusDefaults) {
    cudaDeviceReset();
    std::size_t stack = 0, fifo = 0, heap = 0;

    ASSERT_EQ(cudaDeviceGetLimit(&stack, cudaLimitStackSize), cudaSuccess);
    ASSERT_EQ(cudaDeviceGetLimit(&fifo, cudaLimitPrintfFifoSize), cudaSuccess);
    ASSERT_EQ(cudaDeviceGetLimit(&heap, cudaLimitMallocHeapSize), cudaSuccess);

    EXPECT_EQ(stack, 1024u);
    EXPECT_EQ(fifo, std::size_t{1} << 20);
    EXPECT_EQ(heap, std::size_t{8} << 20);
    EXPECT_EQ(cudaDeviceGetLimit(nullptr, cudaLimitStackSize), cudaErrorInvalidValue);
    cudaGetLastError();
}

// The settings are the device's: a test that stops at a failed assertion still leaves none behind.
class DeviceSettings : public testing::Test {
protected:
    void TearDown() override { cudaDeviceReset(); }
};

TEST_F(DeviceSettings, CacheConfigAndFlagsAreCheckedKeptAndReset) {
    cudaFuncCache config = cudaFuncCachePreferNone;
    unsigned int flags = 0;

    ASSERT_EQ(cudaDeviceSetCacheConfig(cudaFuncCachePreferL1), cudaSuccess);
    ASSERT_EQ(cudaDeviceGetCacheConfig(&config), cudaSuccess);
    EXPECT_EQ(config, cudaFuncCachePreferL1);
    EXPECT_EQ(cudaDeviceSetCacheConfig(static_cast<cudaFuncCache>(7)), cudaErrorInvalidValue);
    ASSERT_EQ(cudaSetDeviceFlags(cudaDeviceScheduleBlockingSync), cudaSuccess);
    ASSERT_EQ(cudaGetDeviceFlags(&flags), cudaSuccess);
    EXPECT_EQ(flags, cudaDeviceScheduleBlockingSync | cudaDeviceMapHost) << "mapped host memory is always there";
    EXPECT_EQ(cudaSetDeviceFlags(cudaDeviceScheduleSpin | cudaDeviceScheduleYield), cudaErrorInvalidValue)
        << "two ways to wait";
    EXPECT_EQ(cudaSetDeviceFlags(0x100), cudaErrorInvalidValue);
    cudaGetLastError();

    ASSERT_EQ(cudaDeviceReset(), cudaSuccess);
    ASSERT_EQ(cudaDeviceGetCacheConfig(&config), cudaSuccess);
    ASSERT_EQ(cudaGetDeviceFlags(&flags), cudaSuccess);
    EXPECT_EQ(config, cudaFuncCachePreferNone);
    EXPECT_EQ(flags, cudaDeviceMapHost);
}

TEST(DeviceReset, FreesAllocationsAndDestroysStreamsAndEvents) {
    const std::size_t inUseBefore = host_stand_in::BytesInUse();
    void *device = nullptr, *pinned = nullptr;
    cudaStream_t stream = nullptr;
    cudaEvent_t event = nullptr;
    ASSERT_EQ(cudaMalloc(&device, 1000), cudaSuccess);
    ASSERT_EQ(cudaMallocHost(&pinned, 1000), cudaSuccess);
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&event), cudaSuccess);
    cudaMemset(nullptr, 0, 1);  // leaves an error to clear

    ASSERT_EQ(cudaDeviceReset(), cudaSuccess);

    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    EXPECT_EQ(host_stand_in::BytesInUse(), 0u) << "held before the allocation: " << inUseBefore;
    EXPECT_EQ(cudaFree(device), cudaErrorInvalidValue);
    EXPECT_EQ(cudaFreeHost(pinned), cudaErrorInvalidValue);
    EXPECT_EQ(cudaStreamSynchronize(stream), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaEventQuery(event), cudaErrorInvalidResourceHandle);
    cudaGetLastError();
}

TEST(DevicePciBusId, NamesTheOneDeviceBothWays) {
    char busId[16] = {};
    char shortBuffer[5] = {};
    int device = -1;

    ASSERT_EQ(cudaDeviceGetPCIBusId(busId, sizeof busId, 0), cudaSuccess);
    ASSERT_EQ(cudaDeviceGetPCIBusId(shortBuffer, sizeof shortBuffer, 0), cudaSuccess);
    ASSERT_EQ(cudaDeviceGetByPCIBusId(&device, busId), cudaSuccess);

    EXPECT_STREQ(busId, "0000:00:00.0");
    EXPECT_STREQ(shortBuffer, "0000") << "cut to the length given";
    EXPECT_EQ(device, 0);
    for (const char* same : {"0000:00:00", "00:00.0"}) {
        device = -1;
        EXPECT_EQ(cudaDeviceGetByPCIBusId(&device, same), cudaSuccess) << same;
        EXPECT_EQ(device, 0) << same;
    }
    EXPECT_EQ(cudaDeviceGetByPCIBusId(&device, "0000:01:00.0"), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaDeviceGetByPCIBusId(&device, "bus zero"), cudaErrorInvalidValue);
    EXPECT_EQ(cudaDeviceGetPCIBusId(busId, sizeof busId, 1), cudaErrorInvalidDevice);
    cudaGetLastError();
}

TEST(DevicePeers, AreAnsweredAsOnAMachineOfOneDevice) {
    int canAccess = -1, device = -1, value = -1;
    cudaDeviceProp wish{};
    wish.major = 9;

    ASSERT_EQ(cudaDeviceCanAccessPeer(&canAccess, 0, 0), cudaSuccess);
    ASSERT_EQ(cudaChooseDevice(&device, &wish), cudaSuccess);

    EXPECT_EQ(canAccess, 0) << "a device is no peer of its own";
    EXPECT_EQ(device, 0);
    EXPECT_EQ(cudaDeviceCanAccessPeer(&canAccess, 0, 1), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaDeviceEnablePeerAccess(0, 0), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaDeviceEnablePeerAccess(1, 0), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaDeviceEnablePeerAccess(1, 5), cudaErrorInvalidValue);
    EXPECT_EQ(cudaDeviceDisablePeerAccess(1), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaDeviceGetP2PAttribute(&value, cudaDevP2PAttrAccessSupported, 0, 1), cudaErrorInvalidDevice);
    cudaGetLastError();
}

// Atomics on the host's memory are native for the operands device code's atomic functions take
// (bits: 1 signed, 2 unsigned, 4 reduction, 8 32-bit, 16 64-bit); between peers there is no pair.
TEST(AtomicCapabilities, AreThoseOfTheDevicesAtomicsWithTheHostAndNoneWithAPeer) {
    const cudaAtomicOperation operations[] = {cudaAtomicOperationIntegerAdd,
                                              cudaAtomicOperationIntegerMin,
                                              cudaAtomicOperationIntegerMax,
                                              cudaAtomicOperationIntegerIncrement,
                                              cudaAtomicOperationIntegerDecrement,
                                              cudaAtomicOperationAnd,
                                              cudaAtomicOperationOr,
                                              cudaAtomicOperationXOR,
                                              cudaAtomicOperationExchange,
                                              cudaAtomicOperationCAS,
                                              cudaAtomicOperationFloatAdd,
                                              cudaAtomicOperationFloatMin,
                                              cudaAtomicOperationFloatMax,
                                              cudaAtomicOperationIntegerAdd};
    const unsigned int expected[] = {31, 31, 31, 14, 14, 31, 31, 31, 27, 27, 28, 0, 0, 31};
    constexpr unsigned int count = sizeof operations / sizeof operations[0];
    unsigned int capabilities[count + 1];
    std::fill(std::begin(capabilities), std::end(capabilities), 0xDEADu);

    ASSERT_EQ(cudaDeviceGetHostAtomicCapabilities(capabilities, operations, count, 0), cudaSuccess);

    for (unsigned int i = 0; i < count; ++i) EXPECT_EQ(capabilities[i], expected[i]) << "operation " << operations[i];
    EXPECT_EQ(capabilities[count], 0xDEADu) << "written past count";
    const auto unknown = static_cast<cudaAtomicOperation>(13);
    const cudaAtomicOperation withUnknown[] = {cudaAtomicOperationAnd, unknown};
    struct Refusal {
        const char* what;
        cudaError_t host, peer;
    };
    const Refusal refusals[] = {
        {"null capabilities", cudaDeviceGetHostAtomicCapabilities(nullptr, operations, 1, 0),
         cudaDeviceGetP2PAtomicCapabilities(nullptr, operations, 1, 0, 0)},
        {"null operations", cudaDeviceGetHostAtomicCapabilities(capabilities, nullptr, 1, 0),
         cudaDeviceGetP2PAtomicCapabilities(capabilities, nullptr, 1, 0, 0)},
        {"no operations", cudaDeviceGetHostAtomicCapabilities(capabilities, operations, 0, 0),
         cudaDeviceGetP2PAtomicCapabilities(capabilities, operations, 0, 0, 0)},
        {"an unknown operation", cudaDeviceGetHostAtomicCapabilities(capabilities, withUnknown, 2, 0),
         cudaDeviceGetP2PAtomicCapabilities(capabilities, withUnknown, 2, 0, 0)},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(r.host, cudaErrorInvalidValue) << r.what;
        EXPECT_EQ(r.peer, cudaErrorInvalidValue) << r.what;
    }
    EXPECT_EQ(cudaDeviceGetHostAtomicCapabilities(capabilities, operations, 1, 1), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaDeviceGetP2PAtomicCapabilities(capabilities, operations, 1, 0, 0), cudaErrorInvalidDevice)
        << "a device is no peer of its own";
    EXPECT_EQ(cudaDeviceGetP2PAtomicCapabilities(capabilities, operations, 1, 0, 1), cudaErrorInvalidDevice);
    EXPECT_EQ(capabilities[0], expected[0]) << "left as it was by the refusals";
    cudaGetLastError();
}

TEST(ErrorCodes, HaveTheRuntimesNamesAndMessages) {
    struct Code {
        cudaError_t code;
        const char* name;
        const char* message;
    };
    for (const Code c :
         {Code{cudaSuccess, "cudaSuccess", "no error"},
          Code{cudaErrorInvalidPitchValue, "cudaErrorInvalidPitchValue", "invalid pitch argument"},
          Code{cudaErrorUnsupportedLimit, "cudaErrorUnsupportedLimit", "limit is not supported on this architecture"},
          Code{cudaErrorAssert, "cudaErrorAssert", "device-side assert triggered"},
          Code{cudaErrorUnknown, "cudaErrorUnknown", "unknown error"}}) {
        EXPECT_STREQ(cudaGetErrorName(c.code), c.name);
        EXPECT_STREQ(cudaGetErrorString(c.code), c.message);
    }
    EXPECT_EQ(int{cudaErrorUnknown}, 999);
    EXPECT_STREQ(cudaGetErrorName(static_cast<cudaError_t>(10)), "unrecognized error code");
    EXPECT_STREQ(cudaGetErrorString(static_cast<cudaError_t>(10)), "unrecognized error code");
}

TEST(Versions, AreTheRuntimesThisStandInAnswersAs) {
    int driver = 0, runtime = 0;

    ASSERT_EQ(cudaDriverGetVersion(&driver), cudaSuccess);
    ASSERT_EQ(cudaRuntimeGetVersion(&runtime), cudaSuccess);

    EXPECT_EQ(runtime, CUDART_VERSION);
    EXPECT_GE(driver, runtime) << "a driver runs the runtimes no newer than itself";
    EXPECT_EQ(cudaRuntimeGetVersion(nullptr), cudaErrorInvalidValue);
    cudaGetLastError();
}

// Old programs' calls, which the build warns of (legacy_calls_test), do what their replacements do.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
TEST(LegacyCalls, RunAsTheirReplacements) {
    void* device = nullptr;
    std::size_t heap = 0;
    cudaFuncCache config = cudaFuncCachePreferNone;
    ASSERT_EQ(cudaMalloc(&device, 64), cudaSuccess);

    ASSERT_EQ(cudaThreadSetLimit(cudaLimitMallocHeapSize, std::size_t{1} << 20), cudaSuccess);
    ASSERT_EQ(cudaThreadGetLimit(&heap, cudaLimitMallocHeapSize), cudaSuccess);
    ASSERT_EQ(cudaThreadSetCacheConfig(cudaFuncCachePreferShared), cudaSuccess);
    ASSERT_EQ(cudaThreadGetCacheConfig(&config), cudaSuccess);
    ASSERT_EQ(cudaThreadSynchronize(), cudaSuccess);
    ASSERT_EQ(cudaThreadExit(), cudaSuccess);

    EXPECT_EQ(heap, std::size_t{1} << 20);
    EXPECT_EQ(config, cudaFuncCachePreferShared);
    EXPECT_EQ(host_stand_in::BytesInUse(), 0u) << "cudaThreadExit resets the device";
    EXPECT_EQ(cudaSetDoubleForDevice(nullptr), cudaErrorInvalidValue);
    cudaGetLastError();
}
#pragma GCC diagnostic pop

}  // namespace
