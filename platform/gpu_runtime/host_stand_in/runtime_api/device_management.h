// The device's settings under the runtime's names, as one CPU device keeps them: its limits,
// cache and shared-memory preferences, flags, reset, choice, PCI bus id, peers (none: a
// one-device machine) and versions. Private: reached through host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/device_management.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>

#include "platform/gpu_runtime/host_stand_in/runtime_api/device_properties.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_api.h"

// The runtime this stand-in answers as, and the driver beneath it.
#define CUDART_VERSION 13000

enum cudaLimit : int {
    cudaLimitStackSize = 0x00,
    cudaLimitPrintfFifoSize = 0x01,
    cudaLimitMallocHeapSize = 0x02,
    cudaLimitDevRuntimeSyncDepth = 0x03,
    cudaLimitDevRuntimePendingLaunchCount = 0x04,
    cudaLimitMaxL2FetchGranularity = 0x05,
    cudaLimitPersistingL2CacheSize = 0x06,
};

// A limit's value: a thread's stack (at most the 64 KiB a thread on a stack of its own has,
// else cudaErrorMemoryAllocation, as a GPU refuses a stack it cannot give), the printf buffer,
// the heap of device malloc, the L2 fetch granularity (0 to 128, a hint); the limits of launches
// inside kernels and of persisting L2 lines, which the stand-in has neither of, are
// cudaErrorUnsupportedLimit (reading the persisting size gives 0, which may also be set).
extern "C" cudaError_t cudaDeviceSetLimit(cudaLimit limit, std::size_t value);
extern "C" cudaError_t cudaDeviceGetLimit(std::size_t* value, cudaLimit limit);

// Preferences that steer how a GPU splits its on-chip memory between L1 and shared memory: the
// stand-in has no such split, so each is checked and kept, and changes nothing.
enum cudaFuncCache : int {
    cudaFuncCachePreferNone = 0,
    cudaFuncCachePreferShared = 1,
    cudaFuncCachePreferL1 = 2,
    cudaFuncCachePreferEqual = 3,
};
enum cudaSharedMemConfig : int {
    cudaSharedMemBankSizeDefault = 0,
    cudaSharedMemBankSizeFourByte = 1,
    cudaSharedMemBankSizeEightByte = 2,
};
// The carveout of cudaFuncAttributePreferredSharedMemoryCarveout: a percentage, or these.
enum cudaSharedCarveout : int {
    cudaSharedmemCarveoutDefault = -1,
    cudaSharedmemCarveoutMaxShared = 100,
    cudaSharedmemCarveoutMaxL1 = 0,
};
extern "C" cudaError_t cudaDeviceSetCacheConfig(cudaFuncCache config);
extern "C" cudaError_t cudaDeviceGetCacheConfig(cudaFuncCache* config);
extern "C" cudaError_t cudaFuncSetCacheConfig(const void* kernel, cudaFuncCache config);
template <typename T>
cudaError_t cudaFuncSetCacheConfig(T* kernel, cudaFuncCache config) {
    return cudaFuncSetCacheConfig(reinterpret_cast<const void*>(kernel), config);
}
// Shared memory's bank size, which the runtime has deprecated: no device it supports lets it be set.
extern "C" [[deprecated("shared memory's bank size cannot be set on the devices CUDA supports")]] cudaError_t
cudaDeviceSetSharedMemConfig(cudaSharedMemConfig config);
extern "C" [[deprecated("shared memory's bank size cannot be set on the devices CUDA supports")]] cudaError_t
cudaDeviceGetSharedMemConfig(cudaSharedMemConfig* config);
extern "C" [[deprecated("shared memory's bank size cannot be set on the devices CUDA supports")]] cudaError_t
cudaFuncSetSharedMemConfig(const void* kernel, cudaSharedMemConfig config);

// The device's flags: at most one way to wait (spin, yield, block), mapped host memory (always
// there on the stand-in, so always in the flags read back), local memory kept at its most.
inline constexpr unsigned int cudaDeviceScheduleAuto = 0x00, cudaDeviceScheduleSpin = 0x01,
                              cudaDeviceScheduleYield = 0x02, cudaDeviceScheduleBlockingSync = 0x04,
                              cudaDeviceBlockingSync = 0x04, cudaDeviceScheduleMask = 0x07, cudaDeviceMapHost = 0x08,
                              cudaDeviceLmemResizeToMax = 0x10, cudaDeviceSyncMemops = 0x80, cudaDeviceMask = 0xff;
extern "C" cudaError_t cudaSetDeviceFlags(unsigned int flags);
extern "C" cudaError_t cudaGetDeviceFlags(unsigned int* flags);
extern "C" cudaError_t cudaInitDevice(int device, unsigned int deviceFlags, unsigned int flags);
extern "C" cudaError_t cudaSetValidDevices(int* devices, int count);

// Frees every device and page-locked allocation, destroys every stream and event, and puts
// every setting above back as it started; this thread's last error is cleared.
extern "C" cudaError_t cudaDeviceReset();

// The one device answers every wish.
extern "C" cudaError_t cudaChooseDevice(int* device, const cudaDeviceProp* properties);

// The one device's PCI bus id is 0000:00:00.0.
extern "C" cudaError_t cudaDeviceGetPCIBusId(char* pciBusId, int length, int device);
extern "C" cudaError_t cudaDeviceGetByPCIBusId(int* device, const char* pciBusId);

// Peers, as a machine of one device answers: a device is no peer of its own, and there is no other.
inline constexpr unsigned int cudaPeerAccessDefault = 0x00;
enum cudaDeviceP2PAttr : int {
    cudaDevP2PAttrPerformanceRank = 1,
    cudaDevP2PAttrAccessSupported = 2,
    cudaDevP2PAttrNativeAtomicSupported = 3,
    cudaDevP2PAttrCudaArrayAccessSupported = 4,
    cudaDevP2PAttrOnlyPartialNativeAtomicSupported = 5,
};
extern "C" cudaError_t cudaDeviceCanAccessPeer(int* canAccessPeer, int device, int peerDevice);
extern "C" cudaError_t cudaDeviceEnablePeerAccess(int peerDevice, unsigned int flags);
extern "C" cudaError_t cudaDeviceDisablePeerAccess(int peerDevice);
extern "C" cudaError_t cudaDeviceGetP2PAttribute(int* value, cudaDeviceP2PAttr attribute, int sourceDevice,
                                                 int destinationDevice);

extern "C" cudaError_t cudaDriverGetVersion(int* version);
extern "C" cudaError_t cudaRuntimeGetVersion(int* version);

// No profiler watches the stand-in: starting and stopping it has nothing to do, as with none attached.
extern "C" cudaError_t cudaProfilerStart();
extern "C" cudaError_t cudaProfilerStop();
