// Which of a GPU's memory spaces an address lies in, on the host stand-in, and the shared
// space's own addresses: shared is the shared memory of the block on this worker thread, local
// a thread's stack (a fiber's, or the worker's own while a block runs there), and every other
// address global, as device memory, mapped host memory and the program's variables are.
// Private: reached through host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/engine/address_spaces.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>

namespace host_stand_in {

bool InSharedSpace(const void* address);
bool InLocalSpace(const void* address);

// A shared address as a GPU gives it, a number below 2^32 that the block's shared memory maps
// to one to one (a GPU's is an offset into the block's shared window), and back. Its lowest 12
// bits are the generic address's, so that bank arithmetic on it comes out as on the pointer.
std::size_t ToSharedWindow(const void* address);
void* FromSharedWindow(std::size_t shared);

}  // namespace host_stand_in
