// <cuda_pipeline_primitives.h> in the host build: a thread's own asynchronous copies from global
// to shared memory, __pipeline_memcpy_async, gathered into batches by __pipeline_commit and
// waited for by __pipeline_wait_prior. On the stand-in's device, of compute capability 7.5, the
// copy is not asynchronous: it is made at the call, its zero fill too, so the waits have nothing
// left to wait for. A size other than 4, 8 or 16 bytes, a fill larger than it, an address that is
// not a multiple of it, or a destination outside shared memory or a source outside global memory
// fails the launch and names the thread and the line. __pipeline_arrive_on, whose barriers are
// those of <cuda_awbarrier.h>, is not offered.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/gpu_runtime/host_stand_in/host_stand_in.h"

namespace host_stand_in {

// Whether the copy's arguments are those CUDA asks for; if not, fails the launch.
inline bool PipelineCopyAllowed(void* dst, const void* src, std::size_t size, std::size_t zfill, CallSite site) {
    char problem[160];
    cudaError_t error = cudaErrorLaunchFailure;
    if (size != 4 && size != 8 && size != 16) {
        std::snprintf(problem, sizeof problem, "called __pipeline_memcpy_async with %zu bytes, not 4, 8 or 16", size);
    } else if (zfill > size) {
        std::snprintf(problem, sizeof problem,
                      "called __pipeline_memcpy_async with a zero fill of %zu bytes, more than its %zu", zfill, size);
    } else if (reinterpret_cast<std::uintptr_t>(dst) % size != 0 || reinterpret_cast<std::uintptr_t>(src) % size != 0) {
        error = cudaErrorMisalignedAddress;
        std::snprintf(problem, sizeof problem,
                      "called __pipeline_memcpy_async with its %s at %p, not a multiple of its %zu bytes",
                      reinterpret_cast<std::uintptr_t>(dst) % size != 0 ? "destination" : "source",
                      reinterpret_cast<std::uintptr_t>(dst) % size != 0 ? dst : src, size);
    } else if (!__isShared(dst) || !__isGlobal(src)) {
        error = cudaErrorInvalidAddressSpace;
        std::snprintf(problem, sizeof problem, "called __pipeline_memcpy_async with its %s at %p, outside %s memory",
                      __isShared(dst) ? "source" : "destination", __isShared(dst) ? src : dst,
                      __isShared(dst) ? "global" : "shared");
    } else {
        return true;
    }
    TrapThread(error, problem, site.place);
    return false;
}

}  // namespace host_stand_in

// NOLINTBEGIN(bugprone-reserved-identifier): the runtime's names

// Copies size_and_align - zfill bytes from src_global to dst_shared and zeroes the rest.
inline void __pipeline_memcpy_async(void* __restrict__ dst_shared, const void* __restrict__ src_global,
                                    std::size_t size_and_align, std::size_t zfill = 0,
                                    host_stand_in::CallSite site = {}) {
    if (!host_stand_in::PipelineCopyAllowed(dst_shared, src_global, size_and_align, zfill, site)) return;
    // The check refuses a fill larger than the copy; the minimum says so where GCC cannot see it.
    const std::size_t fill = std::min(zfill, size_and_align);
    std::memcpy(dst_shared, src_global, size_and_align - fill);
    std::memset(static_cast<char*>(dst_shared) + (size_and_align - fill), 0, fill);
}

// The thread's copies since its last commit are a batch; every batch is complete at once.
inline void __pipeline_commit() {}
inline void __pipeline_wait_prior(std::size_t) {}

OSTREL_REFUSED_FUNCTION(__pipeline_arrive_on, "the barriers of <cuda_awbarrier.h>")

// NOLINTEND(bugprone-reserved-identifier)
