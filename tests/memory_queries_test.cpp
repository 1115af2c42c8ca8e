// Memory beyond the copies: host memory registered and mapped into kernels, what the runtime
// says of a pointer, a __device__ variable's address used as device storage, and prefetches and
// advice, checked as a GPU checks them and read back as a range's attributes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gpu_runtime/gpu_runtime.h"

namespace {

__global__ void AddIndex(int* values) { values[threadIdx.x] += int(threadIdx.x); }

TEST(RegisteredHostMemory, IsReachedByKernelsThroughItsDevicePointer) {
    std::vector<int> host(32, 10);
    int* mapped = nullptr;

    ASSERT_EQ(cudaHostRegister(host.data(), host.size() * sizeof(int), cudaHostRegisterMapped), cudaSuccess);
    ASSERT_EQ(cudaHostGetDevicePointer(&mapped, host.data(), 0), cudaSuccess);
    ASSERT_EQ(LaunchKernel<AddIndex>(dim3(1), dim3(32), mapped), cudaSuccess);
    unsigned int flags = 0;
    ASSERT_EQ(cudaHostGetFlags(&flags, host.data() + 5), cudaSuccess);
    const cudaError_t again = cudaHostRegister(host.data() + 8, 4, 0);
    const cudaError_t freedAsPinned = cudaFreeHost(host.data());
    ASSERT_EQ(cudaHostUnregister(host.data()), cudaSuccess);
    const cudaError_t afterUnregister = cudaHostGetDevicePointer(&mapped, host.data(), 0);
    const cudaError_t unregisteredTwice = cudaHostUnregister(host.data());
    cudaGetLastError();

    for (int i = 0; i < 32; ++i) ASSERT_EQ(host[i], 10 + i) << "element " << i;
    EXPECT_EQ(flags, cudaHostRegisterMapped);
    EXPECT_EQ(again, cudaErrorHostMemoryAlreadyRegistered);
    EXPECT_EQ(freedAsPinned, cudaErrorInvalidValue) << "the program's own memory";
    EXPECT_EQ(afterUnregister, cudaErrorInvalidValue);
    EXPECT_EQ(unregisteredTwice, cudaErrorHostMemoryNotRegistered);
    EXPECT_EQ(cudaHostRegister(host.data(), 16, cudaHostRegisterIoMemory), cudaErrorNotSupported);
    cudaGetLastError();
}

TEST(PointerAttributes, NameWhereEachKindOfMemoryLives) {
    char *device = nullptr, *managed = nullptr, *pinned = nullptr;
    char registered[64] = {}, plain[64] = {};
    ASSERT_EQ(cudaMalloc(&device, 64), cudaSuccess);
    ASSERT_EQ(cudaMallocManaged(&managed, 64), cudaSuccess);
    ASSERT_EQ(cudaMallocHost(&pinned, 64), cudaSuccess);
    ASSERT_EQ(cudaHostRegister(registered, sizeof registered, 0), cudaSuccess);
    struct Case {
        const char* name;
        const void* pointer;
        cudaMemoryType type;
        int device;
        const void* devicePointer;
        const void* hostPointer;
    };
    const Case cases[] = {
        {"device, inside", device + 10, cudaMemoryTypeDevice, 0, device + 10, nullptr},
        {"managed", managed, cudaMemoryTypeManaged, 0, managed, managed},
        {"page-locked", pinned + 63, cudaMemoryTypeHost, 0, pinned + 63, pinned + 63},
        {"registered", registered, cudaMemoryTypeHost, 0, registered, registered},
        {"the program's own", plain, cudaMemoryTypeUnregistered, cudaInvalidDeviceId, nullptr, nullptr},
        {"one past a device allocation", device + 64, cudaMemoryTypeUnregistered, cudaInvalidDeviceId, nullptr,
         nullptr},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cudaPointerAttributes a{};
        ASSERT_EQ(cudaPointerGetAttributes(&a, c.pointer), cudaSuccess);
        EXPECT_EQ(a.type, c.type);
        EXPECT_EQ(a.device, c.device);
        EXPECT_EQ(a.devicePointer, c.devicePointer);
        EXPECT_EQ(a.hostPointer, c.hostPointer);
    }
    cudaHostUnregister(registered);
    cudaFree(device);
    cudaFree(managed);
    cudaFreeHost(pinned);
}

__device__ int deviceCounts[4];

__global__ void CountThreads(int* counts) { atomicAdd(&counts[threadIdx.x % 4], 1); }

TEST(SymbolAddress, IsDeviceStorageForCopiesSetsAndKernels) {
    int* counts = nullptr;
    std::size_t size = 0;
    int host[4] = {};

    ASSERT_EQ(cudaGetSymbolAddress(reinterpret_cast<void**>(&counts), deviceCounts), cudaSuccess);
    ASSERT_EQ(cudaGetSymbolSize(&size, deviceCounts), cudaSuccess);
    ASSERT_EQ(cudaMemset(counts, 0, size), cudaSuccess);
    ASSERT_EQ(LaunchKernel<CountThreads>(dim3(2), dim3(64), counts), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(host, counts, sizeof host, cudaMemcpyDeviceToHost), cudaSuccess);

    EXPECT_EQ(size, sizeof deviceCounts);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(host[k], 32) << "count " << k;
    EXPECT_EQ(cudaMemset(counts, 0, size + 1), cudaErrorInvalidValue) << "past the variable";
    cudaGetLastError();
}

TEST(PrefetchAndAdvice, AreCheckedAsAGpuChecksThem) {
    float *managed = nullptr, *device = nullptr;
    ASSERT_EQ(cudaMallocManaged(&managed, 256), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&device, 256), cudaSuccess);
    const cudaMemLocation gpu{cudaMemLocationTypeDevice, 0}, host{cudaMemLocationTypeHost, 0},
        other{cudaMemLocationTypeDevice, 1};

    EXPECT_EQ(cudaMemPrefetchAsync(managed, 256, gpu, 0, nullptr), cudaSuccess);
    EXPECT_EQ(cudaMemPrefetchAsync(managed + 8, 128, host, 0), cudaSuccess);
    EXPECT_EQ(cudaMemAdvise(managed, 256, cudaMemAdviseSetReadMostly, other), cudaSuccess) << "takes no place";
    EXPECT_EQ(cudaMemAdvise(managed, 256, cudaMemAdviseSetPreferredLocation, gpu), cudaSuccess);
    EXPECT_EQ(cudaMemPrefetchAsync(device, 256, gpu, 0), cudaErrorInvalidValue) << "not managed";
    EXPECT_EQ(cudaMemPrefetchAsync(managed, 257, gpu, 0), cudaErrorInvalidValue) << "past the allocation";
    EXPECT_EQ(cudaMemPrefetchAsync(managed, 256, other, 0), cudaErrorInvalidDevice);
    EXPECT_EQ(cudaMemAdvise(managed, 256, cudaMemAdviseSetAccessedBy, other), cudaErrorInvalidDevice);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    EXPECT_EQ(cudaMemPrefetchAsync(managed, 256, cudaCpuDeviceId), cudaSuccess) << "the form before CUDA 13";
    EXPECT_EQ(cudaMemAdvise(managed, 256, cudaMemAdviseSetAccessedBy, 1), cudaErrorInvalidDevice);
#pragma GCC diagnostic pop
    cudaGetLastError();
    cudaFree(managed);
    cudaFree(device);
}

// A managed range's attributes after the advice and prefetches below, as a GPU answers them
// (a flag only if set for the whole range, a place only if the whole range has that one); and
// the sizes and ranges a GPU refuses.
struct RangeQuery {
    const char* name;
    cudaMemRangeAttribute attribute;
    std::size_t dataSize;
    std::size_t offset, count;  // of the range, within a managed allocation of 256 bytes
    cudaError_t error;
    std::vector<int> values;  // the ints written, when the query succeeds
};

constexpr int NONE = cudaInvalidDeviceId, HOST = cudaCpuDeviceId;
const RangeQuery RANGE_QUERIES[] = {
    {"ReadMostly", cudaMemRangeAttributeReadMostly, sizeof(int), 0, 192, cudaSuccess, {1}},
    {"ReadMostlyUnsetInPart", cudaMemRangeAttributeReadMostly, sizeof(int), 128, 128, cudaSuccess, {0}},
    {"PreferredDevice", cudaMemRangeAttributePreferredLocation, sizeof(int), 0, 128, cudaSuccess, {0}},
    {"PreferredHost", cudaMemRangeAttributePreferredLocation, sizeof(int), 128, 64, cudaSuccess, {HOST}},
    {"PreferredTwoPlaces", cudaMemRangeAttributePreferredLocation, sizeof(int), 120, 16, cudaSuccess, {NONE}},
    {"PreferredNowhere", cudaMemRangeAttributePreferredLocation, sizeof(int), 192, 64, cudaSuccess, {NONE}},
    {"PreferredType",
     cudaMemRangeAttributePreferredLocationType,
     sizeof(int),
     128,
     64,
     cudaSuccess,
     {cudaMemLocationTypeHost}},
    {"PreferredTypeInPart",
     cudaMemRangeAttributePreferredLocationType,
     sizeof(int),
     128,
     128,
     cudaSuccess,
     {cudaMemLocationTypeInvalid}},
    {"PreferredId", cudaMemRangeAttributePreferredLocationId, sizeof(int), 0, 64, cudaSuccess, {0}},
    {"AccessedByBoth", cudaMemRangeAttributeAccessedBy, 3 * sizeof(int), 64, 64, cudaSuccess, {0, HOST, NONE}},
    {"AccessedByTheDeviceAlone", cudaMemRangeAttributeAccessedBy, 2 * sizeof(int), 0, 256, cudaSuccess, {0, NONE}},
    {"AccessedByInOneInt", cudaMemRangeAttributeAccessedBy, sizeof(int), 64, 64, cudaSuccess, {0}},
    {"LastPrefetch", cudaMemRangeAttributeLastPrefetchLocation, sizeof(int), 16, 48, cudaSuccess, {0}},
    {"LastPrefetchInPart", cudaMemRangeAttributeLastPrefetchLocation, sizeof(int), 0, 65, cudaSuccess, {NONE}},
    {"LastPrefetchType",
     cudaMemRangeAttributeLastPrefetchLocationType,
     sizeof(int),
     0,
     64,
     cudaSuccess,
     {cudaMemLocationTypeDevice}},
    {"NeverPrefetchedId", cudaMemRangeAttributeLastPrefetchLocationId, sizeof(int), 64, 4, cudaSuccess, {NONE}},
    {"ReadMostlyInTwoInts", cudaMemRangeAttributeReadMostly, 2 * sizeof(int), 0, 256, cudaErrorInvalidValue, {}},
    {"AccessedByInPartOfAnInt", cudaMemRangeAttributeAccessedBy, 6, 0, 256, cudaErrorInvalidValue, {}},
    {"PastTheAllocation", cudaMemRangeAttributeReadMostly, sizeof(int), 8, 256, cudaErrorInvalidValue, {}},
    {"NoSuchAttribute", static_cast<cudaMemRangeAttribute>(9), sizeof(int), 0, 256, cudaErrorInvalidValue, {}},
};

void PrintTo(const RangeQuery& c, std::ostream* out) { *out << c.name; }

class RangeAttributes : public testing::TestWithParam<RangeQuery> {};

TEST_P(RangeAttributes, AreThoseTheAdviceAndPrefetchesLeft) {
    const RangeQuery& query = GetParam();
    unsigned char* managed = nullptr;
    ASSERT_EQ(cudaMallocManaged(&managed, 256), cudaSuccess);
    const cudaMemLocation gpu{cudaMemLocationTypeDevice, 0}, host{cudaMemLocationTypeHost, 0};
    // Read-mostly but for the last quarter; preferred on the device, then on the host, then
    // nowhere; accessed by the device throughout and by the host in the second quarter;
    // prefetched to the device in the first.
    ASSERT_EQ(cudaMemAdvise(managed, 256, cudaMemAdviseSetReadMostly, gpu), cudaSuccess);
    ASSERT_EQ(cudaMemAdvise(managed + 192, 64, cudaMemAdviseUnsetReadMostly, gpu), cudaSuccess);
    ASSERT_EQ(cudaMemAdvise(managed, 256, cudaMemAdviseSetPreferredLocation, gpu), cudaSuccess);
    ASSERT_EQ(cudaMemAdvise(managed + 128, 128, cudaMemAdviseSetPreferredLocation, host), cudaSuccess);
    ASSERT_EQ(cudaMemAdvise(managed + 192, 64, cudaMemAdviseUnsetPreferredLocation, host), cudaSuccess);
    ASSERT_EQ(cudaMemAdvise(managed, 256, cudaMemAdviseSetAccessedBy, gpu), cudaSuccess);
    ASSERT_EQ(cudaMemAdvise(managed, 192, cudaMemAdviseSetAccessedBy, host), cudaSuccess);
    ASSERT_EQ(cudaMemAdvise(managed + 128, 128, cudaMemAdviseUnsetAccessedBy, host), cudaSuccess);
    ASSERT_EQ(cudaMemAdvise(managed, 64, cudaMemAdviseUnsetAccessedBy, host), cudaSuccess);
    ASSERT_EQ(cudaMemPrefetchAsync(managed, 64, gpu, 0, nullptr), cudaSuccess);
    int data[4] = {7, 7, 7, 7};

    const cudaError_t error =
        cudaMemRangeGetAttribute(data, query.dataSize, query.attribute, managed + query.offset, query.count);

    EXPECT_EQ(error, query.error);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(data[i], i < query.values.size() ? query.values[i] : 7) << "int " << i;
    }
    cudaGetLastError();
    cudaFree(managed);
}

INSTANTIATE_TEST_SUITE_P(Managed, RangeAttributes, testing::ValuesIn(RANGE_QUERIES),
                         [](const testing::TestParamInfo<RangeQuery>& info) { return info.param.name; });

TEST(RangeAttributes, SeveralAtOnceStopAtTheFirstRefused) {
    float *managed = nullptr, *device = nullptr;
    ASSERT_EQ(cudaMallocManaged(&managed, 256), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&device, 256), cudaSuccess);
    int readMostly = 7, preferred = 7, accessedBy[2] = {7, 7};
    void* data[] = {&readMostly, &preferred, accessedBy};
    std::size_t sizes[] = {sizeof readMostly, sizeof preferred, sizeof accessedBy};
    cudaMemRangeAttribute attributes[] = {cudaMemRangeAttributeReadMostly, cudaMemRangeAttributePreferredLocation,
                                          cudaMemRangeAttributeAccessedBy};

    ASSERT_EQ(cudaMemRangeGetAttributes(data, sizes, attributes, 3, managed, 256), cudaSuccess);
    EXPECT_EQ(readMostly, 0);
    EXPECT_EQ(preferred, cudaInvalidDeviceId);
    EXPECT_EQ(accessedBy[1], cudaInvalidDeviceId);
    EXPECT_EQ(cudaMemRangeGetAttributes(data, sizes, attributes, 3, device, 256), cudaErrorInvalidValue)
        << "not managed";
    EXPECT_EQ(cudaMemRangeGetAttributes(data, sizes, attributes, 0, managed, 256), cudaErrorInvalidValue);
    cudaGetLastError();
    cudaFree(managed);
    cudaFree(device);
}

}  // namespace
