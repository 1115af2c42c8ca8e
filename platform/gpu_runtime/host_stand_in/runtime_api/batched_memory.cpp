// Batched copies, prefetches and discards on the host stand-in: a batch checked whole, then done
// part by part with the single calls' own work.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"

namespace {

using host_stand_in::RecordError;

// Whether firsts[0 .. runs) splits count items into runs, each from its first item to the
// next run's: the first 0, each above the last, all below count.
bool SplitsIntoRuns(const std::size_t* firsts, std::size_t runs, std::size_t count) {
    if (firsts == nullptr || runs == 0 || runs > count || firsts[0] != 0) return false;
    for (std::size_t k = 1; k < runs; ++k) {
        if (firsts[k] <= firsts[k - 1] || firsts[k] >= count) return false;
    }
    return true;
}

// The run that item i is in.
std::size_t RunOf(const std::size_t* firsts, std::size_t runs, std::size_t i) {
    return static_cast<std::size_t>(std::upper_bound(firsts, firsts + runs, i) - firsts) - 1;
}

bool IsAccessOrder(cudaMemcpySrcAccessOrder order) {
    return order == cudaMemcpySrcAccessOrderStream || order == cudaMemcpySrcAccessOrderDuringApiCall ||
           order == cudaMemcpySrcAccessOrderAny;
}

bool IsCopyFlags(unsigned int flags) { return (flags & ~unsigned{cudaMemcpyFlagPreferOverlapWithCompute}) == 0; }

// A copy batch's stream: a stream, not the legacy one, not capturing.
cudaError_t CheckCopyStream(cudaStream_t stream) {
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    if (stream == nullptr || stream == cudaStreamLegacy) return RecordError(cudaErrorInvalidValue);
    return host_stand_in::RefuseOnCapturingStream(stream);
}

// A linear copy as cudaMemcpyDefault takes it: each end that is device storage holds the bytes.
cudaError_t CheckLinearCopy(void* destination, const void* source, std::size_t size) {
    if (size == 0) return cudaSuccess;
    if (destination == nullptr || source == nullptr) return cudaErrorInvalidValue;
    const std::optional<host_stand_in::CopyEnds> ends =
        host_stand_in::EndsOfCopy(cudaMemcpyDefault, destination, source);
    if (!ends) return cudaErrorInvalidMemcpyDirection;
    const bool held = (!ends->toDevice || host_stand_in::IsDeviceRange(destination, size)) &&
                      (!ends->fromDevice || host_stand_in::IsDeviceRange(source, size));
    return held ? cudaSuccess : cudaErrorInvalidValue;
}

// An operand as an end of cudaMemcpy3DParms; false for one that is neither kind, or whose rows
// are shorter than the box.
bool AsEnd(const cudaMemcpy3DOperand& operand, const cudaExtent& extent, std::size_t elementBytes, cudaArray_t& array,
           cudaPos& position, cudaPitchedPtr& pointer) {
    if (operand.type == cudaMemcpyOperandTypeArray) {
        const cudaOffset3D& offset = operand.op.array.offset;
        array = operand.op.array.array;
        position = cudaPos{offset.x, offset.y, offset.z};
        return array != nullptr;
    }
    if (operand.type != cudaMemcpyOperandTypePointer) return false;
    const std::size_t rowLength = operand.op.ptr.rowLength, layerHeight = operand.op.ptr.layerHeight;
    if ((rowLength != 0 && rowLength < extent.width) || (layerHeight != 0 && layerHeight < extent.height)) return false;
    const std::size_t row = rowLength != 0 ? rowLength : extent.width;
    pointer =
        cudaPitchedPtr{operand.op.ptr.ptr, row * elementBytes, row, layerHeight != 0 ? layerHeight : extent.height};
    return operand.op.ptr.ptr != nullptr;
}

// The element of an operation's box: an array's, or a byte between pointers.
std::size_t ElementBytesOf(const cudaMemcpy3DBatchOp& op) {
    for (const cudaMemcpy3DOperand* operand : {&op.src, &op.dst}) {
        if (operand->type != cudaMemcpyOperandTypeArray) continue;
        const cudaArray* array = host_stand_in::FindArray(operand->op.array.array);
        return array != nullptr ? array->elementBytes : 0;
    }
    return 1;
}

// An operation as the box copy cudaMemcpy3D makes, checked as it checks one.
cudaError_t AsBoxCopy(const cudaMemcpy3DBatchOp& op, cudaMemcpy3DParms& box) {
    const cudaExtent& e = op.extent;
    if (e.width == 0 || e.height == 0 || e.depth == 0 || !IsAccessOrder(op.srcAccessOrder) || !IsCopyFlags(op.flags)) {
        return cudaErrorInvalidValue;
    }
    const std::size_t elementBytes = ElementBytesOf(op);
    box = cudaMemcpy3DParms{};
    box.extent = e;
    box.kind = cudaMemcpyDefault;
    if (elementBytes == 0 || !AsEnd(op.src, e, elementBytes, box.srcArray, box.srcPos, box.srcPtr) ||
        !AsEnd(op.dst, e, elementBytes, box.dstArray, box.dstPos, box.dstPtr)) {
        return cudaErrorInvalidValue;
    }
    return host_stand_in::CheckBoxCopy(&box);
}

// A prefetch batch's ranges and locations, as cudaMemPrefetchAsync checks one.
cudaError_t CheckPrefetches(void* const* pointers, const std::size_t* sizes, std::size_t count,
                            const cudaMemLocation* locations, const std::size_t* firsts, std::size_t runs,
                            unsigned long long flags) {
    if (pointers == nullptr || sizes == nullptr || count == 0 || flags != 0 || locations == nullptr ||
        !SplitsIntoRuns(firsts, runs, count)) {
        return cudaErrorInvalidValue;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!host_stand_in::IsManagedRange(pointers[i], sizes[i])) return cudaErrorInvalidValue;
    }
    for (std::size_t k = 0; k < runs; ++k) {
        if (const cudaError_t refused = host_stand_in::CheckMemLocation(locations[k]); refused != cudaSuccess) {
            return refused;
        }
    }
    return cudaSuccess;
}

cudaError_t CheckDiscards(void* const* pointers, const std::size_t* sizes, std::size_t count,
                          unsigned long long flags) {
    if (pointers == nullptr || sizes == nullptr || count == 0 || flags != 0) return cudaErrorInvalidValue;
    for (std::size_t i = 0; i < count; ++i) {
        if (!host_stand_in::IsManagedRange(pointers[i], sizes[i])) return cudaErrorInvalidValue;
    }
    return cudaSuccess;
}

// Stream work that a capture would record: a capturing stream records no prefetch or discard,
// so none is done, as for cudaMemPrefetchAsync.
bool RunsNow(cudaStream_t stream) { return !host_stand_in::StreamCaptures(stream); }

void Discard(void* const* pointers, const std::size_t* sizes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) std::memset(pointers[i], 0xFF, sizes[i]);
}

cudaError_t Prefetch(void* const* pointers, const std::size_t* sizes, std::size_t count,
                     const cudaMemLocation* locations, const std::size_t* firsts, std::size_t runs,
                     cudaStream_t stream) {
    for (std::size_t i = 0; i < count; ++i) {
        const cudaError_t prefetched =
            cudaMemPrefetchAsync(pointers[i], sizes[i], locations[RunOf(firsts, runs, i)], 0, stream);
        if (prefetched != cudaSuccess) return prefetched;
    }
    return cudaSuccess;
}

}  // namespace

cudaError_t cudaMemcpyBatchAsync(void* const* dsts, const void* const* srcs, const std::size_t* sizes,
                                 std::size_t count, cudaMemcpyAttributes* attrs, std::size_t* attrsIdxs,
                                 std::size_t numAttrs, cudaStream_t stream) {
    if (const cudaError_t sticky = host_stand_in::StickyFailure(); sticky != cudaSuccess) return sticky;
    if (dsts == nullptr || srcs == nullptr || sizes == nullptr || count == 0 || attrs == nullptr ||
        !SplitsIntoRuns(attrsIdxs, numAttrs, count)) {
        return RecordError(cudaErrorInvalidValue);
    }
    for (std::size_t k = 0; k < numAttrs; ++k) {
        if (!IsAccessOrder(attrs[k].srcAccessOrder) || !IsCopyFlags(attrs[k].flags)) {
            return RecordError(cudaErrorInvalidValue);
        }
    }
    if (const cudaError_t refused = CheckCopyStream(stream); refused != cudaSuccess) return refused;
    for (std::size_t i = 0; i < count; ++i) {
        if (const cudaError_t refused = CheckLinearCopy(dsts[i], srcs[i], sizes[i]); refused != cudaSuccess) {
            return RecordError(refused);
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        const cudaError_t copied = cudaMemcpyAsync(dsts[i], srcs[i], sizes[i], cudaMemcpyDefault, stream);
        if (copied != cudaSuccess) return copied;
    }
    return cudaSuccess;
}

cudaError_t cudaMemcpy3DBatchAsync(std::size_t numOps, cudaMemcpy3DBatchOp* opList, unsigned long long flags,
                                   cudaStream_t stream) {
    if (const cudaError_t sticky = host_stand_in::StickyFailure(); sticky != cudaSuccess) return sticky;
    if (numOps == 0 || opList == nullptr || flags != 0) return RecordError(cudaErrorInvalidValue);
    if (const cudaError_t refused = CheckCopyStream(stream); refused != cudaSuccess) return refused;
    std::vector<cudaMemcpy3DParms> boxes(numOps);
    for (std::size_t i = 0; i < numOps; ++i) {
        if (const cudaError_t refused = AsBoxCopy(opList[i], boxes[i]); refused != cudaSuccess) {
            return RecordError(refused);
        }
    }
    for (const cudaMemcpy3DParms& box : boxes) {
        if (const cudaError_t copied = cudaMemcpy3DAsync(&box, stream); copied != cudaSuccess) return copied;
    }
    return cudaSuccess;
}

cudaError_t cudaMemPrefetchBatchAsync(void** dptrs, std::size_t* sizes, std::size_t count,
                                      cudaMemLocation* prefetchLocs, std::size_t* prefetchLocIdxs,
                                      std::size_t numPrefetchLocs, unsigned long long flags, cudaStream_t stream) {
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    if (const cudaError_t refused =
            CheckPrefetches(dptrs, sizes, count, prefetchLocs, prefetchLocIdxs, numPrefetchLocs, flags);
        refused != cudaSuccess) {
        return RecordError(refused);
    }
    return Prefetch(dptrs, sizes, count, prefetchLocs, prefetchLocIdxs, numPrefetchLocs, stream);
}

cudaError_t cudaMemDiscardBatchAsync(void** dptrs, std::size_t* sizes, std::size_t count, unsigned long long flags,
                                     cudaStream_t stream) {
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    if (const cudaError_t refused = CheckDiscards(dptrs, sizes, count, flags); refused != cudaSuccess) {
        return RecordError(refused);
    }
    if (RunsNow(stream)) Discard(dptrs, sizes, count);
    return cudaSuccess;
}

cudaError_t cudaMemDiscardAndPrefetchBatchAsync(void** dptrs, std::size_t* sizes, std::size_t count,
                                                cudaMemLocation* prefetchLocs, std::size_t* prefetchLocIdxs,
                                                std::size_t numPrefetchLocs, unsigned long long flags,
                                                cudaStream_t stream) {
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    if (const cudaError_t refused =
            CheckPrefetches(dptrs, sizes, count, prefetchLocs, prefetchLocIdxs, numPrefetchLocs, flags);
        refused != cudaSuccess) {
        return RecordError(refused);
    }
    if (RunsNow(stream)) Discard(dptrs, sizes, count);
    return Prefetch(dptrs, sizes, count, prefetchLocs, prefetchLocIdxs, numPrefetchLocs, stream);
}
