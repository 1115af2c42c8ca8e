// Batches of copies, prefetches and discards under the runtime's names: each batch is checked
// whole, then done in the order given as one piece of its stream's work (a GPU may do a batch's
// parts in any order, so a program cannot tell). Private: reached through host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/batched_memory.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>

#include "platform/gpu_runtime/host_stand_in/runtime_api/memory_2d_3d.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/memory_queries.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_api.h"

// When a copy may read its source: the host's memory is the device's and the copy is done
// before the call returns, so each order is kept; an order that is none is cudaErrorInvalidValue.
enum cudaMemcpySrcAccessOrder : int {
    cudaMemcpySrcAccessOrderInvalid = 0x0,
    cudaMemcpySrcAccessOrderStream = 0x1,
    cudaMemcpySrcAccessOrderDuringApiCall = 0x2,
    cudaMemcpySrcAccessOrderAny = 0x3,
    cudaMemcpySrcAccessOrderMax = 0x7FFFFFFF,
};
enum cudaMemcpyFlags : int {
    cudaMemcpyFlagDefault = 0x0,
    cudaMemcpyFlagPreferOverlapWithCompute = 0x1,  // a hint; copies overlap kernels here anyway
};
// The location hints are hints: managed memory is reachable from everywhere here.
struct cudaMemcpyAttributes {
    cudaMemcpySrcAccessOrder srcAccessOrder;
    cudaMemLocation srcLocHint;
    cudaMemLocation dstLocHint;
    unsigned int flags;
};

enum cudaMemcpy3DOperandType : int {
    cudaMemcpyOperandTypePointer = 0x1,
    cudaMemcpyOperandTypeArray = 0x2,
    cudaMemcpyOperandTypeMax = 0x7FFFFFFF,
};
struct cudaOffset3D {
    std::size_t x, y, z;  // elements
};
// A pointer's rows are rowLength elements apart and its layers layerHeight rows (0: the copy's
// width, or its height); an array's box starts at offset.
struct cudaMemcpy3DOperand {
    cudaMemcpy3DOperandType type;
    union {
        struct {
            void* ptr;
            std::size_t rowLength;
            std::size_t layerHeight;
            cudaMemLocation locHint;
        } ptr;
        struct {
            cudaArray_t array;
            cudaOffset3D offset;
        } array;
    } op;
};
// The extent is in elements: an array's, or bytes between two pointers; no side may be 0.
struct cudaMemcpy3DBatchOp {
    cudaMemcpy3DOperand src;
    cudaMemcpy3DOperand dst;
    cudaExtent extent;
    cudaMemcpySrcAccessOrder srcAccessOrder;
    unsigned int flags;
};

// count copies of sizes[i] bytes from srcs[i] to dsts[i], each wherever its pointers are
// (cudaMemcpyDefault). attrs[k] serves the copies from attrsIdxs[k] on: the first 0, each above
// the last, all below count, so numAttrs is 1 to count. The legacy stream takes no batch, and a
// capturing stream none either (cudaErrorStreamCaptureUnsupported, the capture invalidated).
extern "C" cudaError_t cudaMemcpyBatchAsync(void* const* dsts, const void* const* srcs, const std::size_t* sizes,
                                            std::size_t count, cudaMemcpyAttributes* attrs, std::size_t* attrsIdxs,
                                            std::size_t numAttrs, cudaStream_t stream);
// numOps boxes, each checked as cudaMemcpy3D checks one; flags must be 0.
extern "C" cudaError_t cudaMemcpy3DBatchAsync(std::size_t numOps, cudaMemcpy3DBatchOp* opList, unsigned long long flags,
                                              cudaStream_t stream);
// Each range within one managed allocation, prefetched to prefetchLocs[k] from prefetchLocIdxs[k]
// on (as attrsIdxs above), each location the device or the host; flags must be 0. As with
// cudaMemPrefetchAsync, nothing moves and the range's last prefetch location is kept.
extern "C" cudaError_t cudaMemPrefetchBatchAsync(void** dptrs, std::size_t* sizes, std::size_t count,
                                                 cudaMemLocation* prefetchLocs, std::size_t* prefetchLocIdxs,
                                                 std::size_t numPrefetchLocs, unsigned long long flags,
                                                 cudaStream_t stream);
// A discarded range's contents are indeterminate until written: here every byte becomes 0xFF, so
// that its floats and doubles read as NaN and a program that reads them finds out.
extern "C" cudaError_t cudaMemDiscardBatchAsync(void** dptrs, std::size_t* sizes, std::size_t count,
                                                unsigned long long flags, cudaStream_t stream);
extern "C" cudaError_t cudaMemDiscardAndPrefetchBatchAsync(void** dptrs, std::size_t* sizes, std::size_t count,
                                                           cudaMemLocation* prefetchLocs, std::size_t* prefetchLocIdxs,
                                                           std::size_t numPrefetchLocs, unsigned long long flags,
                                                           cudaStream_t stream);
