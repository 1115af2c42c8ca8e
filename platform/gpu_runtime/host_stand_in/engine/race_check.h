// The race check build (ThreadSanitizer): every thread of a block is a fiber of its own to the
// sanitizer, switched without synchronisation, so that only what synchronises threads on a GPU
// (barriers, warp functions, atomics) orders their accesses. Private; empty in every other
// build but for the thread index's store.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/engine/race_check.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>

#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_api.h"

namespace host_stand_in::race_check {

// OSTREL_RACE_CHECK is the build's macro (preset race), not the sanitizer's own: the engine's
// files are compiled without the sanitizer's instrumentation, and make the same calls.
#if defined(OSTREL_RACE_CHECK)
// Out of line, in a file the sanitizer does not instrument: their own bookkeeping is no
// access of the kernel's.
void BlockStart(dim3 block);
void Switch(unsigned int position);
void EnterThread(unsigned int position, uint3 index);
void StartedThread();
void ThreadReturned();
void BlockEnd();
void Release(const void* token);
void Acquire(const void* token);
// What the running block's waits synchronise on: its barrier, and each of its warps.
const void* BarrierToken();
const void* WarpToken(unsigned int warp);
// A __shared__ variable met by the running thread: filled with NaN the first time its worker
// meets it (as KeepSharedFilled), and that fill ordered before this thread's accesses.
bool KeepShared(void* place, std::size_t bytes);
#else
inline void BlockStart(dim3) {}
inline void Switch(unsigned int) {}
inline void EnterThread(unsigned int, uint3 index) { threadIdx = index; }
inline void StartedThread() {}
inline void ThreadReturned() {}
inline void BlockEnd() {}
inline void Release(const void*) {}
inline void Acquire(const void*) {}
inline const void* BarrierToken() { return nullptr; }
inline const void* WarpToken(unsigned int) { return nullptr; }
#endif

}  // namespace host_stand_in::race_check
