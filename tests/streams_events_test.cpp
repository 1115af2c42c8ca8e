// The stand-in's streams, events, asynchronous and page-locked copies, managed memory and
// memset: work on a stream done in the order issued, events that time it, and a launch's
// failure reported again by the synchronisation after it, as on a GPU.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu_runtime/gpu_runtime.h"

namespace {

__global__ void Doubled(const int* in, int* out) { out[threadIdx.x] = 2 * in[threadIdx.x]; }

TEST(Streams, WorkOnAStreamIsDoneInOrderAndTimedByEvents) {
    constexpr int N = 64;
    int* pinned = nullptr;
    ASSERT_EQ(cudaMallocHost(reinterpret_cast<void**>(&pinned), N * sizeof(int)), cudaSuccess);
    for (int i = 0; i < N; ++i) pinned[i] = i;
    int *in = nullptr, *out = nullptr;
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&in), N * sizeof(int)), cudaSuccess);
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&out), N * sizeof(int)), cudaSuccess);
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaStreamCreateWithFlags(&stream, cudaStreamNonBlocking), cudaSuccess);
    cudaEvent_t start = nullptr, stop = nullptr;
    ASSERT_EQ(cudaEventCreate(&start), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&stop), cudaSuccess);

    ASSERT_EQ(cudaEventRecord(start, stream), cudaSuccess);
    ASSERT_EQ(cudaMemcpyAsync(in, pinned, N * sizeof(int), cudaMemcpyHostToDevice, stream), cudaSuccess);
    host_stand_in::ChevronLaunch<Doubled>(dim3(1), dim3(N), 0, stream)(in, out);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    ASSERT_EQ(cudaMemcpyAsync(pinned, out, N * sizeof(int), cudaMemcpyDeviceToHost, stream), cudaSuccess);
    ASSERT_EQ(cudaEventRecord(stop, stream), cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    ASSERT_EQ(cudaEventSynchronize(stop), cudaSuccess);

    for (int i = 0; i < N; ++i) ASSERT_EQ(pinned[i], 2 * i) << "element " << i;
    float forward = -1, backward = 1;
    ASSERT_EQ(cudaEventElapsedTime(&forward, start, stop), cudaSuccess);
    ASSERT_EQ(cudaEventElapsedTime(&backward, stop, start), cudaSuccess);
    EXPECT_GE(forward, 0.0f);
    EXPECT_EQ(backward, -forward) << "from the later event to the earlier one";
    EXPECT_EQ(cudaEventQuery(stop), cudaSuccess);
    EXPECT_EQ(cudaStreamQuery(stream), cudaSuccess);
    EXPECT_EQ(cudaEventDestroy(start), cudaSuccess);
    EXPECT_EQ(cudaEventDestroy(stop), cudaSuccess);
    EXPECT_EQ(cudaStreamDestroy(stream), cudaSuccess);
    EXPECT_EQ(cudaFreeHost(pinned), cudaSuccess);
    cudaFree(in);
    cudaFree(out);
}

__global__ void CountUp(int* values) { values[threadIdx.x] += int(threadIdx.x); }

TEST(Streams, ManagedMemoryIsReadAndWrittenByHostAndKernelAlike) {
    constexpr int N = 32;
    int* values = nullptr;
    ASSERT_EQ(cudaMallocManaged(reinterpret_cast<void**>(&values), N * sizeof(int)), cudaSuccess);
    ASSERT_EQ(cudaMemset(values, 0x01, N * sizeof(int)), cudaSuccess);  // each int 0x01010101

    ASSERT_EQ(LaunchKernel<CountUp>(dim3(1), dim3(N), values), cudaSuccess);
    ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);

    for (int i = 0; i < N; ++i) ASSERT_EQ(values[i], 0x01010101 + i) << "element " << i;
    std::vector<int> copied(N);
    ASSERT_EQ(cudaMemcpy(copied.data(), values, N * sizeof(int), cudaMemcpyDefault), cudaSuccess)
        << "a managed pointer is device storage to a copy that tells the direction itself";
    EXPECT_EQ(copied[5], 0x01010101 + 5);
    EXPECT_EQ(cudaMemcpy(copied.data(), values, N * sizeof(int) + 1, cudaMemcpyDefault), cudaErrorInvalidValue);
    cudaGetLastError();
    EXPECT_EQ(cudaFree(values), cudaSuccess);
}

__constant__ int constantTable[4];

TEST(Streams, SymbolsAreCopiedBothWays) {
    const int table[4] = {7, 8, 9, 10};
    int back[4] = {};

    ASSERT_EQ(cudaMemcpyToSymbolAsync(constantTable, table, sizeof table), cudaSuccess);
    ASSERT_EQ(cudaMemcpyFromSymbol(back, constantTable, 2 * sizeof(int), 2 * sizeof(int)), cudaSuccess);

    EXPECT_EQ(back[0], 9);
    EXPECT_EQ(back[1], 10);
    EXPECT_EQ(back[2], 0) << "a byte beyond the count was copied";
}

__global__ void WriteBefore(float* storage) { storage[-1] = 1.0f; }

__global__ void ReturnsBeforeABarrier() {
    if (threadIdx.x == 3) return;
    __syncthreads();
}

// The three ways to wait for the device; each reports a launch that failed as it ran.
struct Synchroniser {
    const char* name;
    cudaError_t (*wait)(cudaEvent_t recorded);
};
const Synchroniser SYNCHRONISERS[] = {
    {"cudaDeviceSynchronize", [](cudaEvent_t) { return cudaDeviceSynchronize(); }},
    {"cudaStreamSynchronize", [](cudaEvent_t) { return cudaStreamSynchronize(nullptr); }},
    {"cudaEventSynchronize", [](cudaEvent_t recorded) { return cudaEventSynchronize(recorded); }},
};

TEST(Streams, ThreadsThatPartWaysAreReportedOnceByTheNextSynchronisation) {
    cudaEvent_t recorded = nullptr;
    ASSERT_EQ(cudaEventCreate(&recorded), cudaSuccess);
    for (const Synchroniser& synchroniser : SYNCHRONISERS) {
        SCOPED_TRACE(synchroniser.name);
        testing::internal::CaptureStderr();
        EXPECT_EQ(LaunchKernel<ReturnsBeforeABarrier>(dim3(1), dim3(32)), cudaErrorLaunchFailure);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(cudaEventRecord(recorded), cudaSuccess);

        EXPECT_EQ(synchroniser.wait(recorded), cudaErrorLaunchFailure);
        EXPECT_EQ(synchroniser.wait(recorded), cudaSuccess) << "reported once";
        cudaGetLastError();
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(LaunchKernel<ReturnsBeforeABarrier>(dim3(1), dim3(32)), cudaErrorLaunchFailure);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(cudaGetLastError(), cudaErrorLaunchFailure);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess) << "read already by cudaGetLastError()";
    cudaEventDestroy(recorded);
}

TEST(Streams, AnIllegalAddressFailsEveryLaterCallUntilTheDeviceIsReset) {
    float* device = nullptr;
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&device), 64), cudaSuccess);
    cudaEvent_t recorded = nullptr;
    ASSERT_EQ(cudaEventCreate(&recorded), cudaSuccess);
    ASSERT_EQ(cudaEventRecord(recorded), cudaSuccess);
    testing::internal::CaptureStderr();
    EXPECT_EQ(LaunchKernel<WriteBefore>(dim3(1), dim3(1), device), cudaErrorIllegalAddress);
    testing::internal::GetCapturedStderr();
    float host[16] = {};
    void* more = nullptr;

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first" : "again");
        EXPECT_EQ(cudaGetLastError(), cudaErrorIllegalAddress);
        EXPECT_EQ(cudaPeekAtLastError(), cudaErrorIllegalAddress);
        for (const Synchroniser& synchroniser : SYNCHRONISERS) {
            EXPECT_EQ(synchroniser.wait(recorded), cudaErrorIllegalAddress) << synchroniser.name;
        }
        EXPECT_EQ(cudaMalloc(&more, 64), cudaErrorIllegalAddress);
        EXPECT_EQ(cudaMemcpy(host, device, sizeof host, cudaMemcpyDeviceToHost), cudaErrorIllegalAddress);
        EXPECT_EQ(cudaMemset(device, 0, sizeof host), cudaErrorIllegalAddress);
        EXPECT_EQ(
            LaunchKernel<Doubled>(dim3(1), dim3(1), reinterpret_cast<int*>(device), reinterpret_cast<int*>(device)),
            cudaErrorIllegalAddress);
    }
    EXPECT_EQ(cudaFree(device), cudaErrorIllegalAddress);
    EXPECT_EQ(host_stand_in::BytesInUse(), 0u) << "freed all the same";

    EXPECT_EQ(cudaDeviceReset(), cudaSuccess);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&more, 64), cudaSuccess);
    EXPECT_EQ(LaunchKernel<Doubled>(dim3(1), dim3(1), static_cast<int*>(more), static_cast<int*>(more)), cudaSuccess);
    cudaFree(more);
}

// What host work on a stream saw: the value in managed memory when it ran, or a callback's status.
struct HostLog {
    const int* watched;
    std::vector<int> seen;
};
void CUDART_CB SeeValue(void* log) {
    auto* l = static_cast<HostLog*>(log);
    l->seen.push_back(*l->watched);
}
void CUDART_CB SeeStatus(cudaStream_t, cudaError_t status, void* log) {
    static_cast<HostLog*>(log)->seen.push_back(int(status));
}

__global__ void SetTo(int* value, int to) { *value = to; }

TEST(StreamHostWork, RunsAfterTheWorkBeforeItAndBeforeTheWorkAfter) {
    int* managed = nullptr;
    cudaStream_t stream = nullptr;
    ASSERT_EQ(cudaMallocManaged(&managed, sizeof(int)), cudaSuccess);
    ASSERT_EQ(cudaStreamCreate(&stream), cudaSuccess);
    *managed = 0;
    HostLog log{managed, {}};

    host_stand_in::ChevronLaunch<SetTo>(dim3(1), dim3(1), 0, stream)(managed, 1);
    ASSERT_EQ(cudaLaunchHostFunc(stream, SeeValue, &log), cudaSuccess);
    ASSERT_EQ(cudaMemsetAsync(managed, 0, sizeof(int), stream), cudaSuccess);
    ASSERT_EQ(cudaStreamAddCallback(stream, SeeStatus, &log, 0), cudaSuccess);
    ASSERT_EQ(cudaLaunchHostFunc(stream, SeeValue, &log), cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
    const cudaError_t withFlags = cudaStreamAddCallback(stream, SeeStatus, &log, 1);
    const cudaError_t withoutFunction = cudaLaunchHostFunc(stream, nullptr, &log);
    cudaStreamDestroy(stream);
    const cudaError_t onDestroyed = cudaLaunchHostFunc(stream, SeeValue, &log);
    cudaGetLastError();
    cudaFree(managed);

    EXPECT_EQ(log.seen, (std::vector<int>{1, int(cudaSuccess), 0})) << "the kernel's 1, the status, the set's 0";
    EXPECT_EQ(withFlags, cudaErrorInvalidValue);
    EXPECT_EQ(withoutFunction, cudaErrorInvalidValue);
    EXPECT_EQ(onDestroyed, cudaErrorInvalidResourceHandle);
}

TEST(StreamHostWork, ACallbackIsToldOfALaunchThatFailedAsItRan) {
    float* device = nullptr;
    ASSERT_EQ(cudaMalloc(&device, 64), cudaSuccess);
    HostLog log{nullptr, {}};
    testing::internal::CaptureStderr();
    LaunchKernel<WriteBefore>(dim3(1), dim3(1), device);
    testing::internal::GetCapturedStderr();

    ASSERT_EQ(cudaStreamAddCallback(nullptr, SeeStatus, &log, 0), cudaSuccess);
    const cudaError_t synchronised = cudaDeviceSynchronize();
    cudaDeviceReset();  // the illegal address is sticky: only a reset clears it (and frees device)

    EXPECT_EQ(log.seen, std::vector<int>{int(cudaErrorIllegalAddress)});
    EXPECT_EQ(synchronised, cudaErrorIllegalAddress) << "the callback leaves the failure to be reported";
}

TEST(Streams, TheRuntimesSpecialStreamsTakeWork) {
    int* data = nullptr;
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&data), 4 * sizeof(int)), cudaSuccess);
    for (cudaStream_t stream : {cudaStreamPerThread, cudaStreamLegacy}) {
        SCOPED_TRACE(stream == cudaStreamPerThread ? "cudaStreamPerThread" : "cudaStreamLegacy");
        int back[4] = {1, 2, 3, 4};

        ASSERT_EQ(cudaMemcpyAsync(data, back, sizeof back, cudaMemcpyHostToDevice, stream), cudaSuccess);
        host_stand_in::ChevronLaunch<Doubled>(dim3(1), dim3(4), 0, stream)(data, data);
        EXPECT_EQ(cudaGetLastError(), cudaSuccess);
        EXPECT_EQ(cudaStreamSynchronize(stream), cudaSuccess);
        ASSERT_EQ(cudaMemcpy(back, data, sizeof back, cudaMemcpyDeviceToHost), cudaSuccess);

        EXPECT_EQ(back[3], 8);
    }
    cudaFree(data);
}

TEST(Streams, PriorityAndFlagsAreKeptWithinTheDevicesRange) {
    int least = -1, greatest = -1, priority = -1;
    unsigned int flags = 0;
    cudaStream_t stream = nullptr;

    ASSERT_EQ(cudaDeviceGetStreamPriorityRange(&least, &greatest), cudaSuccess);
    ASSERT_EQ(cudaStreamCreateWithPriority(&stream, cudaStreamNonBlocking, -5), cudaSuccess);
    ASSERT_EQ(cudaStreamGetPriority(stream, &priority), cudaSuccess);
    ASSERT_EQ(cudaStreamGetFlags(stream, &flags), cudaSuccess);
    cudaStreamDestroy(stream);

    EXPECT_LE(greatest, priority);
    EXPECT_GE(least, priority) << "a priority outside the range is taken as its nearest end";
    EXPECT_EQ(flags, cudaStreamNonBlocking);
    EXPECT_EQ(cudaStreamGetFlags(stream, &flags), cudaErrorInvalidResourceHandle);
    ASSERT_EQ(cudaStreamGetFlags(cudaStreamPerThread, &flags), cudaSuccess);
    EXPECT_EQ(flags, cudaStreamDefault);
    cudaGetLastError();
}

// A stream's attributes steer nothing on a CPU, but are checked as a GPU checks them, read back
// as set, and copied to another stream.
TEST(Streams, AttributesAreCheckedKeptAndCopied) {
    cudaStream_t set = nullptr, copy = nullptr;
    ASSERT_EQ(cudaStreamCreate(&set), cudaSuccess);
    ASSERT_EQ(cudaStreamCreate(&copy), cudaSuccess);
    int bytes[64] = {};
    cudaStreamAttrValue window{}, policy{}, read{};
    window.accessPolicyWindow = {bytes, sizeof bytes, 0.5f, cudaAccessPropertyPersisting, cudaAccessPropertyStreaming};
    policy.syncPolicy = cudaSyncPolicySpin;

    ASSERT_EQ(cudaStreamSetAttribute(set, cudaStreamAttributeAccessPolicyWindow, &window), cudaSuccess);
    ASSERT_EQ(cudaStreamSetAttribute(set, cudaStreamAttributeSynchronizationPolicy, &policy), cudaSuccess);
    ASSERT_EQ(cudaStreamCopyAttributes(copy, set), cudaSuccess);
    ASSERT_EQ(cudaStreamGetAttribute(copy, cudaStreamAttributeAccessPolicyWindow, &read), cudaSuccess);
    EXPECT_EQ(read.accessPolicyWindow.base_ptr, bytes);
    EXPECT_EQ(read.accessPolicyWindow.num_bytes, sizeof bytes);
    EXPECT_EQ(read.accessPolicyWindow.hitRatio, 0.5f);
    EXPECT_EQ(read.accessPolicyWindow.missProp, cudaAccessPropertyStreaming);
    ASSERT_EQ(cudaStreamGetAttribute(copy, cudaStreamAttributeSynchronizationPolicy, &read), cudaSuccess);
    EXPECT_EQ(read.syncPolicy, cudaSyncPolicySpin);
    ASSERT_EQ(cudaStreamGetAttribute(nullptr, cudaStreamAttributeSynchronizationPolicy, &read), cudaSuccess);
    EXPECT_EQ(read.syncPolicy, cudaSyncPolicyAuto) << "the default stream's own";
    ASSERT_EQ(cudaStreamGetAttribute(set, cudaStreamAttributePriority, &read), cudaSuccess);
    EXPECT_EQ(read.priority, 0);

    cudaStreamAttrValue tooHigh = window;
    tooHigh.accessPolicyWindow.hitRatio = 1.5f;
    EXPECT_EQ(cudaStreamSetAttribute(set, cudaStreamAttributeAccessPolicyWindow, &tooHigh), cudaErrorInvalidValue);
    EXPECT_EQ(cudaStreamSetAttribute(set, cudaLaunchAttributeCooperative, &policy), cudaErrorInvalidValue)
        << "a launch's attribute alone";
    ASSERT_EQ(cudaStreamGetAttribute(set, cudaStreamAttributeAccessPolicyWindow, &read), cudaSuccess);
    EXPECT_EQ(read.accessPolicyWindow.hitRatio, 0.5f) << "a refused value leaves the attribute as it was";
    cudaStreamDestroy(copy);
    EXPECT_EQ(cudaStreamCopyAttributes(copy, set), cudaErrorInvalidResourceHandle);
    EXPECT_EQ(cudaStreamGetAttribute(copy, cudaStreamAttributePriority, &read), cudaErrorInvalidResourceHandle);
    cudaStreamDestroy(set);
    cudaGetLastError();
}

TEST(StreamOrderedMemory, TheDefaultPoolCountsItsUse) {
    cudaMemPool_t pool = nullptr;
    ASSERT_EQ(cudaDeviceGetDefaultMemPool(&pool, 0), cudaSuccess);
    std::uint64_t zero = 0, threshold = UINT64_MAX, used = 0, afterFree = 1, highAfterFree = 0, highReset = 1,
                  readThreshold = 0;
    ASSERT_EQ(cudaMemPoolSetAttribute(pool, cudaMemPoolAttrUsedMemHigh, &zero), cudaSuccess);
    ASSERT_EQ(cudaMemPoolSetAttribute(pool, cudaMemPoolAttrReleaseThreshold, &threshold), cudaSuccess);
    float* device = nullptr;

    ASSERT_EQ(cudaMallocAsync(&device, 1000, nullptr), cudaSuccess);
    ASSERT_EQ(cudaMemsetAsync(device, 0, 1000, nullptr), cudaSuccess) << "device storage";
    ASSERT_EQ(cudaMemPoolGetAttribute(pool, cudaMemPoolAttrUsedMemCurrent, &used), cudaSuccess);
    ASSERT_EQ(cudaFreeAsync(device, nullptr), cudaSuccess);
    ASSERT_EQ(cudaMemPoolGetAttribute(pool, cudaMemPoolAttrUsedMemCurrent, &afterFree), cudaSuccess);
    ASSERT_EQ(cudaMemPoolGetAttribute(pool, cudaMemPoolAttrUsedMemHigh, &highAfterFree), cudaSuccess);
    ASSERT_EQ(cudaMemPoolSetAttribute(pool, cudaMemPoolAttrUsedMemHigh, &zero), cudaSuccess);
    ASSERT_EQ(cudaMemPoolGetAttribute(pool, cudaMemPoolAttrUsedMemHigh, &highReset), cudaSuccess);
    ASSERT_EQ(cudaMemPoolGetAttribute(pool, cudaMemPoolAttrReleaseThreshold, &readThreshold), cudaSuccess);

    EXPECT_EQ(used, 1000u);
    EXPECT_EQ(afterFree, 0u);
    EXPECT_EQ(highAfterFree, 1000u);
    EXPECT_EQ(highReset, 0u);
    EXPECT_EQ(readThreshold, UINT64_MAX);
    EXPECT_EQ(cudaMemPoolSetAttribute(pool, cudaMemPoolAttrUsedMemCurrent, &zero), cudaErrorInvalidValue)
        << "read only";
    EXPECT_EQ(cudaMemPoolSetAttribute(pool, cudaMemPoolAttrUsedMemHigh, &threshold), cudaErrorInvalidValue)
        << "a high mark is only started again";
    EXPECT_EQ(cudaFreeAsync(device, nullptr), cudaErrorInvalidValue) << "freed already";
    EXPECT_EQ(cudaMallocFromPoolAsync(&device, 64, nullptr, nullptr), cudaErrorInvalidValue) << "not a pool";
    cudaGetLastError();
}

}  // namespace
