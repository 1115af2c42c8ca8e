// Stream capture under the runtime's names: the work issued to a capturing stream (launches,
// copies, sets, host functions, event records and waits) is recorded into a graph, not run,
// and the calls a GPU refuses during a capture (a synchronisation, a synchronous copy, work on
// the legacy stream while a blocking stream captures) fail as the runtime fails them,
// invalidating the capture. Private: reached through host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/stream_capture.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>

#include "platform/gpu_runtime/host_stand_in/runtime_api/graphs.h"

enum cudaStreamCaptureStatus : int {
    cudaStreamCaptureStatusNone = 0,
    cudaStreamCaptureStatusActive = 1,
    cudaStreamCaptureStatusInvalidated = 2,
};

// Which calls a capture keeps from the threads (cudaThreadExchangeStreamCaptureMode): under
// Global, a thread whose own capture is not Relaxed, or while another thread's Global capture is
// on, may not make a call that could synchronise with the capture (cudaMalloc, cudaFree, a
// synchronous copy or set, ...); under ThreadLocal only its own capture counts; under Relaxed
// none does.
enum cudaStreamCaptureMode : int {
    cudaStreamCaptureModeGlobal = 0,
    cudaStreamCaptureModeThreadLocal = 1,
    cudaStreamCaptureModeRelaxed = 2,
};

enum cudaStreamUpdateCaptureDependenciesFlags : int {
    cudaStreamAddCaptureDependencies = 0x0,
    cudaStreamSetCaptureDependencies = 0x1,
};

// The legacy stream cannot capture (cudaErrorStreamCaptureUnsupported); a stream that captures
// already is cudaErrorIllegalState. Another stream joins the capture by waiting for an event
// recorded on a capturing stream, and must be joined back into the first before it ends.
extern "C" cudaError_t cudaStreamBeginCapture(cudaStream_t stream, cudaStreamCaptureMode mode);
extern "C" cudaError_t cudaStreamBeginCaptureToGraph(cudaStream_t stream, cudaGraph_t graph,
                                                     const cudaGraphNode_t* dependencies,
                                                     const cudaGraphEdgeData* edgeData, std::size_t count,
                                                     cudaStreamCaptureMode mode);
// The graph made, or cudaErrorStreamCaptureInvalidated (and null) for a capture a refused call
// invalidated, cudaErrorStreamCaptureUnjoined for one whose other streams were not joined back;
// cudaErrorIllegalState on a stream that does not capture, cudaErrorStreamCaptureUnmatched on a
// stream that joined a capture begun on another, cudaErrorStreamCaptureWrongThread from another
// thread than the one that began a capture that is not Relaxed.
extern "C" cudaError_t cudaStreamEndCapture(cudaStream_t stream, cudaGraph_t* graph);
extern "C" cudaError_t cudaStreamIsCapturing(cudaStream_t stream, cudaStreamCaptureStatus* status);
// The dependencies handed out stay valid until the next call on the stream.
extern "C" cudaError_t cudaStreamGetCaptureInfo(cudaStream_t stream, cudaStreamCaptureStatus* status,
                                                unsigned long long* id = nullptr, cudaGraph_t* graph = nullptr,
                                                const cudaGraphNode_t** dependencies = nullptr,
                                                const cudaGraphEdgeData** edgeData = nullptr,
                                                std::size_t* count = nullptr);
extern "C" cudaError_t cudaStreamUpdateCaptureDependencies(cudaStream_t stream, cudaGraphNode_t* dependencies,
                                                           const cudaGraphEdgeData* edgeData, std::size_t count,
                                                           unsigned int flags = cudaStreamAddCaptureDependencies);
// Sets this host thread's mode to *mode, and gives back the one it had.
extern "C" cudaError_t cudaThreadExchangeStreamCaptureMode(cudaStreamCaptureMode* mode);
