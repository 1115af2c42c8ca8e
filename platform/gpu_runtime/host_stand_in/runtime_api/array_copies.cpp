// The copies into, out of and between CUDA arrays on the host stand-in: the rectangle forms are
// cudaMemcpy3D's boxes one slice deep, with the byte offsets and widths counted in elements; the
// older linear forms run through the array's packed rows. An asynchronous form is its synchronous
// one on its stream: cudaMemcpy3DAsync or cudaMemcpyAsync in place of cudaMemcpy3D or cudaMemcpy.
#include <optional>

#include "platform/gpu_runtime/host_stand_in/runtime_api/array_store.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"

namespace {

using host_stand_in::RecordError;

// A rectangle of an array given in bytes, as its position and extent in elements; false when
// the array is not one or the bytes are not whole elements.
bool InElements(cudaArray_const_t array, std::size_t xBytes, std::size_t row, std::size_t width, std::size_t height,
                cudaPos& position, cudaExtent& extent) {
    const cudaArray* found = host_stand_in::FindArray(array);
    if (found == nullptr || xBytes % found->elementBytes != 0 || width % found->elementBytes != 0) return false;
    position = cudaPos{xBytes / found->elementBytes, row, 0};
    extent = cudaExtent{width / found->elementBytes, height, 1};
    return true;
}

// Where the older forms' bytes of an array start, count bytes from (xBytes, row); null when
// they do not lie within it.
unsigned char* LinearStart(cudaArray_const_t array, std::size_t xBytes, std::size_t row, std::size_t count) {
    const cudaArray* found = host_stand_in::FindArray(array);
    if (found == nullptr || xBytes > found->RowBytes() || row > found->Height()) return nullptr;
    const std::size_t offset = row * found->RowBytes() + xBytes, total = found->SliceBytes() * found->Depth();
    if (offset > total || count > total - offset) return nullptr;
    return found->elements + offset;
}

// Where a copy runs: now, as a synchronous call, or on a stream, as an asynchronous one (which a
// capture beside it does not refuse).
using OnStream = std::optional<cudaStream_t>;

// The older forms' copy, once each array end is found: an array end must be device storage.
cudaError_t CopyLinear(void* destination, bool toArray, const void* source, bool fromArray, std::size_t count,
                       cudaMemcpyKind kind, OnStream stream) {
    if (destination == nullptr || source == nullptr) return RecordError(cudaErrorInvalidValue);
    const auto ends = host_stand_in::EndsOfCopy(kind, destination, source);
    if (!ends || (toArray && !ends->toDevice) || (fromArray && !ends->fromDevice)) {
        return RecordError(cudaErrorInvalidMemcpyDirection);
    }
    return stream ? cudaMemcpyAsync(destination, source, count, kind, *stream)
                  : cudaMemcpy(destination, source, count, kind);
}

cudaError_t Copy3DOn(const cudaMemcpy3DParms& p, OnStream stream) {
    return stream ? cudaMemcpy3DAsync(&p, *stream) : cudaMemcpy3D(&p);
}

cudaError_t RectangleToArray(cudaArray_t destination, std::size_t xBytes, std::size_t row, const void* source,
                             std::size_t sourcePitch, std::size_t width, std::size_t height, cudaMemcpyKind kind,
                             OnStream stream) {
    cudaMemcpy3DParms p{};
    if (!InElements(destination, xBytes, row, width, height, p.dstPos, p.extent)) {
        return RecordError(cudaErrorInvalidValue);
    }
    p.dstArray = destination;
    p.srcPtr = make_cudaPitchedPtr(const_cast<void*>(source), sourcePitch, width, height);
    p.kind = kind;
    return Copy3DOn(p, stream);
}

cudaError_t RectangleFromArray(void* destination, std::size_t destinationPitch, cudaArray_const_t source,
                               std::size_t xBytes, std::size_t row, std::size_t width, std::size_t height,
                               cudaMemcpyKind kind, OnStream stream) {
    cudaMemcpy3DParms p{};
    if (!InElements(source, xBytes, row, width, height, p.srcPos, p.extent)) return RecordError(cudaErrorInvalidValue);
    p.srcArray = const_cast<cudaArray_t>(source);
    p.dstPtr = make_cudaPitchedPtr(destination, destinationPitch, width, height);
    p.kind = kind;
    return Copy3DOn(p, stream);
}

cudaError_t LinearToArray(cudaArray_t destination, std::size_t xBytes, std::size_t row, const void* source,
                          std::size_t count, cudaMemcpyKind kind, OnStream stream) {
    if (const cudaError_t sticky = host_stand_in::StickyFailure(); sticky != cudaSuccess) return sticky;
    unsigned char* start = LinearStart(destination, xBytes, row, count);
    if (start == nullptr) return RecordError(cudaErrorInvalidValue);
    return CopyLinear(start, true, source, false, count, kind, stream);
}

cudaError_t LinearFromArray(void* destination, cudaArray_const_t source, std::size_t xBytes, std::size_t row,
                            std::size_t count, cudaMemcpyKind kind, OnStream stream) {
    if (const cudaError_t sticky = host_stand_in::StickyFailure(); sticky != cudaSuccess) return sticky;
    const unsigned char* start = LinearStart(source, xBytes, row, count);
    if (start == nullptr) return RecordError(cudaErrorInvalidValue);
    return CopyLinear(destination, false, start, true, count, kind, stream);
}

}  // namespace

// Each asynchronous form checks its stream first, as every call on a stream does.
cudaError_t cudaMemcpy2DToArray(cudaArray_t destination, std::size_t xBytes, std::size_t row, const void* source,
                                std::size_t sourcePitch, std::size_t width, std::size_t height, cudaMemcpyKind kind) {
    return RectangleToArray(destination, xBytes, row, source, sourcePitch, width, height, kind, std::nullopt);
}

cudaError_t cudaMemcpy2DToArrayAsync(cudaArray_t destination, std::size_t xBytes, std::size_t row, const void* source,
                                     std::size_t sourcePitch, std::size_t width, std::size_t height,
                                     cudaMemcpyKind kind, cudaStream_t stream) {
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    return RectangleToArray(destination, xBytes, row, source, sourcePitch, width, height, kind, stream);
}

cudaError_t cudaMemcpy2DFromArray(void* destination, std::size_t destinationPitch, cudaArray_const_t source,
                                  std::size_t xBytes, std::size_t row, std::size_t width, std::size_t height,
                                  cudaMemcpyKind kind) {
    return RectangleFromArray(destination, destinationPitch, source, xBytes, row, width, height, kind, std::nullopt);
}

cudaError_t cudaMemcpy2DFromArrayAsync(void* destination, std::size_t destinationPitch, cudaArray_const_t source,
                                       std::size_t xBytes, std::size_t row, std::size_t width, std::size_t height,
                                       cudaMemcpyKind kind, cudaStream_t stream) {
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    return RectangleFromArray(destination, destinationPitch, source, xBytes, row, width, height, kind, stream);
}

cudaError_t cudaMemcpy2DArrayToArray(cudaArray_t destination, std::size_t destinationXBytes, std::size_t destinationRow,
                                     cudaArray_const_t source, std::size_t sourceXBytes, std::size_t sourceRow,
                                     std::size_t width, std::size_t height, cudaMemcpyKind kind) {
    cudaMemcpy3DParms p{};
    cudaExtent sourceExtent{};
    if (!InElements(destination, destinationXBytes, destinationRow, width, height, p.dstPos, p.extent) ||
        !InElements(source, sourceXBytes, sourceRow, width, height, p.srcPos, sourceExtent)) {
        return RecordError(cudaErrorInvalidValue);
    }
    p.dstArray = destination;
    p.srcArray = const_cast<cudaArray_t>(source);
    p.kind = kind;
    return cudaMemcpy3D(&p);
}

cudaError_t cudaMemcpyToArray(cudaArray_t destination, std::size_t xBytes, std::size_t row, const void* source,
                              std::size_t count, cudaMemcpyKind kind) {
    return LinearToArray(destination, xBytes, row, source, count, kind, std::nullopt);
}

cudaError_t cudaMemcpyToArrayAsync(cudaArray_t destination, std::size_t xBytes, std::size_t row, const void* source,
                                   std::size_t count, cudaMemcpyKind kind, cudaStream_t stream) {
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    return LinearToArray(destination, xBytes, row, source, count, kind, stream);
}

cudaError_t cudaMemcpyFromArray(void* destination, cudaArray_const_t source, std::size_t xBytes, std::size_t row,
                                std::size_t count, cudaMemcpyKind kind) {
    return LinearFromArray(destination, source, xBytes, row, count, kind, std::nullopt);
}

cudaError_t cudaMemcpyFromArrayAsync(void* destination, cudaArray_const_t source, std::size_t xBytes, std::size_t row,
                                     std::size_t count, cudaMemcpyKind kind, cudaStream_t stream) {
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    return LinearFromArray(destination, source, xBytes, row, count, kind, stream);
}

cudaError_t cudaMemcpyArrayToArray(cudaArray_t destination, std::size_t destinationXBytes, std::size_t destinationRow,
                                   cudaArray_const_t source, std::size_t sourceXBytes, std::size_t sourceRow,
                                   std::size_t count, cudaMemcpyKind kind) {
    if (const cudaError_t sticky = host_stand_in::StickyFailure(); sticky != cudaSuccess) return sticky;
    unsigned char* to = LinearStart(destination, destinationXBytes, destinationRow, count);
    const unsigned char* from = LinearStart(source, sourceXBytes, sourceRow, count);
    if (to == nullptr || from == nullptr) return RecordError(cudaErrorInvalidValue);
    return CopyLinear(to, true, from, true, count, kind, std::nullopt);
}
