// Shared memory on the host stand-in: __shared__ variables, one copy a block, and the block's
// one buffer of dynamic shared memory, which every extern __shared__ array of a kernel aliases.
// Both hold all-ones bytes (NaN as floats and doubles) at each block start, as a GPU's shared
// memory holds whatever it held: a kernel that reads before it writes computes NaN. Private:
// reached through host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/engine/shared_memory.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>

#include "platform/gpu_runtime/host_stand_in/engine/device_limits.h"
#include "platform/gpu_runtime/host_stand_in/engine/race_check.h"

// __shared__ variables live in thread-local storage, which is one copy per block since a block
// runs on one worker thread at a time, in a section of their own that the stand-in fills at
// each block start. thread_local alone, so that `static __shared__` reads as C++ too (at block
// scope, thread_local is static already).
//
// GCC refuses one section for a variable of an inline function or a template (kept once in the
// program, in a COMDAT group) and one of a plain function in the same file ("section type
// conflict"). So each variable gets a section name of its own for GCC: an empty section of that
// name, then, on the next line of the assembly, the directive GCC writes for it (its flags and
// COMDAT group kept) names ostrel_shared, where the variable goes.
#define OSTREL_TEXT(x) #x
#define OSTREL_NUMBERED(x) OSTREL_TEXT(x)
// NOLINTBEGIN(bugprone-reserved-identifier)
#if defined(__GNUC__) && !defined(__clang__) && defined(__ELF__)
#define __shared__ \
    __attribute__((section("ostrel_shared_" OSTREL_NUMBERED(__COUNTER__) "\n\t.section ostrel_shared"))) thread_local
#else
#define __shared__ __attribute__((section("ostrel_shared"))) thread_local
#endif
// NOLINTEND(bugprone-reserved-identifier)

namespace host_stand_in {

// The block's dynamic shared memory: as many bytes as its launch asked for (<<<grid, block,
// sharedBytes>>>), aligned to 16 bytes, as a GPU aligns it.
alignas(16) inline thread_local unsigned char dynamicShared[DEVICE_LIMITS.sharedBytesPerBlock];

// This worker thread's copy of the section of the __shared__ variables (empty in a program
// without any): what each block start fills, for the tests that look at its ends.
struct SharedSection {
    unsigned char* begin = nullptr;
    std::size_t size = 0;
};
SharedSection ThisThreadsSharedSection();

// Fills a __shared__ variable with NaN when a worker thread first meets it, and, if it lies
// outside the section, at each later block start on that thread too.
bool KeepSharedFilled(void* place, std::size_t bytes);

// Whether address lies in the shared memory of the block on this worker thread: its __shared__
// variables, in their section or kept outside it, or its dynamic shared memory.
bool HoldsShared(const void* address);

// Fills with NaN all the shared memory of the block about to start on this worker thread: the
// __shared__ variables, in their section or kept outside it, and its first dynamicBytes of
// dynamic shared memory.
void FillSharedAtBlockStart(std::size_t dynamicBytes);

}  // namespace host_stand_in

// Follows each `__shared__ T name...;` in the host build's copy of a file: GCC 12 puts no
// variable of a function template into its section (its bug 88061), so such variables are
// filled this way; the rest are filled with their section.
// NOLINTBEGIN(bugprone-macro-parentheses): the arguments are a name and a type
#if defined(OSTREL_RACE_CHECK)
// The race check: no guarded static, whose guard each thread would read unordered after the
// first wrote it, but a call by every thread (see race_check.h).
#define OSTREL_KEEP_SHARED(name)                                                             \
    [[maybe_unused]] const bool ostrelKept_##name = ::host_stand_in::race_check::KeepShared( \
        const_cast<void*>(static_cast<const volatile void*>(&name)), sizeof name)
#else
#define OSTREL_KEEP_SHARED(name)                                        \
    [[maybe_unused]] static thread_local const bool ostrelKept_##name = \
        ::host_stand_in::KeepSharedFilled(const_cast<void*>(static_cast<const volatile void*>(&name)), sizeof name)
#endif

// `extern __shared__ T name[];` as the host build rewrites it: a reference to the block's
// dynamic shared memory, taken once per worker thread.
#define OSTREL_EXTERN_SHARED(name, ...) \
    static thread_local __VA_ARGS__(&name)[] = *reinterpret_cast<__VA_ARGS__(*)[]>(::host_stand_in::dynamicShared)
// NOLINTEND(bugprone-macro-parentheses)
