// Our host stand-in for the GPU runtime, under the runtime's names and meanings, so that a
// kernel file builds and runs on a machine without a GPU. The one header a kernel file reaches
// (through ostrel_kernel.h, or the CUDA header names in cuda_names/include/); the rest, in its
// rooms (cuda_names/, device_library/, engine/, runtime_api/), is private to it.
//
// What it offers: one device, whose storage is separate from host storage, with a count of the
// bytes in use, and guard zones around each allocation that read as NaN and fail the launch
// that writes them, as an illegal address; exact copies host to device, device to host and device to device;
// __constant__ variables and cudaMemcpyToSymbol; launches, with chevrons or LaunchKernel, that
// run every thread of every block, blocks in parallel on the worker pool, finished before the
// launch returns, their error left for cudaGetLastError(); __shared__ variables and the
// dynamic shared memory of extern __shared__ arrays, one copy per block, NaN-filled at each
// block start; __syncthreads(), at which every thread of a block waits for the others, each on
// its own stack (a block that reaches no barrier and no warp function runs its threads one after
// another on the worker's own stack); streams, events, graphs and
// stream capture, asynchronous, page-locked and managed memory, and the
// device's properties; and the runtime's error codes for what a GPU would refuse, a block whose
// threads part ways at a barrier included; cooperative launches, whose blocks wait for each
// other at a grid-wide barrier. Beyond the runtime's calls it offers the device code
// of device_library/: vector types, CUDA's math and intrinsics, atomics, device printf, malloc
// and free, clock64(), and warp functions on warps of 32 with their masks checked, over which
// cuda_names/include/ builds CUDA's cooperative groups. What it does not offer does not compile in the host build.
#pragma once

// The private headers refuse to be included without this: from here, or from the stand-in's own
// sources, which define it themselves.
#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#define OSTREL_GPU_RUNTIME_INTERNAL 1
#define OSTREL_GPU_RUNTIME_UMBRELLA_OPENED 1
#endif
#include "platform/gpu_runtime/host_stand_in/cuda_names/launch_spelling.h"
#include "platform/gpu_runtime/host_stand_in/cuda_names/not_offered.h"
#include "platform/gpu_runtime/host_stand_in/cuda_names/refused_types.h"
#include "platform/gpu_runtime/host_stand_in/device_library/address_space_intrinsics.h"
#include "platform/gpu_runtime/host_stand_in/device_library/atomics.h"
#include "platform/gpu_runtime/host_stand_in/device_library/cache_hints.h"
#include "platform/gpu_runtime/host_stand_in/device_library/device_builtins.h"
#include "platform/gpu_runtime/host_stand_in/device_library/device_heap.h"
#include "platform/gpu_runtime/host_stand_in/device_library/device_math.h"
#include "platform/gpu_runtime/host_stand_in/device_library/device_traps.h"
#include "platform/gpu_runtime/host_stand_in/device_library/integer_intrinsics.h"
#include "platform/gpu_runtime/host_stand_in/device_library/simd_intrinsics.h"
#include "platform/gpu_runtime/host_stand_in/device_library/surface_access.h"
#include "platform/gpu_runtime/host_stand_in/device_library/surface_reference_access.h"
#include "platform/gpu_runtime/host_stand_in/device_library/texture_fetch.h"
#include "platform/gpu_runtime/host_stand_in/device_library/texture_reference_fetch.h"
#include "platform/gpu_runtime/host_stand_in/device_library/vector_types.h"
#include "platform/gpu_runtime/host_stand_in/device_library/warp_functions.h"
#include "platform/gpu_runtime/host_stand_in/engine/block_run.h"
#include "platform/gpu_runtime/host_stand_in/engine/grid_barrier.h"
#include "platform/gpu_runtime/host_stand_in/engine/launch.h"
#include "platform/gpu_runtime/host_stand_in/engine/shared_memory.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/atomic_capabilities.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/batched_memory.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/channel_formats.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/cuda_arrays.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/device_management.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/device_properties.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/graphs.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/kernel_launch.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/launch_config.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/legacy_calls.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/memory_2d_3d.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/memory_queries.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/mipmapped_arrays.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_api.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/stream_attributes.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/stream_capture.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/stream_ordered_memory.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/streams_events.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/surface_objects.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/surface_references.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/texture_objects.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/texture_references.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/texture_resources.h"
#if defined(OSTREL_GPU_RUNTIME_UMBRELLA_OPENED)
#undef OSTREL_GPU_RUNTIME_INTERNAL
#undef OSTREL_GPU_RUNTIME_UMBRELLA_OPENED
#endif
