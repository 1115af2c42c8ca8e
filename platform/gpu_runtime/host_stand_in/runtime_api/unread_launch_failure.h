// A chevron launch that failed while nothing read its error: said once, at exit, on standard
// error, so that a program that checks no errors still learns what failed and where (a GPU's
// runtime would say nothing). Private: reached through host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/runtime_api/unread_launch_failure.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_api.h"

namespace host_stand_in {

// Where a launch was written, as the rewritten copy's #line names it.
struct LaunchPlace {
    const char* file;
    unsigned int line;
};

// Keeps a failed launch for the report at exit, unless a failure already waits there.
void NoteFailedLaunch(cudaError_t error, LaunchPlace place);

// The program read the launches' errors (cudaGetLastError(), cudaPeekAtLastError(), or a
// synchronisation that returned a failure): nothing waits to be said.
void ForgetFailedLaunches();

// Notes a launch's error when it failed; returns it.
inline cudaError_t NotedLaunch(cudaError_t error, LaunchPlace place) {
    if (error != cudaSuccess) NoteFailedLaunch(error, place);
    return error;
}

}  // namespace host_stand_in
