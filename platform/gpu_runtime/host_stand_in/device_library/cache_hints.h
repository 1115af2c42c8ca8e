// The loads and stores that tell a GPU's caches how to keep a value (__ldcg, __ldca, __ldcs,
// __ldlu, __ldcv; __stwb, __stcg, __stcs, __stwt), on the host stand-in: plain loads and stores,
// as the host's caches take no such hints and the values are the same either way. Private:
// reached through host_stand_in.h.
#pragma once

#if !defined(OSTREL_GPU_RUNTIME_INTERNAL)
#error \
    "platform/gpu_runtime/host_stand_in/device_library/cache_hints.h is private to the host stand-in: include platform/gpu_runtime/host_stand_in/host_stand_in.h"
#endif

// NOLINTBEGIN(bugprone-reserved-identifier): the runtime's names
#define OSTREL_CACHE_HINT_LOAD(name)  \
    template <typename T>             \
    inline T name(const T* address) { \
        return *address;              \
    }
#define OSTREL_CACHE_HINT_STORE(name)       \
    template <typename T>                   \
    inline void name(T* address, T value) { \
        *address = value;                   \
    }

OSTREL_CACHE_HINT_LOAD(__ldca)   // cached in all levels
OSTREL_CACHE_HINT_LOAD(__ldcg)   // cached in L2 only
OSTREL_CACHE_HINT_LOAD(__ldcs)   // streamed: likely read once
OSTREL_CACHE_HINT_LOAD(__ldlu)   // last use
OSTREL_CACHE_HINT_LOAD(__ldcv)   // volatile: fetched again
OSTREL_CACHE_HINT_STORE(__stwb)  // write back
OSTREL_CACHE_HINT_STORE(__stcg)  // cached in L2 only
OSTREL_CACHE_HINT_STORE(__stcs)  // streamed
OSTREL_CACHE_HINT_STORE(__stwt)  // written through

#undef OSTREL_CACHE_HINT_LOAD
#undef OSTREL_CACHE_HINT_STORE
// NOLINTEND(bugprone-reserved-identifier)
