// Pitched allocations, and the copies and sets of rectangles and boxes (a CUDA array at either
// end of a box's copy too), on the host stand-in: each checked whole, as a GPU checks it, then
// done a row at a time; after an illegal address, each fails with it, as every copy does.
#include <cstring>
#include <limits>
#include <optional>

#include "platform/gpu_runtime/host_stand_in/runtime_api/array_store.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"

namespace {

using host_stand_in::RecordError;

constexpr std::size_t PITCH_ALIGNMENT = 512;
constexpr std::size_t MOST = std::numeric_limits<std::size_t>::max();

// Rows of a box in memory: pitch bytes from a row to the next, slice bytes from a slice to the next.
struct Rows {
    std::size_t pitch, slice;
};

// The bytes from a box's first byte to one past its last; MOST when that overflows.
std::size_t Span(Rows rows, cudaExtent extent) {
    const auto times = [](std::size_t a, std::size_t b) { return b != 0 && a > MOST / b ? MOST : a * b; };
    const std::size_t slices = times(extent.depth - 1, rows.slice), lines = times(extent.height - 1, rows.pitch);
    if (slices > MOST - lines || slices + lines > MOST - extent.width) return MOST;
    return slices + lines + extent.width;
}

bool IsEmpty(cudaExtent extent) { return extent.width == 0 || extent.height == 0 || extent.depth == 0; }

// A box copy's checks: the kind of its ends, and each end that is device storage holding its
// box. A pitch of each end no narrower than the width is the caller's to check.
cudaError_t CheckBox(const void* destination, Rows to, const void* source, Rows from, cudaExtent extent,
                     cudaMemcpyKind kind) {
    if (const cudaError_t sticky = host_stand_in::StickyFailure(); sticky != cudaSuccess) return sticky;
    const std::optional<host_stand_in::CopyEnds> ends = host_stand_in::EndsOfCopy(kind, destination, source);
    if (!ends) return cudaErrorInvalidMemcpyDirection;
    if (IsEmpty(extent)) return cudaSuccess;
    if (destination == nullptr || source == nullptr) return cudaErrorInvalidValue;
    if ((ends->toDevice && !host_stand_in::IsDeviceRange(destination, Span(to, extent))) ||
        (ends->fromDevice && !host_stand_in::IsDeviceRange(source, Span(from, extent)))) {
        return cudaErrorInvalidValue;
    }
    return cudaSuccess;
}

cudaError_t CopyBox(void* destination, Rows to, const void* source, Rows from, cudaExtent extent, cudaMemcpyKind kind) {
    if (const cudaError_t refused = CheckBox(destination, to, source, from, extent, kind); refused != cudaSuccess) {
        return refused;
    }
    if (IsEmpty(extent)) return cudaSuccess;
    auto* toBytes = static_cast<unsigned char*>(destination);
    const auto* fromBytes = static_cast<const unsigned char*>(source);
    for (std::size_t z = 0; z < extent.depth; ++z) {
        for (std::size_t y = 0; y < extent.height; ++y) {
            // memmove: the rows of a copy within one allocation may overlap.
            std::memmove(toBytes + z * to.slice + y * to.pitch, fromBytes + z * from.slice + y * from.pitch,
                         extent.width);
        }
    }
    return cudaSuccess;
}

cudaError_t SetBox(void* devicePointer, Rows rows, int value, cudaExtent extent) {
    if (const cudaError_t sticky = host_stand_in::StickyFailure(); sticky != cudaSuccess) return sticky;
    if (extent.width > rows.pitch) return cudaErrorInvalidValue;
    if (IsEmpty(extent)) return cudaSuccess;
    if (devicePointer == nullptr || !host_stand_in::IsDeviceRange(devicePointer, Span(rows, extent))) {
        return cudaErrorInvalidValue;
    }
    auto* bytes = static_cast<unsigned char*>(devicePointer);
    for (std::size_t z = 0; z < extent.depth; ++z) {
        for (std::size_t y = 0; y < extent.height; ++y) {
            std::memset(bytes + z * rows.slice + y * rows.pitch, value & 0xFF, extent.width);
        }
    }
    return cudaSuccess;
}

// The first byte of a position in a pitched pointer's box.
template <typename Byte>
Byte* At(const cudaPitchedPtr& pointer, const cudaPos& position) {
    return static_cast<Byte*>(pointer.ptr) + position.z * pointer.pitch * pointer.ysize + position.y * pointer.pitch +
           position.x;
}

// A position and extent within a pitched pointer's rows, and within its slices when there are more than one.
bool Fits(const cudaPitchedPtr& pointer, const cudaPos& position, const cudaExtent& extent) {
    const bool inRow = position.x <= pointer.pitch && extent.width <= pointer.pitch - position.x;
    const bool slices = extent.depth > 1 || position.z > 0;
    const bool inSlice = !slices || (position.y <= pointer.ysize && extent.height <= pointer.ysize - position.y);
    return inRow && inSlice;
}

// An end of a box copy: where its box starts, how its rows lie, and whether it is an array's.
struct End {
    unsigned char* at;
    Rows rows;
    bool array;
};

// A pointer's end: its position in bytes, as the box's width here.
cudaError_t PointerEnd(const cudaPitchedPtr& pointer, const cudaPos& position, const cudaExtent& bytes, End& end) {
    if (bytes.width > pointer.pitch) return cudaErrorInvalidPitchValue;
    if (!Fits(pointer, position, bytes)) return cudaErrorInvalidValue;
    end = End{At<unsigned char>(pointer, position), Rows{pointer.pitch, pointer.pitch * pointer.ysize}, false};
    return cudaSuccess;
}

// An array's end: its position and the box in its elements.
cudaError_t ArrayEnd(cudaArray_const_t array, const cudaPos& position, const cudaExtent& elements, End& end) {
    host_stand_in::ArrayBox box{};
    if (!host_stand_in::FindArrayBox(array, position, elements, box)) return cudaErrorInvalidValue;
    end = End{box.start, Rows{box.pitch, box.slice}, true};
    return cudaSuccess;
}

// With an array at either end, the extent counts that array's elements (both arrays' must be of
// one size); between pointers, bytes.
std::size_t BytesPerElement(const cudaMemcpy3DParms& p) {
    const cudaArray* source = host_stand_in::FindArray(p.srcArray);
    const cudaArray* destination = host_stand_in::FindArray(p.dstArray);
    if ((p.srcArray != nullptr && source == nullptr) || (p.dstArray != nullptr && destination == nullptr)) return 0;
    if (source != nullptr && destination != nullptr && source->elementBytes != destination->elementBytes) return 0;
    return source != nullptr ? source->elementBytes : destination != nullptr ? destination->elementBytes : 1;
}

// A box copy's two ends and its width in bytes, each checked.
cudaError_t BoxEnds(const cudaMemcpy3DParms* p, End& to, End& from, cudaExtent& bytes) {
    if (const cudaError_t sticky = host_stand_in::StickyFailure(); sticky != cudaSuccess) return sticky;
    if (p == nullptr) return cudaErrorInvalidValue;
    const std::size_t elementBytes = BytesPerElement(*p);
    if (elementBytes == 0 || p->extent.width > MOST / elementBytes) return cudaErrorInvalidValue;
    bytes = cudaExtent{p->extent.width * elementBytes, p->extent.height, p->extent.depth};
    const cudaError_t source = p->srcArray != nullptr ? ArrayEnd(p->srcArray, p->srcPos, p->extent, from)
                                                      : PointerEnd(p->srcPtr, p->srcPos, bytes, from);
    if (source != cudaSuccess) return source;
    const cudaError_t destination = p->dstArray != nullptr ? ArrayEnd(p->dstArray, p->dstPos, p->extent, to)
                                                           : PointerEnd(p->dstPtr, p->dstPos, bytes, to);
    if (destination != cudaSuccess) return destination;
    // An array is device storage, whatever the kind says.
    const std::optional<host_stand_in::CopyEnds> ends = host_stand_in::EndsOfCopy(p->kind, to.at, from.at);
    if (!ends || (to.array && !ends->toDevice) || (from.array && !ends->fromDevice)) {
        return cudaErrorInvalidMemcpyDirection;
    }
    return cudaSuccess;
}

cudaError_t Copy3D(const cudaMemcpy3DParms* p) {
    End to{}, from{};
    cudaExtent bytes{};
    if (const cudaError_t refused = BoxEnds(p, to, from, bytes); refused != cudaSuccess) return refused;
    return CopyBox(to.at, to.rows, from.at, from.rows, bytes, p->kind);
}

std::size_t PitchOf(std::size_t width) {
    return width > MOST - PITCH_ALIGNMENT ? MOST : (width + PITCH_ALIGNMENT - 1) / PITCH_ALIGNMENT * PITCH_ALIGNMENT;
}

}  // namespace

cudaError_t host_stand_in::CheckBoxCopy(const cudaMemcpy3DParms* parameters) {
    End to{}, from{};
    cudaExtent bytes{};
    if (const cudaError_t refused = BoxEnds(parameters, to, from, bytes); refused != cudaSuccess) return refused;
    return CheckBox(to.at, to.rows, from.at, from.rows, bytes, parameters->kind);
}

cudaError_t cudaMallocPitch(void** devicePointer, std::size_t* pitch, std::size_t width, std::size_t height) {
    if (devicePointer == nullptr || pitch == nullptr) return RecordError(cudaErrorInvalidValue);
    const std::size_t rowPitch = PitchOf(width);
    if (rowPitch == MOST || (height != 0 && rowPitch > MOST / height)) return RecordError(cudaErrorMemoryAllocation);
    *pitch = rowPitch;
    return cudaMalloc(devicePointer, rowPitch * height);
}

cudaError_t cudaMalloc3D(cudaPitchedPtr* pitchedDevicePointer, cudaExtent extent) {
    if (pitchedDevicePointer == nullptr) return RecordError(cudaErrorInvalidValue);
    std::size_t pitch = 0;
    void* pointer = nullptr;
    const std::size_t rows =
        extent.depth != 0 && extent.height > MOST / extent.depth ? MOST : extent.height * extent.depth;
    if (rows == MOST) return RecordError(cudaErrorMemoryAllocation);
    if (const cudaError_t failed = cudaMallocPitch(&pointer, &pitch, extent.width, rows); failed != cudaSuccess) {
        return failed;
    }
    *pitchedDevicePointer = cudaPitchedPtr{pointer, pitch, extent.width, extent.height};
    return cudaSuccess;
}

namespace {

// A box's copy as a copy node keeps it, for a capture to record.
cudaMemcpy3DParms BoxCopy(void* destination, std::size_t destinationPitch, const void* source, std::size_t sourcePitch,
                          std::size_t width, std::size_t height, cudaMemcpyKind kind) {
    cudaMemcpy3DParms copy{};
    copy.srcPtr = make_cudaPitchedPtr(const_cast<void*>(source), sourcePitch, width, height);
    copy.dstPtr = make_cudaPitchedPtr(destination, destinationPitch, width, height);
    copy.extent = make_cudaExtent(width, height, 1);
    copy.kind = kind;
    return copy;
}

cudaError_t Copy2D(void* destination, std::size_t destinationPitch, const void* source, std::size_t sourcePitch,
                   std::size_t width, std::size_t height, cudaMemcpyKind kind) {
    if (height != 0 && (width > destinationPitch || width > sourcePitch)) {
        return RecordError(cudaErrorInvalidPitchValue);
    }
    return RecordError(CopyBox(destination, Rows{destinationPitch, 0}, source, Rows{sourcePitch, 0},
                               cudaExtent{width, height, 1}, kind));
}

cudaError_t Set3D(cudaPitchedPtr pitchedDevicePointer, int value, cudaExtent extent) {
    if (extent.depth > 1 && extent.height > pitchedDevicePointer.ysize) return RecordError(cudaErrorInvalidValue);
    const Rows rows{pitchedDevicePointer.pitch, pitchedDevicePointer.pitch * pitchedDevicePointer.ysize};
    return RecordError(SetBox(pitchedDevicePointer.ptr, rows, value, extent));
}

// A box's set, recorded into a capture as a set node for each of its slices, one after another.
cudaError_t CaptureSet(cudaStream_t stream, cudaPitchedPtr pointer, int value, cudaExtent extent) {
    if (extent.width > pointer.pitch || (extent.depth > 1 && extent.height > pointer.ysize)) {
        return RecordError(cudaErrorInvalidValue);
    }
    for (std::size_t z = 0; z < extent.depth; ++z) {
        const cudaMemsetParams slice{static_cast<unsigned char*>(pointer.ptr) + z * pointer.pitch * pointer.ysize,
                                     pointer.pitch,
                                     static_cast<unsigned int>(value & 0xFF),
                                     1,
                                     extent.width,
                                     extent.height};
        if (const cudaError_t refused = host_stand_in::CheckSetWork(&slice); refused != cudaSuccess) {
            return RecordError(refused);
        }
        if (const cudaError_t refused = host_stand_in::CaptureWork(stream, host_stand_in::SetWork{slice});
            refused != cudaSuccess) {
            return refused;
        }
    }
    return cudaSuccess;
}

cudaError_t CaptureCopy(cudaStream_t stream, const cudaMemcpy3DParms* parameters) {
    if (const cudaError_t refused = host_stand_in::CheckCopyWork(parameters); refused != cudaSuccess) {
        return RecordError(refused);
    }
    return host_stand_in::CaptureWork(stream, host_stand_in::CopyWork{*parameters});
}

}  // namespace

// The synchronous forms are refused during a capture as the runtime refuses them; the
// asynchronous ones on a capturing stream are recorded.
cudaError_t cudaMemcpy2D(void* destination, std::size_t destinationPitch, const void* source, std::size_t sourcePitch,
                         std::size_t width, std::size_t height, cudaMemcpyKind kind) {
    if (const cudaError_t refused = host_stand_in::RefuseSynchronousCall(); refused != cudaSuccess) return refused;
    return Copy2D(destination, destinationPitch, source, sourcePitch, width, height, kind);
}

cudaError_t cudaMemcpy2DAsync(void* destination, std::size_t destinationPitch, const void* source,
                              std::size_t sourcePitch, std::size_t width, std::size_t height, cudaMemcpyKind kind,
                              cudaStream_t stream) {
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    if (host_stand_in::StreamCaptures(stream)) {
        const cudaMemcpy3DParms copy = BoxCopy(destination, destinationPitch, source, sourcePitch, width, height, kind);
        return CaptureCopy(stream, &copy);
    }
    return Copy2D(destination, destinationPitch, source, sourcePitch, width, height, kind);
}

cudaError_t cudaMemset2D(void* devicePointer, std::size_t pitch, int value, std::size_t width, std::size_t height) {
    if (const cudaError_t refused = host_stand_in::RefuseSynchronousCall(); refused != cudaSuccess) return refused;
    return RecordError(SetBox(devicePointer, Rows{pitch, 0}, value, cudaExtent{width, height, 1}));
}

cudaError_t cudaMemset2DAsync(void* devicePointer, std::size_t pitch, int value, std::size_t width, std::size_t height,
                              cudaStream_t stream) {
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    if (host_stand_in::StreamCaptures(stream)) {
        return CaptureSet(stream, cudaPitchedPtr{devicePointer, pitch, width, height}, value,
                          cudaExtent{width, height, 1});
    }
    return RecordError(SetBox(devicePointer, Rows{pitch, 0}, value, cudaExtent{width, height, 1}));
}

cudaError_t cudaMemcpy3D(const cudaMemcpy3DParms* parameters) {
    if (const cudaError_t refused = host_stand_in::RefuseSynchronousCall(); refused != cudaSuccess) return refused;
    return RecordError(Copy3D(parameters));
}

cudaError_t cudaMemcpy3DAsync(const cudaMemcpy3DParms* parameters, cudaStream_t stream) {
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    if (host_stand_in::StreamCaptures(stream)) return CaptureCopy(stream, parameters);
    return RecordError(Copy3D(parameters));
}

cudaError_t cudaMemset3D(cudaPitchedPtr pitchedDevicePointer, int value, cudaExtent extent) {
    if (const cudaError_t refused = host_stand_in::RefuseSynchronousCall(); refused != cudaSuccess) return refused;
    return Set3D(pitchedDevicePointer, value, extent);
}

cudaError_t cudaMemset3DAsync(cudaPitchedPtr pitchedDevicePointer, int value, cudaExtent extent, cudaStream_t stream) {
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    if (host_stand_in::StreamCaptures(stream)) return CaptureSet(stream, pitchedDevicePointer, value, extent);
    return Set3D(pitchedDevicePointer, value, extent);
}

namespace {

// A peer copy's parameters as a copy within the one device; another device is none.
cudaError_t WithinTheDevice(const cudaMemcpy3DPeerParms* parameters, cudaMemcpy3DParms& within) {
    if (parameters == nullptr) return cudaErrorInvalidValue;
    if (parameters->srcDevice != 0 || parameters->dstDevice != 0) return cudaErrorInvalidDevice;
    within = cudaMemcpy3DParms{parameters->srcArray, parameters->srcPos, parameters->srcPtr, parameters->dstArray,
                               parameters->dstPos,   parameters->dstPtr, parameters->extent, cudaMemcpyDeviceToDevice};
    return cudaSuccess;
}

}  // namespace

cudaError_t cudaMemcpy3DPeer(const cudaMemcpy3DPeerParms* parameters) {
    cudaMemcpy3DParms within{};
    if (const cudaError_t refused = WithinTheDevice(parameters, within); refused != cudaSuccess)
        return RecordError(refused);
    return cudaMemcpy3D(&within);
}

// On its stream, as cudaMemcpy3DAsync: a capturing stream records it.
cudaError_t cudaMemcpy3DPeerAsync(const cudaMemcpy3DPeerParms* parameters, cudaStream_t stream) {
    cudaMemcpy3DParms within{};
    if (const cudaError_t refused = WithinTheDevice(parameters, within); refused != cudaSuccess)
        return RecordError(refused);
    return cudaMemcpy3DAsync(&within, stream);
}
