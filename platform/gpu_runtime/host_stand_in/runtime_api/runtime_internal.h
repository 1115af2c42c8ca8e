// What the host stand-in runtime's own source files share, and kernel files never see: the
// runtime's names as the umbrella gives them, its state, and the engine as the runtime sees it.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/gpu_runtime/host_stand_in/engine/engine.h"
#include "platform/gpu_runtime/host_stand_in/host_stand_in.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/capture_state.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_state.h"

namespace host_stand_in {

// Which ends of a copy are device storage; none for a kind that is not one. cudaMemcpyDefault
// takes a pointer into an allocation as device storage.
struct CopyEnds {
    bool toDevice, fromDevice;
};
std::optional<CopyEnds> EndsOfCopy(cudaMemcpyKind kind, const void* destination, const void* source);

// Whether [pointer, pointer + size) lies within one device allocation.
bool IsDeviceRange(const void* pointer, std::size_t size);
// The same, or within a graph allocation's kept address (device_memory.h).
bool IsDeviceRangeOrKept(const void* pointer, std::size_t size);

// The device allocation or __device__ variable that holds pointer; and a variable's storage taken
// as device storage from now on.
std::optional<DeviceRegion> FindDeviceRegion(const void* pointer);
void AddDeviceSymbol(const void* symbol, std::size_t size);

// The page-locked host memory that holds pointer; and the program's own registered and not.
std::optional<HostRegion> FindHostRegion(const void* pointer);
cudaError_t RegisterHostRange(void* pointer, std::size_t size, unsigned int flags);
cudaError_t UnregisterHostRange(void* pointer);

// Where address lies from the nearest device allocation, as text for a fault's line.
void DescribeDeviceAddress(const void* address, char* text, std::size_t room);

// The blocks of this many threads and bytes of dynamic shared memory that can be resident at
// once: the occupancy calculation's blocks a multiprocessor, times the multiprocessors.
std::uint64_t ResidentBlocks(std::uint64_t threads, std::size_t dynamicSharedBytes);

// The bytes device malloc may hand out in all (cudaLimitMallocHeapSize).
std::size_t MallocHeapBytes();

// Whether [pointer, pointer + count) lies within one managed allocation.
bool IsManagedRange(const void* pointer, std::size_t count);
// A prefetch's or advice's place: the device (cudaErrorInvalidDevice for another) or the host.
cudaError_t CheckMemLocation(cudaMemLocation location);
// A box copy's checks, as cudaMemcpy3D makes them, with nothing copied.
cudaError_t CheckBoxCopy(const cudaMemcpy3DParms* parameters);

}  // namespace host_stand_in
