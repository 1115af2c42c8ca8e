// The handles of the streams and events made on the host stand-in, and what each keeps. Each
// call has run to its end when it returns, so a stream holds no work and only its handle is
// kept; an event keeps when it was recorded. Handles are never reused, so a destroyed one stays
// invalid.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/stream_handles.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>

#include "platform/gpu_runtime/host_stand_in/runtime_api/launch_config.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/streams_events.h"

namespace host_stand_in {

using EventClock = std::chrono::steady_clock;

// What cudaStreamSetAttribute sets, which steers nothing on a CPU but reads back as set.
struct StreamAttributes {
    cudaAccessPolicyWindow accessPolicyWindow{};
    cudaSynchronizationPolicy syncPolicy = cudaSyncPolicyAuto;
    cudaLaunchMemSyncDomainMap memSyncDomainMap{};
    cudaLaunchMemSyncDomain memSyncDomain = cudaLaunchMemSyncDomainDefault;
};

struct Stream {
    unsigned int flags;
    int priority;
    StreamAttributes attributes{};
};

struct Event {
    unsigned int flags;
    bool recorded = false;
    EventClock::time_point when{};
};

class StreamsAndEvents {
public:
    cudaStream_t MakeStream(Stream made) {
        const std::lock_guard lock(mutex_);
        const auto stream =
            reinterpret_cast<cudaStream_t>(NextHandle());  // NOLINT(performance-no-int-to-ptr): never dereferenced
        streams_.emplace(stream, made);
        return stream;
    }
    // What a stream was made with, if it is one; the runtime's own streams are made with nothing
    // but the attributes set on them.
    bool Find(cudaStream_t stream, Stream& found) {
        const std::lock_guard lock(mutex_);
        if (stream == nullptr || stream == cudaStreamLegacy || stream == cudaStreamPerThread) {
            found = Stream{cudaStreamDefault, 0, special_[stream]};
            return true;
        }
        const auto at = streams_.find(stream);
        if (at == streams_.end()) return false;
        found = at->second;
        return true;
    }
    bool SetAttributes(cudaStream_t stream, const StreamAttributes& set) {
        const std::lock_guard lock(mutex_);
        if (stream == nullptr || stream == cudaStreamLegacy || stream == cudaStreamPerThread) {
            special_[stream] = set;
            return true;
        }
        const auto at = streams_.find(stream);
        if (at == streams_.end()) return false;
        at->second.attributes = set;
        return true;
    }
    bool DestroyStream(cudaStream_t stream) {
        const std::lock_guard lock(mutex_);
        return streams_.erase(stream) == 1;
    }
    bool IsStream(cudaStream_t stream) {
        if (stream == nullptr || stream == cudaStreamLegacy || stream == cudaStreamPerThread) return true;
        const std::lock_guard lock(mutex_);
        return streams_.count(stream) == 1;
    }

    cudaEvent_t MakeEvent(unsigned int flags) {
        const std::lock_guard lock(mutex_);
        const auto event =
            reinterpret_cast<cudaEvent_t>(NextHandle());  // NOLINT(performance-no-int-to-ptr): never dereferenced
        events_.emplace(event, Event{flags});
        return event;
    }
    bool DestroyEvent(cudaEvent_t event) {
        const std::lock_guard lock(mutex_);
        return events_.erase(event) == 1;
    }
    // A copy of the event, if it is one.
    bool Find(cudaEvent_t event, Event& found) {
        const std::lock_guard lock(mutex_);
        const auto at = events_.find(event);
        if (at == events_.end()) return false;
        found = at->second;
        return true;
    }
    bool Record(cudaEvent_t event, EventClock::time_point when) {
        const std::lock_guard lock(mutex_);
        const auto at = events_.find(event);
        if (at == events_.end()) return false;
        at->second.recorded = true;
        at->second.when = when;
        return true;
    }

    void Clear() {
        const std::lock_guard lock(mutex_);
        streams_.clear();
        special_.clear();
        events_.clear();
    }

private:
    // Above the special streams' values, and aligned as a pointer to an object would be.
    std::uintptr_t NextHandle() { return next_ += 16; }

    std::mutex mutex_;
    std::uintptr_t next_ = 0x1000;
    std::map<cudaStream_t, Stream> streams_;
    std::map<cudaStream_t, StreamAttributes> special_;  // of the default, legacy and per-thread streams
    std::map<cudaEvent_t, Event> events_;
};

}  // namespace host_stand_in
