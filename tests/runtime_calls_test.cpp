// Our host stand-in for the GPU runtime: storage, copies (constant memory and device to device
// included), launches, what it refuses, and the guard zones that catch a kernel's reads and
// writes just outside an allocation.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/gpu_runtime/gpu_runtime.h"
#include "platform/gpu_runtime/host_stand_in/host_stand_in.h"

namespace {

// BytesInUse covers the whole process, so the test compares against a starting value, not zero. An
// allocation of 48 bytes must add exactly 48: padding and guard zones stay out of the count.
TEST(HostRuntime, StorageIsCountedAndSeparate) {
    const std::size_t before = host_stand_in::BytesInUse();
    void* device = nullptr;

    ASSERT_EQ(cudaMalloc(&device, 48), cudaSuccess);
    EXPECT_NE(device, nullptr);
    EXPECT_EQ(host_stand_in::BytesInUse(), before + 48);
    ASSERT_EQ(cudaFree(device), cudaSuccess);

    EXPECT_EQ(host_stand_in::BytesInUse(), before);
}

// The two copies have different lengths on purpose. 12 bytes go up over 16 zeros and 14 come back
// into a buffer of 0xEE, so bytes 0 to 11 hold the source, 12 and 13 hold zeros, and 14 and 15
// keep 0xEE.
TEST(HostRuntime, CopiesMoveExactlyTheBytesAsked) {
    void* device = nullptr;
    ASSERT_EQ(cudaMalloc(&device, 16), cudaSuccess);
    const unsigned char source[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    unsigned char back[16];
    std::memset(back, 0xEE, sizeof back);
    // Clearing the storage first gives bytes 12 and 13 a known value; without it the checks below
    // would read whatever the allocation happened to hold.
    std::vector<unsigned char> zeros(16, 0);
    ASSERT_EQ(cudaMemcpy(device, zeros.data(), 16, cudaMemcpyHostToDevice), cudaSuccess);

    ASSERT_EQ(cudaMemcpy(device, source, 12, cudaMemcpyHostToDevice), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(back, device, 14, cudaMemcpyDeviceToHost), cudaSuccess);

    for (int i = 0; i < 12; ++i) EXPECT_EQ(back[i], source[i]) << i;
    // A zero here shows that the upload stopped after 12 bytes, since source[12] is 13 and
    // source[13] is 14.
    EXPECT_EQ(back[12], 0);
    EXPECT_EQ(back[13], 0);
    EXPECT_EQ(back[14], 0xEE) << "a byte beyond the count was copied";
    cudaFree(device);
}

TEST(HostRuntime, RefusesWhatAGpuWouldRefuse) {
    void* device = nullptr;
    ASSERT_EQ(cudaMalloc(&device, 16), cudaSuccess);
    float host[8] = {};
    // The cast builds a copy kind that has no enumerator, which the enum type would not otherwise
    // accept from an int.
    const auto kind = [](int k) { return static_cast<cudaMemcpyKind>(k); };
    // Each result is that of a call made while the table is being initialised, so the calls have
    // finished, in the order written, before the loop looks at the first one.
    struct Case {
        const char* what;
        cudaError_t result, expected;
    };
    // The allocation has 16 bytes: 20 from its start is too many, and so is 12 from byte 8, which
    // would end at byte 20. A copy of 0 bytes succeeds even with null pointers, yet an unknown
    // kind is refused at size 0 too, so the kind has to be checked before an empty copy returns
    // early.
    const Case cases[] = {
        {"null pointer out", cudaMalloc(nullptr, 4), cudaErrorInvalidValue},
        {"null source with a size", cudaMemcpy(device, nullptr, 4, cudaMemcpyHostToDevice), cudaErrorInvalidValue},
        {"null destination with a size", cudaMemcpy(nullptr, device, 4, cudaMemcpyDeviceToHost), cudaErrorInvalidValue},
        {"unknown copy kind", cudaMemcpy(device, host, 4, kind(7)), cudaErrorInvalidMemcpyDirection},
        {"beyond the allocation", cudaMemcpy(device, host, 20, cudaMemcpyHostToDevice), cudaErrorInvalidValue},
        {"from inside the allocation past its end",
         cudaMemcpy(static_cast<char*>(device) + 8, host, 12, cudaMemcpyHostToDevice), cudaErrorInvalidValue},
        {"device to device into host memory", cudaMemcpy(host, device, 4, cudaMemcpyDeviceToDevice),
         cudaErrorInvalidValue},
        {"an empty copy of an unknown kind", cudaMemcpy(device, host, 0, kind(7)), cudaErrorInvalidMemcpyDirection},
        {"host pointer as device", cudaMemcpy(host, host + 4, 4, cudaMemcpyHostToDevice), cudaErrorInvalidValue},
        {"free of a host pointer", cudaFree(host), cudaErrorInvalidValue},
        {"empty copy", cudaMemcpy(nullptr, nullptr, 0, cudaMemcpyHostToDevice), cudaSuccess},
        {"free of null", cudaFree(nullptr), cudaSuccess},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result, c.expected);
    }
    // The refused calls leave an error behind; reading it here resets it, so a later test does not
    // find it.
    cudaGetLastError();
    cudaFree(device);
}

// The limit applies to the total in use, not to one allocation. With 100 bytes of room, a request
// for 101 fails and one for 100 succeeds, which also shows that the failed request was not
// counted.
TEST(HostRuntime, OutOfMemoryBeyondTheLimit) {
    const std::size_t limit = host_stand_in::MemoryLimit();
    // Adding to the current use leaves exactly 100 bytes free, whatever is still allocated at this
    // point.
    host_stand_in::SetMemoryLimit(host_stand_in::BytesInUse() + 100);
    void* device = nullptr;

    EXPECT_EQ(cudaMalloc(&device, 101), cudaErrorMemoryAllocation);
    EXPECT_EQ(cudaGetLastError(), cudaErrorMemoryAllocation);
    EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "reading the last error resets it";
    EXPECT_STREQ(cudaGetErrorString(cudaErrorMemoryAllocation), "out of memory");
    EXPECT_EQ(cudaMalloc(&device, 100), cudaSuccess) << "an allocation that fits the limit exactly";
    cudaFree(device);
    // The limit is shared by the whole process and has to be put back. The checks above are
    // EXPECT, not ASSERT, so a failure among them still reaches this line.
    host_stand_in::SetMemoryLimit(limit);
}

// Records every (block, thread) index a launch runs.
struct Seen {
    // Guards the members below, because threads of the launch may record at the same time.
    std::mutex mutex;
    // Block x, y, z, then thread x, y, z. A multiset keeps duplicates, so a thread that ran twice
    // counts 2, where a set would hide it.
    std::multiset<std::tuple<unsigned, unsigned, unsigned, unsigned, unsigned, unsigned>> indices;
    // Overwritten by each recording thread with the sizes it sees; the values left are those of
    // the last one.
    dim3 grid, block;
};

__global__ void RecordIndices(Seen* seen) {
    const std::lock_guard lock(seen->mutex);
    seen->indices.emplace(blockIdx.x, blockIdx.y, blockIdx.z, threadIdx.x, threadIdx.y, threadIdx.z);
    seen->grid = gridDim;
    seen->block = blockDim;
}

// 3 x 2 x 2 blocks of 4 x 2 x 3 threads make 12 x 24 = 288 records. The total and the loops are
// needed together: the loops find each expected index once, and the total leaves no room for an
// index outside the ranges.
TEST(HostRuntime, LaunchRunsEveryThreadOfTheGridOnce) {
    Seen seen;
    // The block's three sizes differ, as do the grid's x and z, so mixing up those axes would
    // produce indices that the loops do not expect.
    const dim3 grid(3, 2, 2), block(4, 2, 3);

    // The records are read straight after this call with no synchronising call between, so the
    // launch must have finished when it returns.
    ASSERT_EQ(LaunchKernel<RecordIndices>(grid, block, &seen), cudaSuccess);

    EXPECT_EQ(seen.indices.size(), 3u * 2 * 2 * 4 * 2 * 3);
    for (unsigned bz = 0; bz < 2; ++bz)
        for (unsigned by = 0; by < 2; ++by)
            for (unsigned bx = 0; bx < 3; ++bx)
                for (unsigned tz = 0; tz < 3; ++tz)
                    for (unsigned ty = 0; ty < 2; ++ty)
                        for (unsigned tx = 0; tx < 4; ++tx) ASSERT_EQ(seen.indices.count({bx, by, bz, tx, ty, tz}), 1u);
    EXPECT_EQ(seen.grid.x * seen.grid.y * seen.grid.z, 12u);
    EXPECT_EQ(seen.block.x * seen.block.y * seen.block.z, 24u);
}

// Copies in[offset] for each offset to out, one thread each.
__global__ void ReadAt(const float* in, const long* offsets, float* out) {
    // The offset is signed and goes unchecked, so a caller can aim before the start of in as well
    // as past its end. Both offsets and out need an element for each thread of the block.
    out[threadIdx.x] = in[offsets[threadIdx.x]];
}

__global__ void WriteAt(float* storage, long offset) { storage[offset] = 1.0f; }

// The allocation is 400 bytes. The offsets run from element -100 to element 199, so the guard
// zones must reach at least the allocation's own size, 400 bytes, on either side. Reading there
// gives NaN but does not fail the launch, unlike the writes in the next test.
TEST(HostRuntime, AllocationsAreAlignedAndReadAsNaNJustOutsideThem) {
    constexpr long COUNT = 100;
    float* device = nullptr;
    ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&device), COUNT * sizeof(float)), cudaSuccess);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(device) % 256, 0u);
    const std::vector<long> offsets = {-COUNT, -2, -1, COUNT, COUNT + 1, 2 * COUNT - 1};
    // Starting from 0 and not NaN means that a thread which did not run, or did not store its
    // value, fails the check.
    std::vector<float> out(offsets.size(), 0.0f);

    // One block with a thread for each offset. The offsets and the results stay in host vectors;
    // device is the one pointer here that comes from cudaMalloc.
    ASSERT_EQ(LaunchKernel<ReadAt>(dim3(1), dim3(offsets.size()), device, offsets.data(), out.data()), cudaSuccess);

    for (std::size_t i = 0; i < offsets.size(); ++i)
        EXPECT_TRUE(std::isnan(out[i])) << "offset " << offsets[i] << " read " << out[i];
    cudaFree(device);
}

// Covers the same distance on both sides as the read test: the offsets are elements -100, -1, 100
// and 199, that is bytes -400, -4, 400 and 796. Each round makes its own allocation, because the
// error it provokes ends in a device reset.
TEST(HostRuntime, AWriteJustOutsideAnAllocationFailsTheLaunch) {
    constexpr long COUNT = 100;
    for (const long offset : {-COUNT, -1L, COUNT, 2 * COUNT - 1}) {
        SCOPED_TRACE(testing::Message() << "offset " << offset);
        float* device = nullptr;
        ASSERT_EQ(cudaMalloc(reinterpret_cast<void**>(&device), COUNT * sizeof(float)), cudaSuccess);
        // A write to the last valid element, 99, must pass first. This shows that the failure
        // below comes from the offset and not from writing near the end.
        ASSERT_EQ(LaunchKernel<WriteAt>(dim3(1), dim3(1), device, COUNT - 1), cudaSuccess);
        // Capturing starts after the valid launch, so the text compared below belongs to the
        // failing launch alone. The capture has to be ended by GetCapturedStderr before another
        // one can start.
        testing::internal::CaptureStderr();
        EXPECT_EQ(LaunchKernel<WriteAt>(dim3(1), dim3(1), device, offset), cudaErrorIllegalAddress);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(cudaGetLastError(), cudaErrorIllegalAddress);
        // The message gives the position in bytes from the start of the allocation, negative when
        // before it: offset -1 is reported as byte -4, offset 100 as byte 400.
        EXPECT_EQ(said,
                  "device: a write at byte " + std::to_string(offset * 4) + " of a device allocation of 400 bytes\n");
        cudaDeviceReset();  // the error is sticky, as on a GPU
    }
    EXPECT_STREQ(cudaGetErrorString(cudaErrorIllegalAddress), "an illegal memory access was encountered");
}

// The upper limits are tested one step past their edge where a single size sets them: 1025
// threads, depth 65, grid sizes of 65536. 32 x 33 = 1056 shows that the thread limit applies to
// the product, since neither size is too large alone.
TEST(HostRuntime, RefusesInvalidLaunchConfigurations) {
    // Unlike the tables of results elsewhere, this one holds arguments; the launch happens inside
    // the loop, so its error can be examined before the next launch.
    struct Case {
        const char* what;
        dim3 grid, block;
    };
    // Axes left out of a dim3 are 1, so dim3(0, 1) is empty because of its x alone, and dim3(32,
    // 0) because of its y.
    for (const Case& c : {Case{"empty grid", dim3(0, 1), dim3(32)}, Case{"empty block", dim3(1), dim3(32, 0)},
                          Case{"1025 threads", dim3(1), dim3(1025)}, Case{"32 x 33 threads", dim3(1), dim3(32, 33)},
                          Case{"block deeper than 64", dim3(1), dim3(1, 1, 65)},
                          Case{"grid taller than 65535", dim3(1, 65536), dim3(1)},
                          Case{"grid deeper than 65535", dim3(1, 1, 65536), dim3(1)}}) {
        SCOPED_TRACE(c.what);
        // A fresh record for each case, so that threads run by one case cannot show up in another.
        Seen seen;
        EXPECT_EQ(LaunchKernel<RecordIndices>(c.grid, c.block, &seen), cudaErrorInvalidConfiguration);
        EXPECT_TRUE(seen.indices.empty()) << "a refused launch ran threads";
        // The order matters: peeking must leave the error in place for the first cudaGetLastError,
        // which returns it and resets it for the second.
        EXPECT_EQ(cudaPeekAtLastError(), cudaErrorInvalidConfiguration) << "the launch left its error";
        EXPECT_EQ(cudaGetLastError(), cudaErrorInvalidConfiguration) << "the launch left its error";
        EXPECT_EQ(cudaGetLastError(), cudaSuccess) << "reading the last error resets it";
    }
    Seen seen;
    // Exactly 1024 threads is still accepted, which pins the limit between this launch and the
    // refused 1025.
    EXPECT_EQ(LaunchKernel<RecordIndices>(dim3(1), dim3(1024), &seen), cudaSuccess);
}

// 8 floats, 32 bytes: the size that the counts and offsets of the symbol copies are checked
// against.
__constant__ float constantWeights[8];

// Indexes with the thread's x alone, so the block may have at most 8 threads and out needs room
// for one float from each.
__global__ void ReadConstants(float* out) { out[threadIdx.x] = constantWeights[threadIdx.x]; }

// Three copies overlap in the symbol, and a launch then reads the outcome. The first stores 1 to
// 8, the second puts 1, 2 into elements 6 and 7, and the third puts the device's element 4, which
// is 5, into element 0. That gives 5, 2, 3, 4, 5, 6, 1, 2.
TEST(HostRuntime, ConstantMemoryFromTheHostAndFromTheDevice) {
    const float weights[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    void* device = nullptr;
    ASSERT_EQ(cudaMalloc(&device, sizeof weights), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(device, weights, sizeof weights, cudaMemcpyHostToDevice), cudaSuccess);
    std::vector<float> out(8);

    ASSERT_EQ(cudaMemcpyToSymbol(constantWeights, weights, sizeof weights), cudaSuccess);
    // The count comes before the offset, and both are in bytes: 8 bytes at byte 24 fill the symbol
    // exactly to its end.
    ASSERT_EQ(cudaMemcpyToSymbol(constantWeights, weights, 2 * sizeof(float), 6 * sizeof(float)), cudaSuccess);
    // The kind has to be given, because the source is device memory; the host only computes the
    // address and does not read through it.
    ASSERT_EQ(cudaMemcpyToSymbol(constantWeights, static_cast<float*>(device) + 4, sizeof(float), 0,
                                 cudaMemcpyDeviceToDevice),
              cudaSuccess);
    ASSERT_EQ(LaunchKernel<ReadConstants>(dim3(1), dim3(8), out.data()), cudaSuccess);

    EXPECT_EQ(out, (std::vector<float>{5, 2, 3, 4, 5, 6, 1, 2}));
    // The offset counts towards the end: 32 bytes from byte 4 would reach byte 36 of 32. The next
    // check narrows this to a single byte, 31 from byte 2 reaching byte 33.
    EXPECT_EQ(cudaMemcpyToSymbol(constantWeights, weights, sizeof weights, sizeof(float)), cudaErrorInvalidValue)
        << "a count and offset beyond the symbol";
    EXPECT_EQ(cudaMemcpyToSymbol(constantWeights, weights, sizeof weights - 1, 2), cudaErrorInvalidValue)
        << "one byte past the symbol";
    EXPECT_EQ(cudaMemcpyToSymbol(constantWeights, weights, sizeof(float), 0, cudaMemcpyDeviceToDevice),
              cudaErrorInvalidValue)
        << "a host source for a device-to-device copy";
    EXPECT_EQ(cudaMemcpyToSymbol(constantWeights, weights, sizeof(float), 0, cudaMemcpyDeviceToHost),
              cudaErrorInvalidMemcpyDirection);
    cudaGetLastError();
    cudaFree(device);
}

// The bytes travel from the host to a, from a to b and back to the host. No source byte is 0 and
// back starts as zeros, so a byte lost on the way shows up in the comparison.
TEST(HostRuntime, DeviceToDeviceCopies) {
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ(cudaMalloc(&a, 16), cudaSuccess);
    ASSERT_EQ(cudaMalloc(&b, 16), cudaSuccess);
    const unsigned char source[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    unsigned char back[16] = {};
    ASSERT_EQ(cudaMemcpy(a, source, 16, cudaMemcpyHostToDevice), cudaSuccess);

    ASSERT_EQ(cudaMemcpy(b, a, 16, cudaMemcpyDeviceToDevice), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(back, b, 16, cudaMemcpyDeviceToHost), cudaSuccess);

    EXPECT_EQ(std::vector<unsigned char>(back, back + 16), std::vector<unsigned char>(source, source + 16));
    // Both ends must be device memory for this kind. The next check asks for 17 bytes where both
    // allocations have 16.
    EXPECT_EQ(cudaMemcpy(b, source, 16, cudaMemcpyDeviceToDevice), cudaErrorInvalidValue) << "a host source";
    EXPECT_EQ(cudaMemcpy(b, a, 17, cudaMemcpyDeviceToDevice), cudaErrorInvalidValue) << "beyond the allocation";
    cudaGetLastError();
    cudaFree(a);
    cudaFree(b);
}

// As CUDA code writes them: the address of a typed pointer, and the flags passed on.
TEST(HostRuntime, AllocationsTakeTheAddressOfAnyPointer) {
    // Taken before the four allocations and compared twice: once while they exist and once after
    // they are freed.
    const std::size_t before = host_stand_in::BytesInUse();
    float* device = nullptr;
    double* managed = nullptr;
    int* pinned = nullptr;
    const unsigned char* mapped = nullptr;
    short* refused = nullptr;

    ASSERT_EQ(cudaMalloc(&device, 4 * sizeof(float)), cudaSuccess);
    ASSERT_EQ(cudaMallocManaged(&managed, sizeof(double)), cudaSuccess);
    ASSERT_EQ(cudaMallocHost(&pinned, 2 * sizeof(int)), cudaSuccess);
    ASSERT_EQ(cudaHostAlloc(&mapped, 8, cudaHostAllocMapped), cudaSuccess);
    // The result is kept and checked later, so that the error can be cleared at once.
    const cudaError_t unknownFlags = cudaMallocHost(&refused, 8, 0x80);
    cudaGetLastError();

    // Device and managed memory count, 16 + 8 = 24 bytes; the two page-locked host allocations do
    // not.
    EXPECT_EQ(host_stand_in::BytesInUse(), before + 4 * sizeof(float) + sizeof(double));
    EXPECT_NE(pinned, nullptr);
    EXPECT_NE(mapped, nullptr);
    EXPECT_EQ(unknownFlags, cudaErrorInvalidValue) << "cudaMallocHost's flags are not those given";
    // The refused call left the pointer at the null it was given beforehand.
    EXPECT_EQ(refused, nullptr);
    *managed = 2.5;  // the host reaches managed memory directly
    const float values[4] = {1, 2, 3, 4};
    float back[4] = {};
    ASSERT_EQ(cudaMemcpy(device, values, sizeof values, cudaMemcpyHostToDevice), cudaSuccess);
    ASSERT_EQ(cudaMemcpy(back, device, sizeof back, cudaMemcpyDeviceToHost), cudaSuccess);
    EXPECT_EQ(back[3], 4.0f);
    EXPECT_EQ(cudaFree(device), cudaSuccess);
    EXPECT_EQ(cudaFree(managed), cudaSuccess);
    EXPECT_EQ(cudaFreeHost(pinned), cudaSuccess);
    // The cast drops the const of the pointed-to type, because cudaFreeHost takes a plain void
    // pointer.
    EXPECT_EQ(cudaFreeHost(const_cast<unsigned char*>(mapped)), cudaSuccess);
    EXPECT_EQ(host_stand_in::BytesInUse(), before);
}

// Each code's name is its enumerator's spelling, as CHECK macros print it.
TEST(HostRuntime, ErrorNamesAreTheEnumerators) {
// The # operator turns the argument into text as it is spelled, so value and name cannot drift
// apart. Naming the pair type gives the braced list in the loop a single element type, which it
// needs to be deduced.
#define NAMED(code) std::pair<cudaError_t, const char*>(code, #code)
    for (const auto& [code, name] :
         {NAMED(cudaSuccess), NAMED(cudaErrorInvalidValue), NAMED(cudaErrorMemoryAllocation),
          NAMED(cudaErrorInvalidConfiguration), NAMED(cudaErrorInvalidSymbol), NAMED(cudaErrorInvalidDevicePointer),
          NAMED(cudaErrorInvalidMemcpyDirection), NAMED(cudaErrorInvalidDeviceFunction), NAMED(cudaErrorInvalidDevice),
          NAMED(cudaErrorInvalidResourceHandle), NAMED(cudaErrorNotReady), NAMED(cudaErrorIllegalAddress),
          NAMED(cudaErrorLaunchOutOfResources), NAMED(cudaErrorLaunchFailure)}) {
        EXPECT_STREQ(cudaGetErrorName(code), name) << "code " << int(code);
    }
#undef NAMED
    // A value outside the enumerators gets a fixed text and not a null pointer, so it can be
    // printed like the others.
    EXPECT_STREQ(cudaGetErrorName(static_cast<cudaError_t>(12345)), "unrecognized error code");
}

// An empty kernel for the calls that need some kernel to act on but whose outcome does not depend
// on what it does.
__global__ void Nothing() {}

// Each call with a handle, a size, a kind or a device that a GPU refuses, and the error it gives.
TEST(HostRuntime, EveryCallRefusesWhatAGpuRefuses) {
    void* device = nullptr;
    ASSERT_EQ(cudaMalloc(&device, 16), cudaSuccess);
    // The handle is kept after the stream is destroyed. A null handle would not serve, since null
    // stands for the default stream.
    cudaStream_t destroyedStream = nullptr;
    ASSERT_EQ(cudaStreamCreate(&destroyedStream), cudaSuccess);
    ASSERT_EQ(cudaStreamDestroy(destroyedStream), cudaSuccess);
    // Four states of an event: destroyed, created but not recorded, recorded without timing, and
    // recorded with timing. The elapsed-time cases pair them with the valid one, so that a single
    // end is at fault.
    cudaEvent_t destroyedEvent = nullptr, unrecorded = nullptr, untimed = nullptr, recorded = nullptr;
    ASSERT_EQ(cudaEventCreate(&destroyedEvent), cudaSuccess);
    ASSERT_EQ(cudaEventDestroy(destroyedEvent), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&unrecorded), cudaSuccess);
    ASSERT_EQ(cudaEventCreateWithFlags(&untimed, cudaEventDisableTiming), cudaSuccess);
    // Recorded like the valid event, so that what sets it apart in the elapsed-time case is its
    // missing timing.
    ASSERT_EQ(cudaEventRecord(untimed), cudaSuccess);
    ASSERT_EQ(cudaEventCreate(&recorded), cudaSuccess);
    ASSERT_EQ(cudaEventRecord(recorded), cudaSuccess);
    float host[8] = {};
    float milliseconds = 0;
    int value = 0;
    cudaDeviceProp properties{};
    void* pointer = nullptr;
    cudaStream_t stream = nullptr;
    cudaEvent_t event = nullptr;
    const auto kind = [](int k) { return static_cast<cudaMemcpyKind>(k); };
    struct Case {
        const char* what;
        cudaError_t result, expected;
    };
    // The calls run in the order written. The edges are close: 17 of 16 bytes; 4 bytes from byte
    // 29 of a 32-byte symbol, ending at 33; 48 KiB plus 1. Synchronising an unrecorded event
    // succeeds. The launch reports through the last error, hence the comma expression; the case
    // before it leaves cudaErrorInvalidValue, so a launch that set no error would not match.
    const Case cases[] = {
        {"memset of a host pointer", cudaMemset(host, 0, 4), cudaErrorInvalidValue},
        {"memset past the allocation", cudaMemset(device, 0, 17), cudaErrorInvalidValue},
        {"asynchronous copy on a destroyed stream",
         cudaMemcpyAsync(device, host, 4, cudaMemcpyHostToDevice, destroyedStream), cudaErrorInvalidResourceHandle},
        {"asynchronous copy of an unknown kind", cudaMemcpyAsync(device, host, 4, kind(9)),
         cudaErrorInvalidMemcpyDirection},
        {"copy from a symbol past its end", cudaMemcpyFromSymbol(host, constantWeights, 4, sizeof constantWeights - 3),
         cudaErrorInvalidValue},
        {"copy from a symbol to the host as device to device",
         cudaMemcpyFromSymbol(host, constantWeights, 4, 0, cudaMemcpyDeviceToDevice), cudaErrorInvalidValue},
        {"copy from a symbol, host to device",
         cudaMemcpyFromSymbol(host, constantWeights, 4, 0, cudaMemcpyHostToDevice), cudaErrorInvalidMemcpyDirection},
        {"asynchronous copy to a symbol on a destroyed stream",
         cudaMemcpyToSymbolAsync(constantWeights, host, 4, 0, cudaMemcpyHostToDevice, destroyedStream),
         cudaErrorInvalidResourceHandle},
        {"page-locked allocation with unknown flags", cudaHostAlloc(&pointer, 16, 0x80), cudaErrorInvalidValue},
        {"page-locked free of other host memory", cudaFreeHost(host), cudaErrorInvalidValue},
        {"page-locked free of device memory", cudaFreeHost(device), cudaErrorInvalidValue},
        {"managed allocation of 0 bytes", cudaMallocManaged(&pointer, 0), cudaErrorInvalidValue},
        {"managed allocation with unknown flags", cudaMallocManaged(&pointer, 16, 4), cudaErrorInvalidValue},
        {"stream made with unknown flags", cudaStreamCreateWithFlags(&stream, 4), cudaErrorInvalidValue},
        {"stream made into null", cudaStreamCreate(nullptr), cudaErrorInvalidValue},
        {"destroyed stream destroyed again", cudaStreamDestroy(destroyedStream), cudaErrorInvalidResourceHandle},
        {"default stream destroyed", cudaStreamDestroy(nullptr), cudaErrorInvalidResourceHandle},
        {"destroyed stream synchronised", cudaStreamSynchronize(destroyedStream), cudaErrorInvalidResourceHandle},
        {"stream waiting for a destroyed event", cudaStreamWaitEvent(nullptr, destroyedEvent),
         cudaErrorInvalidResourceHandle},
        {"event made with unknown flags", cudaEventCreateWithFlags(&event, 0x40), cudaErrorInvalidValue},
        {"event made with unknown flags, C++ form", cudaEventCreate(&event, 0x40), cudaErrorInvalidValue},
        {"interprocess event with timing", cudaEventCreateWithFlags(&event, cudaEventInterprocess),
         cudaErrorInvalidValue},
        {"destroyed event recorded", cudaEventRecord(destroyedEvent), cudaErrorInvalidResourceHandle},
        {"event recorded on a destroyed stream", cudaEventRecord(recorded, destroyedStream),
         cudaErrorInvalidResourceHandle},
        {"destroyed event synchronised", cudaEventSynchronize(destroyedEvent), cudaErrorInvalidResourceHandle},
        {"unrecorded event synchronised", cudaEventSynchronize(unrecorded), cudaSuccess},
        {"elapsed time into null", cudaEventElapsedTime(nullptr, recorded, recorded), cudaErrorInvalidValue},
        {"elapsed time from an unrecorded event", cudaEventElapsedTime(&milliseconds, unrecorded, recorded),
         cudaErrorInvalidResourceHandle},
        {"elapsed time of an event without timing", cudaEventElapsedTime(&milliseconds, recorded, untimed),
         cudaErrorInvalidResourceHandle},
        {"elapsed time to a destroyed event", cudaEventElapsedTime(&milliseconds, recorded, destroyedEvent),
         cudaErrorInvalidResourceHandle},
        {"device 1 set", cudaSetDevice(1), cudaErrorInvalidDevice},
        {"device -1 described", cudaGetDeviceProperties(&properties, -1), cudaErrorInvalidDevice},
        {"properties into null", cudaGetDeviceProperties(nullptr, 0), cudaErrorInvalidValue},
        {"attribute of device 1", cudaDeviceGetAttribute(&value, cudaDevAttrWarpSize, 1), cudaErrorInvalidDevice},
        {"unknown attribute", cudaDeviceGetAttribute(&value, static_cast<cudaDeviceAttr>(9999), 0),
         cudaErrorInvalidValue},
        {"current device into null", cudaGetDevice(nullptr), cudaErrorInvalidValue},
        {"attribute of no kernel",
         cudaFuncSetAttribute(static_cast<const void*>(nullptr), cudaFuncAttributeMaxDynamicSharedMemorySize, 0),
         cudaErrorInvalidDeviceFunction},
        {"dynamic shared memory beyond the block's",
         cudaFuncSetAttribute(Nothing, cudaFuncAttributeMaxDynamicSharedMemorySize, 48 * 1024 + 1),
         cudaErrorInvalidValue},
        {"a carveout above 100 percent",
         cudaFuncSetAttribute(Nothing, cudaFuncAttributePreferredSharedMemoryCarveout, 101), cudaErrorInvalidValue},
        {"occupancy into null", cudaOccupancyMaxPotentialBlockSize(nullptr, &value, Nothing), cudaErrorInvalidValue},
        {"launch on a destroyed stream",
         (host_stand_in::ChevronLaunch<Nothing>(dim3(1), dim3(1), 0, destroyedStream)(), cudaGetLastError()),
         cudaErrorInvalidResourceHandle},
    };
    // The trace names the case, since a failure here points to this loop and not to the call in
    // the table.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result, c.expected) << cudaGetErrorString(c.result);
    }
    cudaGetLastError();
    // These three must outlive the table, which uses them; destroying them also shows that the
    // refused calls left them valid. The event destroyed during the setup is left out.
    for (cudaEvent_t made : {unrecorded, untimed, recorded}) EXPECT_EQ(cudaEventDestroy(made), cudaSuccess);
    cudaFree(device);
}

}  // namespace
