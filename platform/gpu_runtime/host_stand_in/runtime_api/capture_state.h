// What the host stand-in's other calls ask of the captures under way: whether a stream's work is
// recorded, the recording of it, and the refusal of a call that a capture forbids.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/capture_state.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include "platform/gpu_runtime/host_stand_in/runtime_api/graph_store.h"
#include "platform/gpu_runtime/host_stand_in/runtime_api/stream_capture.h"

namespace host_stand_in {

// The work as a node after the stream's last, which then becomes the stream's last; on an
// invalidated capture, cudaErrorStreamCaptureInvalidated.
cudaError_t CaptureWork(cudaStream_t stream, NodeWork work);
// cudaMallocAsync and cudaFreeAsync on a capturing stream: an allocation node, its address
// given at once; a free node of an address an allocation node gave.
cudaError_t CaptureAllocation(void** devicePointer, std::size_t size, cudaStream_t stream);
cudaError_t CaptureFree(void* devicePointer, cudaStream_t stream);
// An executable graph launched on a capturing stream: a child graph node of its nodes.
cudaError_t CaptureGraphLaunch(cudaStream_t stream, const ExecGraph& exec);
// An event recorded on a capturing stream marks the stream's place in the capture (with
// cudaEventRecordExternal, a record node too); a stream that waits for it joins there.
cudaError_t CaptureEventRecord(cudaEvent_t event, cudaStream_t stream, unsigned int flags);
bool IsCapturedEvent(cudaEvent_t event);
void ForgetCapturedEvent(cudaEvent_t event);
cudaError_t CaptureEventWait(cudaStream_t stream, cudaEvent_t event, unsigned int flags);

// The refusals, each invalidating the captures it meets (cudaSuccess where none forbids the call):
// a call that could synchronise with a capture, as the thread's mode says
// (cudaErrorStreamCaptureUnsupported);
cudaError_t RefuseUnsafeCall();
// work on the legacy stream while a stream that synchronises with it captures
// (cudaErrorStreamCaptureImplicit);
cudaError_t RefuseLegacyStreamWork();
// a synchronous copy or set, which is both of those;
cudaError_t RefuseSynchronousCall();
// what a capturing stream cannot take (a synchronisation with it, a callback), or a
// synchronisation with the device while any stream captures (cudaErrorStreamCaptureUnsupported).
cudaError_t RefuseOnCapturingStream(cudaStream_t stream);
cudaError_t RefuseDeviceSynchronization();

// A stream destroyed while it takes part in a capture leaves it, and the capture is invalidated:
// destroyed where it began, nothing could end it, so it ends there, its other streams leaving
// it and a graph it made destroyed (one given to cudaStreamBeginCaptureToGraph keeps the nodes
// captured into it); destroyed after joining, the work it had can no longer be joined back.
void LeaveCaptureOnDestroy(cudaStream_t stream);

// cudaDeviceReset's part: every capture ended.
void EndAllCaptures();

}  // namespace host_stand_in
