// The texture and surface references bound now, on the host stand-in: each with the field of the
// reference that holds its object's handle, and the offset its binding gave. cudaDeviceReset,
// which destroys every object, leaves each reference unbound through them, rather than naming
// an object that is gone.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/reference_bindings.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <optional>

namespace host_stand_in {

class ReferenceBindings {
public:
    // The reference's handle field holds object from now on; false (and nothing held) without room.
    bool Bind(unsigned long long* handle, unsigned long long object, std::size_t offset) {
        const std::lock_guard lock(mutex_);
        try {
            bound_[handle] = offset;
        } catch (const std::bad_alloc&) {
            return false;
        }
        *handle = object;
        return true;
    }
    // The object the field held, which it holds no longer; 0 when it held none.
    unsigned long long Unbind(unsigned long long* handle) {
        const std::lock_guard lock(mutex_);
        if (bound_.erase(handle) == 0) return 0;
        const unsigned long long object = *handle;
        *handle = 0;
        return object;
    }
    std::optional<std::size_t> Offset(const unsigned long long* handle) const {
        const std::lock_guard lock(mutex_);
        const auto at = bound_.find(handle);
        return at == bound_.end() ? std::nullopt : std::optional(at->second);
    }
    // Every reference unbound, its object already destroyed.
    void Clear() {
        const std::lock_guard lock(mutex_);
        for (const auto& [handle, offset] : bound_) *handle = 0;
        bound_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::map<unsigned long long*, std::size_t, std::less<>> bound_;
};

}  // namespace host_stand_in
