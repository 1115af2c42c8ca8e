// Streams and events on the host stand-in, under the runtime's names and error codes. Every
// call and launch runs to its end before it returns, a schedule a GPU may choose: work on a
// stream is done in the order issued, a synchronisation has nothing left to wait for, and an
// event records the steady clock's time when the work before it is done. Private: reached
// through host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/streams_events.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>

#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_api.h"

// The runtime's two special streams, besides 0, the default one; each is always a stream.
#define cudaStreamLegacy (reinterpret_cast<cudaStream_t>(0x1))
#define cudaStreamPerThread (reinterpret_cast<cudaStream_t>(0x2))
inline constexpr unsigned int cudaStreamDefault = 0x00, cudaStreamNonBlocking = 0x01;

// An event, as the runtime spells it: a pointer to a type it never defines.
struct CUevent_st;
using cudaEvent_t = CUevent_st*;
inline constexpr unsigned int cudaEventDefault = 0x00, cudaEventBlockingSync = 0x01, cudaEventDisableTiming = 0x02,
                              cudaEventInterprocess = 0x04;

// The synchronisations return the error of a launch that failed as it ran (an illegal address,
// threads that parted ways at a barrier) since the last one, as on a GPU, where that error
// shows only once the kernel has run; once, unless cudaGetLastError() has read it first.
extern "C" cudaError_t cudaDeviceSynchronize();

extern "C" cudaError_t cudaStreamCreate(cudaStream_t* stream);
extern "C" cudaError_t cudaStreamCreateWithFlags(cudaStream_t* stream, unsigned int flags);
// Priorities order the work of streams that run at once; here none do, so the range is 0 to 0,
// as on a device without priorities, and a priority outside it is taken as the nearest end.
extern "C" cudaError_t cudaDeviceGetStreamPriorityRange(int* leastPriority, int* greatestPriority);
extern "C" cudaError_t cudaStreamCreateWithPriority(cudaStream_t* stream, unsigned int flags, int priority);
extern "C" cudaError_t cudaStreamGetPriority(cudaStream_t stream, int* priority);
extern "C" cudaError_t cudaStreamGetFlags(cudaStream_t stream, unsigned int* flags);
extern "C" cudaError_t cudaStreamGetId(cudaStream_t stream, unsigned long long* streamId);
extern "C" cudaError_t cudaStreamGetDevice(cudaStream_t stream, int* device);
extern "C" cudaError_t cudaStreamDestroy(cudaStream_t stream);
extern "C" cudaError_t cudaStreamSynchronize(cudaStream_t stream);
extern "C" cudaError_t cudaStreamQuery(cudaStream_t stream);
extern "C" cudaError_t cudaStreamWaitEvent(cudaStream_t stream, cudaEvent_t event, unsigned int flags = 0);

// Host work on a stream, run once the work issued before it is done, and before the work issued
// after it: here, at once. A callback is told the error of a launch that failed as it ran, if one did.
// NOLINTNEXTLINE(cppcoreguidelines-macro-usage): the runtime's calling convention, nothing on Linux
#define CUDART_CB
using cudaHostFn_t = void (*)(void* userData);
using cudaStreamCallback_t = void (*)(cudaStream_t stream, cudaError_t status, void* userData);
extern "C" cudaError_t cudaLaunchHostFunc(cudaStream_t stream, cudaHostFn_t function, void* userData);
// flags must be 0, as the runtime asks.
extern "C" cudaError_t cudaStreamAddCallback(cudaStream_t stream, cudaStreamCallback_t callback, void* userData,
                                             unsigned int flags);
// Managed memory is always reachable here, so attaching it to a stream is checked and changes nothing.
extern "C" cudaError_t cudaStreamAttachMemAsync(cudaStream_t stream, void* devicePointer, std::size_t length = 0,
                                                unsigned int flags = cudaMemAttachSingle);

extern "C" cudaError_t cudaEventCreate(cudaEvent_t* event);
extern "C" cudaError_t cudaEventCreateWithFlags(cudaEvent_t* event, unsigned int flags);
// The runtime's C++ form, which takes the flags too.
inline cudaError_t cudaEventCreate(cudaEvent_t* event, unsigned int flags) {
    return cudaEventCreateWithFlags(event, flags);
}
extern "C" cudaError_t cudaEventDestroy(cudaEvent_t event);
extern "C" cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream = nullptr);
inline constexpr unsigned int cudaEventRecordDefault = 0x00, cudaEventRecordExternal = 0x01,
                              cudaEventWaitDefault = 0x00, cudaEventWaitExternal = 0x01;
extern "C" cudaError_t cudaEventRecordWithFlags(cudaEvent_t event, cudaStream_t stream = nullptr,
                                                unsigned int flags = 0);
extern "C" cudaError_t cudaEventSynchronize(cudaEvent_t event);
extern "C" cudaError_t cudaEventQuery(cudaEvent_t event);
// Milliseconds from start's record to end's, on the steady clock.
extern "C" cudaError_t cudaEventElapsedTime(float* milliseconds, cudaEvent_t start, cudaEvent_t end);
