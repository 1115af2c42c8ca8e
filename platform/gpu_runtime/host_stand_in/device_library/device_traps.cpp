// A failed device assert and __trap() on the host stand-in: the running block fails with the
// runtime's error and a line naming the thread; outside a block, the host's own behaviour.
#include "platform/gpu_runtime/host_stand_in/device_library/device_traps.h"

#include <cstdio>
#include <cstdlib>

#include "platform/gpu_runtime/host_stand_in/engine/block_run.h"

namespace host_stand_in {

void FailAssertion(const char* assertion, const char* file, unsigned int line, const char* function) {
    char what[256];
    std::snprintf(what, sizeof what, "failed assertion `%s` in %s", assertion, function);
    TrapThread(cudaErrorAssert, what, SourcePlace{file, line, 0});
    // As the C library says it.
    std::fprintf(stderr, "%s:%u: %s: Assertion `%s' failed.\n", file, line, function, assertion);
    std::abort();
}

void TrapAt(const char* file, unsigned int line) {
    TrapThread(cudaErrorLaunchFailure, "called __trap()", SourcePlace{file, line, 0});
    std::fprintf(stderr, "%s:%u: __trap() called in host code\n", file, line);
    std::abort();
}

}  // namespace host_stand_in
