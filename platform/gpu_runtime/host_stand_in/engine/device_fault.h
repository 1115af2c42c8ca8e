// Device faults on the host stand-in: a kernel's access that the processor refuses (SIGSEGV,
// SIGBUS) ends the block that made it, not the process, and is reported as the launch's error.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/engine/device_fault.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

namespace host_stand_in {

// What the processor refused: the address, whether it was a write (where the processor says),
// and the instruction that made the access.
struct DeviceFault {
    const void* address = nullptr;
    const void* instruction = nullptr;
    bool write = false;
    bool writeKnown = false;
};

// Runs body(context) on the calling worker thread: true when it ran to its end. A fault within
// it ends it at once: false, with the fault in fault, and whatever body had on its stacks
// abandoned. A fault anywhere
// else is handled as it would have been without this: it ends the program.
bool RunUntilFault(void (*body)(const void* context), const void* context, DeviceFault& fault);

}  // namespace host_stand_in
