// The host stand-in for the GPU runtime: device storage, copies and errors.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/unread_launch_failure.h"
#include "platform/support/worker_pool.h"

namespace {

using host_stand_in::DeviceMemory;
using host_stand_in::PinnedMemory;
using host_stand_in::RecordError;
using host_stand_in::RuntimeState;

cudaError_t Sticky() { return RuntimeState::Shared().Sticky(); }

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

DeviceMemory& Memory() { return RuntimeState::Shared().Memory(); }

PinnedMemory& Pinned() { return RuntimeState::Shared().Pinned(); }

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

bool IsDeviceRangeOrKept(const void* pointer, std::size_t size) { return Memory().HoldsOrKeeps(pointer, size); }

std::optional<DeviceRegion> FindDeviceRegion(const void* pointer) { return Memory().Find(pointer); }

void AddDeviceSymbol(const void* symbol, std::size_t size) { Memory().AddSymbol(symbol, size); }

std::optional<HostRegion> FindHostRegion(const void* pointer) { return Pinned().Find(pointer); }

cudaError_t RegisterHostRange(void* pointer, std::size_t size, unsigned int flags) {
    return Pinned().Register(pointer, size, flags);
}

cudaError_t UnregisterHostRange(void* pointer) { return Pinned().Unregister(pointer); }

void DescribeDeviceAddress(const void* address, char* text, std::size_t room) {
    Memory().Describe(address, text, room);
}

}  // namespace host_stand_in

cudaError_t cudaMalloc(void** devicePointer, std::size_t size) {
    if (const cudaError_t sticky = Sticky(); sticky != cudaSuccess) return sticky;
    if (const cudaError_t refused = host_stand_in::RefuseUnsafeCall(); refused != cudaSuccess) return refused;
    if (devicePointer == nullptr) return RecordError(cudaErrorInvalidValue);
    *devicePointer = nullptr;
    if (size == 0) return cudaSuccess;
    return RecordError(Memory().Allocate(devicePointer, size));
}

cudaError_t cudaFree(void* devicePointer) {
    if (devicePointer == nullptr) return Sticky();
    if (const cudaError_t refused = host_stand_in::RefuseUnsafeCall(); refused != cudaSuccess) return refused;
    if (const std::optional<host_stand_in::DeviceRegion> region = Memory().Find(devicePointer);
        region && region->managed && region->start == devicePointer) {
        host_stand_in::RuntimeState::Shared().Advice().Forget(region->start, region->size);
    }
    const cudaError_t freed = RecordError(Memory().Free(devicePointer));
    // The storage is released all the same, so that a program that ends on the error leaks none.
    return Sticky() != cudaSuccess ? Sticky() : freed;
}

namespace {

// A copy's checks, then, unless it is recorded into a capture, the copy.
cudaError_t CopyLinear(void* destination, const void* source, std::size_t count, cudaMemcpyKind kind,
                       cudaStream_t capturing) {
    if (const cudaError_t sticky = Sticky(); sticky != cudaSuccess) return sticky;
    const std::optional<host_stand_in::CopyEnds> ends = host_stand_in::EndsOfCopy(kind, destination, source);
    if (!ends) return RecordError(cudaErrorInvalidMemcpyDirection);
    if (count == 0) return cudaSuccess;
    if (destination == nullptr || source == nullptr) return RecordError(cudaErrorInvalidValue);
    // A captured copy may name a graph allocation, which is storage only once its graph runs.
    const auto device = [&](const void* pointer) {
        return capturing != nullptr ? Memory().HoldsOrKeeps(pointer, count) : Memory().Holds(pointer, count);
    };
    if ((ends->toDevice && !device(destination)) || (ends->fromDevice && !device(source))) {
        return RecordError(cudaErrorInvalidValue);
    }
    if (capturing != nullptr) {
        return host_stand_in::CaptureWork(
            capturing, host_stand_in::CopyWork{host_stand_in::LinearCopy(destination, source, count, kind)});
    }
    Copy(destination, source, count);
    return cudaSuccess;
}

cudaError_t SetLinear(void* devicePointer, int value, std::size_t count, cudaStream_t capturing) {
    if (const cudaError_t sticky = Sticky(); sticky != cudaSuccess) return sticky;
    if (count == 0) return cudaSuccess;
    const bool device =
        capturing != nullptr ? Memory().HoldsOrKeeps(devicePointer, count) : Memory().Holds(devicePointer, count);
    if (devicePointer == nullptr || !device) return RecordError(cudaErrorInvalidValue);
    if (capturing != nullptr) {
        const cudaMemsetParams set{devicePointer, count, static_cast<unsigned int>(value & 0xFF), 1, count, 1};
        return host_stand_in::CaptureWork(capturing, host_stand_in::SetWork{set});
    }
    std::memset(devicePointer, value & 0xFF, count);
    return cudaSuccess;
}

// The stream whose capture records the work, or null for work that runs.
cudaStream_t Capturing(cudaStream_t stream) {
    if (!host_stand_in::StreamCaptures(stream)) return nullptr;
    return stream == nullptr ? cudaStreamLegacy : stream;
}

// Whether a symbol's copy may be issued, on a stream or (without one) synchronously, and the
// stream whose capture records it.
cudaError_t IssueSymbolCopy(std::optional<cudaStream_t> stream, cudaStream_t& capturing) {
    capturing = nullptr;
    if (!stream) return host_stand_in::RefuseSynchronousCall();
    if (const cudaError_t refused = host_stand_in::CheckStream(*stream); refused != cudaSuccess) return refused;
    capturing = Capturing(*stream);
    return cudaSuccess;
}

// A checked symbol's copy as a copy node of the capture.
cudaError_t CaptureSymbolCopy(cudaStream_t capturing, void* symbol, std::size_t symbolSize, void* otherEnd,
                              std::size_t count, std::size_t offset, cudaMemcpyKind kind, bool toSymbol) {
    cudaMemcpy3DParms copy{};
    if (const cudaError_t refused =
            host_stand_in::SymbolCopy(symbol, symbolSize, otherEnd, count, offset, kind, toSymbol, copy);
        refused != cudaSuccess) {
        return refused;
    }
    return host_stand_in::CaptureWork(capturing, host_stand_in::CopyWork{copy});
}

}  // namespace

cudaError_t cudaMemcpy(void* destination, const void* source, std::size_t count, cudaMemcpyKind kind) {
    if (const cudaError_t refused = host_stand_in::RefuseSynchronousCall(); refused != cudaSuccess) return refused;
    return CopyLinear(destination, source, count, kind, nullptr);
}

cudaError_t cudaMemcpyAsync(void* destination, const void* source, std::size_t count, cudaMemcpyKind kind,
                            cudaStream_t stream) {
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    return CopyLinear(destination, source, count, kind, Capturing(stream));
}

cudaError_t cudaMemset(void* devicePointer, int value, std::size_t count) {
    if (const cudaError_t refused = host_stand_in::RefuseSynchronousCall(); refused != cudaSuccess) return refused;
    return SetLinear(devicePointer, value, count, nullptr);
}

cudaError_t cudaMemsetAsync(void* devicePointer, int value, std::size_t count, cudaStream_t stream) {
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    return SetLinear(devicePointer, value, count, Capturing(stream));
}

cudaError_t cudaMallocHost(void** hostPointer, std::size_t size) {
    return cudaHostAlloc(hostPointer, size, cudaHostAllocDefault);
}

cudaError_t cudaHostAlloc(void** hostPointer, std::size_t size, unsigned int flags) {
    constexpr unsigned int known = cudaHostAllocPortable | cudaHostAllocMapped | cudaHostAllocWriteCombined;
    if (hostPointer == nullptr || (flags & ~known) != 0) return RecordError(cudaErrorInvalidValue);
    *hostPointer = nullptr;
    if (size == 0) return cudaSuccess;
    return RecordError(Pinned().Allocate(hostPointer, size, flags));
}

cudaError_t cudaFreeHost(void* hostPointer) {
    if (hostPointer == nullptr) return cudaSuccess;
    return RecordError(Pinned().Free(hostPointer));
}

cudaError_t cudaMallocManaged(void** pointer, std::size_t size, unsigned int flags) {
    if (pointer == nullptr || (flags != cudaMemAttachGlobal && flags != cudaMemAttachHost)) {
        return RecordError(cudaErrorInvalidValue);
    }
    *pointer = nullptr;
    if (size == 0) return RecordError(cudaErrorInvalidValue);  // unlike cudaMalloc's, a GPU refuses it
    return RecordError(Memory().Allocate(pointer, size, true));
}

// An execution failure read here is not reported again by a synchronisation; an illegal
// address is reported for good.
cudaError_t cudaGetLastError() {
    host_stand_in::ForgetFailedLaunches();
    if (const cudaError_t sticky = Sticky(); sticky != cudaSuccess) return sticky;
    host_stand_in::HostThreadState& thread = RuntimeState::ThisThread();
    const cudaError_t error = thread.lastError;
    thread.lastError = cudaSuccess;
    thread.executionFailure = cudaSuccess;
    return error;
}

cudaError_t cudaPeekAtLastError() {
    host_stand_in::ForgetFailedLaunches();
    return Sticky() != cudaSuccess ? Sticky() : RuntimeState::ThisThread().lastError;
}

cudaError_t cudaGetDeviceCount(int* count) {
    if (count == nullptr) return RecordError(cudaErrorInvalidValue);
    *count = 1;
    return cudaSuccess;
}

namespace host_stand_in {

cudaError_t CopyToSymbol(void* symbol, std::size_t symbolSize, const void* source, std::size_t count,
                         std::size_t offset, cudaMemcpyKind kind, std::optional<cudaStream_t> stream) {
    cudaStream_t capturing = nullptr;
    if (const cudaError_t refused = IssueSymbolCopy(stream, capturing); refused != cudaSuccess) return refused;
    if (const cudaError_t sticky = Sticky(); sticky != cudaSuccess) return sticky;
    const cudaError_t checked = CheckSymbolCopy(source, symbolSize, count, offset, kind, cudaMemcpyHostToDevice);
    if (checked != cudaSuccess) return RecordError(checked);
    if (count == 0) return cudaSuccess;
    if (capturing != nullptr) {
        return CaptureSymbolCopy(capturing, symbol, symbolSize, const_cast<void*>(source), count, offset, kind, true);
    }
    std::memcpy(static_cast<char*>(symbol) + offset, source, count);
    return cudaSuccess;
}

cudaError_t CopyFromSymbol(void* destination, const void* symbol, std::size_t symbolSize, std::size_t count,
                           std::size_t offset, cudaMemcpyKind kind, std::optional<cudaStream_t> stream) {
    cudaStream_t capturing = nullptr;
    if (const cudaError_t refused = IssueSymbolCopy(stream, capturing); refused != cudaSuccess) return refused;
    if (const cudaError_t sticky = Sticky(); sticky != cudaSuccess) return sticky;
    const cudaError_t checked = CheckSymbolCopy(destination, symbolSize, count, offset, kind, cudaMemcpyDeviceToHost);
    if (checked != cudaSuccess) return RecordError(checked);
    if (count == 0) return cudaSuccess;
    if (capturing != nullptr) {
        return CaptureSymbolCopy(capturing, const_cast<void*>(symbol), symbolSize, destination, count, offset, kind,
                                 false);
    }
    std::memcpy(destination, static_cast<const char*>(symbol) + offset, count);
    return cudaSuccess;
}

std::size_t BytesInUse() { return Memory().InUse(); }

void SetMemoryLimit(std::size_t bytes) { Memory().SetLimit(bytes); }

std::size_t MemoryLimit() { return Memory().Limit(); }

}  // namespace host_stand_in
