// Streams and events on the host stand-in: their calls, over the handles that the runtime's
// state keeps (stream_handles.h).
#include <chrono>

#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_internal.h"

namespace {

using host_stand_in::Event;
using host_stand_in::EventClock;
using host_stand_in::RecordError;
using host_stand_in::Stream;

host_stand_in::StreamsAndEvents& Handles() { return host_stand_in::RuntimeState::Shared().Handles(); }

// What a synchronisation returns: the failure of a launch that ran since the last one.
// A synchronisation is where the pools give back what passes their release thresholds.
cudaError_t Synchronised() {
    host_stand_in::RuntimeState::Shared().Pools().Locked(
        [](host_stand_in::MemoryPools& pools) { pools.Synchronised(); });
    return RecordError(host_stand_in::TakeExecutionFailure());
}

}  // namespace

namespace host_stand_in {

cudaError_t CheckStream(cudaStream_t stream) {
    if (!Handles().IsStream(stream)) return RecordError(cudaErrorInvalidResourceHandle);
    return stream == nullptr || stream == cudaStreamLegacy ? RefuseLegacyStreamWork() : cudaSuccess;
}

}  // namespace host_stand_in

cudaError_t cudaDeviceSynchronize() {
    if (const cudaError_t refused = host_stand_in::RefuseDeviceSynchronization(); refused != cudaSuccess)
        return refused;
    return Synchronised();
}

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
    *stream = Handles().MakeStream(Stream{flags, 0});  // the one priority of the range
    return cudaSuccess;
}

cudaError_t cudaStreamGetPriority(cudaStream_t stream, int* priority) {
    Stream found{};
    if (priority == nullptr) return RecordError(cudaErrorInvalidValue);
    if (!Handles().Find(stream, found)) return RecordError(cudaErrorInvalidResourceHandle);
    *priority = found.priority;
    return cudaSuccess;
}

cudaError_t cudaStreamGetFlags(cudaStream_t stream, unsigned int* flags) {
    Stream found{};
    if (flags == nullptr) return RecordError(cudaErrorInvalidValue);
    if (!Handles().Find(stream, found)) return RecordError(cudaErrorInvalidResourceHandle);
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
    if (host_stand_in::StreamCaptures(stream)) {
        return host_stand_in::CaptureWork(stream, host_stand_in::HostWork{cudaHostNodeParams{function, userData}});
    }
    function(userData);
    return cudaSuccess;
}

cudaError_t cudaStreamAddCallback(cudaStream_t stream, cudaStreamCallback_t callback, void* userData,
                                  unsigned int flags) {
    if (callback == nullptr || flags != 0) return RecordError(cudaErrorInvalidValue);
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    // A graph has no callback node: cudaLaunchHostFunc is the call a capture records.
    if (const cudaError_t refused = host_stand_in::RefuseOnCapturingStream(stream); refused != cudaSuccess) {
        return refused;
    }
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
    if (!Handles().DestroyStream(stream)) return RecordError(cudaErrorInvalidResourceHandle);
    host_stand_in::LeaveCaptureOnDestroy(stream);
    return cudaSuccess;
}

cudaError_t cudaStreamSynchronize(cudaStream_t stream) {
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    if (const cudaError_t refused = host_stand_in::RefuseOnCapturingStream(stream); refused != cudaSuccess) {
        return refused;
    }
    return Synchronised();
}

cudaError_t cudaStreamQuery(cudaStream_t stream) {
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    return host_stand_in::RefuseOnCapturingStream(stream);
}

cudaError_t cudaStreamWaitEvent(cudaStream_t stream, cudaEvent_t event, unsigned int flags) {
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    if ((flags & ~cudaEventWaitExternal) != 0) return RecordError(cudaErrorInvalidValue);
    Event found{};
    if (!Handles().Find(event, found)) return RecordError(cudaErrorInvalidResourceHandle);
    if (host_stand_in::StreamCaptures(stream) || host_stand_in::IsCapturedEvent(event)) {
        return host_stand_in::CaptureEventWait(stream, event, flags);
    }
    return cudaSuccess;
}

cudaError_t cudaEventCreate(cudaEvent_t* event) { return cudaEventCreateWithFlags(event, cudaEventDefault); }

// An interprocess event must also be one without timing, as the runtime asks.
cudaError_t cudaEventCreateWithFlags(cudaEvent_t* event, unsigned int flags) {
    constexpr unsigned int known = cudaEventBlockingSync | cudaEventDisableTiming | cudaEventInterprocess;
    const bool interprocessWithTiming = (flags & cudaEventInterprocess) != 0 && (flags & cudaEventDisableTiming) == 0;
    if (event == nullptr || (flags & ~known) != 0 || interprocessWithTiming) return RecordError(cudaErrorInvalidValue);
    *event = Handles().MakeEvent(flags);
    return cudaSuccess;
}

cudaError_t cudaEventDestroy(cudaEvent_t event) {
    return Handles().DestroyEvent(event) ? cudaSuccess : RecordError(cudaErrorInvalidResourceHandle);
}

cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream) {
    return cudaEventRecordWithFlags(event, stream, cudaEventRecordDefault);
}

// An event never recorded has nothing to wait for, as the runtime says.
cudaError_t cudaEventRecordWithFlags(cudaEvent_t event, cudaStream_t stream, unsigned int flags) {
    if ((flags & ~cudaEventRecordExternal) != 0) return RecordError(cudaErrorInvalidValue);
    if (const cudaError_t refused = host_stand_in::CheckStream(stream); refused != cudaSuccess) return refused;
    if (host_stand_in::StreamCaptures(stream)) return host_stand_in::CaptureEventRecord(event, stream, flags);
    host_stand_in::ForgetCapturedEvent(event);
    return Handles().Record(event, EventClock::now()) ? cudaSuccess : RecordError(cudaErrorInvalidResourceHandle);
}

// An event last recorded within a capture stands for work that has not run.
cudaError_t cudaEventSynchronize(cudaEvent_t event) {
    Event found{};
    if (!Handles().Find(event, found)) return RecordError(cudaErrorInvalidResourceHandle);
    if (host_stand_in::IsCapturedEvent(event)) return RecordError(cudaErrorCapturedEvent);
    return Synchronised();
}

cudaError_t cudaEventQuery(cudaEvent_t event) {
    Event found{};
    if (!Handles().Find(event, found)) return RecordError(cudaErrorInvalidResourceHandle);
    return host_stand_in::IsCapturedEvent(event) ? RecordError(cudaErrorCapturedEvent) : cudaSuccess;
}

// Both events must have been recorded, and made with timing.
cudaError_t cudaEventElapsedTime(float* milliseconds, cudaEvent_t start, cudaEvent_t end) {
    if (milliseconds == nullptr) return RecordError(cudaErrorInvalidValue);
    Event first{}, last{};
    if (!Handles().Find(start, first) || !Handles().Find(end, last)) {
        return RecordError(cudaErrorInvalidResourceHandle);
    }
    const bool timed = ((first.flags | last.flags) & cudaEventDisableTiming) == 0;
    if (!first.recorded || !last.recorded || !timed) return RecordError(cudaErrorInvalidResourceHandle);
    *milliseconds = std::chrono::duration<float, std::milli>(last.when - first.when).count();
    return cudaSuccess;
}
