// What the one device is set to (limits, cache preference, flags), kept by the runtime's state
// owner and changed under its lock. Private: reached through runtime_state.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/device_settings.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>
#include <mutex>

#include "platform/gpu_runtime/host_stand_in/runtime_api/device_management.h"

namespace host_stand_in {

// As a device starts, and as cudaDeviceReset leaves it.
struct SettingValues {
    std::size_t stackBytes = 1024;
    std::size_t printfFifoBytes = std::size_t{1} << 20;
    std::size_t mallocHeapBytes = std::size_t{8} << 20;
    std::size_t l2FetchGranularity = 64;
    cudaFuncCache cacheConfig = cudaFuncCachePreferNone;
    unsigned int flags = cudaDeviceScheduleAuto;
};

class DeviceSettings {
public:
    // Runs change on the settings, alone; returns what it returns.
    template <typename Change>
    auto With(Change change) {
        const std::lock_guard lock(mutex_);
        return change(settings_);
    }
    void Reset() {
        With([](SettingValues& s) { s = SettingValues{}; });
    }

private:
    std::mutex mutex_;
    SettingValues settings_;
};

}  // namespace host_stand_in
