// Device code that stops its launch, on the host stand-in: a failed assert() in a kernel, which
// fails the launch with cudaErrorAssert and names the block, the thread, the assertion, the
// file and the line, and __trap(), which fails it with cudaErrorLaunchFailure; the block's other
// threads run on, as a GPU's may, and the process goes on. In host code, assert() aborts as the
// C library's does. Private: reached through host_stand_in.h (assert through <assert.h>).
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/device_library/device_traps.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

namespace host_stand_in {

// What a failed assert() calls (cuda_names/include/assert.h).
[[noreturn]] void FailAssertion(const char* assertion, const char* file, unsigned int line, const char* function);

// Where __trap() was called from.
[[noreturn]] void TrapAt(const char* file, unsigned int line);

}  // namespace host_stand_in

// NOLINTBEGIN(bugprone-reserved-identifier): the runtime's name
[[noreturn]] inline void __trap(const char* file = __builtin_FILE(), unsigned int line = __builtin_LINE()) {
    host_stand_in::TrapAt(file, line);
}
// NOLINTEND(bugprone-reserved-identifier)
