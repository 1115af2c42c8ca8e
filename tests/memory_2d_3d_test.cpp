// Pitched storage and the copies and sets of rectangles and boxes: at odd pitches, rows land
// where their pitch puts them, the bytes between rows stay as they were, and what runs past an
// allocation is refused before a byte moves.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "platform/gpu_runtime/gpu_runtime.h"

namespace {

// A byte that tells its place: row r, column c of slice z.
unsigned char Mark(std::size_t z, std::size_t r, std::size_t c) {
    return static_cast<unsigned char>(z * 97 + r * 31 + c);
}

constexpr unsigned char UNTOUCHED = 0xA5;

// Where a rectangle's byte differs from the mark of its place, or a byte outside it from UNTOUCHED.
std::string FirstWrong(const std::vector<unsigned char>& bytes, std::size_t pitch, std::size_t width,
                       std::size_t height, std::size_t columnOffset = 0, std::size_t rowOffset = 0) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::size_t r = i / pitch, c = i % pitch;
        const bool inside = r >= rowOffset && r < rowOffset + height && c >= columnOffset && c < columnOffset + width;
        const unsigned char expected = inside ? Mark(0, r - rowOffset, c - columnOffset) : UNTOUCHED;
        if (bytes[i] != expected) {
            return "byte " + std::to_string(i) + " (row " + std::to_string(r) + ", column " + std::to_string(c) +
                   ") is " + std::to_string(bytes[i]) + ", not " + std::to_string(expected);
        }
    }
    return "";
}

TEST(PitchedMemory, RoundTripsARectangleBetweenOddHostPitches) {
    constexpr std::size_t width = 1000, height = 7, hostPitch = 1003, backPitch = 1017;
    std::vector<unsigned char> host(hostPitch * height, UNTOUCHED), back(backPitch * height, UNTOUCHED);
    for (std::size_t r = 0; r < height; ++r)
        for (std::size_t c = 0; c < width; ++c) host[r * hostPitch + c] = Mark(0, r, c);
    void* device = nullptr;
    std::size_t pitch = 0;

    ASSERT_EQ(cudaMallocPitch(&device, &pitch, width, height), cudaSuccess);
    ASSERT_EQ(cudaMemset2D(device, pitch, UNTOUCHED, pitch, height), cudaSuccess);
    ASSERT_EQ(cudaMemcpy2D(device, pitch, host.data(), hostPitch, width, height, cudaMemcpyHostToDevice), cudaSuccess);
    std::vector<unsigned char> whole(pitch * height);
    ASSERT_EQ(cudaMemcpy(whole.data(), device, whole.size(), cudaMemcpyDeviceToHost), cudaSuccess);
    ASSERT_EQ(cudaMemcpy2D(back.data(), backPitch, device, pitch, width, height, cudaMemcpyDefault), cudaSuccess);
    cudaFree(device);

    EXPECT_EQ(pitch, 1024u) << "the width rounded up to 512 bytes, as a GPU's pitch";
    EXPECT_EQ(FirstWrong(whole, pitch, width, height), "") << "on the device, at pitch " << pitch;
    EXPECT_EQ(FirstWrong(back, backPitch, width, height), "") << "back on the host";
}

TEST(PitchedMemory, CopiesAndSetsASubRectangleWithinTheDevice) {
    constexpr std::size_t width = 5, height = 3, column = 3, row = 2;
    void *source = nullptr, *destination = nullptr;
    std::size_t pitch = 0, destinationPitch = 0;
    ASSERT_EQ(cudaMallocPitch(&source, &pitch, 64, 8), cudaSuccess);
    ASSERT_EQ(cudaMallocPitch(&destination, &destinationPitch, 64, 8), cudaSuccess);
    std::vector<unsigned char> marks(pitch * height);
    for (std::size_t r = 0; r < height; ++r)
        for (std::size_t c = 0; c < width; ++c) marks[r * pitch + c] = Mark(0, r, c);
    ASSERT_EQ(cudaMemcpy(source, marks.data(), marks.size(), cudaMemcpyHostToDevice), cudaSuccess);
    ASSERT_EQ(cudaMemset2D(destination, destinationPitch, UNTOUCHED, 64, 8), cudaSuccess);

    auto* at = static_cast<unsigned char*>(destination) + row * destinationPitch + column;
    ASSERT_EQ(cudaMemcpy2DAsync(at, destinationPitch, source, pitch, width, height, cudaMemcpyDeviceToDevice, nullptr),
              cudaSuccess);
    std::vector<unsigned char> result(destinationPitch * 8);
    ASSERT_EQ(cudaMemcpy(result.data(), destination, result.size(), cudaMemcpyDeviceToHost), cudaSuccess);
    cudaFree(source);
    cudaFree(destination);

    // The first 64 bytes of each row, which the set filled, hold the copy at its offset.
    std::vector<unsigned char> inRows;
    for (std::size_t r = 0; r < 8; ++r)
        inRows.insert(inRows.end(), result.begin() + r * destinationPitch, result.begin() + r * destinationPitch + 64);
    EXPECT_EQ(FirstWrong(inRows, 64, width, height, column, row), "");
}

struct Refusal {
    const char* name;
    std::size_t destinationPitch, sourcePitch, width, height, offset;  // offset: bytes into the allocation
    cudaMemcpyKind kind;
    cudaError_t expected;
};

void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }

// Into a pitched allocation of 8 rows of 100 bytes (its pitch 512), from host storage of 4 KiB.
const Refusal REFUSALS[] = {
    {"PitchNarrowerThanTheWidth", 512, 99, 100, 2, 0, cudaMemcpyHostToDevice, cudaErrorInvalidPitchValue},
    {"RowsPastTheAllocation", 512, 100, 100, 2, 7 * 512, cudaMemcpyHostToDevice, cudaErrorInvalidValue},
    {"LastRowsEndPastTheAllocation", 512, 100, 100, 8, 450, cudaMemcpyHostToDevice, cudaErrorInvalidValue},
    {"NotACopyKind", 512, 100, 100, 2, 0, static_cast<cudaMemcpyKind>(7), cudaErrorInvalidMemcpyDirection},
    {"HostStorageNamedAsDevice", 512, 100, 100, 2, 0, cudaMemcpyDeviceToDevice, cudaErrorInvalidValue},
    {"NoRows", 512, 100, 100, 0, 7 * 512, cudaMemcpyHostToDevice, cudaSuccess},
};

class PitchedCopy : public testing::TestWithParam<Refusal> {};

TEST_P(PitchedCopy, IsRefusedWholeBeforeAByteMoves) {
    const Refusal& c = GetParam();
    std::vector<unsigned char> host(4096, 1);
    void* device = nullptr;
    std::size_t pitch = 0;
    ASSERT_EQ(cudaMallocPitch(&device, &pitch, 100, 8), cudaSuccess);
    ASSERT_EQ(cudaMemset(device, 0, pitch * 8), cudaSuccess);

    auto* at = static_cast<unsigned char*>(device) + c.offset;
    const cudaError_t copied =
        cudaMemcpy2D(at, c.destinationPitch, host.data(), c.sourcePitch, c.width, c.height, c.kind);
    const cudaError_t last = cudaGetLastError();
    std::vector<unsigned char> after(pitch * 8);
    ASSERT_EQ(cudaMemcpy(after.data(), device, after.size(), cudaMemcpyDeviceToHost), cudaSuccess);
    cudaFree(device);

    EXPECT_EQ(copied, c.expected) << cudaGetErrorName(copied);
    EXPECT_EQ(last, c.expected);
    EXPECT_EQ(std::accumulate(after.begin(), after.end(), 0), 0) << "bytes moved";
}

INSTANTIATE_TEST_SUITE_P(Cases, PitchedCopy, testing::ValuesIn(REFUSALS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PitchedMemory, CopiesAndSetsABoxAtAnOffsetIn3D) {
    constexpr std::size_t width = 6, height = 3, depth = 2;  // the box, bytes and rows
    const cudaExtent whole = make_cudaExtent(20, 5, 4), box = make_cudaExtent(width, height, depth);
    const cudaPos offset = make_cudaPos(7, 1, 2);
    constexpr std::size_t hostPitch = 9, hostRows = 4;  // odd, and more rows than the box
    std::vector<unsigned char> host(hostPitch * hostRows * depth, UNTOUCHED);
    for (std::size_t z = 0; z < depth; ++z)
        for (std::size_t r = 0; r < height; ++r)
            for (std::size_t c = 0; c < width; ++c) host[(z * hostRows + r) * hostPitch + c] = Mark(z, r, c);
    cudaPitchedPtr device{};
    ASSERT_EQ(cudaMalloc3D(&device, whole), cudaSuccess);
    ASSERT_EQ(cudaMemset3D(device, UNTOUCHED, make_cudaExtent(device.pitch, whole.height, whole.depth)), cudaSuccess);

    cudaMemcpy3DParms in{};
    in.srcPtr = make_cudaPitchedPtr(host.data(), hostPitch, width, hostRows);
    in.dstPtr = device;
    in.dstPos = offset;
    in.extent = box;
    in.kind = cudaMemcpyHostToDevice;
    ASSERT_EQ(cudaMemcpy3D(&in), cudaSuccess);
    std::vector<unsigned char> back(device.pitch * whole.height * whole.depth);
    ASSERT_EQ(cudaMemcpy(back.data(), device.ptr, back.size(), cudaMemcpyDeviceToHost), cudaSuccess);
    cudaMemcpy3DParms tooDeep = in;
    tooDeep.dstPos.z = 3;
    const cudaError_t refused = cudaMemcpy3D(&tooDeep);
    cudaGetLastError();
    cudaFree(device.ptr);

    EXPECT_EQ(device.pitch, 512u);
    EXPECT_EQ(device.xsize, whole.width);
    EXPECT_EQ(device.ysize, whole.height);
    EXPECT_EQ(refused, cudaErrorInvalidValue) << "slices past the allocation";
    for (std::size_t i = 0; i < back.size(); ++i) {
        const std::size_t z = i / (device.pitch * whole.height), r = i / device.pitch % whole.height,
                          c = i % device.pitch;
        const bool inside = z >= offset.z && z < offset.z + depth && r >= offset.y && r < offset.y + height &&
                            c >= offset.x && c < offset.x + width;
        const unsigned char expected = inside ? Mark(z - offset.z, r - offset.y, c - offset.x) : UNTOUCHED;
        ASSERT_EQ(back[i], expected) << "slice " << z << ", row " << r << ", column " << c;
    }
}

// A 3D copy between devices is a copy within the one device; another device is none.
TEST(PitchedMemory, APeerCopyIn3DCopiesWithinTheOneDevice) {
    const cudaExtent whole = make_cudaExtent(16, 4, 3), box = make_cudaExtent(5, 2, 2);
    cudaPitchedPtr source{}, destination{};
    ASSERT_EQ(cudaMalloc3D(&source, whole), cudaSuccess);
    ASSERT_EQ(cudaMalloc3D(&destination, whole), cudaSuccess);
    const std::size_t bytes = source.pitch * whole.height * whole.depth;
    std::vector<unsigned char> marks(bytes);
    for (std::size_t i = 0; i < bytes; ++i) marks[i] = static_cast<unsigned char>(i % 251);
    ASSERT_EQ(cudaMemcpy(source.ptr, marks.data(), bytes, cudaMemcpyHostToDevice), cudaSuccess);
    ASSERT_EQ(cudaMemset(destination.ptr, UNTOUCHED, bytes), cudaSuccess);

    cudaMemcpy3DPeerParms peer{};
    peer.srcPtr = source, peer.srcPos = make_cudaPos(3, 1, 0), peer.srcDevice = 0;
    peer.dstPtr = destination, peer.dstPos = make_cudaPos(1, 2, 1), peer.dstDevice = 0;
    peer.extent = box;
    ASSERT_EQ(cudaMemcpy3DPeerAsync(&peer, nullptr), cudaSuccess);
    std::vector<unsigned char> back(bytes);
    ASSERT_EQ(cudaMemcpy(back.data(), destination.ptr, bytes, cudaMemcpyDeviceToHost), cudaSuccess);
    cudaMemcpy3DPeerParms toAnother = peer;
    toAnother.dstDevice = 1;
    const cudaError_t refused = cudaMemcpy3DPeer(&toAnother);
    cudaGetLastError();
    cudaFree(source.ptr);
    cudaFree(destination.ptr);

    EXPECT_EQ(refused, cudaErrorInvalidDevice);
    const std::size_t pitch = destination.pitch;
    for (std::size_t i = 0; i < bytes; ++i) {
        const std::size_t z = i / (pitch * whole.height), r = i / pitch % whole.height, c = i % pitch;
        const bool inside = z >= 1 && z < 3 && r >= 2 && r < 4 && c >= 1 && c < 6;
        const unsigned char expected =
            inside ? marks[((z - 1) * whole.height + r - 2 + 1) * pitch + c - 1 + 3] : UNTOUCHED;
        ASSERT_EQ(back[i], expected) << "slice " << z << ", row " << r << ", column " << c;
    }
}

}  // namespace
