// Batches of copies, prefetches and discards: each part lands as the single call's would, a
// batch refused is refused whole (nothing of it done), and what a GPU refuses is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu_runtime/gpu_runtime.h"

namespace {

constexpr cudaMemLocation GPU{cudaMemLocationTypeDevice, 0}, HOST{cudaMemLocationTypeHost, 0};
const cudaMemcpyAttributes IN_STREAM_ORDER{cudaMemcpySrcAccessOrderStream, GPU, GPU, cudaMemcpyFlagDefault};

// A stream of its own, and device and managed storage for a batch.
class Batches : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(cudaStreamCreateWithFlags(&stream, cudaStreamNonBlocking), cudaSuccess);
        ASSERT_EQ(cudaMalloc(&device, 64), cudaSuccess);
        ASSERT_EQ(cudaMallocManaged(&managed, 256), cudaSuccess);
        ASSERT_EQ(cudaMemset(device, 0, 64), cudaSuccess);
        ASSERT_EQ(cudaMemset(managed, 0, 256), cudaSuccess);
    }
    void TearDown() override {
        cudaGetLastError();
        cudaFree(device);
        cudaFree(managed);
        cudaStreamDestroy(stream);
    }
    int LastPrefetch(std::size_t offset, std::size_t count) const {
        int location = 7;
        EXPECT_EQ(cudaMemRangeGetAttribute(&location, sizeof location, cudaMemRangeAttributeLastPrefetchLocation,
                                           managed + offset, count),
                  cudaSuccess);
        return location;
    }
    std::vector<unsigned char> Device() const {
        std::vector<unsigned char> bytes(64);
        EXPECT_EQ(cudaMemcpy(bytes.data(), device, 64, cudaMemcpyDeviceToHost), cudaSuccess);
        return bytes;
    }

    cudaStream_t stream = nullptr;
    unsigned char* device = nullptr;
    unsigned char* managed = nullptr;
};

TEST_F(Batches, CopiesLandWhereEachPairOfPointersSays) {
    unsigned char in[16], out[16] = {};
    for (int i = 0; i < 16; ++i) in[i] = static_cast<unsigned char>(100 + i);
    // Host to device, device to device, device to host, each by where its pointers are.
    void* dsts[] = {device, device + 32, out};
    const void* srcs[] = {in, device + 4, device + 32};
    const std::size_t sizes[] = {16, 8, 8};
    cudaMemcpyAttributes attrs[] = {IN_STREAM_ORDER, IN_STREAM_ORDER};
    attrs[1].srcAccessOrder = cudaMemcpySrcAccessOrderDuringApiCall;
    std::size_t firsts[] = {0, 2};

    ASSERT_EQ(cudaMemcpyBatchAsync(dsts, srcs, sizes, 3, attrs, firsts, 2, stream), cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);

    const std::vector<unsigned char> bytes = Device();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], 100 + i) << "device byte " << i;
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(bytes[32 + i], 104 + i) << "device byte " << 32 + i;
        EXPECT_EQ(out[i], 104 + i) << "host byte " << i;
    }
    EXPECT_EQ(out[8], 0) << "past the last copy";
}

// Each case spoils one part of a batch of two host-to-device copies; the first copy must not land.
struct CopyRefusal {
    const char* name;
    std::size_t count, numAttrs, firsts[2], secondSize;
    cudaMemcpySrcAccessOrder order;
    unsigned int flags;
    bool legacyStream;
    cudaError_t expected;
};

void PrintTo(const CopyRefusal& c, std::ostream* out) { *out << c.name; }

const CopyRefusal COPY_REFUSALS[] = {
    {"NoCopies", 0, 1, {0, 0}, 8, cudaMemcpySrcAccessOrderStream, 0, false, cudaErrorInvalidValue},
    {"NoAttributes", 2, 0, {0, 0}, 8, cudaMemcpySrcAccessOrderStream, 0, false, cudaErrorInvalidValue},
    {"MoreAttributesThanCopies", 2, 3, {0, 1}, 8, cudaMemcpySrcAccessOrderStream, 0, false, cudaErrorInvalidValue},
    {"FirstAttributesNotFromTheFirstCopy",
     2,
     1,
     {1, 0},
     8,
     cudaMemcpySrcAccessOrderStream,
     0,
     false,
     cudaErrorInvalidValue},
    {"AttributesNotRising", 2, 2, {0, 0}, 8, cudaMemcpySrcAccessOrderStream, 0, false, cudaErrorInvalidValue},
    {"AttributesPastTheCopies", 2, 2, {0, 2}, 8, cudaMemcpySrcAccessOrderStream, 0, false, cudaErrorInvalidValue},
    {"NoAccessOrder", 2, 1, {0, 0}, 8, cudaMemcpySrcAccessOrderInvalid, 0, false, cudaErrorInvalidValue},
    {"UnknownFlag", 2, 1, {0, 0}, 8, cudaMemcpySrcAccessOrderStream, 2, false, cudaErrorInvalidValue},
    {"SecondCopyPastItsAllocation", 2, 1, {0, 0}, 33, cudaMemcpySrcAccessOrderStream, 0, false, cudaErrorInvalidValue},
    {"TheLegacyStream", 2, 1, {0, 0}, 8, cudaMemcpySrcAccessOrderStream, 0, true, cudaErrorInvalidValue},
};

class CopyBatchRefusals : public Batches, public testing::WithParamInterface<CopyRefusal> {};

TEST_P(CopyBatchRefusals, MoveNoByte) {
    const CopyRefusal& c = GetParam();
    const unsigned char ones[64] = {1, 1, 1, 1, 1, 1, 1, 1};
    void* dsts[] = {device, device + 32};
    const void* srcs[] = {ones, ones};
    const std::size_t sizes[] = {8, c.secondSize};
    cudaMemcpyAttributes attrs[] = {IN_STREAM_ORDER, IN_STREAM_ORDER, IN_STREAM_ORDER};
    for (cudaMemcpyAttributes& a : attrs) a.srcAccessOrder = c.order, a.flags = c.flags;
    std::size_t firsts[] = {c.firsts[0], c.firsts[1], 1};

    const cudaError_t copied = cudaMemcpyBatchAsync(dsts, srcs, sizes, c.count, attrs, firsts, c.numAttrs,
                                                    c.legacyStream ? cudaStreamLegacy : stream);

    EXPECT_EQ(copied, c.expected) << cudaGetErrorName(copied);
    EXPECT_EQ(Device(), std::vector<unsigned char>(64, 0)) << "a byte moved";
}

INSTANTIATE_TEST_SUITE_P(Cases, CopyBatchRefusals, testing::ValuesIn(COPY_REFUSALS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Batches, ACopyBatchIsRefusedOnACapturingStream) {
    unsigned char in[8] = {};
    void* dsts[] = {device};
    const void* srcs[] = {in};
    const std::size_t sizes[] = {8};
    cudaMemcpyAttributes attrs[] = {IN_STREAM_ORDER};
    std::size_t firsts[] = {0};
    cudaGraph_t graph = nullptr;

    ASSERT_EQ(cudaStreamBeginCapture(stream, cudaStreamCaptureModeRelaxed), cudaSuccess);
    const cudaError_t copied = cudaMemcpyBatchAsync(dsts, srcs, sizes, 1, attrs, firsts, 1, stream);
    const cudaError_t ended = cudaStreamEndCapture(stream, &graph);

    EXPECT_EQ(copied, cudaErrorStreamCaptureUnsupported);
    EXPECT_EQ(ended, cudaErrorStreamCaptureInvalidated);
    EXPECT_EQ(graph, nullptr);
}

cudaMemcpy3DOperand Pointer(void* pointer, std::size_t rowLength, std::size_t layerHeight) {
    cudaMemcpy3DOperand operand{};
    operand.type = cudaMemcpyOperandTypePointer;
    operand.op.ptr.ptr = pointer;
    operand.op.ptr.rowLength = rowLength;
    operand.op.ptr.layerHeight = layerHeight;
    return operand;
}
cudaMemcpy3DOperand Array(cudaArray_t array, cudaOffset3D offset) {
    cudaMemcpy3DOperand operand{};
    operand.type = cudaMemcpyOperandTypeArray;
    operand.op.array.array = array;
    operand.op.array.offset = offset;
    return operand;
}
cudaMemcpy3DBatchOp Box(cudaMemcpy3DOperand source, cudaMemcpy3DOperand destination, cudaExtent extent) {
    return cudaMemcpy3DBatchOp{source, destination, extent, cudaMemcpySrcAccessOrderStream, 0};
}

// Host rows of 5 shorts into a 4 x 3 array of shorts at (1, 1), 2 x 2 of them; the array's
// 2 x 2 box back out into rows of 3 shorts; and bytes between two pointers, two layers of rows.
TEST_F(Batches, BoxesCountTheirArraysElementsOrBytes) {
    const cudaChannelFormatDesc format = cudaCreateChannelDesc<short>();
    cudaArray_t array = nullptr;
    ASSERT_EQ(cudaMallocArray(&array, &format, 4, 3), cudaSuccess);
    const std::vector<short> zeros(12, 0);
    ASSERT_EQ(cudaMemcpy2DToArray(array, 0, 0, zeros.data(), 8, 8, 3, cudaMemcpyHostToDevice), cudaSuccess);
    short rows[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, back[6] = {-1, -1, -1, -1, -1, -1};
    unsigned char layers[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, packed[8] = {};
    cudaMemcpy3DBatchOp ops[] = {
        Box(Pointer(rows, 5, 0), Array(array, {1, 1, 0}), make_cudaExtent(2, 2, 1)),
        Box(Pointer(layers, 3, 2), Pointer(packed, 0, 0), make_cudaExtent(2, 2, 2)),
    };
    ASSERT_EQ(cudaMemcpy3DBatchAsync(2, ops, 0, stream), cudaSuccess);
    cudaMemcpy3DBatchOp out[] = {Box(Array(array, {1, 1, 0}), Pointer(back, 3, 0), make_cudaExtent(2, 2, 1))};
    ASSERT_EQ(cudaMemcpy3DBatchAsync(1, out, 0, stream), cudaSuccess);
    std::vector<short> inArray(12);
    ASSERT_EQ(cudaMemcpy2DFromArray(inArray.data(), 8, array, 0, 0, 8, 3, cudaMemcpyDeviceToHost), cudaSuccess);
    cudaFreeArray(array);

    EXPECT_EQ(inArray, (std::vector<short>{0, 0, 0, 0, 0, 1, 2, 0, 0, 6, 7, 0}));
    EXPECT_EQ(std::vector<short>(back, back + 6), (std::vector<short>{1, 2, -1, 6, 7, -1}));
    EXPECT_EQ(std::vector<unsigned char>(packed, packed + 8), (std::vector<unsigned char>{1, 2, 4, 5, 7, 8, 10, 11}));
}

// Each spoils the second of two boxes into device storage; the first must not land.
TEST_F(Batches, ABoxBatchRefusedMovesNoByte) {
    unsigned char ones[64];
    std::memset(ones, 1, sizeof ones);
    const cudaChannelFormatDesc format = cudaCreateChannelDesc<int>();
    cudaArray_t array = nullptr;
    ASSERT_EQ(cudaMallocArray(&array, &format, 2, 2), cudaSuccess);
    const cudaMemcpy3DBatchOp first = Box(Pointer(ones, 0, 0), Pointer(device, 0, 0), make_cudaExtent(8, 1, 1));
    cudaMemcpy3DOperand unknown = Pointer(device + 16, 0, 0);
    unknown.type = static_cast<cudaMemcpy3DOperandType>(3);
    cudaMemcpy3DBatchOp flagged = Box(Pointer(ones, 0, 0), Pointer(device + 16, 0, 0), make_cudaExtent(8, 1, 1));
    flagged.flags = 4;
    struct Case {
        const char* what;
        cudaMemcpy3DBatchOp second;
        unsigned long long flags;
    };
    const Case cases[] = {
        {"an empty box", Box(Pointer(ones, 0, 0), Pointer(device + 16, 0, 0), make_cudaExtent(8, 0, 1)), 0},
        {"rows shorter than the box", Box(Pointer(ones, 4, 0), Pointer(device + 16, 0, 0), make_cudaExtent(8, 1, 1)),
         0},
        {"layers shorter than the box", Box(Pointer(ones, 0, 1), Pointer(device + 16, 0, 0), make_cudaExtent(4, 2, 2)),
         0},
        {"an operand of no type", Box(Pointer(ones, 0, 0), unknown, make_cudaExtent(8, 1, 1)), 0},
        {"a box past its allocation", Box(Pointer(ones, 0, 0), Pointer(device + 60, 0, 0), make_cudaExtent(8, 1, 1)),
         0},
        {"a box past its array", Box(Pointer(ones, 0, 0), Array(array, {1, 0, 0}), make_cudaExtent(2, 1, 1)), 0},
        {"an unknown flag of the box", flagged, 0},
        {"a flag of the batch", Box(Pointer(ones, 0, 0), Pointer(device + 16, 0, 0), make_cudaExtent(8, 1, 1)), 1},
    };

    for (const Case& c : cases) {
        cudaMemcpy3DBatchOp ops[] = {first, c.second};
        const cudaError_t copied = cudaMemcpy3DBatchAsync(2, ops, c.flags, stream);
        EXPECT_EQ(copied, cudaErrorInvalidValue) << c.what << ": " << cudaGetErrorName(copied);
        EXPECT_EQ(Device(), std::vector<unsigned char>(64, 0)) << c.what << ": a byte moved";
    }
    cudaFreeArray(array);
}

TEST_F(Batches, PrefetchesKeepEachRangesLocationFromItsRun) {
    void* ranges[] = {managed, managed + 64, managed + 128};
    std::size_t sizes[] = {64, 64, 64};
    cudaMemLocation locations[] = {GPU, HOST};
    std::size_t firsts[] = {0, 2};

    ASSERT_EQ(cudaMemPrefetchBatchAsync(ranges, sizes, 3, locations, firsts, 2, 0, stream), cudaSuccess);

    EXPECT_EQ(LastPrefetch(0, 128), 0);
    EXPECT_EQ(LastPrefetch(128, 64), cudaCpuDeviceId);
    EXPECT_EQ(LastPrefetch(64, 128), cudaInvalidDeviceId) << "two places";
    EXPECT_EQ(LastPrefetch(192, 64), cudaInvalidDeviceId) << "never prefetched";
}

TEST_F(Batches, PrefetchesAndDiscardsAreRefusedWhole) {
    void* ranges[] = {managed, device};
    std::size_t sizes[] = {64, 64}, firsts[] = {0, 1}, notRising[] = {0, 0};
    cudaMemLocation locations[] = {GPU, HOST}, otherDevice[] = {GPU, {cudaMemLocationTypeDevice, 1}};
    void* managedOnly[] = {managed, managed + 64};
    std::size_t pastTheEnd[] = {64, 256};
    struct Case {
        const char* what;
        cudaError_t result, expected;
    };
    const Case cases[] = {
        {"prefetch: a range not managed", cudaMemPrefetchBatchAsync(ranges, sizes, 2, locations, firsts, 2, 0, stream),
         cudaErrorInvalidValue},
        {"prefetch: past the allocation",
         cudaMemPrefetchBatchAsync(managedOnly, pastTheEnd, 2, locations, firsts, 2, 0, stream), cudaErrorInvalidValue},
        {"prefetch: another device",
         cudaMemPrefetchBatchAsync(managedOnly, sizes, 2, otherDevice, firsts, 2, 0, stream), cudaErrorInvalidDevice},
        {"prefetch: runs not rising",
         cudaMemPrefetchBatchAsync(managedOnly, sizes, 2, locations, notRising, 2, 0, stream), cudaErrorInvalidValue},
        {"prefetch: no locations", cudaMemPrefetchBatchAsync(managedOnly, sizes, 2, locations, firsts, 0, 0, stream),
         cudaErrorInvalidValue},
        {"prefetch: a flag", cudaMemPrefetchBatchAsync(managedOnly, sizes, 2, locations, firsts, 2, 1, stream),
         cudaErrorInvalidValue},
        {"discard: a range not managed", cudaMemDiscardBatchAsync(ranges, sizes, 2, 0, stream), cudaErrorInvalidValue},
        {"discard: no ranges", cudaMemDiscardBatchAsync(managedOnly, sizes, 0, 0, stream), cudaErrorInvalidValue},
        {"discard: a flag", cudaMemDiscardBatchAsync(managedOnly, sizes, 2, 1, stream), cudaErrorInvalidValue},
        {"discard and prefetch: another device",
         cudaMemDiscardAndPrefetchBatchAsync(managedOnly, sizes, 2, otherDevice, firsts, 2, 0, stream),
         cudaErrorInvalidDevice},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what << ": " << cudaGetErrorName(c.result);
    EXPECT_EQ(LastPrefetch(0, 64), cudaInvalidDeviceId) << "a refused batch prefetched";
    for (int i = 0; i < 128; ++i) ASSERT_EQ(managed[i], 0) << "a refused batch discarded byte " << i;
}

// A discarded range's floats read NaN until written; the other bytes keep theirs.
TEST_F(Batches, DiscardedRangesReadAsNaN) {
    auto* floats = reinterpret_cast<float*>(managed);
    for (int i = 0; i < 64; ++i) floats[i] = float(i);
    void* ranges[] = {floats + 4, floats + 40};
    std::size_t sizes[] = {4 * sizeof(float), 8 * sizeof(float)};
    cudaMemLocation locations[] = {GPU};
    std::size_t firsts[] = {0};

    ASSERT_EQ(cudaMemDiscardBatchAsync(ranges, sizes, 1, 0, stream), cudaSuccess);
    ASSERT_EQ(cudaMemDiscardAndPrefetchBatchAsync(ranges + 1, sizes + 1, 1, locations, firsts, 1, 0, stream),
              cudaSuccess);
    ASSERT_EQ(cudaStreamSynchronize(stream), cudaSuccess);

    for (int i = 0; i < 64; ++i) {
        const bool discarded = (i >= 4 && i < 8) || (i >= 40 && i < 48);
        if (discarded) {
            EXPECT_TRUE(std::isnan(floats[i])) << "float " << i << " is " << floats[i];
        } else {
            EXPECT_EQ(floats[i], float(i)) << "float " << i;
        }
    }
    EXPECT_EQ(LastPrefetch(160, 32), 0) << "prefetched as it was discarded";
    EXPECT_EQ(LastPrefetch(16, 16), cudaInvalidDeviceId) << "discarded alone";
}

}  // namespace
