// The report at exit of a failed launch whose error nothing read.
#include "platform/gpu_runtime/host_stand_in/runtime_api/unread_launch_failure.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace host_stand_in {
namespace {

struct UnreadFailures {
    std::mutex lock;
    cudaError_t first = cudaSuccess;
    LaunchPlace place{nullptr, 0};
    unsigned long later = 0;  // failed launches after the first, also unread
    bool reportRegistered = false;
};

// Never destroyed: the report runs at exit, after static objects may have gone.
UnreadFailures& Failures() {
    static auto* failures = new UnreadFailures;
    return *failures;
}

void ReportAtExit() {
    UnreadFailures& failures = Failures();
    const std::lock_guard<std::mutex> held(failures.lock);
    if (failures.first == cudaSuccess) return;
    std::fprintf(
        stderr, "host stand-in: the kernel launch at %s:%u failed with %s (%s), and the program never read the error",
        failures.place.file, failures.place.line, cudaGetErrorName(failures.first), cudaGetErrorString(failures.first));
    if (failures.later > 0) std::fprintf(stderr, "; %lu later launches failed unread too", failures.later);
    std::fputc('\n', stderr);
}

}  // namespace

void NoteFailedLaunch(cudaError_t error, LaunchPlace place) {
    UnreadFailures& failures = Failures();
    const std::lock_guard<std::mutex> held(failures.lock);
    if (!failures.reportRegistered) {
        failures.reportRegistered = std::atexit(ReportAtExit) == 0;
    }
    if (failures.first == cudaSuccess) {
        failures.first = error;
        failures.place = place;
    } else {
        ++failures.later;
    }
}

void ForgetFailedLaunches() {
    UnreadFailures& failures = Failures();
    const std::lock_guard<std::mutex> held(failures.lock);
    failures.first = cudaSuccess;
    failures.later = 0;
}

}  // namespace host_stand_in
