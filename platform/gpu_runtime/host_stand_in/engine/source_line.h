// The source file and line of an instruction of the program, from the debug information that
// the build put there, for the line that says where a device fault struck.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/engine/source_line.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <array>

namespace host_stand_in {

struct SourceLine {
    bool found = false;
    std::array<char, 256> text{};  // "file:line"
};

// Asks binutils' addr2line, where the system has it, for the innermost line of the code at
// instruction (the kernel's own, when the kernel was inlined there). Not found where the module
// has no debug information (a build without -g), or there is no addr2line.
SourceLine SourceLineOf(const void* instruction);

}  // namespace host_stand_in
