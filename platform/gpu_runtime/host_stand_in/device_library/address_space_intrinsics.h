// CUDA's address-space predicates and conversions on the host stand-in: whether a generic
// address is shared, local or global, and the shared, local and global spaces' own addresses.
// Shared is the running block's shared memory, local a thread's stack, and global the rest,
// a __constant__ variable's storage among it, as the stand-in keeps that in ordinary memory
// (the constant and grid-constant spaces are refused by name). Private: reached through
// host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/device_library/address_space_intrinsics.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include <cstddef>
#include <cstdint>

#include "platform/gpu_runtime/host_stand_in/engine/address_spaces.h"

// NOLINTBEGIN(bugprone-reserved-identifier): the intrinsics' names
inline unsigned int __isShared(const void* address) { return host_stand_in::InSharedSpace(address) ? 1 : 0; }
inline unsigned int __isLocal(const void* address) { return host_stand_in::InLocalSpace(address) ? 1 : 0; }
inline unsigned int __isGlobal(const void* address) {
    return host_stand_in::InSharedSpace(address) || host_stand_in::InLocalSpace(address) ? 0 : 1;
}

// The global and local spaces' addresses are the generic ones, as the host has one address space.
inline std::size_t __cvta_generic_to_global(const void* address) { return reinterpret_cast<std::uintptr_t>(address); }
// NOLINTNEXTLINE(performance-no-int-to-ptr): a generic address given back as the pointer it is
inline void* __cvta_global_to_generic(std::size_t global) { return reinterpret_cast<void*>(global); }
inline std::size_t __cvta_generic_to_local(const void* address) { return reinterpret_cast<std::uintptr_t>(address); }
// NOLINTNEXTLINE(performance-no-int-to-ptr): a generic address given back as the pointer it is
inline void* __cvta_local_to_generic(std::size_t local) { return reinterpret_cast<void*>(local); }
inline std::size_t __cvta_generic_to_shared(const void* address) { return host_stand_in::ToSharedWindow(address); }
inline void* __cvta_shared_to_generic(std::size_t shared) { return host_stand_in::FromSharedWindow(shared); }
// NOLINTEND(bugprone-reserved-identifier)
