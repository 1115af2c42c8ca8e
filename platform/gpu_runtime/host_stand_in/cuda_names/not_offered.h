// The runtime's names for what the host stand-in does not offer, declared so that a kernel
// file that uses one stops at a message naming it rather than at an undeclared name: texture
// and surface objects, and cooperative launches (grid-wide synchronisation). Private: reached
// through platform/gpu_runtime/host_stand_in/host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error "platform/gpu_runtime/host_stand_in/cuda_names/not_offered.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

#include "platform/gpu_runtime/host_stand_in/runtime_api/runtime_api.h"

namespace host_stand_in {
// False, but only once a use names the template's arguments: the message comes at the use.
template <typename...>
inline constexpr bool NOT_OFFERED = false;
}  // namespace host_stand_in

// Handles, as the runtime spells them, so that a kernel's parameter list still compiles.
using cudaTextureObject_t = unsigned long long;
using cudaSurfaceObject_t = unsigned long long;

#define OSTREL_NOT_OFFERED(name, what)                                                            \
    template <typename T = void, typename... Args>                                                \
    T name(Args...) {                                                                             \
        static_assert(::host_stand_in::NOT_OFFERED<T, Args...>,                                     \
                      #name ": the host stand-in, which runs device code on the CPU, does not offer " what); \
        __builtin_unreachable(); /* the message above is the only one: no missing return */      \
    }

// NOLINTBEGIN(bugprone-macro-parentheses)
OSTREL_NOT_OFFERED(cudaCreateTextureObject, "texture objects")
OSTREL_NOT_OFFERED(cudaDestroyTextureObject, "texture objects")
OSTREL_NOT_OFFERED(cudaMallocArray, "CUDA arrays (of textures and surfaces)")
OSTREL_NOT_OFFERED(tex1Dfetch, "texture objects")
OSTREL_NOT_OFFERED(tex1D, "texture objects")
OSTREL_NOT_OFFERED(tex2D, "texture objects")
OSTREL_NOT_OFFERED(tex3D, "texture objects")
OSTREL_NOT_OFFERED(cudaCreateSurfaceObject, "surface objects")
OSTREL_NOT_OFFERED(surf2Dread, "surface objects")
OSTREL_NOT_OFFERED(surf2Dwrite, "surface objects")
OSTREL_NOT_OFFERED(cudaLaunchCooperativeKernel, "cooperative launches (grid-wide synchronisation)")
// NOLINTEND(bugprone-macro-parentheses)

#undef OSTREL_NOT_OFFERED
