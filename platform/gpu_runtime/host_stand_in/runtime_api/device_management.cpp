// The device's settings on the host stand-in: limits, cache and shared-memory preferences,
// flags, reset, choice, PCI bus id, peers and versions.
#include <cstdio>

#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"

namespace {

using host_stand_in::RecordError;
using host_stand_in::SettingValues;

host_stand_in::DeviceSettings& Settings() { return host_stand_in::RuntimeState::Shared().Settings(); }

// A thread on a stack of its own (after a barrier) has this much (engine/stack_pool.h).
constexpr std::size_t THREAD_STACK_BYTES = std::size_t{252} << 10;
constexpr std::size_t L2_FETCH_GRANULARITY_MOST = 128;

bool IsCacheConfig(cudaFuncCache config) {
    return config == cudaFuncCachePreferNone || config == cudaFuncCachePreferShared ||
           config == cudaFuncCachePreferL1 || config == cudaFuncCachePreferEqual;
}

bool IsDevice(int device) { return device == 0; }

}  // namespace

namespace host_stand_in {

std::size_t MallocHeapBytes() {
    return Settings().With([](SettingValues& s) { return s.mallocHeapBytes; });
}

}  // namespace host_stand_in

cudaError_t cudaDeviceSetLimit(cudaLimit limit, std::size_t value) {
    return RecordError(Settings().With([&](SettingValues& s) {
        switch (limit) {
            case cudaLimitStackSize:
                if (value > THREAD_STACK_BYTES) return cudaErrorMemoryAllocation;
                s.stackBytes = value;
                return cudaSuccess;
            case cudaLimitPrintfFifoSize: s.printfFifoBytes = value; return cudaSuccess;
            case cudaLimitMallocHeapSize: s.mallocHeapBytes = value; return cudaSuccess;
            case cudaLimitMaxL2FetchGranularity:
                if (value > L2_FETCH_GRANULARITY_MOST) return cudaErrorInvalidValue;
                s.l2FetchGranularity = value;
                return cudaSuccess;
            case cudaLimitPersistingL2CacheSize: return value == 0 ? cudaSuccess : cudaErrorUnsupportedLimit;
            case cudaLimitDevRuntimeSyncDepth:
            case cudaLimitDevRuntimePendingLaunchCount: return cudaErrorUnsupportedLimit;
        }
        return cudaErrorUnsupportedLimit;
    }));
}

cudaError_t cudaDeviceGetLimit(std::size_t* value, cudaLimit limit) {
    if (value == nullptr) return RecordError(cudaErrorInvalidValue);
    return RecordError(Settings().With([&](SettingValues& s) {
        switch (limit) {
            case cudaLimitStackSize: *value = s.stackBytes; return cudaSuccess;
            case cudaLimitPrintfFifoSize: *value = s.printfFifoBytes; return cudaSuccess;
            case cudaLimitMallocHeapSize: *value = s.mallocHeapBytes; return cudaSuccess;
            case cudaLimitMaxL2FetchGranularity: *value = s.l2FetchGranularity; return cudaSuccess;
            case cudaLimitPersistingL2CacheSize: *value = 0; return cudaSuccess;
            case cudaLimitDevRuntimeSyncDepth:
            case cudaLimitDevRuntimePendingLaunchCount: return cudaErrorUnsupportedLimit;
        }
        return cudaErrorUnsupportedLimit;
    }));
}

cudaError_t cudaDeviceSetCacheConfig(cudaFuncCache config) {
    if (!IsCacheConfig(config)) return RecordError(cudaErrorInvalidValue);
    Settings().With([&](SettingValues& s) { s.cacheConfig = config; });
    return cudaSuccess;
}

cudaError_t cudaDeviceGetCacheConfig(cudaFuncCache* config) {
    if (config == nullptr) return RecordError(cudaErrorInvalidValue);
    *config = Settings().With([](SettingValues& s) { return s.cacheConfig; });
    return cudaSuccess;
}

cudaError_t cudaFuncSetCacheConfig(const void* kernel, cudaFuncCache config) {
    if (kernel == nullptr) return RecordError(cudaErrorInvalidDeviceFunction);
    return IsCacheConfig(config) ? cudaSuccess : RecordError(cudaErrorInvalidValue);
}

cudaError_t cudaDeviceSetSharedMemConfig(cudaSharedMemConfig config) {
    const bool known = config == cudaSharedMemBankSizeDefault || config == cudaSharedMemBankSizeFourByte ||
                       config == cudaSharedMemBankSizeEightByte;
    return known ? cudaSuccess : RecordError(cudaErrorInvalidValue);
}

// Four-byte banks, as every device since compute capability 5.0 has.
cudaError_t cudaDeviceGetSharedMemConfig(cudaSharedMemConfig* config) {
    if (config == nullptr) return RecordError(cudaErrorInvalidValue);
    *config = cudaSharedMemBankSizeFourByte;
    return cudaSuccess;
}

cudaError_t cudaFuncSetSharedMemConfig(const void* kernel, cudaSharedMemConfig config) {
    if (kernel == nullptr) return RecordError(cudaErrorInvalidDeviceFunction);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return cudaDeviceSetSharedMemConfig(config);
#pragma GCC diagnostic pop
}

cudaError_t cudaSetDeviceFlags(unsigned int flags) {
    const unsigned int schedule = flags & cudaDeviceScheduleMask;
    const bool oneWayToWait = schedule == cudaDeviceScheduleAuto || schedule == cudaDeviceScheduleSpin ||
                              schedule == cudaDeviceScheduleYield || schedule == cudaDeviceScheduleBlockingSync;
    if ((flags & ~cudaDeviceMask) != 0 || !oneWayToWait) return RecordError(cudaErrorInvalidValue);
    Settings().With([&](SettingValues& s) { s.flags = flags; });
    return cudaSuccess;
}

cudaError_t cudaGetDeviceFlags(unsigned int* flags) {
    if (flags == nullptr) return RecordError(cudaErrorInvalidValue);
    *flags = Settings().With([](SettingValues& s) { return s.flags; }) | cudaDeviceMapHost;
    return cudaSuccess;
}

cudaError_t cudaInitDevice(int device, unsigned int deviceFlags, unsigned int flags) {
    if (!IsDevice(device)) return RecordError(cudaErrorInvalidDevice);
    if (flags != 0) return RecordError(cudaErrorInvalidValue);
    return cudaSetDeviceFlags(deviceFlags);
}

cudaError_t cudaSetValidDevices(int* devices, int count) {
    if (count < 0 || (count > 0 && devices == nullptr)) return RecordError(cudaErrorInvalidValue);
    for (int i = 0; i < count; ++i) {
        if (!IsDevice(devices[i])) return RecordError(cudaErrorInvalidDevice);
    }
    return cudaSuccess;
}

cudaError_t cudaDeviceReset() {
    host_stand_in::RuntimeState::Shared().Release();
    host_stand_in::device_heap::Release();
    static_cast<void>(cudaGetLastError());
    return cudaSuccess;
}

cudaError_t cudaChooseDevice(int* device, const cudaDeviceProp* properties) {
    if (device == nullptr || properties == nullptr) return RecordError(cudaErrorInvalidValue);
    *device = 0;
    return cudaSuccess;
}

cudaError_t cudaDeviceGetPCIBusId(char* pciBusId, int length, int device) {
    if (pciBusId == nullptr || length <= 0) return RecordError(cudaErrorInvalidValue);
    if (!IsDevice(device)) return RecordError(cudaErrorInvalidDevice);
    std::snprintf(pciBusId, static_cast<std::size_t>(length), "%04x:%02x:%02x.0", 0U, 0U, 0U);
    return cudaSuccess;
}

// The forms the runtime reads: domain:bus:device.function, domain:bus:device, bus:device.function.
cudaError_t cudaDeviceGetByPCIBusId(int* device, const char* pciBusId) {
    if (device == nullptr || pciBusId == nullptr) return RecordError(cudaErrorInvalidValue);
    unsigned int domain = 0, bus = 0, slot = 0, function = 0;
    char end = 0;
    const bool read = std::sscanf(pciBusId, "%x:%x:%x.%x%c", &domain, &bus, &slot, &function, &end) == 4 ||
                      std::sscanf(pciBusId, "%x:%x:%x%c", &domain, &bus, &slot, &end) == 3 ||
                      (domain = 0, std::sscanf(pciBusId, "%x:%x.%x%c", &bus, &slot, &function, &end) == 3);
    if (!read) return RecordError(cudaErrorInvalidValue);
    if ((domain | bus | slot | function) != 0) return RecordError(cudaErrorInvalidDevice);
    *device = 0;
    return cudaSuccess;
}

cudaError_t cudaDeviceCanAccessPeer(int* canAccessPeer, int device, int peerDevice) {
    if (canAccessPeer == nullptr) return RecordError(cudaErrorInvalidValue);
    if (!IsDevice(device) || !IsDevice(peerDevice)) return RecordError(cudaErrorInvalidDevice);
    *canAccessPeer = 0;
    return cudaSuccess;
}

// The peer is the device itself or no device at all: either way not a peer.
cudaError_t cudaDeviceEnablePeerAccess(int /*peerDevice*/, unsigned int flags) {
    if (flags != cudaPeerAccessDefault) return RecordError(cudaErrorInvalidValue);
    return RecordError(cudaErrorInvalidDevice);
}

cudaError_t cudaDeviceDisablePeerAccess(int /*peerDevice*/) { return RecordError(cudaErrorInvalidDevice); }

cudaError_t cudaDeviceGetP2PAttribute(int* value, cudaDeviceP2PAttr /*attribute*/, int /*sourceDevice*/,
                                      int /*destinationDevice*/) {
    if (value == nullptr) return RecordError(cudaErrorInvalidValue);
    return RecordError(cudaErrorInvalidDevice);
}

cudaError_t cudaDriverGetVersion(int* version) {
    if (version == nullptr) return RecordError(cudaErrorInvalidValue);
    *version = CUDART_VERSION;
    return cudaSuccess;
}

cudaError_t cudaRuntimeGetVersion(int* version) {
    if (version == nullptr) return RecordError(cudaErrorInvalidValue);
    *version = CUDART_VERSION;
    return cudaSuccess;
}

cudaError_t cudaProfilerStart() { return cudaSuccess; }
cudaError_t cudaProfilerStop() { return cudaSuccess; }
