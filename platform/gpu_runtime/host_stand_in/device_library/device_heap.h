// Device code's malloc and free on the host stand-in: a heap of cudaLimitMallocHeapSize bytes
// (8 MiB unless the program sets the limit), shared by every launch, whose malloc returns null
// once the heap cannot hold the request, as a GPU's does. Memory it gives is filled with NaN
// bytes, as uninitialised device memory reads here, and lives until device code frees it. The
// build's rewrite makes these the malloc and free that device functions call. Private: reached
// through platform/gpu_runtime/host_stand_in/host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/device_library/device_heap.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>

#include "platform/gpu_runtime/host_stand_in/device_library/warp_functions.h"

namespace host_stand_in::device_heap {

// Null for 0 bytes too.
void* malloc(std::size_t bytes);
// A pointer that device malloc did not give, or gave and has been freed, fails the launch with
// cudaErrorLaunchFailure, naming where; null is nothing to free.
void free(void* pointer, CallSite site = {});

// The heap's bytes in use, for tests and for cudaDeviceReset, which frees them all.
std::size_t BytesInUse();
void Release();

}  // namespace host_stand_in::device_heap

// The malloc and free of a function that runs on both sides (__host__ __device__): the device
// heap's when it runs in device code, the C library's in host code, as each side's call reaches
// its own on a GPU, so that memory is freed by the heap that gave it.
namespace host_stand_in::either_heap {

void* malloc(std::size_t bytes);
void free(void* pointer, CallSite site = {});

}  // namespace host_stand_in::either_heap
