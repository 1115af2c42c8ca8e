// The objects behind the handles of CUDA arrays, texture objects and surface objects on the
// host stand-in: each object is owned here from its making to its destruction, so that a
// handle the program made, and only such a handle, names one.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/handle_store.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <map>
#include <memory>
#include <mutex>
#include <new>

namespace host_stand_in {

template <typename Object>
class HandleStore {
public:
    // Null when there is no room for it.
    Object* Add(std::unique_ptr<Object> object) {
        const std::lock_guard lock(mutex_);
        Object* handle = object.get();
        try {
            objects_.emplace(handle, std::move(object));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        return handle;
    }
    // The object a handle names, or null.
    Object* Find(const void* handle) {
        const std::lock_guard lock(mutex_);
        const auto at = objects_.find(static_cast<const Object*>(handle));
        return at == objects_.end() ? nullptr : at->second.get();
    }
    // The object, taken out; null when the handle names none.
    std::unique_ptr<Object> Remove(const void* handle) {
        const std::lock_guard lock(mutex_);
        const auto at = objects_.find(static_cast<const Object*>(handle));
        if (at == objects_.end()) return nullptr;
        std::unique_ptr<Object> object = std::move(at->second);
        objects_.erase(at);
        return object;
    }
    void Clear() {
        const std::lock_guard lock(mutex_);
        objects_.clear();
    }

private:
    std::mutex mutex_;
    std::map<const Object*, std::unique_ptr<Object>> objects_;
};

}  // namespace host_stand_in
