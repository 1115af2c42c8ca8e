// The host stand-in for the GPU runtime: device storage, copies, launches and errors.
#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>

#include "platform/support/worker_pool.h"

namespace {

using host_stand_in::SHARED_BYTES_PER_BLOCK;
using host_stand_in::MAX_THREADS_PER_BLOCK;

// The limits of current GPUs.
constexpr unsigned int MAX_BLOCK_SIDE_Z = 64;
constexpr unsigned int MAX_GRID_SIDE_X = std::numeric_limits<int>::max();
constexpr unsigned int MAX_GRID_SIDE_YZ = 65535;

thread_local cudaError_t lastError = cudaSuccess;
thread_local cudaError_t executionFailure = cudaSuccess;  // since the last synchronisation
// An illegal address, as on a GPU, spoils the device for good: every later call that reaches
// it fails with it, in every host thread, and cudaGetLastError() does not clear it. Only
// cudaDeviceReset() does, on the stand-in, so that a test program can go on.
std::atomic<cudaError_t> stickyFailure{cudaSuccess};

cudaError_t Sticky() { return stickyFailure.load(std::memory_order_relaxed); }

cudaError_t Record(cudaError_t error) {
    if (error != cudaSuccess) lastError = error;
    return error;
}

// Device storage: each allocation apart from host storage, by start address, 256-byte aligned
// as a GPU's are, between two guard zones of NaN bytes. A kernel that reads past either end
// of an allocation, by up to the allocation's own size (at least 4 KiB, at most 256 KiB: one
// row past any image up to 65536 wide), reads NaN, which no comparison passes; a write there
// is found when the launch ends.
constexpr std::size_t ALIGNMENT = 256;
constexpr std::size_t MIN_GUARD_BYTES = std::size_t{4} << 10;
constexpr std::size_t MAX_GUARD_BYTES = std::size_t{256} << 10;
constexpr unsigned char GUARD_BYTE = 0xFF;  // every float and double of these bytes is NaN

constexpr std::size_t RoundedUp(std::size_t bytes) { return (bytes + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT; }
constexpr std::size_t GuardBytes(std::size_t size) {
    return std::clamp(RoundedUp(size), MIN_GUARD_BYTES, MAX_GUARD_BYTES);
}
// The guard after an allocation also covers the bytes that round it up to the alignment.
constexpr std::size_t GuardBytesAfter(std::size_t size) { return GuardBytes(size) + RoundedUp(size) - size; }

// Where a kernel wrote outside an allocation: the first such byte, as an offset from the
// allocation's start (negative before it).
struct StrayWrite {
    std::size_t allocationBytes;
    std::ptrdiff_t offset;
};

class DeviceMemory {
public:
    cudaError_t Allocate(void** pointer, std::size_t size) {
        const std::lock_guard lock(mutex_);
        const std::size_t guard = GuardBytes(size);
        if (size > limit_ - inUse_ || size > std::numeric_limits<std::size_t>::max() - 3 * MAX_GUARD_BYTES) {
            return cudaErrorMemoryAllocation;
        }
        auto* storage =
            static_cast<unsigned char*>(std::aligned_alloc(ALIGNMENT, guard + size + GuardBytesAfter(size)));
        if (storage == nullptr) return cudaErrorMemoryAllocation;
        unsigned char* start = storage + guard;
        try {
            allocations_.emplace(start, size);
        } catch (const std::bad_alloc&) {
            std::free(storage);
            return cudaErrorMemoryAllocation;
        }
        FillGuards(start, size);
        inUse_ += size;
        *pointer = start;
        return cudaSuccess;
    }

    cudaError_t Free(void* pointer) {
        const std::lock_guard lock(mutex_);
        const auto found = allocations_.find(static_cast<unsigned char*>(pointer));
        if (found == allocations_.end()) return cudaErrorInvalidValue;
        const auto [start, size] = *found;
        inUse_ -= size;
        allocations_.erase(found);
        std::free(start - GuardBytes(size));
        return cudaSuccess;
    }

    // Whether [pointer, pointer + size) lies within one allocation.
    bool Holds(const void* pointer, std::size_t size) const {
        const std::lock_guard lock(mutex_);
        const auto* start = static_cast<const unsigned char*>(pointer);
        auto after = allocations_.upper_bound(start);
        if (after == allocations_.begin()) return false;
        const auto& [base, length] = *std::prev(after);
        const auto offset = static_cast<std::size_t>(start - base);
        return offset <= length && size <= length - offset;
    }

    // The first write found in a guard zone, which is then filled again; none when every
    // guard holds its bytes.
    std::optional<StrayWrite> FindStrayWrite() {
        const std::lock_guard lock(mutex_);
        for (const auto& [start, size] : allocations_) {
            const std::size_t guard = GuardBytes(size);
            const unsigned char* changed = FirstChanged(start - guard, guard);
            if (changed == nullptr) changed = FirstChanged(start + size, GuardBytesAfter(size));
            if (changed != nullptr) {
                FillGuards(start, size);
                return StrayWrite{size, changed - start};
            }
        }
        return std::nullopt;
    }

    void FreeAll() {
        const std::lock_guard lock(mutex_);
        for (const auto& [start, size] : allocations_) std::free(start - GuardBytes(size));
        allocations_.clear();
        inUse_ = 0;
    }

    std::size_t InUse() const {
        const std::lock_guard lock(mutex_);
        return inUse_;
    }

    void SetLimit(std::size_t bytes) {
        const std::lock_guard lock(mutex_);
        limit_ = bytes;
    }

    std::size_t Limit() const {
        const std::lock_guard lock(mutex_);
        return limit_;
    }

private:
    static void FillGuards(unsigned char* start, std::size_t size) {
        const std::size_t guard = GuardBytes(size);
        std::memset(start - guard, GUARD_BYTE, guard);
        std::memset(start + size, GUARD_BYTE, GuardBytesAfter(size));
    }

    // Compared a page at a time with memcmp, which is many times faster than a loop over bytes.
    static const unsigned char* FirstChanged(const unsigned char* bytes, std::size_t count) {
        static const auto intact = [] {
            std::array<unsigned char, MIN_GUARD_BYTES> page{};
            page.fill(GUARD_BYTE);
            return page;
        }();
        for (std::size_t done = 0; done < count; done += intact.size()) {
            const std::size_t length = std::min(intact.size(), count - done);
            if (std::memcmp(bytes + done, intact.data(), length) == 0) continue;
            for (std::size_t i = done;; ++i) {
                if (bytes[i] != GUARD_BYTE) return bytes + i;
            }
        }
        return nullptr;
    }

    mutable std::mutex mutex_;
    std::map<unsigned char*, std::size_t, std::less<>> allocations_;
    std::size_t inUse_ = 0;
    std::size_t limit_ = std::numeric_limits<std::size_t>::max();
};

// Large copies are split among the worker pool's threads; overlapping ones (device to device
// within one allocation) go in one piece.
constexpr std::size_t COPY_PIECE_BYTES = std::size_t{1} << 21;
void Copy(void* destination, const void* source, std::size_t count) {
    auto* to = static_cast<char*>(destination);
    const auto* from = static_cast<const char*>(source);
    if (to < from + count && from < to + count) {
        std::memmove(to, from, count);
        return;
    }
    WorkerPool::Shared().ParallelForRanges(count, COPY_PIECE_BYTES, [&](uint64_t begin, uint64_t end) {
        std::memcpy(to + begin, from + begin, end - begin);
    });
}

DeviceMemory& Memory() {
    static DeviceMemory memory;
    return memory;
}

// Page-locked host allocations, by start address, so that cudaFreeHost refuses any other.
class PinnedMemory {
public:
    cudaError_t Allocate(void** pointer, std::size_t size) {
        constexpr std::size_t PAGE = 4096;
        if (size > std::numeric_limits<std::size_t>::max() - PAGE) return cudaErrorMemoryAllocation;
        void* storage = std::aligned_alloc(PAGE, (size + PAGE - 1) / PAGE * PAGE);
        if (storage == nullptr) return cudaErrorMemoryAllocation;
        const std::lock_guard lock(mutex_);
        try {
            allocations_.insert(storage);
        } catch (const std::bad_alloc&) {
            std::free(storage);
            return cudaErrorMemoryAllocation;
        }
        *pointer = storage;
        return cudaSuccess;
    }

    cudaError_t Free(void* pointer) {
        const std::lock_guard lock(mutex_);
        if (allocations_.erase(pointer) == 0) return cudaErrorInvalidValue;
        std::free(pointer);
        return cudaSuccess;
    }

    void FreeAll() {
        const std::lock_guard lock(mutex_);
        for (void* storage : allocations_) std::free(storage);
        allocations_.clear();
    }

private:
    std::mutex mutex_;
    std::set<void*> allocations_;
};

PinnedMemory& Pinned() {
    static PinnedMemory pinned;
    return pinned;
}

// A symbol's bytes are host storage: only the other end of the copy is checked, as the kind says,
// the same in either direction; hostKind is the kind that has that end on the host.
cudaError_t CheckSymbolCopy(const void* otherEnd, std::size_t symbolSize, std::size_t count, std::size_t offset,
                            cudaMemcpyKind kind, cudaMemcpyKind hostKind) {
    if (kind != hostKind && kind != cudaMemcpyDeviceToDevice && kind != cudaMemcpyDefault) {
        return cudaErrorInvalidMemcpyDirection;
    }
    if (offset > symbolSize || count > symbolSize - offset) return cudaErrorInvalidValue;
    if (count == 0) return cudaSuccess;
    if (otherEnd == nullptr || (kind == cudaMemcpyDeviceToDevice && !Memory().Holds(otherEnd, count)) ||
        (kind == cudaMemcpyDefault && Memory().Holds(otherEnd, 1) && !Memory().Holds(otherEnd, count))) {
        return cudaErrorInvalidValue;
    }
    return cudaSuccess;
}

}  // namespace

namespace host_stand_in {

std::optional<CopyEnds> EndsOfCopy(cudaMemcpyKind kind, const void* destination, const void* source) {
    switch (kind) {
        case cudaMemcpyHostToHost: return CopyEnds{false, false};
        case cudaMemcpyHostToDevice: return CopyEnds{true, false};
        case cudaMemcpyDeviceToHost: return CopyEnds{false, true};
        case cudaMemcpyDeviceToDevice: return CopyEnds{true, true};
        case cudaMemcpyDefault: return CopyEnds{Memory().Holds(destination, 1), Memory().Holds(source, 1)};
    }
    return std::nullopt;
}

bool IsDeviceRange(const void* pointer, std::size_t size) { return Memory().Holds(pointer, size); }

}  // namespace host_stand_in

cudaError_t cudaMalloc(void** devicePointer, std::size_t size) {
    if (const cudaError_t sticky = Sticky(); sticky != cudaSuccess) return sticky;
    if (devicePointer == nullptr) return Record(cudaErrorInvalidValue);
    *devicePointer = nullptr;
    if (size == 0) return cudaSuccess;
    return Record(Memory().Allocate(devicePointer, size));
}

cudaError_t cudaFree(void* devicePointer) {
    if (devicePointer == nullptr) return Sticky();
    const cudaError_t freed = Record(Memory().Free(devicePointer));
    // The storage is released all the same, so that a program that ends on the error leaks none.
    return Sticky() != cudaSuccess ? Sticky() : freed;
}

cudaError_t cudaMemcpy(void* destination, const void* source, std::size_t count, cudaMemcpyKind kind) {
    if (const cudaError_t sticky = Sticky(); sticky != cudaSuccess) return sticky;
    const std::optional<host_stand_in::CopyEnds> ends = host_stand_in::EndsOfCopy(kind, destination, source);
    if (!ends) return Record(cudaErrorInvalidMemcpyDirection);
    if (count == 0) return cudaSuccess;
    if (destination == nullptr || source == nullptr) return Record(cudaErrorInvalidValue);
    if ((ends->toDevice && !Memory().Holds(destination, count)) || (ends->fromDevice && !Memory().Holds(source, count))) {
        return Record(cudaErrorInvalidValue);
    }
    Copy(destination, source, count);
    return cudaSuccess;
}

cudaError_t cudaMemcpyAsync(void* destination, const void* source, std::size_t count, cudaMemcpyKind kind,
                            cudaStream_t stream) {
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    return cudaMemcpy(destination, source, count, kind);
}

cudaError_t cudaMemset(void* devicePointer, int value, std::size_t count) {
    if (const cudaError_t sticky = Sticky(); sticky != cudaSuccess) return sticky;
    if (count == 0) return cudaSuccess;
    if (devicePointer == nullptr || !Memory().Holds(devicePointer, count)) return Record(cudaErrorInvalidValue);
    std::memset(devicePointer, value & 0xFF, count);
    return cudaSuccess;
}

cudaError_t cudaMemsetAsync(void* devicePointer, int value, std::size_t count, cudaStream_t stream) {
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    return cudaMemset(devicePointer, value, count);
}

cudaError_t cudaMallocHost(void** hostPointer, std::size_t size) {
    return cudaHostAlloc(hostPointer, size, cudaHostAllocDefault);
}

cudaError_t cudaHostAlloc(void** hostPointer, std::size_t size, unsigned int flags) {
    constexpr unsigned int known = cudaHostAllocPortable | cudaHostAllocMapped | cudaHostAllocWriteCombined;
    if (hostPointer == nullptr || (flags & ~known) != 0) return Record(cudaErrorInvalidValue);
    *hostPointer = nullptr;
    if (size == 0) return cudaSuccess;
    return Record(Pinned().Allocate(hostPointer, size));
}

cudaError_t cudaFreeHost(void* hostPointer) {
    if (hostPointer == nullptr) return cudaSuccess;
    return Record(Pinned().Free(hostPointer));
}

cudaError_t cudaMallocManaged(void** pointer, std::size_t size, unsigned int flags) {
    if (pointer == nullptr || (flags != cudaMemAttachGlobal && flags != cudaMemAttachHost)) {
        return Record(cudaErrorInvalidValue);
    }
    *pointer = nullptr;
    if (size == 0) return Record(cudaErrorInvalidValue);  // unlike cudaMalloc's, a GPU refuses it
    return Record(Memory().Allocate(pointer, size));
}

// An execution failure read here is not reported again by a synchronisation; an illegal
// address is reported for good.
cudaError_t cudaGetLastError() {
    if (const cudaError_t sticky = Sticky(); sticky != cudaSuccess) return sticky;
    const cudaError_t error = lastError;
    lastError = cudaSuccess;
    executionFailure = cudaSuccess;
    return error;
}

cudaError_t cudaPeekAtLastError() { return Sticky() != cudaSuccess ? Sticky() : lastError; }

cudaError_t cudaGetDeviceCount(int* count) {
    if (count == nullptr) return Record(cudaErrorInvalidValue);
    *count = 1;
    return cudaSuccess;
}

namespace host_stand_in {

cudaError_t RecordError(cudaError_t error) { return Record(error); }

cudaError_t PendingExecutionFailure() { return Sticky() != cudaSuccess ? Sticky() : executionFailure; }

cudaError_t StickyFailure() { return Sticky(); }

cudaError_t TakeExecutionFailure() {
    if (const cudaError_t sticky = Sticky(); sticky != cudaSuccess) return sticky;
    const cudaError_t failure = executionFailure;
    executionFailure = cudaSuccess;
    return failure;
}

cudaError_t CopyToSymbol(void* symbol, std::size_t symbolSize, const void* source, std::size_t count,
                         std::size_t offset, cudaMemcpyKind kind) {
    if (const cudaError_t sticky = Sticky(); sticky != cudaSuccess) return sticky;
    const cudaError_t checked = CheckSymbolCopy(source, symbolSize, count, offset, kind, cudaMemcpyHostToDevice);
    if (checked != cudaSuccess) return Record(checked);
    if (count != 0) std::memcpy(static_cast<char*>(symbol) + offset, source, count);
    return cudaSuccess;
}

cudaError_t CopyFromSymbol(void* destination, const void* symbol, std::size_t symbolSize, std::size_t count,
                           std::size_t offset, cudaMemcpyKind kind) {
    if (const cudaError_t sticky = Sticky(); sticky != cudaSuccess) return sticky;
    const cudaError_t checked = CheckSymbolCopy(destination, symbolSize, count, offset, kind, cudaMemcpyDeviceToHost);
    if (checked != cudaSuccess) return Record(checked);
    if (count != 0) std::memcpy(destination, static_cast<const char*>(symbol) + offset, count);
    return cudaSuccess;
}

void ReleaseDeviceResources() {
    Memory().FreeAll();
    Pinned().FreeAll();
    ReleaseStreamsAndEvents();
    ForgetPoolAllocations();
    executionFailure = cudaSuccess;
    stickyFailure.store(cudaSuccess);
}

std::size_t BytesInUse() { return Memory().InUse(); }

void SetMemoryLimit(std::size_t bytes) { Memory().SetLimit(bytes); }

std::size_t MemoryLimit() { return Memory().Limit(); }

cudaError_t CheckLaunch(const LaunchConfiguration& configuration) {
    if (const cudaError_t sticky = Sticky(); sticky != cudaSuccess) return Record(sticky);
    const dim3 grid = configuration.grid, block = configuration.block;
    const uint64_t threads = uint64_t{block.x} * block.y * block.z;
    const bool validBlock = threads > 0 && threads <= MAX_THREADS_PER_BLOCK && block.z <= MAX_BLOCK_SIDE_Z;
    const bool validGrid = grid.x > 0 && grid.y > 0 && grid.z > 0 && grid.x <= MAX_GRID_SIDE_X &&
                           grid.y <= MAX_GRID_SIDE_YZ && grid.z <= MAX_GRID_SIDE_YZ;
    if (!validBlock || !validGrid) return Record(cudaErrorInvalidConfiguration);
    if (const cudaError_t refused = CheckStream(configuration.stream); refused != cudaSuccess) return refused;
    // Static and dynamic shared memory together within the block's, as a GPU refuses them.
    const std::size_t staticBytes = StaticSharedBytes();
    if (staticBytes > SHARED_BYTES_PER_BLOCK || configuration.sharedBytes > SHARED_BYTES_PER_BLOCK - staticBytes) {
        return Record(cudaErrorInvalidValue);
    }
    return cudaSuccess;
}

cudaError_t RunBlocks(const LaunchConfiguration& configuration, void (*runBlock)(const void* context),
                      const void* context) {
    const dim3 grid = configuration.grid, block = configuration.block;
    const uint64_t perLayer = uint64_t{grid.x} * grid.y;
    std::atomic<cudaError_t> failure{cudaSuccess};
    BlockProblem problem{};  // of the first block to fail, written by that block alone
    WorkerPool::Shared().ParallelFor(perLayer * grid.z, [&](uint64_t index) {
        gridDim = grid;
        blockDim = block;
        blockIdx = uint3{static_cast<unsigned int>(index % grid.x), static_cast<unsigned int>(index / grid.x % grid.y),
                         static_cast<unsigned int>(index / perLayer)};
        FillSharedAtBlockStart(configuration.sharedBytes);
        BlockProblem blockProblem{};
        if (const cudaError_t error = RunBlock(runBlock, context, blockProblem); error != cudaSuccess) {
            cudaError_t none = cudaSuccess;
            if (failure.compare_exchange_strong(none, error)) problem = blockProblem;
        }
    });
    // A GPU says no more than the error; the stand-in can say where.
    if (failure.load() != cudaSuccess) {
        std::fprintf(stderr, "device: %s\n", problem.data());
        executionFailure = failure.load();
        if (failure.load() == cudaErrorIllegalAddress) stickyFailure.store(cudaErrorIllegalAddress);
        return Record(failure.load());
    }
    if (const std::optional<StrayWrite> stray = Memory().FindStrayWrite()) {
        std::fprintf(stderr, "device: a write at byte %td of a device allocation of %zu bytes\n", stray->offset,
                     stray->allocationBytes);
        executionFailure = cudaErrorIllegalAddress;
        stickyFailure.store(cudaErrorIllegalAddress);
        return Record(cudaErrorIllegalAddress);
    }
    return cudaSuccess;
}

}  // namespace host_stand_in
