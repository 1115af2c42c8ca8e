// Streams and events on the host stand-in. Each call has run to its end when it returns, so a
// stream holds no work and only its handle is kept; an event keeps when it was recorded.
// Handles are never reused, so a destroyed one stays invalid.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>

#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"

namespace {

using host_stand_in::RecordError;
using Clock = std::chrono::steady_clock;

struct Stream {
    unsigned int flags;
    int priority;
};

struct Event {
    unsigned int flags;
    bool recorded = false;
    Clock::time_point when{};
};

class Handles {
public:
    static Handles& Shared() {
        static Handles handles;
        return handles;
    }

    cudaStream_t MakeStream(Stream made) {
        const std::lock_guard lock(mutex_);
        const auto stream = reinterpret_cast<cudaStream_t>(NextHandle());  // NOLINT(performance-no-int-to-ptr): never dereferenced
        streams_.emplace(stream, made);
        return stream;
    }
    // What a stream was made with, if it is one; the runtime's own streams are made with nothing.
    bool Find(cudaStream_t stream, Stream& found) {
        if (stream == nullptr || stream == cudaStreamLegacy || stream == cudaStreamPerThread) {
            found = Stream{cudaStreamDefault, 0};
            return true;
        }
        const std::lock_guard lock(mutex_);
        const auto at = streams_.find(stream);
        if (at == streams_.end()) return false;
        found = at->second;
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
        const auto event = reinterpret_cast<cudaEvent_t>(NextHandle());  // NOLINT(performance-no-int-to-ptr): never dereferenced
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
    bool Record(cudaEvent_t event, Clock::time_point when) {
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
        events_.clear();
    }

private:
    // Above the special streams' values, and aligned as a pointer to an object would be.
    std::uintptr_t NextHandle() { return next_ += 16; }

    std::mutex mutex_;
    std::uintptr_t next_ = 0x1000;
    std::map<cudaStream_t, Stream> streams_;
    std::map<cudaEvent_t, Event> events_;
};

// What a synchronisation returns: the failure of a launch that ran since the last one.
cudaError_t Synchronised() { return RecordError(host_stand_in::TakeExecutionFailure()); }

}  // namespace

namespace host_stand_in {

bool IsStream(cudaStream_t stream) { return Handles::Shared().IsStream(stream); }

void ReleaseStreamsAndEvents() { Handles::Shared().Clear(); }

cudaError_t CheckStream(cudaStream_t stream) {
    return IsStream(stream) ? cudaSuccess : RecordError(cudaErrorInvalidResourceHandle);
}

}  // namespace host_stand_in

cudaError_t cudaDeviceSynchronize() { return Synchronised(); }

cudaError_t cudaStreamCreate(cudaStream_t* stream) { return cudaStreamCreateWithFlags(stream, cudaStreamDefault); }

cudaError_t cudaStreamCreateWithFlags(cudaStream_t* stream, unsigned int flags) {
    return cudaStreamCreateWithPriority(stream, flags, 0);
}

cudaError_t cudaDeviceGetStreamPriorityRange(int* leastPriority, int* greatestPriority) {
    if (leastPriority != nullptr) *leastPriority = 0;
    if (greatestPriority != nullptr) *greatestPriority = 0;
    return cudaSuccess;
}

cudaError_t cudaStreamCreateWithPriority(cudaStream_t* stream, unsigned int flags, int /*priority*/) {
    if (stream == nullptr || (flags & ~cudaStreamNonBlocking) != 0) return RecordError(cudaErrorInvalidValue);
    *stream = Handles::Shared().MakeStream(Stream{flags, 0});  // the one priority of the range
    return cudaSuccess;
}

cudaError_t cudaStreamGetPriority(cudaStream_t stream, int* priority) {
    Stream found{};
    if (priority == nullptr) return RecordError(cudaErrorInvalidValue);
    if (!Handles::Shared().Find(stream, found)) return RecordError(cudaErrorInvalidResourceHandle);
    *priority = found.priority;
    return cudaSuccess;
}

cudaError_t cudaStreamGetFlags(cudaStream_t stream, unsigned int* flags) {
    Stream found{};
    if (flags == nullptr) return RecordError(cudaErrorInvalidValue);
    if (!Handles::Shared().Find(stream, found)) return RecordError(cudaErrorInvalidResourceHandle);
    *flags = found.flags;
    return cudaSuccess;
}

// A stream's handle is never reused, so it serves as its id.
cudaError_t cudaStreamGetId(cudaStream_t stream, unsigned long long* streamId) {
    if (streamId == nullptr) return RecordError(cudaErrorInvalidValue);
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    *streamId = reinterpret_cast<std::uintptr_t>(stream);
    return cudaSuccess;
}

cudaError_t cudaStreamGetDevice(cudaStream_t stream, int* device) {
    if (device == nullptr) return RecordError(cudaErrorInvalidValue);
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    *device = 0;
    return cudaSuccess;
}

cudaError_t cudaLaunchHostFunc(cudaStream_t stream, cudaHostFn_t function, void* userData) {
    if (function == nullptr) return RecordError(cudaErrorInvalidValue);
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    function(userData);
    return cudaSuccess;
}

cudaError_t cudaStreamAddCallback(cudaStream_t stream, cudaStreamCallback_t callback, void* userData,
                                  unsigned int flags) {
    if (callback == nullptr || flags != 0) return RecordError(cudaErrorInvalidValue);
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    callback(stream, host_stand_in::PendingExecutionFailure(), userData);
    return cudaSuccess;
}

cudaError_t cudaStreamAttachMemAsync(cudaStream_t stream, void* devicePointer, std::size_t /*length*/,
                                     unsigned int flags) {
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    const bool known = flags == cudaMemAttachGlobal || flags == cudaMemAttachHost || flags == cudaMemAttachSingle;
    return devicePointer != nullptr && known ? cudaSuccess : RecordError(cudaErrorInvalidValue);
}

// The default and the special streams are the runtime's own: they cannot be destroyed.
cudaError_t cudaStreamDestroy(cudaStream_t stream) {
    return Handles::Shared().DestroyStream(stream) ? cudaSuccess : RecordError(cudaErrorInvalidResourceHandle);
}

cudaError_t cudaStreamSynchronize(cudaStream_t stream) {
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    return Synchronised();
}

cudaError_t cudaStreamQuery(cudaStream_t stream) { return host_stand_in::CheckStream(stream); }

cudaError_t cudaStreamWaitEvent(cudaStream_t stream, cudaEvent_t event, unsigned int flags) {
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    if ((flags & ~cudaEventWaitExternal) != 0) return RecordError(cudaErrorInvalidValue);
    Event found{};
    return Handles::Shared().Find(event, found) ? cudaSuccess : RecordError(cudaErrorInvalidResourceHandle);
}

cudaError_t cudaEventCreate(cudaEvent_t* event) { return cudaEventCreateWithFlags(event, cudaEventDefault); }

// An interprocess event must also be one without timing, as the runtime asks.
cudaError_t cudaEventCreateWithFlags(cudaEvent_t* event, unsigned int flags) {
    constexpr unsigned int known = cudaEventBlockingSync | cudaEventDisableTiming | cudaEventInterprocess;
    const bool interprocessWithTiming = (flags & cudaEventInterprocess) != 0 && (flags & cudaEventDisableTiming) == 0;
    if (event == nullptr || (flags & ~known) != 0 || interprocessWithTiming) return RecordError(cudaErrorInvalidValue);
    *event = Handles::Shared().MakeEvent(flags);
    return cudaSuccess;
}

cudaError_t cudaEventDestroy(cudaEvent_t event) {
    return Handles::Shared().DestroyEvent(event) ? cudaSuccess : RecordError(cudaErrorInvalidResourceHandle);
}

cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream) {
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    return Handles::Shared().Record(event, Clock::now()) ? cudaSuccess : RecordError(cudaErrorInvalidResourceHandle);
}

// An event never recorded has nothing to wait for, as the runtime says.
cudaError_t cudaEventRecordWithFlags(cudaEvent_t event, cudaStream_t stream, unsigned int flags) {
    if ((flags & ~cudaEventRecordExternal) != 0) return RecordError(cudaErrorInvalidValue);
    return cudaEventRecord(event, stream);
}

cudaError_t cudaEventSynchronize(cudaEvent_t event) {
    Event found{};
    if (!Handles::Shared().Find(event, found)) return RecordError(cudaErrorInvalidResourceHandle);
    return Synchronised();
}

cudaError_t cudaEventQuery(cudaEvent_t event) {
    Event found{};
    return Handles::Shared().Find(event, found) ? cudaSuccess : RecordError(cudaErrorInvalidResourceHandle);
}

// Both events must have been recorded, and made with timing.
cudaError_t cudaEventElapsedTime(float* milliseconds, cudaEvent_t start, cudaEvent_t end) {
    if (milliseconds == nullptr) return RecordError(cudaErrorInvalidValue);
    Event first{}, last{};
    if (!Handles::Shared().Find(start, first) || !Handles::Shared().Find(end, last)) {
        return RecordError(cudaErrorInvalidResourceHandle);
    }
    const bool timed = ((first.flags | last.flags) & cudaEventDisableTiming) == 0;
    if (!first.recorded || !last.recorded || !timed) return RecordError(cudaErrorInvalidResourceHandle);
    *milliseconds = std::chrono::duration<float, std::milli>(last.when - first.when).count();
    return cudaSuccess;
}
